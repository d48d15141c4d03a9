/*
 * Assembles JPEG and PNG input for the tests by appending byte strings, with multi-byte numbers
 * written high byte first. On the JPEG side most pieces pass through jpeg_segment, which adds
 * marker and length, while the Exif and XMP segments come from the library's own builders. PNG
 * pieces pass through png_chunk, which uses the library's chunk writer. jpeg_file and png_file
 * then put the caller's pieces between fixed ones, copying them unchecked, so a test can also slip
 * in stray or broken bytes.
 */
#include "image_builders.hpp"

#include <zlib.h>

#include "jpeg/jpeg_segments.hpp"
#include "png/png_chunks.hpp"

namespace orvandel::testing {

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes jpeg_segment(std::uint8_t code, ByteView payload) {
  // The length field counts its own two bytes but not the marker: a payload of 10 bytes is written
  // with length 00 0C and takes 14 bytes in all. The field has 16 bits, so a payload may hold at
  // most 65,533 bytes.
  const std::size_t length = payload.size() + 2;
  Bytes out;
  out.reserve(length + 2);
  for (std::uint8_t byte : {std::uint8_t{0xFF}, code, static_cast<std::uint8_t>(length >> 8),
                            static_cast<std::uint8_t>(length)}) {
    out.push_back(byte);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes jpeg_exif_segment(ByteView block) { return build_exif_app1(block); }

Bytes jpeg_xmp_segment(std::string_view packet) { return build_xmp_app1(as_bytes(packet)); }

Bytes jpeg_frame(std::uint16_t width, std::uint16_t height) {
  // Sample precision, then height before width, then three components with ID, sampling factors
  // and quantization table each. A width of 4000 becomes 0F A0.
  const Bytes payload{8,    static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                      static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                      3,    1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  return jpeg_segment(0xC0, payload);
}

Bytes jpeg_scan() {
  Bytes scan = jpeg_segment(0xDA, Bytes{3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0});
  // FF E1 00 02 inside the data looks like an APP1 header, so a walk that went on past SOS would
  // take it for a segment.
  const Bytes data{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xE1, 0x00, 0x02, 0x78, 0xFF, 0xD9};
  scan.insert(scan.end(), data.begin(), data.end());
  return scan;
}

Bytes jpeg_file(std::initializer_list<Bytes> segments, std::uint16_t width, std::uint16_t height) {
  Bytes out{0xFF, 0xD8};
  for (const Bytes& segment : segments) out.insert(out.end(), segment.begin(), segment.end());
  const Bytes frame = jpeg_frame(width, height), scan = jpeg_scan();
  out.insert(out.end(), frame.begin(), frame.end());
  out.insert(out.end(), scan.begin(), scan.end());
  return out;
}

Bytes iptc_dataset(std::uint8_t record, std::uint8_t number, std::string_view value) {
  // The top bit of the length marks an extended dataset, so a value has to stay below 32,768
  // bytes.
  Bytes out{0x1C, record, number, static_cast<std::uint8_t>(value.size() >> 8), static_cast<std::uint8_t>(value.size())};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes photoshop_resource(std::uint16_t id, ByteView data, std::string_view name) {
  Bytes out{'8', 'B', 'I', 'M', static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
            static_cast<std::uint8_t>(name.size())};
  out.insert(out.end(), name.begin(), name.end());
  // The length byte and the name together take an even number of bytes: an empty name becomes two
  // zeros, while "thumb" needs no padding (1 + 5 = 6).
  if (name.size() % 2 == 0) out.push_back(0);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  out.insert(out.end(), data.begin(), data.end());
  // The padding byte is not counted in the size field: three data bytes are written with size 3
  // and take four.
  if (data.size() % 2 == 1) out.push_back(0);
  return out;
}

Bytes jpeg_photoshop_segment(ByteView resources) {
  Bytes payload{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  payload.insert(payload.end(), resources.begin(), resources.end());
  return jpeg_segment(0xED, payload);
}

Bytes png_chunk(std::string_view type, ByteView data) {
  Bytes out;
  write_png_chunk(out, make_chunk(type, Bytes(data.begin(), data.end())));
  return out;
}

Bytes png_text_data(std::string_view keyword, std::string_view text) {
  Bytes out(keyword.begin(), keyword.end());
  // A single zero ends the keyword; the text after it has no terminator, since the chunk's length
  // bounds it.
  out.push_back(0);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

Bytes png_ihdr(std::uint32_t width, std::uint32_t height) {
  Bytes data;
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  // Eight bits per sample, RGB colour, the standard compression and filter methods, no
  // interlacing.
  data.insert(data.end(), {8, 2, 0, 0, 0});
  return png_chunk("IHDR", data);
}

Bytes zlib_compress(std::string_view text) {
  // compress reads size as the room in the buffer and overwrites it with the bytes used, so the
  // buffer starts at the worst case and is trimmed afterwards.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

Bytes png_file(std::initializer_list<Bytes> before, std::initializer_list<Bytes> after) {
  Bytes out(kPngSignature.begin(), kPngSignature.end());
  const Bytes ihdr = png_ihdr(1920, 1080);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  for (const Bytes& chunk : before) out.insert(out.end(), chunk.begin(), chunk.end());
  // The ten zeros form a complete zlib stream, but an image of 1920 by 1080 in RGB would need over
  // 6 MB of them.
  const Bytes idat = png_chunk("IDAT", zlib_compress(std::string(10, '\0')));
  out.insert(out.end(), idat.begin(), idat.end());
  for (const Bytes& chunk : after) out.insert(out.end(), chunk.begin(), chunk.end());
  const Bytes iend = png_chunk("IEND", {});
  out.insert(out.end(), iend.begin(), iend.end());
  return out;
}

}  // namespace orvandel::testing
