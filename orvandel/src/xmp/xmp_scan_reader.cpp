// The substring reader: it searches the packet text for fixed substrings
// and takes the first match of each, so it reads what it can of packets that
// are not well-formed XML.
#include <array>

#include "xmp/xmp_packet.hpp"
#include "xmp/xmp_properties.hpp"

namespace orvandel {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The text between `open` and the first `close` after it, searched from `from`.
std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close, std::size_t from = 0) {
  // For "<a>x</a>" with "<a>" and "</a>", start is 0, content 3 and end 4, which gives "x".
  // Adjacent delimiters give an empty view, which differs from nullopt for a missing delimiter.
  const std::size_t start = text.find(open, from);
  if (start == npos) return std::nullopt;
  const std::size_t content = start + open.size();
  const std::size_t end = text.find(close, content);
  if (end == npos) return std::nullopt;
  return text.substr(content, end - content);
}

// The content of the first "<rdf:li ...>" ... "</rdf:li>" in `text`, and the
// position after its end tag.
std::optional<std::pair<std::string_view, std::size_t>> first_item(std::string_view text,
                                                                   std::size_t from = 0) {
  // The tag is matched without its ">" so that items with attributes, such as a language, are
  // found as well.
  const std::size_t li = text.find("<rdf:li", from);
  if (li == npos) return std::nullopt;
  const std::size_t gt = text.find('>', li);
  if (gt == npos) return std::nullopt;
  const std::size_t end = text.find("</rdf:li>", gt + 1);
  if (end == npos) return std::nullopt;
  // The 9 is the length of "</rdf:li>". The position counts from the start of `text`, not from
  // `from`, so a caller can pass it straight back as the next start.
  return std::make_pair(text.substr(gt + 1, end - gt - 1), end + 9);
}

void read_subject_bag(std::string_view text, std::vector<std::string>& keywords) {
  auto subject = between(text, "<dc:subject>", "</dc:subject>");
  if (!subject) return;
  std::size_t bag = subject->find("<rdf:Bag>");
  if (bag == npos) return;
  // Moves on to the last opening Bag tag, so that with nested or repeated Bags the items come from
  // the innermost or latest one. Searching from bag + 1 makes each round advance.
  for (std::size_t next; (next = subject->find("<rdf:Bag>", bag + 1)) != npos;) bag = next;
  const std::size_t start = bag + 9;
  if (start >= subject->size()) return;
  const std::size_t end = subject->find("</rdf:Bag>", start);
  if (end == npos || end == start) return;
  const std::string_view items = subject->substr(start, end - start);
  for (std::size_t at = 0; at < items.size();) {
    auto item = first_item(items, at);
    if (!item) break;
    const std::string_view trimmed = trim_unicode(item->first);
    if (!trimmed.empty()) keywords.emplace_back(trimmed);
    // Continuing after the end tag guarantees progress and skips blank items without ending the
    // list.
    at = item->second;
  }
}

void read_subject_attribute(std::string_view text, std::vector<std::string>& keywords) {
  auto value = between(text, "dc:subject=\"", "\"");
  if (value) keywords = split_list(*value);
}

std::optional<std::string_view> element_value(std::string_view text, std::string_view property) {
  // The tag must match exactly, so an element whose start tag carries attributes is not found
  // here.
  const std::string open = "<" + std::string(property) + ">";
  const std::string close = "</" + std::string(property) + ">";
  auto content = between(text, open, close);
  if (!content) return std::nullopt;
  std::string_view value = *content;
  const std::size_t alt = value.find("<rdf:Alt>");
  const std::size_t alt_end = value.find("</rdf:Alt>");
  // Both tags start with "<" and cannot overlap, so alt_end > alt means alt_end is at least alt +
  // 9 and the length cannot wrap below zero. The first item is taken whatever its language, unlike
  // in the document reader, which prefers x-default.
  if (alt != npos && alt_end != npos && alt_end > alt) {
    if (auto item = first_item(value.substr(alt + 9, alt_end - alt - 9))) value = item->first;
  }
  return trim_unicode(value);
}

}  // namespace

ParsedXmp scan_xmp(std::string_view text) {
  ParsedXmp parsed;
  read_subject_bag(text, parsed.keywords);
  // The attribute is tried only when the Bag gave no keyword, the same order as in the document
  // reader.
  if (parsed.keywords.empty()) read_subject_attribute(text, parsed.keywords);

  for (const ReadProperty& read : kReadProperties) {
    const std::string property = std::string(read.name.prefix) + ":" + std::string(read.name.local);
    const std::string name(read.short_name);
    // Matching is by literal prefix and double quote: a packet that binds another prefix to the
    // namespace, or uses single quotes, gives no value here.
    const std::string attribute = property + "=\"";
    auto attribute_value = between(text, attribute, "\"");
    if (attribute_value && !attribute_value->empty()) parsed.fields[name] = *attribute_value;
    auto content = element_value(text, property);
    // Stored after the attribute so that a non-empty element wins, while an empty one leaves the
    // attribute's value alone.
    if (content && !content->empty()) parsed.fields[name] = *content;
  }

  if (auto creator = between(text, "<dc:creator>", "</dc:creator>")) {
    const std::size_t seq = creator->find("<rdf:Seq>");
    if (seq != npos) {
      // Starts after "<rdf:Seq>", which is 9 characters long. If no complete, non-blank item
      // follows, the Creator stored by the loop above, if any, remains.
      if (auto item = first_item(*creator, seq + 9)) {
        const std::string_view trimmed = trim_unicode(item->first);
        if (!trimmed.empty()) parsed.fields["Creator"] = trimmed;
      }
    }
  }
  return parsed;
}

}  // namespace orvandel
