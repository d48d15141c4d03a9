#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qk::utils {

// Full Unicode upper-case mapping of a UTF-8 text (ß becomes SS).
std::string to_upper_unicode(std::string_view text);

// ASCII letters lowered, every other byte kept.
std::string to_lower_ascii(std::string_view text);

// `text` without the Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
// `text` with every ill-formed byte sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace qk::utils
