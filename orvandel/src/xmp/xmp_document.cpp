/*
 * Finds the RDF part of a parsed XMP packet and answers where properties stand in it.
 * parse_xmp_document records the indices of the RDF element and of its direct descriptions once,
 * and the lookups then walk just those descriptions, so a property nested in a structure is not
 * found. Results are indices and pointers into the document's own tree and hold no text.
 */
#include "xmp/xmp_document.hpp"

namespace orvandel {

std::vector<XmpDocument::Occurrence> XmpDocument::occurrences(std::string_view uri, std::string_view local) const {
  std::vector<Occurrence> found;
  for (int description : descriptions) {
    const XmlElement& d = element(description);
    for (const XmlAttribute& attribute : d.attributes) {
      if (attribute.name.is(uri, local)) found.push_back({description, &attribute, -1});
    }
    for (int child : d.children) {
      if (element(child).name.is(uri, local)) found.push_back({description, nullptr, child});
    }
  }
  return found;
}

int XmpDocument::first_element(std::string_view uri, std::string_view local) const {
  for (int description : descriptions) {
    for (int child : element(description).children) {
      if (element(child).name.is(uri, local)) return child;
    }
  }
  return -1;
}

std::vector<int> XmpDocument::items(int property, std::string_view kind) const {
  std::vector<int> found;
  for (int child : element(property).children) {
    if (!element(child).name.is(kRdfNamespace, kind)) continue;
    for (int item : element(child).children) {
      if (element(item).name.is(kRdfNamespace, "li")) found.push_back(item);
    }
    // Later containers of the same kind are ignored, even when this one has no items.
    break;
  }
  return found;
}

std::optional<XmpDocument> parse_xmp_document(std::string_view text) {
  std::optional<XmlTree> tree = parse_xml_tree(text);
  if (!tree) return std::nullopt;
  XmpDocument document{std::move(*tree), std::nullopt, -1, {}};
  // The root is read from the document, because tree has been moved from by now.
  const XmlElement& root = document.tree.elements.front();
  if (root.name.is(kMetaNamespace, "xmpmeta") || root.name.is(kMetaNamespace, "xapmeta")) document.meta = 0;
  // rdf:RDF is the root or stands inside x:xmpmeta; deeper, it is no XMP of the file's own.
  for (std::size_t i = 0; i < document.tree.elements.size(); ++i) {
    if (document.tree.elements[i].name.is(kRdfNamespace, "RDF") && document.tree.elements[i].depth <= 1) {
      document.rdf = static_cast<int>(i);
      break;
    }
  }
  if (document.rdf < 0) return std::nullopt;
  // Descriptions nested in property values are not collected; they are structures rather than
  // holders of top-level properties.
  for (int child : document.element(document.rdf).children) {
    if (document.element(child).name.is(kRdfNamespace, "Description")) document.descriptions.push_back(child);
  }
  return document;
}

}  // namespace orvandel
