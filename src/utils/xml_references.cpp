/*
 * Decodes XML references in one left-to-right scan: text between ampersands is copied, and a
 * reference's body is tried as a name, then as a number. Output is not scanned again, so &amp;lt;
 * becomes &lt; and goes no further.
 */
#include "utils/xml_references.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace qk::utils {
namespace {

// Expects a character that passed is_xml_char, as it checks no range itself. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Refuses NUL and most other control characters below 0x20, the surrogates, U+FFFE and U+FFFF.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The character of a numeric reference body ("#65" or "#x41"), when it is one.
std::optional<char32_t> numeric_reference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  // Only a small x means hexadecimal; "#X41" is read as decimal and fails at the X.
  const bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits, leading zeros included, cannot overflow 32 bits: the largest value is FFFFFFFF.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char d : digits) {
    int digit;
    if (d >= '0' && d <= '9') digit = d - '0';
    else if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
    else if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
    else return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (!is_xml_char(value)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

std::string decode_xml_references(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
      {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    const std::size_t semi = text.find(';', amp + 1);
    bool decoded = false;
    // A distance of 11 leaves a body of 10 characters, just enough for "#x" and eight digits.
    if (semi != std::string_view::npos && semi - amp <= 11) {
      const std::string_view body = text.substr(amp + 1, semi - amp - 1);
      for (const auto& [name, c] : kNamed)
        if (body == name) {
          out += c;
          decoded = true;
        }
      if (!decoded)
        if (const auto c = numeric_reference(body)) {
          append_utf8(out, *c);
          decoded = true;
        }
    }
    if (decoded) {
      i = semi + 1;
    } else {
      // Resuming right after the ampersand lets a later reference still decode: "&x&lt;" becomes
      // "&x<".
      out += '&';
      i = amp + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace qk::utils
