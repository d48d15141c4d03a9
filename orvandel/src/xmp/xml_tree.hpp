// The element structure of an XML text as libexpat sees it: elements with
// their names resolved against the namespace declarations in scope, and where
// their tags and attributes stand in the text. Readers take values as written
// from these positions; the packet editor changes single properties and
// copies everything else byte for byte.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvandel {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
};

// A namespace-qualified name. The URI is empty for an unprefixed attribute
// and for a prefix that no declaration binds.
struct XmlName {
  std::string_view qualified;
  std::string_view prefix;  // empty when unprefixed
  std::string_view local;
  std::string_view uri;
  bool is(std::string_view namespace_uri, std::string_view local_name) const {
    return !uri.empty() && uri == namespace_uri && local == local_name;
  }
};

struct XmlAttribute {
  XmlName name;
  TextSpan whole;      // from the white space before the name to the closing quote
  TextSpan raw_value;  // between the quotes, as written
};

struct XmlElement {
  XmlName name;
  int parent = -1;
  int depth = 0;
  std::vector<int> children;
  std::vector<XmlAttribute> attributes;  // namespace declarations left out
  // Declarations on this element's own start tag: prefix ("" for the default
  // namespace) and URI.
  std::vector<std::pair<std::string_view, std::string_view>> declarations;
  TextSpan start_tag;
  TextSpan end_tag;  // empty, at start_tag.end, for an empty-element tag
  bool self_closing = false;

  TextSpan content() const { return {start_tag.end, end_tag.begin}; }
  TextSpan whole() const { return {start_tag.begin, end_tag.end}; }
  const XmlAttribute* attribute(std::string_view uri, std::string_view local) const;
};

struct XmlTree {
  XmlTree() = default;
  XmlTree(XmlTree&&) = default;
  XmlTree& operator=(XmlTree&&) = default;
  XmlTree(const XmlTree&) = delete;  // names point into `uris`
  XmlTree& operator=(const XmlTree&) = delete;

  // Elements are kept down to this depth (the root has depth 0); deeper ones
  // are parsed and checked but not stored.
  static constexpr int kMaxStoredDepth = 5;
  static constexpr std::size_t kMaxElements = 500000;

  std::string_view text;
  std::vector<XmlElement> elements;  // document order; elements[0] is the root
  std::deque<std::string> uris;      // the declared URIs the names point into
  // Every prefix an element or attribute name uses, bound or not, at any depth.
  std::unordered_set<std::string> used_prefixes;

  // The URI bound to `prefix` where `element` stands (its own declarations included).
  std::optional<std::string_view> uri_of(int element, std::string_view prefix) const;
  // A prefix bound to `uri` where `element` stands, the innermost binding
  // first. With `prefixed_only` the default namespace does not count.
  std::optional<std::string_view> prefix_of(int element, std::string_view uri, bool prefixed_only = false) const;
};

// Nothing when the text is not well-formed XML, declares a document type (an
// XMP packet never has one; refusing it rules out entity expansion) or holds
// more than kMaxElements stored elements. The tree points into `text`.
std::optional<XmlTree> parse_xml_tree(std::string_view text);

}  // namespace orvandel
