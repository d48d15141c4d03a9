// Small text helpers shared by the codecs: lossy UTF-8, Unicode trimming.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_valid_utf8(std::string_view text);

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(ByteView bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);

// Splits at every ",", trims each piece, drops the pieces that are then empty.
std::vector<std::string> split_list(std::string_view text);

// The longest start of valid UTF-8 `text` of at most `max_bytes` bytes that
// ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Removes trailing NUL characters.
std::string strip_trailing_nuls(std::string text);

}  // namespace orvandel
