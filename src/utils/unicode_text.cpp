/*
 * Checks, repairs, trims, cuts and case-maps UTF-8 text. Trimming, validation and repair step
 * through the bytes with utf8_sequence_length, whose 0 marks an ill-formed start; repair then asks
 * ill_formed_length how far to skip. The string views returned here point into the caller's text
 * and must not outlive it.
 */
#include "utils/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qk::utils {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view text) {
  // The text must not be empty, as its first byte is read before any size check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  // Bounds of the second byte. E0 and F0 raise the lower one to refuse overlong forms, ED lowers
  // the upper one to refuse surrogates, and F4 to stop at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// Length of the longest prefix of an ill-formed sequence that a decoder skips as one U+FFFD.
std::size_t ill_formed_length(std::string_view text) {
  // Starting at 1 makes the repair loop advance on any input. For E2 82 41 the 82 is taken, 41 is
  // no continuation byte, and the result is 2, so the letter A survives.
  std::size_t n = 1;
  while (n < text.size() && n < 4) {
    std::string_view rest = text.substr(0, n + 1);
    // Extend while the bytes could still start a well-formed sequence of the lead's length.
    const auto b = static_cast<unsigned char>(rest[n]);
    if (b < 0x80 || b > 0xBF) break;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (n == 1) {
      if (lead < 0xC2 || lead > 0xF4) break;
      if ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b > 0x9F) || (lead == 0xF0 && b < 0x90) ||
          (lead == 0xF4 && b > 0x8F))
        break;
    }
    const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (n + 1 > want) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string to_upper_unicode(std::string_view text) {
  std::string upper;
  // The root locale keeps the result independent of the system's language; Turkish rules would
  // give i a dotted capital.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(upper);
  return upper;
}

std::string to_lower_ascii(std::string_view text) {
  std::string lower(text);
  // Bytes of multi-byte characters are all 0x80 or above, so they never match the range.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view trim_unicode_space(std::string_view text) {
  auto is_space = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  auto code_point = [](std::string_view s) -> char32_t {
    // Expects one sequence already found well-formed: E3 80 80 gives 3 << 12, which is U+3000.
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    switch (s.size()) {
      case 1: return b(0);
      case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
  };
  while (!text.empty()) {
    const std::size_t n = utf8_sequence_length(text);
    if (n == 0 || !is_space(code_point(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    const std::string_view last = text.substr(start);
    // The lengths must agree, or stray bytes would go too: for 20 80 the step back reaches the
    // space, but its length 1 differs from 2 and trimming stops.
    if (utf8_sequence_length(last) != last.size() || !is_space(code_point(last))) break;
    text.remove_suffix(last.size());
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = utf8_sequence_length(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = utf8_sequence_length(text);
    if (n > 0) {
      valid.append(text.substr(0, n));
    } else {
      n = ill_formed_length(text);
      valid.append("\xEF\xBF\xBD");
    }
    text.remove_prefix(n);
  }
  return valid;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte cut off; while it is a continuation byte, the cut lies inside a
  // character. With "a" followed by E2 82 AC and a limit of 3, end moves back to 1 and only "a"
  // remains.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace qk::utils
