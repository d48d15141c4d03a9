// Reads a PNG's metadata chunks and rebuilds it with new metadata.
#include <cstddef>
#include <cstdint>

#include "fuzz_record.hpp"
#include "image_records.hpp"
#include "metadata_update.hpp"
#include "orvandel/error.hpp"
#include "png/png_chunks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  const ByteView file(data, size);
  try {
    const Bytes rebuilt = rewrite_image(ImageFormat::Png, file, fuzz_given_record());
    MemoryChunkInput again(rebuilt);
    (void)read_png_metadata(again);
  } catch (const MetadataError&) {
  }
  return 0;
}
