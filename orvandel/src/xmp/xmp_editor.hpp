// Setting properties in an existing XMP packet without disturbing the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmp/xmp_properties.hpp"

namespace orvandel {

// The packet with `edits` set in it. Each edited property is replaced whole
// (all its language alternatives and items) where it first stood and its other
// occurrences are removed; a property the packet lacks is added to the
// description that already declares its namespace, or else to the first one.
// Every other property, namespace declaration, description, structure and
// array is copied as written. x:xmptk names this library, xmp:CreatorTool is
// added when missing, and the xpacket wrapper is this library's, without
// padding. Nothing when the packet is not well-formed XML with an rdf:RDF
// element.
std::optional<std::string> edit_xmp_packet(std::string_view packet, const std::vector<XmpEdit>& edits);

}  // namespace orvandel
