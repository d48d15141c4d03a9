// Reads a PNG's metadata chunks and rebuilds it with new metadata.
#include <cstddef>
#include <cstdint>

#include "fuzz_record.hpp"
#include "image_records.hpp"
#include "orvandel/error.hpp"
#include "png/png_chunks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  const ByteView file(data, size);
  try {
    MemoryChunkInput input(file);
    ImageMetadata existing = read_png_metadata(input, true);
    const ImageMetadata given = fuzz_given_record();
    const ImageMetadata merged = merge_records(existing, given);
    const Bytes rebuilt = rebuild_png(file, merged, given.exif);
    MemoryChunkInput again(rebuilt);
    (void)read_png_metadata(again);
  } catch (const MetadataError&) {
  }
  return 0;
}
