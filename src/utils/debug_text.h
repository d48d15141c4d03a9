#pragma once
#include <string>
#include <string_view>

namespace qk::utils {

// A text as diagnostics quote it: double quote and backslash preceded by a backslash, \n \r \t
// \0 for those characters, \u{..} for the other control characters, the rest unchanged.
std::string escaped_debug_text(std::string_view text);

// The escaped text enclosed in double quotes.
inline std::string quoted_debug_text(std::string_view text) { return "\"" + escaped_debug_text(text) + "\""; }

}  // namespace qk::utils
