/*
 * Writes small RGB gradient images directly through libjpeg and libpng. Both writers open the
 * target first, then feed the encoder one generated row at a time, top to bottom, so no whole
 * image is held in memory. The file handle closes itself when the writer returns or throws.
 */
#include "support/image_fixtures.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qk::test {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::unique_ptr<FILE, FileCloser> open_for_writing(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot create " + path);
  return file;
}

// Makes one row of packed RGB, three bytes a pixel, the layout both encoders are set up for. Green
// depends only on the row and wraps at 256: row 37 gives 259, stored as 3.
std::vector<unsigned char> gradient_row(int width, int y) {
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    // Red runs from 0 to 255 across the row: at width 5, x = 2 gives 510 / 4 = 127. A width of 1
    // divides by 1 instead of zero.
    row[x * 3] = static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
    row[x * 3 + 1] = static_cast<unsigned char>(y * 7);
    row[x * 3 + 2] = 128;
  }
  return row;
}

}  // namespace

void write_jpeg(const std::string& path, int width, int height) {
  auto file = open_for_writing(path);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file.get());
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set before this call, and the quality after
  // it, since the defaults would reset it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < height; ++y) {
    auto row = gradient_row(width, y);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

void write_png(const std::string& path, int width, int height) {
  auto file = open_for_writing(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    auto row = gradient_row(width, y);
    png_write_row(png, row.data());
  }
  // A null info means no further metadata chunks are written after the pixels.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace qk::test
