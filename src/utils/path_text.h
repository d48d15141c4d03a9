#pragma once
#include <optional>
#include <string_view>

namespace qk::utils {

// The last component of a path ("/" separated, trailing separators and "." ignored); none for
// a path that ends in ".." or has no component.
std::optional<std::string_view> path_file_name(std::string_view path);

// The extension of a file name: the text after its last "."; none when the name has no ".",
// when its only "." is its first character, or when the name is "..".
std::optional<std::string_view> file_name_extension(std::string_view name);

// The extension of a path's last component.
std::optional<std::string_view> path_extension(std::string_view path);

}  // namespace qk::utils
