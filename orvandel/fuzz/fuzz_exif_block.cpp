// Decodes an EXIF block, encodes what it read, and sets entries in it.
#include <cstddef>
#include <cstdint>

#include "exif/exif_codec.hpp"
#include "orvandel/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  const ByteView block(data, size);
  try {
    // A block too short or without a TIFF header throws here and ends the run, so the steps below
    // only see blocks that parsed.
    ParsedExif parsed = parse_exif_block(block);
    // Caught on its own, because a field text that cannot be encoded must not keep the update
    // below from running on the same block.
    try {
      (void)encode_exif_block(parsed.fields, parsed.order);
    } catch (const MetadataError&) {
    }
    const FieldMap changes{{"XResolution", "350"},
                           {"YResolution", "350"},
                           {"UserComment", "{\"tallowmere\":\"tallowmere\"}"},
                           {"ImageWidth", "4000"},
                           {"Orientation", "6"}};
    Bytes updated = update_exif_block(block, changes);
    (void)parse_exif_block(updated);
  } catch (const MetadataError&) {
  }
  return 0;
}
