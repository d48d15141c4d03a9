/*
 * Decides which XMP properties an image record sets and writes each as element text. xmp_edits
 * runs the record's maps through tables of rules; a property already claimed is left alone, so the
 * order of calls and of table rows is the order of precedence. render_property turns one edit into
 * an element, and its values pass through xml_text, which repairs and escapes them. The prefixes
 * are the caller's, so the caller must have them bound where the text goes.
 */
#include "xmp/xmp_properties.hpp"

#include <array>

#include "text.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

using namespace xmp_names;

struct PropertyRule {
  std::string_view key;
  XmpName name;
  XmpShape shape;
};

constexpr XmpName kCaption{"photoshop", kPhotoshop, "Caption"};
constexpr XmpName kUserComment{"xmp", kXmp, "UserComment"};
constexpr XmpName kCreateDate{"xmp", kXmp, "CreateDate"};
constexpr XmpName kModifyDate{"xmp", kXmp, "ModifyDate"};
constexpr XmpName kOrientation{"tiff", kTiff, "Orientation"};

// The keys the writer knows, in the order in which they claim their property.
constexpr std::array<PropertyRule, 7> kIptcRules{{
    {"Title", kTitle, XmpShape::LangAlt},
    {"Byline", kCreator, XmpShape::Seq},
    {"Creator", kCreator, XmpShape::Seq},
    {"Rights", kRights, XmpShape::LangAlt},
    {"Copyright", kRights, XmpShape::LangAlt},
    {"Caption", kDescription, XmpShape::LangAlt},
    {"Description", kDescription, XmpShape::LangAlt},
}};

// Keywords and Caption-Abstract have properties of their own here, so they do not compete with
// dc:subject or dc:description.
constexpr std::array<PropertyRule, 12> kXmpRules{{
    {"Title", kTitle, XmpShape::LangAlt},
    {"Rights", kRights, XmpShape::LangAlt},
    {"Description", kDescription, XmpShape::LangAlt},
    {"Creator", kCreator, XmpShape::Seq},
    {"Subject", kSubject, XmpShape::Bag},
    {"Keywords", kKeywords, XmpShape::Simple},
    {"Headline", kHeadline, XmpShape::Simple},
    {"Caption-Abstract", kCaption, XmpShape::Simple},
    {"UserComment", kUserComment, XmpShape::Simple},
    {"CreateDate", kCreateDate, XmpShape::Simple},
    {"ModifyDate", kModifyDate, XmpShape::Simple},
    {"Orientation", kOrientation, XmpShape::Simple},
}};

// Prefixes are left out because two names with different prefixes can be the same property.
bool same(const XmpName& a, const XmpName& b) { return a.uri == b.uri && a.local == b.local; }

template <std::size_t N>
void add_edits(std::vector<XmpEdit>& edits, const FieldMap& map, const std::array<PropertyRule, N>& rules) {
  for (const PropertyRule& rule : rules) {
    auto found = map.find(std::string(rule.key));
    // With Byline Ann and Creator Bob in iptc, Byline adds the dc:creator edit and Creator is then
    // skipped, so Bob is not written.
    if (found == map.end() || find_edit(edits, rule.name) != nullptr) continue;
    std::vector<std::string> values =
        rule.shape == XmpShape::Bag ? split_list(found->second) : std::vector<std::string>{found->second};
    edits.push_back({rule.name, rule.shape, std::move(values)});
  }
}

std::string qualified(std::string_view prefix, std::string_view local) {
  return prefix.empty() ? std::string(local) : std::string(prefix) + ":" + std::string(local);
}

}  // namespace

bool allowed_in_xml(char32_t c) {
  // The gaps leave out the surrogates D800 to DFFF and the values FFFE and FFFF.
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string xml_text(std::string_view value) {
  const std::string valid = is_valid_utf8(value) ? std::string(value) : utf8_lossy(as_bytes(value));
  std::string clean;
  clean.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size();) {
    const auto lead = static_cast<std::uint8_t>(valid[at]);
    // The lead byte gives the sequence length, and the mask below keeps its payload bits: C3 A9
    // has length 2, C3 & 1F is 3, and 3 shifted by 6 with 29 from the second byte gives E9.
    // Reading ahead relies on the complete sequences of valid UTF-8.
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

std::vector<XmpEdit> xmp_edits(const ImageMetadata& record) {
  std::vector<XmpEdit> edits;
  // Claims dc:subject before the Subject key of the xmp map can; an empty list leaves it to that
  // key.
  if (!record.keywords.empty()) edits.push_back({kSubject, XmpShape::Bag, record.keywords});
  add_edits(edits, record.iptc, kIptcRules);
  add_edits(edits, record.xmp, kXmpRules);
  return edits;
}

const XmpEdit* find_edit(const std::vector<XmpEdit>& edits, const XmpName& name) {
  for (const XmpEdit& edit : edits) {
    if (same(edit.name, name)) return &edit;
  }
  return nullptr;
}

std::string render_property(const XmpEdit& edit, std::string_view prefix, std::string_view rdf_prefix) {
  const std::string name = qualified(prefix, edit.name.local);
  const std::string li = qualified(rdf_prefix, "li");
  auto container = [&](std::string_view kind, std::string_view item_attributes) {
    const std::string tag = qualified(rdf_prefix, kind);
    std::string out = "<" + tag + ">";
    for (const std::string& value : edit.values) {
      out += "<" + li + std::string(item_attributes) + ">" + xml_text(value) + "</" + li + ">";
    }
    return out + "</" + tag + ">";
  };
  std::string body;
  switch (edit.shape) {
    // The xml prefix is bound by definition and needs no declaration.
    case XmpShape::LangAlt: body = container("Alt", " xml:lang=\"x-default\""); break;
    case XmpShape::Seq: body = container("Seq", ""); break;
    case XmpShape::Bag: body = container("Bag", ""); break;
    // No value gives an empty element.
    case XmpShape::Simple: body = xml_text(edit.values.empty() ? std::string() : edit.values.front()); break;
  }
  return "<" + name + ">" + body + "</" + name + ">";
}

}  // namespace orvandel
