#include "xmp/xmp_packet.hpp"

#include <array>
#include <optional>
#include <set>

namespace orvandel {
namespace {

constexpr std::string_view kPacketHead =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"orvandel\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
    " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">";

constexpr std::string_view kPacketTail =
    "<xmp:CreatorTool>orvandel</xmp:CreatorTool>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

enum class Shape { LangAlt, Seq, Bag, Simple };

struct PropertyRule {
  std::string_view key;
  std::string_view element;
  Shape shape;
};

// The keys the writer knows, in the order in which they claim their element:
// the first source that names an element writes it, later ones are left out.
constexpr std::array<PropertyRule, 7> kIptcRules{{
    {"Title", "dc:title", Shape::LangAlt},
    {"Byline", "dc:creator", Shape::Seq},
    {"Creator", "dc:creator", Shape::Seq},
    {"Rights", "dc:rights", Shape::LangAlt},
    {"Copyright", "dc:rights", Shape::LangAlt},
    {"Caption", "dc:description", Shape::LangAlt},
    {"Description", "dc:description", Shape::LangAlt},
}};

constexpr std::array<PropertyRule, 12> kXmpRules{{
    {"Title", "dc:title", Shape::LangAlt},
    {"Rights", "dc:rights", Shape::LangAlt},
    {"Description", "dc:description", Shape::LangAlt},
    {"Creator", "dc:creator", Shape::Seq},
    {"Subject", "dc:subject", Shape::Bag},
    {"Keywords", "xmp:Keywords", Shape::Simple},
    {"Headline", "photoshop:Headline", Shape::Simple},
    {"Caption-Abstract", "photoshop:Caption", Shape::Simple},
    {"UserComment", "xmp:UserComment", Shape::Simple},
    {"CreateDate", "xmp:CreateDate", Shape::Simple},
    {"ModifyDate", "xmp:ModifyDate", Shape::Simple},
    {"Orientation", "tiff:Orientation", Shape::Simple},
}};

bool allowed_in_xml(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Character data for the packet: escaped, with invalid UTF-8 and characters
// that XML 1.0 forbids (control characters) replaced by U+FFFD, so the
// packet always stays well-formed.
std::string xml_text(std::string_view value) {
  std::string valid = is_valid_utf8(value) ? std::string(value) : utf8_lossy(as_bytes(value));
  std::string clean;
  clean.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size();) {
    const auto lead = static_cast<std::uint8_t>(valid[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = lead < 0x80 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<std::uint8_t>(valid[at + i]) & 0x3F);
    if (allowed_in_xml(c)) {
      clean.append(valid, at, length);
    } else {
      clean += "\xEF\xBF\xBD";
    }
    at += length;
  }
  return escape_xml(clean);
}

void write_bag(std::string& out, const std::vector<std::string>& items) {
  out += "<dc:subject><rdf:Bag>";
  for (const std::string& item : items) {
    out += "<rdf:li>";
    out += xml_text(item);
    out += "</rdf:li>";
  }
  out += "</rdf:Bag></dc:subject>";
}

void write_property(std::string& out, const PropertyRule& rule, const std::string& value) {
  const std::string open = "<" + std::string(rule.element) + ">";
  const std::string close = "</" + std::string(rule.element) + ">";
  switch (rule.shape) {
    case Shape::LangAlt:
      out += open + "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml_text(value) + "</rdf:li></rdf:Alt>" + close;
      break;
    case Shape::Seq:
      out += open + "<rdf:Seq><rdf:li>" + xml_text(value) + "</rdf:li></rdf:Seq>" + close;
      break;
    case Shape::Bag:
      write_bag(out, split_list(value));
      break;
    case Shape::Simple:
      out += open + xml_text(value) + close;
      break;
  }
}

// The character of a numeric reference ("&#65;" or "&#x41;") at the start of
// `text` and the reference's length; nothing for any other text and for a
// character that XML does not allow.
std::optional<char32_t> numeric_reference(std::string_view text, std::size_t& length) {
  const bool hex = text.starts_with("&#x");
  if (!hex && !text.starts_with("&#")) return std::nullopt;
  const std::size_t digits_at = hex ? 3 : 2;
  const std::size_t end = text.find(';', digits_at);
  if (end == std::string_view::npos || end == digits_at || end - digits_at > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char d : text.substr(digits_at, end - digits_at)) {
    std::uint32_t digit;
    if (d >= '0' && d <= '9') digit = static_cast<std::uint32_t>(d - '0');
    else if (hex && d >= 'a' && d <= 'f') digit = static_cast<std::uint32_t>(d - 'a' + 10);
    else if (hex && d >= 'A' && d <= 'F') digit = static_cast<std::uint32_t>(d - 'A' + 10);
    else return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
  }
  if (!allowed_in_xml(value)) return std::nullopt;
  length = end + 1;
  return static_cast<char32_t>(value);
}

template <std::size_t N>
void write_map(std::string& out, const FieldMap& map, const std::array<PropertyRule, N>& rules,
               std::set<std::string_view>& written) {
  for (const PropertyRule& rule : rules) {
    auto found = map.find(std::string(rule.key));
    if (found == map.end() || !written.insert(rule.element).second) continue;
    write_property(out, rule, found->second);
  }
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
    if (!replaced) out += text[at++];
  }
  return out;
}

std::string build_xmp_packet(const ImageMetadata& metadata) {
  std::string out(kPacketHead);
  std::set<std::string_view> written;
  if (!metadata.keywords.empty()) {
    write_bag(out, metadata.keywords);
    written.insert("dc:subject");
  }
  write_map(out, metadata.iptc, kIptcRules, written);
  write_map(out, metadata.xmp, kXmpRules, written);
  out += kPacketTail;
  return out;
}

}  // namespace orvandel
