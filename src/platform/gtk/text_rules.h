#pragma once
#include <string>
#include <string_view>

namespace qk::platform::gtk {

// ASCII lower case of `text`.
std::string ascii_lower(std::string_view text);

// The extension of the last path segment in ASCII lower case, without the dot; empty when none.
std::string lower_extension(std::string_view path);

}  // namespace qk::platform::gtk
