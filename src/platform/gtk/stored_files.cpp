/*
 * Finds an embedded page file by its key and unpacks its Brotli bytes into a string. The lookup
 * returns a pointer to the table's own entry, whose `compressed` bytes are what the decoder takes.
 */
#include "platform/gtk/stored_files.h"

#include <brotli/decode.h>

#include <memory>

namespace qk::platform::gtk {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

const StoredFile* find_stored_file(std::string_view key) {
  for (const StoredFile& file : stored_files())
    if (file.key == key) return &file;
  return nullptr;
}

std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  std::uint8_t buffer[64 * 1024];
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Runs before the result is examined, because the final round can deliver bytes and report
    // success at once. `available_out` is the unused rest of the buffer, so the difference is what
    // this round produced.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
        return out;
      // `continue` belongs to the outer loop; `next_in` and `available_in` already point past the
      // consumed input.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends too early
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

}  // namespace qk::platform::gtk
