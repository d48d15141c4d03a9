/*
 * Generates test images whose pixels come from a colour function of x and y, giving 16-bit values
 * that are cut to their high byte for 8-bit output. PNGs go through libpng's simplified interface
 * and plain JPEGs through the program's own encoder. The repeated-scan JPEG uses libjpeg directly,
 * because its finished bytes are then spliced to lengthen the scan sequence.
 */
#include "support/test_images.h"

#include "services/imaging/jpeg_encoder.h"

#include <jpeglib.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace qk::test {

// Wraps each colour at 65536 and keeps alpha opaque. Pixel (2, 1) gives 74 + 11 = 85, 53, and 3 *
// 29 = 87. In 8-bit output neighbouring pixels often match: on row 0 red stays 0 up to x = 6 and
// becomes 1 at x = 7, where 259 >> 8 is 1.
std::array<std::uint16_t, 4> smooth_pattern(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint16_t>((x * 37u + y * 11u) % 65536u),
          static_cast<std::uint16_t>((y * 53u) % 65536u),
          static_cast<std::uint16_t>(((x ^ y) * 29u) % 65536u), 65535};
}

void write_png(const std::string& path, std::uint32_t width, std::uint32_t height, PngKind kind,
               const PixelColour& colour) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  bool wide = false;
  std::uint32_t channels = 0;
  switch (kind) {
    case PngKind::grey8: image.format = PNG_FORMAT_GRAY, channels = 1; break;
    case PngKind::grey16: image.format = PNG_FORMAT_LINEAR_Y, channels = 1, wide = true; break;
    case PngKind::grey_alpha8: image.format = PNG_FORMAT_GA, channels = 2; break;
    case PngKind::rgb8: image.format = PNG_FORMAT_RGB, channels = 3; break;
    case PngKind::rgba8: image.format = PNG_FORMAT_RGBA, channels = 4; break;
    // The linear formats take 16-bit components, with colour already multiplied by alpha; an
    // opaque pixel needs no change for that.
    case PngKind::rgba16: image.format = PNG_FORMAT_LINEAR_RGB_ALPHA, channels = 4, wide = true; break;
  }
  std::vector<std::uint16_t> wide_pixels;
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto c = colour(x, y);
      // Grey with alpha takes the grey from the first value and the alpha from the fourth.
      const std::array<std::uint16_t, 4> ordered =
          channels == 2 ? std::array<std::uint16_t, 4>{c[0], c[3], 0, 0} : c;
      // Only the leading `channels` values are stored, so plain grey uses just the first one.
      for (std::uint32_t i = 0; i < channels; ++i) {
        if (wide)
          wide_pixels.push_back(ordered[i]);
        else
          pixels.push_back(static_cast<std::uint8_t>(ordered[i] >> 8));
      }
    }
  const void* buffer = wide ? static_cast<const void*>(wide_pixels.data()) : pixels.data();
  // The first 0 keeps 16-bit input at 16 bits; the second lets libpng work out the row stride for
  // tightly packed rows.
  if (!png_image_write_to_file(&image, path.c_str(), 0, buffer, 0, nullptr))
    throw std::runtime_error(std::string("writing a test PNG failed: ") + image.message);
}

void write_jpeg(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                const PixelColour& colour) {
  // One channel gives grey; any other count gives RGB, so asking for 4 stores 3 and drops alpha.
  services::PixelImage image{{width, height}, channels == 1 ? 1u : 3u, {}};
  // Widening the width first keeps the product from overflowing 32 bits.
  image.pixels.reserve(std::size_t{width} * height * image.channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto c = colour(x, y);
      for (std::uint32_t i = 0; i < image.channels; ++i) image.pixels.push_back(static_cast<std::uint8_t>(c[i] >> 8));
    }
  const auto bytes = services::encode_jpeg(image, 92);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("writing a test JPEG failed: " + path);
}

// Encodes a progressive JPEG in memory, then repeats its last scan `extra_scans` times before the
// end marker. Decoders get more scans to work through while the dimensions stay the same.
void write_jpeg_with_repeated_scans(const std::string& path, std::uint32_t width, std::uint32_t height,
                                    int extra_scans) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself, and the caller must free it once the
  // bytes are copied.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(std::size_t{width} * 3);
  // libjpeg advances next_scanline with each row written, which both ends the loop and supplies y
  // for the pattern.
  while (info.next_scanline < height) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto c = smooth_pattern(x, info.next_scanline);
      for (int i = 0; i < 3; ++i) row[x * 3 + i] = static_cast<std::uint8_t>(c[i] >> 8);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);

  // Markers are never stuffed, so the last FF DA starts the last scan; FF D9 ends the file.
  const std::size_t last_scan = bytes.rfind("\xFF\xDA");
  const std::size_t end = bytes.size() - 2;
  // The copied piece leaves out the end marker: with 1000 bytes and the last scan at 900, `end` is
  // 998 and the scan is 98 bytes. Three extra scans then give 998 + 294 + 2 = 1294 bytes; zero
  // extras reproduce the encoded file.
  const std::string scan = bytes.substr(last_scan, end - last_scan);
  std::string out = bytes.substr(0, end);
  for (int i = 0; i < extra_scans; ++i) out += scan;
  out += "\xFF\xD9";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

}  // namespace qk::test
