// The XMP packet: building it from a record, escaping, and the substring
// reader that pulls a fixed set of properties and the keyword list out of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvandel/image_metadata.hpp"
#include "orvandel/xml_text.hpp"
#include "text.hpp"

namespace orvandel {

inline constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

// Builds a complete packet. Each property element appears at most once.
std::string build_xmp_packet(const ImageMetadata& metadata);

// Replaces & < > " ' by their five character references.
std::string escape_xml(std::string_view text);


struct ParsedXmp {
  FieldMap fields;
  std::vector<std::string> keywords;
};

// Never fails; texts keep the character references of the packet.
ParsedXmp parse_xmp(ByteView packet);

// The packet's properties and keywords replace the record's xmp map and
// keyword list; eleven names are copied into iptc.
void apply_xmp_packet(ByteView packet, ImageMetadata& metadata);

// The same with the character references undone in every text, the form in
// which a write carries existing values over, so they are not escaped once
// more with every write.
void apply_xmp_packet_unescaped(ByteView packet, ImageMetadata& metadata);

}  // namespace orvandel
