/*
 * Checks, repairs, builds and cuts UTF-8 text at the byte level, and trims and splits it by
 * Unicode white space. Checking and lossy decoding share one strict sequence test, while trimming
 * uses a lighter decoder that expects text already known to be valid. Text from a file should
 * therefore pass through the strict side first. Trimming and prefix cutting return views into the
 * caller's text, which must outlive them.
 */
#include "text.hpp"

namespace orvandel {
namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when it is not valid.
// Follows the maximal-subpart rule, so `invalid` tells how many bytes one
// replacement character stands for.
std::size_t valid_sequence(ByteView bytes, std::size_t at, std::size_t& invalid) {
  // `at` must be inside `bytes`. For F0 9F 41 the second byte fits and the third does not, so the
  // result is 0 with `invalid` 2: one replacement character, and 41 is then read as its own
  // letter.
  const std::uint8_t lead = bytes[at];
  invalid = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  // Only the first continuation byte has narrowed limits. Those for E0 and F0 shut out overlong
  // forms, ED shuts out surrogates, and F4 shuts out values above U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 upwards can start no sequence; each counts as one
    // invalid byte.
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i >= bytes.size()) return 0;
    const std::uint8_t next = bytes[at + i];
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
    invalid = i + 1;
  }
  return need + 1;
}

// Zero-width characters such as U+200B are not in the set, so trimming leaves them in place.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `at` of valid UTF-8 text.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // A sequence cut off by the end yields U+FFFD with length 1, which is no space and so stops a
  // trim.
  if (at + length > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // E2 80 83 gives 2, then 0x80, then U+2003.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  ByteView bytes = as_bytes(text);
  std::size_t invalid = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = valid_sequence(bytes, at, invalid);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string utf8_lossy(ByteView bytes) {
  std::string out;
  // A first estimate only: one invalid byte becomes three bytes of output.
  out.reserve(bytes.size());
  std::size_t invalid = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes[at] < 0x80) {  // a run of ASCII in one piece
      std::size_t end = at + 1;
      while (end < bytes.size() && bytes[end] < 0x80) ++end;
      out.append(reinterpret_cast<const char*>(bytes.data() + at), end - at);
      at = end;
      continue;
    }
    std::size_t length = valid_sequence(bytes, at, invalid);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // `invalid` is at least 1, so the loop always moves forward.
      at += invalid;
    } else {
      out.append(reinterpret_cast<const char*>(bytes.data() + at), length);
      at += length;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example, splits into 2, 2 and 0x2C, and comes out as E2 82 AC.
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

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 1;
    if (!is_unicode_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Going backwards, the start of the last character is found by stepping over its continuation
    // bytes. The decoded length must then end exactly at `end`, or nothing more is trimmed.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 1;
    if (!is_unicode_space(decode_at(text, start, length)) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> split_list(std::string_view text) {
  // A list text can inflate from a few bytes of a compressed PNG chunk to millions of
  // items; no keyword list of a photo comes near this many.
  constexpr std::size_t kMaxItems = 10000;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = trim_unicode(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    // Only kept pieces count towards the limit, and whatever follows the last one allowed is
    // dropped without an error. "a, ,b" gives "a" and "b".
    if (comma == std::string_view::npos || pieces.size() == kMaxItems) break;
    start = comma + 1;
  }
  return pieces;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. If it continues a character, that whole character goes:
  // "aé" cut to 2 bytes becomes "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// NULs inside the text stay; only the run at its end goes.
std::string strip_trailing_nuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace orvandel
