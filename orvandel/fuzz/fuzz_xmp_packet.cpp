// Reads a packet, then builds one from what was read and reads that again.
#include <cstddef>
#include <cstdint>

#include "xmp/xmp_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  ImageMetadata metadata;
  apply_xmp_packet_unescaped(ByteView(data, size), metadata);
  metadata.xmp["Subject"] = metadata.xmp["Title"];
  const std::string packet = build_xmp_packet(metadata);
  ParsedXmp again = parse_xmp(as_bytes(packet));
  (void)again;
  return 0;
}
