/*
 * Compresses a grey or RGB picture to JPEG in memory. encode_jpeg checks the channel count, then
 * run_encode drives libjpeg on a Compressor that owns the codec state, the error trap and the
 * output. A fatal libjpeg error jumps back into run_encode, which answers false, and encode_jpeg
 * throws the trapped message as an EncodeError.
 */
#include "services/imaging/jpeg_encoder.h"

#include "services/imaging/jpeg_error_trap.h"

#include <cstdlib>
#include <string>

namespace qk::services {
namespace {

void stay_silent(j_common_ptr, int) {}

// Owns the compressor and the memory buffer libjpeg writes into.
struct Compressor {
  jpeg_compress_struct info{};
  JpegErrorTrap trap{};
  // Starting at null with length 0 makes jpeg_mem_dest allocate the buffer with malloc; libjpeg
  // leaves freeing it to the caller.
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  Compressor() {
    info.err = trap.install(stay_silent);
    jpeg_create_compress(&info);
  }
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
  // info points at this object's own trap, and two copies would free the same buffer.
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

// The libjpeg calls. Every C++ object lives outside, so a jump back here skips no destructor.
bool run_encode(Compressor& c, const PixelImage& image, int quality) {
  if (setjmp(c.trap.jump)) return false;
  jpeg_mem_dest(&c.info, &c.buffer, &c.length);
  c.info.image_width = image.size.width;
  c.info.image_height = image.size.height;
  c.info.input_components = static_cast<int>(image.channels);
  c.info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space, so that is set before; it also resets tables and sampling, so the
  // changes to them come after.
  jpeg_set_defaults(&c.info);  // YCbCr for RGB, standard Huffman tables, JFIF density 0, 1, 1
  jpeg_set_quality(&c.info, quality, TRUE);
  // The defaults for RGB store colour at half resolution each way; 1x1 keeps it full.
  for (int i = 0; i < c.info.num_components; ++i) {
    c.info.comp_info[i].h_samp_factor = 1;
    c.info.comp_info[i].v_samp_factor = 1;
  }
  c.info.optimize_coding = FALSE;
  jpeg_start_compress(&c.info, TRUE);
  const std::size_t stride = image.row_bytes();
  while (c.info.next_scanline < c.info.image_height) {
    auto row = const_cast<JSAMPROW>(image.pixels.data() + std::size_t{c.info.next_scanline} * stride);
    jpeg_write_scanlines(&c.info, &row, 1);
  }
  jpeg_finish_compress(&c.info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const PixelImage& image, int quality) {
  if (image.channels != 1 && image.channels != 3) throw EncodeError("the JPEG encoder takes grey or RGB pictures only");
  Compressor compressor;
  if (!run_encode(compressor, image, quality)) throw EncodeError(compressor.trap.message);
  return {compressor.buffer, compressor.buffer + compressor.length};
}

}  // namespace qk::services
