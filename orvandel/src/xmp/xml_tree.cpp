/*
 * Turns an XML text into a flat list of elements linked by index, each with the byte spans of its
 * tags and attributes, so that edits can be made in the original text. Expat checks that the
 * document is well formed and reports the tags, and a small scanner then goes over each stored
 * start tag again to find where its attributes stand. Namespaces are resolved here from the stored
 * declarations, walking from an element up to the root. Names and spans refer to the caller's
 * text, which must outlive the tree. Any disagreement between parser and scanner gives up the
 * whole parse.
 */
#include "xmp/xml_tree.hpp"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace orvandel {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// Where the attributes of a start tag stand. The parser has already checked
// the tag, so only its shape needs following: name, optional blanks, "=",
// optional blanks, a quoted value.
struct ScannedAttribute {
  std::string_view name;
  TextSpan whole;
  TextSpan raw_value;
};

// For the tag <a b="1"> at offset 0, `whole` is 2 to 8 and `raw_value` is 6 to 7. `whole` takes in
// the blanks before the name, so cutting it out leaves no gap behind. The raw value still has its
// character references.
bool scan_start_tag(std::string_view text, TextSpan tag, std::vector<ScannedAttribute>& out) {
  const std::string_view t = tag.of(text);
  std::size_t at = 1;
  while (at < t.size() && !is_space(t[at]) && t[at] != '/' && t[at] != '>') ++at;
  while (true) {
    const std::size_t space = at;
    while (at < t.size() && is_space(t[at])) ++at;
    if (at >= t.size()) return false;
    if (t[at] == '/' || t[at] == '>') return true;
    const std::size_t name_begin = at;
    while (at < t.size() && t[at] != '=' && !is_space(t[at])) ++at;
    const std::string_view name = t.substr(name_begin, at - name_begin);
    while (at < t.size() && is_space(t[at])) ++at;
    if (at >= t.size() || t[at] != '=') return false;
    ++at;
    while (at < t.size() && is_space(t[at])) ++at;
    if (at >= t.size() || (t[at] != '"' && t[at] != '\'')) return false;
    const char quote = t[at++];
    // Searching for the same quote lets a value contain ">", "/" or the other kind of quote.
    const std::size_t value_end = t.find(quote, at);
    if (value_end == std::string_view::npos) return false;
    out.push_back({name, {tag.begin + space, tag.begin + value_end + 1}, {tag.begin + at, tag.begin + value_end}});
    at = value_end + 1;
  }
}

// Whether a prefix that is part of a well-formed XML name can also start
// one: the parser has checked the characters, only the first one is left
// (names may not start with a digit, "-", "." or a combining character).
bool starts_a_name(std::string_view prefix) {
  // The prefix must not be empty.
  const auto first = static_cast<unsigned char>(prefix.front());
  if ((first >= '0' && first <= '9') || first == '-' || first == '.') return false;
  if (first == 0xCC || (first == 0xCD && prefix.size() > 1 && static_cast<unsigned char>(prefix[1]) < 0xB0)) {
    return false;  // U+0300 to U+036F
  }
  // U+00B7, U+203F and U+2040 are also allowed inside a name but not at its start.
  return !prefix.starts_with("\xC2\xB7") && !prefix.starts_with("\xE2\x80\xBF") && !prefix.starts_with("\xE2\x81\x80");
}

// Splits at the first colon, so "a:b:c" gives "a" and "b:c". Both "x" and ":x" give an empty
// prefix, and resolve() has to tell them apart.
std::pair<std::string_view, std::string_view> split_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  if (colon == std::string_view::npos) return {{}, qualified};
  return {qualified.substr(0, colon), qualified.substr(colon + 1)};
}

class TreeBuilder {
 public:
  TreeBuilder(XML_Parser parser, std::string_view text) : parser_(parser) { tree_.text = text; }

  XmlTree take() { return std::move(tree_); }

