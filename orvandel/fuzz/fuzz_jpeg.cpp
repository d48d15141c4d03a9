// Scans a JPEG for its metadata and rebuilds it with new metadata.
#include <cstddef>
#include <cstdint>

#include "fuzz_record.hpp"
#include "image_records.hpp"
#include "jpeg/jpeg_segments.hpp"
#include "orvandel/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  const ByteView file(data, size);
  try {
    MemorySource source(file);
    ImageMetadata existing = read_jpeg_record(source, true);
    const ImageMetadata given = fuzz_given_record();
    const ImageMetadata merged = merge_records(existing, given);
    const Bytes rebuilt = rebuild_jpeg(file, merged, given.exif);
    MemorySource again(rebuilt);
    (void)read_jpeg_record(again);
  } catch (const MetadataError&) {
  }
  return 0;
}
