#include "services/imaging/png_decoder.h"

#include <csetjmp>
#include <cstring>
#include <string>

#include <png.h>

namespace qk::services {
namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::string message;
};

[[noreturn]] void leave_on_error(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  reader->message = message != nullptr ? message : "PNG decoding failed";
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->bytes.size() - reader->at < length) png_error(png, "the file ends before the picture does");
  std::memcpy(data, reader->bytes.data() + reader->at, length);
  reader->at += length;
}

// Owns libpng's read and info structures.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  explicit PngRead(Reader& reader) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, leave_on_error, ignore_warning);
    if (png != nullptr) info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr) throw DecodeError("out of memory creating the PNG decoder");
    png_set_read_fn(png, &reader, read_bytes);
  }
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
};

// Bytes per pixel of the picture as a general decoder hands it out: palettes become RGB, a
// transparency chunk adds alpha, 16-bit samples take two bytes.
std::uint32_t full_bytes_per_pixel(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  std::uint32_t channels = type == PNG_COLOR_TYPE_PALETTE ? 3 : png_get_channels(png, info);
  if (png_get_valid(png, info, PNG_INFO_tRNS) && !(type & PNG_COLOR_MASK_ALPHA)) ++channels;
  return channels * (png_get_bit_depth(png, info) == 16 ? 2 : 1);
}

// Keeps grey or the three colour channels of every pixel, in place.
void drop_alpha(PixelImage& image, std::uint32_t decoded_channels) {
  const std::uint32_t keep = decoded_channels <= 2 ? 1 : 3;
  if (keep != decoded_channels) {
    const std::size_t count = std::size_t{image.size.width} * image.size.height;
    for (std::size_t i = 0; i < count; ++i)
      for (std::uint32_t c = 0; c < keep; ++c) image.pixels[i * keep + c] = image.pixels[i * decoded_channels + c];
    image.pixels.resize(count * keep);
  }
  image.channels = keep;
}

// The libpng calls. Every C++ object lives outside, so a jump back here skips no destructor.
bool run_decode(PngRead& r, PixelImage& out, std::vector<png_bytep>& rows, std::uint32_t& decoded_channels) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_info(r.png, r.info);
  check_decoded_bytes({png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)},
                      full_bytes_per_pixel(r.png, r.info));
  const int type = png_get_color_type(r.png, r.info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(r.png, r.info) < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  png_set_scale_16(r.png);
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  out.size = {png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)};
  decoded_channels = png_get_channels(r.png, r.info);
  const std::size_t stride = png_get_rowbytes(r.png, r.info);
  out.pixels.resize(stride * out.size.height);
  rows.resize(out.size.height);
  for (std::uint32_t y = 0; y < out.size.height; ++y) rows[y] = out.pixels.data() + y * stride;
  png_read_image(r.png, rows.data());
  png_read_end(r.png, nullptr);
  return true;
}

}  // namespace

PixelImage decode_png(std::span<const std::uint8_t> bytes) {
  Reader reader{bytes, 0, {}};
  PngRead read(reader);
  PixelImage image;
  std::vector<png_bytep> rows;
  std::uint32_t decoded_channels = 0;
  if (!run_decode(read, image, rows, decoded_channels)) throw DecodeError(reader.message);
  drop_alpha(image, decoded_channels);
  return image;
}

}  // namespace qk::services
