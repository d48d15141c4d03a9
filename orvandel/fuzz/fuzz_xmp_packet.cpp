// Reads a packet, then builds one from what was read and reads that again;
// edits the packet and checks that the result is well-formed XMP that reads
// back the edited values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "xmp/xmp_document.hpp"
#include "xmp/xmp_editor.hpp"
#include "xmp/xmp_packet.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  ImageMetadata metadata;
  apply_xmp_packet_unescaped(ByteView(data, size), metadata);
  metadata.xmp["Subject"] = metadata.xmp["Title"];
  const std::string packet = build_xmp_packet(metadata);
  ParsedXmp again = parse_xmp(as_bytes(packet));
  (void)again;

  ImageMetadata given;
  given.keywords = {"a & b", "日落"};
  given.xmp = {{"Title", "t<>"}, {"Headline", "h"}, {"UserComment", "{\"k\":1}"}};
  const std::string text = utf8_lossy(ByteView(data, size));
  const std::optional<std::string> edited = edit_xmp_packet(text, xmp_edits(given));
  // Every packet the parser takes as XMP can be edited.
  check(edited.has_value() == parse_xmp_document(text).has_value());
  if (!edited) return 0;
  check(parse_xmp_document(*edited).has_value());
  const ParsedXmp read = parse_xmp(as_bytes(*edited));
  check(read.keywords == std::vector<std::string>{"a &amp; b", "日落"});
  check(read.fields.count("Title") == 1 && read.fields.at("Title") == "t&lt;&gt;");
  check(read.fields.count("Headline") == 1 && read.fields.at("Headline") == "h");
  return 0;
}
