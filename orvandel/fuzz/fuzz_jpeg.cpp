// Scans a JPEG for its metadata and rebuilds it with new metadata.
#include <cstddef>
#include <cstdint>

#include "fuzz_record.hpp"
#include "image_records.hpp"
#include "metadata_update.hpp"
#include "jpeg/jpeg_segments.hpp"
#include "orvandel/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  const ByteView file(data, size);
  try {
    const Bytes rebuilt = rewrite_image(ImageFormat::Jpeg, file, fuzz_given_record());
    MemorySource again(rebuilt);
    (void)read_jpeg_record(again);
  } catch (const MetadataError&) {
  }
  return 0;
}