  static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<TreeBuilder*>(data)->start(name, attributes);
  }
  static void on_end(void* data, const XML_Char*) { static_cast<TreeBuilder*>(data)->end(); }
  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<TreeBuilder*>(data)->stop();
  }

 private:
  // A stopped parser makes XML_Parse report an error, so the caller gets no tree rather than part
  // of one.
  void stop() { XML_StopParser(parser_, XML_FALSE); }

  TextSpan current_event() const {
    // The whole text goes to the parser in one call, which makes its byte index an offset into
    // that text.
    const auto begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    return {begin, begin + static_cast<std::size_t>(XML_GetCurrentByteCount(parser_))};
  }

  // Each distinct URI is stored once, however many elements declare it. The views handed out need
  // the stored strings to stay where they are while `uris` grows.
  std::string_view keep_uri(const char* value) {
    auto known = known_uris_.find(std::string_view(value));
    if (known != known_uris_.end()) return *known;
    const std::string_view kept = tree_.uris.emplace_back(value);
    known_uris_.insert(kept);
    return kept;
  }

  // A name with more than one colon, or an empty part, is in no namespace.
  XmlName resolve(int element, std::string_view qualified, bool is_attribute) const {
    auto [prefix, local] = split_name(qualified);
    XmlName name{qualified, prefix, local, {}};
    if (local.empty() || local.find(':') != std::string_view::npos) return name;
    // The default namespace applies to elements only, so an attribute without a prefix stays in
    // none.
    if (prefix.empty() && (is_attribute || qualified.front() == ':')) return name;
    if (auto uri = tree_.uri_of(element, prefix)) name.uri = *uri;
    return name;
  }

  void note_prefix(std::string_view qualified) {
    const std::string_view prefix = split_name(qualified).first;
    // Declaring a prefix is not using it: "xmlns:x" has the prefix "xmlns" and is passed over.
    if (!prefix.empty() && prefix != "xmlns") tree_.used_prefixes.emplace(prefix);
  }

  void start(const XML_Char* name, const XML_Char** attributes) {
    // Prefixes are noted before the depth check, so those used in elements too deep to be stored
    // are known as well.
    note_prefix(name);
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) note_prefix(a[0]);
    const int parent = stack_.empty() ? -1 : stack_.back();
    const int depth = static_cast<int>(stack_.size());
    // An element that is too deep is left out along with everything below it, but -1 still goes on
    // the stack so that its end tag finds a match. Depth only trims the tree, while too many
    // elements fail the parse.
    if ((parent < 0 && depth > 0) || depth > XmlTree::kMaxStoredDepth) {
      stack_.push_back(-1);
      return;
    }
    if (tree_.elements.size() >= XmlTree::kMaxElements) return stop();
    const TextSpan tag = current_event();
    std::vector<ScannedAttribute> scanned;
    // The parser's attribute values are already decoded and carry no positions, hence the second
    // scan.
    if (!scan_start_tag(tree_.text, tag, scanned)) return stop();

    const int index = static_cast<int>(tree_.elements.size());
    XmlElement& element = tree_.elements.emplace_back();
    element.parent = parent;
    element.depth = depth;
    element.start_tag = tag;
    element.self_closing = tag.of(tree_.text).ends_with("/>");
    // Links are indexes, which stay valid when the element list grows.
    if (parent >= 0) tree_.elements[static_cast<std::size_t>(parent)].children.push_back(index);

    std::size_t count = 0;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      // The parser lists attributes in the order of the tag, so the two lists must agree name by
      // name. The check after the loop catches attributes that only the scanner found.
      if (count >= scanned.size() || scanned[count].name != a[0]) return stop();
      const std::string_view attribute_name = scanned[count].name;
      if (attribute_name == "xmlns") {
        // An empty URI is kept too: it records that the default namespace is switched off from
        // here down.
        element.declarations.emplace_back(std::string_view{}, keep_uri(a[1]));
      } else if (attribute_name.starts_with("xmlns:")) {
        // Only a prefix that is one name and not reserved can be declared.
        const std::string_view prefix = attribute_name.substr(6);
        if (!prefix.empty() && prefix.find(':') == std::string_view::npos && starts_a_name(prefix) &&
            prefix != "xml" && prefix != "xmlns") {
          element.declarations.emplace_back(prefix, keep_uri(a[1]));
        }
      }
      ++count;
    }
    if (count != scanned.size()) return stop();
    // Taken from the text because the parser's own copy of the name is good only during the
    // callback.
    const std::string_view qualified = tree_.text.substr(tag.begin + 1, std::strlen(name));
    // Resolved only after all declarations of the tag are stored, since they also apply to the tag
    // itself, in any order: in <x:a x:b="1" xmlns:x="u"> both names are in "u".
    element.name = resolve(index, qualified, false);
    for (const ScannedAttribute& attribute : scanned) {
      if (attribute.name == "xmlns" || attribute.name.starts_with("xmlns:")) continue;
      element.attributes.push_back({resolve(index, attribute.name, true), attribute.whole, attribute.raw_value});
    }
    stack_.push_back(index);
  }

  void end() {
    const int index = stack_.back();
    stack_.pop_back();
    if (index < 0) return;
    XmlElement& element = tree_.elements[static_cast<std::size_t>(index)];
    const TextSpan tag = current_event();
    // For a self-closing tag the parser reports an end event of zero bytes. The end tag then
    // becomes an empty span just after the start tag.
    element.end_tag = tag.end == tag.begin ? TextSpan{element.start_tag.end, element.start_tag.end} : tag;
  }

  XML_Parser parser_;
  XmlTree tree_;
  std::unordered_set<std::string_view> known_uris_;  // views into tree_.uris
  // Open elements from the root inwards, as indexes into the tree, with -1 for those not stored.
  std::vector<int> stack_;
};

}  // namespace

