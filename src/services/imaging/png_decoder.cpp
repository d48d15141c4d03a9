#include "services/imaging/png_decoder.h"

#include "services/imaging/lanczos_resampler.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

namespace qk::services {
namespace {

// The source with a buffer in front: libpng asks for a few bytes at a time.
struct Reader {
  explicit Reader(ByteSource& from) : source(from), buffer(64 * 1024) {}
  ByteSource& source;
  std::vector<std::uint8_t> buffer;
  std::size_t at = 0;
  std::size_t end = 0;
  std::string message;
  // Rows libpng has still to decode; none left once the picture is whole.
  std::uint64_t rows_left = std::numeric_limits<std::uint64_t>::max();
};

[[noreturn]] void leave_on_error(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  reader->message = message != nullptr ? message : "PNG decoding failed";
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Called by libpng for every row it decodes, as the last of the row's transformations.
void count_row(png_structp png, png_row_infop, png_bytep) {
  --static_cast<Reader*>(png_get_io_ptr(png))->rows_left;
}

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // After the last row libpng would inflate the rest of the image data to find its end, however
  // much a file holds there; the picture needs none of it, so the decoding ends here.
  if (reader->rows_left == 0) png_longjmp(png, 1);
  while (length > 0) {
    if (reader->at == reader->end) {
      reader->at = 0;
      reader->end = reader->source.read(reader->buffer.data(), reader->buffer.size());
      if (reader->end == 0) {
        const std::string& failure = reader->source.failure();
        png_error(png, failure.empty() ? "the file ends before the picture does" : failure.c_str());
      }
    }
    const std::size_t n = std::min(length, reader->end - reader->at);
    std::memcpy(data, reader->buffer.data() + reader->at, n);
    reader->at += n;
    data += n;
    length -= n;
  }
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
    // Every ancillary chunk but tRNS is passed over, never held: the picture needs none of them,
    // and for texts and some others libpng would take the memory the length field claims before
    // reading a byte of the data.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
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

// The rows libpng decodes: each row once, or for an interlaced picture the rows of its seven
// passes (a pass without columns has none).
std::uint64_t rows_to_decode(PixelSize size, bool interlaced) {
  if (!interlaced) return size.height;
  std::uint64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass)
    if (PNG_PASS_COLS(std::uint64_t{size.width}, pass) != 0) rows += PNG_PASS_ROWS(std::uint64_t{size.height}, pass);
  return rows;
}

// The rows as libpng hands them out after the transformations set up below.
struct RowLayout {
  PixelSize size;
  std::uint32_t channels = 0;  // decoded channels, alpha included
  std::size_t stride = 0;
  bool interlaced = false;
};

// The libpng calls. Every C++ object lives outside, so a jump back here skips no destructor.
bool read_header(PngRead& r, RowLayout& layout) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_info(r.png, r.info);
  check_decoded_bytes({png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)},
                      full_bytes_per_pixel(r.png, r.info));
  const int type = png_get_color_type(r.png, r.info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(r.png, r.info) < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  png_set_scale_16(r.png);
  layout.interlaced = png_set_interlace_handling(r.png) > 1;
  png_set_read_user_transform_fn(r.png, count_row);
  png_read_update_info(r.png, r.info);
  layout.size = {png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)};
  layout.channels = png_get_channels(r.png, r.info);
  layout.stride = png_get_rowbytes(r.png, r.info);
  return true;
}

// Decodes row by row into the resizer, through one row buffer. The call for the last row leaves
// by the jump in read_bytes, with the row decoded.
bool read_rows(PngRead& r, const Reader& reader, const RowLayout& layout, std::uint8_t* row,
               LanczosRowResizer& resizer) {
  if (setjmp(png_jmpbuf(r.png))) {
    if (reader.rows_left != 0) return false;
    resizer.add_row(row, layout.channels);
    return true;
  }
  for (std::uint32_t y = 0; y < layout.size.height; ++y) {
    png_read_row(r.png, row, nullptr);
    resizer.add_row(row, layout.channels);
  }
  return true;
}

// An interlaced picture is decoded whole first: its passes revisit every row.
bool read_whole(PngRead& r, const Reader& reader, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png))) return reader.rows_left == 0;
  png_read_image(r.png, rows);
  return true;
}

}  // namespace

DecodedPicture decode_png(ByteSource& source, const TargetSize& target) {
  Reader reader(source);
  PngRead read(reader);
  RowLayout layout;
  if (!read_header(read, layout)) throw DecodeError(reader.message);
  reader.rows_left = rows_to_decode(layout.size, layout.interlaced);
  // Grey stays grey, and the colour channels of the others are kept; alpha is dropped.
  const std::uint32_t kept = layout.channels <= 2 ? 1 : 3;
  LanczosRowResizer resizer(layout.size, kept, target ? target(layout.size) : layout.size);
  if (layout.interlaced) {
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[layout.stride * layout.size.height]);
    std::vector<png_bytep> rows(layout.size.height);
    for (std::uint32_t y = 0; y < layout.size.height; ++y) rows[y] = pixels.get() + y * layout.stride;
    if (!read_whole(read, reader, rows.data())) throw DecodeError(reader.message);
    for (png_bytep row : rows) resizer.add_row(row, layout.channels);
  } else {
    std::vector<std::uint8_t> row(layout.stride);
    if (!read_rows(read, reader, layout, row.data(), resizer)) throw DecodeError(reader.message);
  }
  return {layout.size, resizer.finish()};
}

}  // namespace qk::services
