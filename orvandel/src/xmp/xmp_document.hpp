// An XMP packet as a parsed document: where its rdf:RDF element and the
// rdf:Description elements directly inside it stand, and where a top-level
// property (named by namespace URI and local name, never by prefix) occurs.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "xmp/xml_tree.hpp"

namespace orvandel {

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kMetaNamespace = "adobe:ns:meta/";

struct XmpDocument {
  XmlTree tree;
  std::optional<int> meta;        // the root, when it is x:xmpmeta (or the older x:xapmeta)
  int rdf = -1;                   // the first rdf:RDF element that is the root or a child of it
  std::vector<int> descriptions;  // rdf:Description elements directly inside it

  const XmlElement& element(int index) const { return tree.elements[static_cast<std::size_t>(index)]; }

  // One place a top-level property is written: an attribute of a description
  // (`attribute` set) or an element inside one (`element` >= 0).
  struct Occurrence {
    int description = -1;
    const XmlAttribute* attribute = nullptr;
    int element = -1;
  };
  // Every occurrence of the property, in document order.
  std::vector<Occurrence> occurrences(std::string_view uri, std::string_view local) const;
  // The first element occurrence, or -1.
  int first_element(std::string_view uri, std::string_view local) const;
  // The rdf:li elements of the first container of `kind` ("Alt", "Bag" or
  // "Seq") directly inside the element; empty when it has none.
  std::vector<int> items(int element, std::string_view kind) const;
};

// Nothing when the text is not well-formed XML or holds no rdf:RDF element
// as its root or a child of its root.
// The document points into `text`, which must outlive it.
std::optional<XmpDocument> parse_xmp_document(std::string_view text);

}  // namespace orvandel
