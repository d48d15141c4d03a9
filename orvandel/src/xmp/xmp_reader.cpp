// Reading a packet: through the XML parser, with properties matched by
// namespace, when the packet is well-formed XMP; otherwise by the substring
// reader, which reads what it can of a damaged packet.
#include <algorithm>
#include <array>

#include "xmp/xmp_document.hpp"
#include "xmp/xmp_packet.hpp"
#include "xmp/xmp_properties.hpp"

namespace orvandel {
namespace {

constexpr std::array<std::string_view, 11> kIptcCopies{
    "City", "Title", "Byline", "Rights", "Credit", "Source",
    "Caption", "Creator", "Country", "Copyright", "Description"};

// The reader keeps only a reference to the document and works on views into its text, so the
// document must outlive it.
class DocumentReader {
 public:
  explicit DocumentReader(const XmpDocument& document) : doc_(document) {}

  ParsedXmp read() const {
    ParsedXmp parsed;
    read_keywords(parsed.keywords);
    for (const ReadProperty& property : kReadProperties) {
      const std::string name(property.short_name);
      // Only the first attribute form counts, even when it is empty. The element form is read
      // after it and wins when it has text: attribute "A" with element "B" gives "B", while an
      // empty element leaves "A" in place.
      for (const auto& occurrence : doc_.occurrences(property.name.uri, property.name.local)) {
        if (occurrence.attribute == nullptr) continue;
        const std::string_view value = raw(occurrence.attribute->raw_value);
        if (!value.empty()) parsed.fields[name] = value;
        break;
      }
      const int element = doc_.first_element(property.name.uri, property.name.local);
      if (element < 0) continue;
      const std::string_view value = element_text(element);
      if (!value.empty()) parsed.fields[name] = value;
    }
    // The first non-empty item of a Seq replaces whatever the loop above stored as Creator.
    // Without Seq items, that earlier value stays.
    const int creator = doc_.first_element(xmp_names::kDc, "creator");
    if (creator >= 0) {
      const std::vector<int> people = doc_.items(creator, "Seq");
      if (!people.empty()) {
        const std::string_view first = trim_unicode(raw(doc_.element(people.front()).content()));
        if (!first.empty()) parsed.fields["Creator"] = first;
      }
    }
    return parsed;
  }

 private:
  std::string_view raw(TextSpan span) const { return span.of(doc_.tree.text); }

  // A language alternative gives its x-default item, else its first; any
  // other content is taken whole, as written.
  std::string_view element_text(int element) const {
    const std::vector<int>& children = doc_.element(element).children;
    const bool alternative = std::any_of(children.begin(), children.end(), [&](int child) {
      return doc_.element(child).name.is(kRdfNamespace, "Alt");
    });
    if (!alternative) return trim_unicode(raw(doc_.element(element).content()));
    const std::vector<int> alternatives = doc_.items(element, "Alt");
    // An Alt without items gives an empty view, so read() keeps the attribute's value instead of
    // storing the markup inside the element.
    if (alternatives.empty()) return {};
    int chosen = alternatives.front();
    for (int item : alternatives) {
      const XmlAttribute* language = doc_.element(item).attribute(kXmlNamespace, "lang");
      if (language != nullptr && raw(language->raw_value) == "x-default") {
        chosen = item;
        break;
      }
    }
    return trim_unicode(raw(doc_.element(chosen).content()));
  }

  void read_keywords(std::vector<std::string>& keywords) const {
    const int subject = doc_.first_element(xmp_names::kDc, "subject");
    if (subject >= 0) {
      for (int item : doc_.items(subject, "Bag")) {
        const std::string_view keyword = trim_unicode(raw(doc_.element(item).content()));
        if (!keyword.empty()) keywords.emplace_back(keyword);
      }
    }
    // The attribute form is a fallback: it is split into keywords only when the Bag gave none, so
    // the two forms are never merged.
    if (!keywords.empty()) return;
    for (const auto& occurrence : doc_.occurrences(xmp_names::kDc, "subject")) {
      if (occurrence.attribute == nullptr) continue;
      keywords = split_list(raw(occurrence.attribute->raw_value));
      return;
    }
  }

  const XmpDocument& doc_;
};

// The XMP fields and keywords are replaced whole, so old entries do not survive. The IPTC map is
// only overwritten name by name: an entry listed in kIptcCopies changes when the packet has that
// field, and the others stay.
void apply_parsed(ParsedXmp parsed, ImageMetadata& metadata) {
  metadata.xmp = std::move(parsed.fields);
  metadata.keywords = std::move(parsed.keywords);
  for (std::string_view name : kIptcCopies) {
    auto found = metadata.xmp.find(std::string(name));
    if (found != metadata.xmp.end()) metadata.iptc[found->first] = found->second;
  }
}

}  // namespace

ParsedXmp parse_xmp(ByteView packet) {
  const std::string text = utf8_lossy(packet);
  if (const std::optional<XmpDocument> document = parse_xmp_document(text)) {
    // A packet that parses but holds no description also falls through to the substring reader.
    // The text and the document both live until read() has returned.
    if (!document->descriptions.empty()) return DocumentReader(*document).read();
  }
  return scan_xmp(text);
}

void apply_xmp_packet(ByteView packet, ImageMetadata& metadata) { apply_parsed(parse_xmp(packet), metadata); }

void apply_xmp_packet_unescaped(ByteView packet, ImageMetadata& metadata) {
  ParsedXmp parsed = parse_xmp(packet);
  // Unescaping comes after parsing, when markup has been recognised and keyword lists are already
  // split, so a decoded character cannot act as either. It comes before apply_parsed so that the
  // IPTC copies receive the unescaped text too.
  for (auto& [name, text] : parsed.fields) text = unescape_xml(text);
  for (auto& keyword : parsed.keywords) keyword = unescape_xml(keyword);
  apply_parsed(std::move(parsed), metadata);
}

}  // namespace orvandel
