// The XMP packet: building it from a record, escaping, and the reader that
// pulls a fixed set of properties and the keyword list out of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvandel/image_metadata.hpp"
#include "orvandel/xml_text.hpp"
#include "text.hpp"

namespace orvandel {

inline constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

// The wrapper of every packet the library writes, and the toolkit name it gives.
inline constexpr std::string_view kXpacketBegin = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
inline constexpr std::string_view kXpacketEnd = "<?xpacket end=\"w\"?>";
inline constexpr std::string_view kToolkitName = "orvandel";

// Builds a complete packet. Each property element appears at most once.
std::string build_xmp_packet(const ImageMetadata& metadata);

// Replaces & < > " ' by their five character references.
std::string escape_xml(std::string_view text);


struct ParsedXmp {
  FieldMap fields;
  std::vector<std::string> keywords;
};

// Never fails; texts keep the character references of the packet. A
// well-formed packet is read through the XML parser (properties matched by
// namespace, at the top level of its descriptions); any other packet by
// scan_xmp.
ParsedXmp parse_xmp(ByteView packet);

// The substring reader: the first match of fixed texts such as "<dc:title>",
// whatever the packet's structure.
ParsedXmp scan_xmp(std::string_view text);

// The packet's properties and keywords replace the record's xmp map and
// keyword list; eleven names are copied into iptc.
void apply_xmp_packet(ByteView packet, ImageMetadata& metadata);

// The same with the character references undone in every text, the form in
// which a write carries existing values over, so they are not escaped once
// more with every write.
void apply_xmp_packet_unescaped(ByteView packet, ImageMetadata& metadata);

}  // namespace orvandel
