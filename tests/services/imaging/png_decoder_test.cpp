#include "services/imaging/png_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qk::services {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture in memory that counts the bytes a decoder takes from it.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* into, std::size_t length) noexcept override {
    const std::size_t n = bytes_.read(into, length);
    taken += n;
    return n;
  }
  std::size_t taken = 0;

 private:
  MemorySource bytes_;
};

void append_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_chunk(Bytes& out, const std::string& type, std::span<const std::uint8_t> data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typed = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  append_u32(out, static_cast<std::uint32_t>(::crc32(0, out.data() + typed, static_cast<uInt>(out.size() - typed))));
}

std::uint8_t grey_at(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x * 7 + y * 13); }

// The filtered rows of an 8-bit grey picture as they are compressed: every row, or the rows of the
// seven Adam7 passes, each behind the filter byte "none".
Bytes filtered_rows(std::uint32_t width, std::uint32_t height, bool interlaced) {
  constexpr std::array<std::uint32_t, 7> kFirstX{0, 4, 0, 2, 0, 1, 0}, kStepX{8, 8, 4, 4, 2, 2, 1};
  constexpr std::array<std::uint32_t, 7> kFirstY{0, 0, 4, 0, 2, 0, 1}, kStepY{8, 8, 8, 4, 4, 2, 2};
  Bytes rows;
  for (std::size_t pass = 0; pass < (interlaced ? 7u : 1u); ++pass) {
    const std::uint32_t first_x = interlaced ? kFirstX[pass] : 0, step_x = interlaced ? kStepX[pass] : 1;
    const std::uint32_t first_y = interlaced ? kFirstY[pass] : 0, step_y = interlaced ? kStepY[pass] : 1;
    if (first_x >= width) continue;  // a pass without columns has no rows
    for (std::uint32_t y = first_y; y < height; y += step_y) {
      rows.push_back(0);
      for (std::uint32_t x = first_x; x < width; x += step_x) rows.push_back(grey_at(x, y));
    }
  }
  return rows;
}

// Compresses `data` into the stream and ends with a full flush, after which nothing refers back.
Bytes deflate_flushed(z_stream& z, const Bytes& data) {
  Bytes out(compressBound(static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FULL_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate failed");
  out.resize(out.size() - z.avail_out);
  return out;
}

// A zlib stream of `data` and then `zero_mib` MiB of zeros. One compressed MiB of zeros is
// repeated, so a stream that inflates to gigabytes is made in no time.
Bytes stream_with_zeros(const Bytes& data, std::uint32_t zero_mib) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  Bytes stream = deflate_flushed(z, data);
  const Bytes zeros(1 << 20, 0);
  const Bytes compressed_zeros = deflate_flushed(z, zeros);
  deflateEnd(&z);
  uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
  const uLong zeros_adler = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(zeros.size()));
  for (std::uint32_t i = 0; i < zero_mib; ++i) {
    stream.insert(stream.end(), compressed_zeros.begin(), compressed_zeros.end());
    adler = adler32_combine(adler, zeros_adler, static_cast<z_off_t>(zeros.size()));
  }
  stream.insert(stream.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});  // an empty last block
  append_u32(stream, static_cast<std::uint32_t>(adler));
  return stream;
}

// An 8-bit grey PNG whose image data goes on with `zero_mib` MiB of zeros after its rows.
Bytes grey_png(std::uint32_t width, std::uint32_t height, bool interlaced, std::uint32_t zero_mib) {
  Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  append_u32(header, width);
  append_u32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  append_chunk(file, "IHDR", header);
  const Bytes stream = stream_with_zeros(filtered_rows(width, height, interlaced), zero_mib);
  for (std::size_t at = 0; at < stream.size(); at += 1 << 16)
    append_chunk(file, "IDAT", std::span(stream).subspan(at, std::min<std::size_t>(1 << 16, stream.size() - at)));
  append_chunk(file, "IEND", {});
  return file;
}

// The bytes a decoder takes from `file`; the picture must come out as grey_at paints it.
std::size_t bytes_read_to_decode(const Bytes& file, std::uint32_t width, std::uint32_t height) {
  CountingSource source(file);
  const DecodedPicture picture = decode_png(source);
  Bytes expected;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) expected.push_back(grey_at(x, y));
  EXPECT_EQ(picture.full, (PixelSize{width, height}));
  EXPECT_EQ(picture.image.channels, 1u);
  EXPECT_EQ(picture.image.pixels, expected);
  return source.taken;
}

struct TrailingCase {
  const char* name;
  std::uint32_t width, height;
  bool interlaced;
};

// Compressed data after the rows costs nothing: the decoder reads as much of a file with a
// quarter of a GiB of zeros there as of one with a whole GiB.
TEST(PngDecoder, StopsReadingAfterTheLastRow) {
  const TrailingCase cases[] = {
      {"rows", 32, 24, false},
      {"interlaced", 32, 24, true},
      {"interlaced with empty passes", 3, 5, true},
  };
  for (const TrailingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes quarter = grey_png(c.width, c.height, c.interlaced, 256);
    const Bytes whole = grey_png(c.width, c.height, c.interlaced, 1024);
    EXPECT_EQ(bytes_read_to_decode(whole, c.width, c.height), bytes_read_to_decode(quarter, c.width, c.height))
        << "of files of " << whole.size() << " and " << quarter.size() << " bytes";
  }
}

}  // namespace
}  // namespace qk::services