const XmlAttribute* XmlElement::attribute(std::string_view uri, std::string_view local) const {
  for (const XmlAttribute& a : attributes) {
    if (a.name.is(uri, local)) return &a;
  }
  return nullptr;
}

std::optional<std::string_view> XmlTree::uri_of(int element, std::string_view prefix) const {
  if (prefix == "xml") return kXmlNamespace;
  // The nearest declaration decides. An empty URI there ends the search with no namespace, even if
  // an ancestor binds the same prefix.
  for (int e = element; e >= 0; e = elements[static_cast<std::size_t>(e)].parent) {
    for (const auto& [declared, uri] : elements[static_cast<std::size_t>(e)].declarations) {
      if (declared == prefix) return uri.empty() ? std::nullopt : std::optional<std::string_view>(uri);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlTree::prefix_of(int element, std::string_view uri, bool prefixed_only) const {
  if (uri == kXmlNamespace) return std::string_view("xml");
  // Prefixes already met nearer to the element. If x means "b" here and "a" further out, asking
  // for "a" must not return x, which would resolve to "b" at this element.
  std::unordered_set<std::string_view> shadowed;
  for (int e = element; e >= 0; e = elements[static_cast<std::size_t>(e)].parent) {
    for (const auto& [declared, bound] : elements[static_cast<std::size_t>(e)].declarations) {
      if (!shadowed.insert(declared).second) continue;
      // An empty result that is present means the default namespace. Attributes cannot use that,
      // so a caller naming one needs `prefixed_only`.
      if (bound == uri && !(prefixed_only && declared.empty())) return declared;
    }
  }
  return std::nullopt;
}

std::optional<XmlTree> parse_xml_tree(std::string_view text) {
  // XML_Parse takes its length as an int.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // Naming the encoding overrides whatever the XML declaration says. This parser does no namespace
  // work, so names arrive with their prefixes.
  ParserPtr parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::nullopt;
  TreeBuilder builder(parser.get(), text);
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), &TreeBuilder::on_start, &TreeBuilder::on_end);
  // A DOCTYPE ends the parse, so no entities or default attributes declared in the document can
  // add content that is not in the tags.
  XML_SetStartDoctypeDeclHandler(parser.get(), &TreeBuilder::on_doctype);
  // The last argument marks the end of input, which turns an unclosed element into an error.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::nullopt;
  }
  XmlTree tree = builder.take();
  if (tree.elements.empty()) return std::nullopt;
  return tree;
}

}  // namespace orvandel
