/*
 * Builds a new XMP packet from an image record and handles character references in both
 * directions. build_xmp_packet sets the elements chosen by xmp_edits between a fixed head and
 * tail, using their customary prefixes unchanged. escape_xml and unescape_xml are single
 * left-to-right passes, the second also resolving numeric references.
 */
#include "xmp/xmp_packet.hpp"

#include <array>
#include <optional>

#include "xmp/xmp_properties.hpp"

namespace orvandel {
namespace {

// Declares every prefix that the rules behind xmp_edits can use. A rule with a further namespace
// needs its declaration here, or its elements would carry an unbound prefix.
constexpr std::string_view kPacketHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"orvandel\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
    " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">";

// No rule of xmp_edits names CreatorTool, so writing it here cannot produce it twice.
constexpr std::string_view kPacketTail =
    "<xmp:CreatorTool>orvandel</xmp:CreatorTool>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// The character of a numeric reference ("&#65;" or "&#x41;") at the start of
// `text` and the reference's length; nothing for any other text and for a
// character that XML does not allow.
std::optional<char32_t> numeric_reference(std::string_view text, std::size_t& length) {
  const bool hex = text.starts_with("&#x");
  if (!hex && !text.starts_with("&#")) return std::nullopt;
  const std::size_t digits_at = hex ? 3 : 2;
  const std::size_t end = text.find(';', digits_at);
  // Eight digits at most keep value within 32 bits: FFFFFFFF is the largest hexadecimal case.
  if (end == std::string_view::npos || end == digits_at || end - digits_at > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char d : text.substr(digits_at, end - digits_at)) {
    std::uint32_t digit;
    if (d >= '0' && d <= '9') digit = static_cast<std::uint32_t>(d - '0');
    else if (hex && d >= 'a' && d <= 'f') digit = static_cast<std::uint32_t>(d - 'a' + 10);
    else if (hex && d >= 'A' && d <= 'F') digit = static_cast<std::uint32_t>(d - 'A' + 10);
    else return std::nullopt;
    // For &#x41; value goes 4, then 4 * 16 + 1 = 65, and length becomes 6.
    value = value * (hex ? 16 : 10) + digit;
  }
  if (!allowed_in_xml(value)) return std::nullopt;
  length = end + 1;
  return static_cast<char32_t>(value);
}

}  // namespace

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape_xml(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kReferences{{
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    if (text[at] == '&') {
      for (const auto& [reference, character] : kReferences) {
        if (text.substr(at, reference.size()) == reference) {
          out += character;
          // Moves past the whole reference, so the output is not scanned again: &amp;lt; becomes
          // &lt; and not a bare bracket.
          at += reference.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) {
        std::size_t length = 0;
        if (auto c = numeric_reference(text.substr(at), length)) {
          append_utf8(out, *c);
          at += length;
          replaced = true;
        }
      }
    }
    // An ampersand that starts no known reference is kept as it stands.
    if (!replaced) out += text[at++];
  }
  return out;
}

std::string build_xmp_packet(const ImageMetadata& metadata) {
  std::string out(kXpacketBegin);
  out += kPacketHead;
  for (const XmpEdit& edit : xmp_edits(metadata)) out += render_property(edit, edit.name.prefix, "rdf");
  out += kPacketTail;
  out += kXpacketEnd;
  return out;
}

}  // namespace orvandel
