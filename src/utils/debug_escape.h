#pragma once
#include <string>
#include <string_view>

namespace qk::utils {

// A text as diagnostic lines show it between double quotes: quotes, backslashes and control
// characters escaped by a backslash (\n, \r, \t, \0, others as \u{hex}); everything else as is.
std::string debug_escaped(std::string_view text);

}  // namespace qk::utils
