// Numbers inside a TIFF-structured block, in the block's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exif/exif_codec.hpp"

namespace orvandel {

// Does no bounds check: the caller makes sure that at + 2 lies within the block. The bytes 01 02
// read as 0x0102 in big-endian order and as 0x0201 in little-endian order.
inline std::uint16_t tiff_u16(ByteView block, std::size_t at, TiffByteOrder order) {
  const std::uint8_t a = block[at], b = block[at + 1];
  return order == TiffByteOrder::BigEndian ? static_cast<std::uint16_t>((a << 8) | b)
                                           : static_cast<std::uint16_t>((b << 8) | a);
}

inline std::uint32_t tiff_u32(ByteView block, std::size_t at, TiffByteOrder order) {
  // The bytes are widened to unsigned 32 bits first, since shifting a promoted int left by 24
  // could reach its sign bit.
  const std::uint32_t a = block[at], b = block[at + 1], c = block[at + 2], d = block[at + 3];
  return order == TiffByteOrder::BigEndian ? (a << 24) | (b << 16) | (c << 8) | d
                                           : (d << 24) | (c << 16) | (b << 8) | a;
}

// Overwrites bytes in place, so out must already reach at + 2.
inline void put_tiff_u16(Bytes& out, std::size_t at, std::uint16_t value, TiffByteOrder order) {
  const auto high = static_cast<std::uint8_t>(value >> 8), low = static_cast<std::uint8_t>(value);
  out[at] = order == TiffByteOrder::BigEndian ? high : low;
  out[at + 1] = order == TiffByteOrder::BigEndian ? low : high;
}

inline void put_tiff_u32(Bytes& out, std::size_t at, std::uint32_t value, TiffByteOrder order) {
  for (int i = 0; i < 4; ++i) {
    // For 0x12345678 the first byte written is 0x12 with shift 24 in big-endian order, and 0x78
    // with shift 0 in little-endian order.
    const int shift = order == TiffByteOrder::BigEndian ? 24 - 8 * i : 8 * i;
    out[at + i] = static_cast<std::uint8_t>(value >> shift);
  }
}

inline void append_tiff_u16(Bytes& out, std::uint16_t value, TiffByteOrder order) {
  // Growing first gives put_tiff_u16 the room it needs.
  out.resize(out.size() + 2);
  put_tiff_u16(out, out.size() - 2, value, order);
}

inline void append_tiff_u32(Bytes& out, std::uint32_t value, TiffByteOrder order) {
  out.resize(out.size() + 4);
  put_tiff_u32(out, out.size() - 4, value, order);
}

// Unit size of a TIFF field type, 0 for types the codec does not know.
inline std::uint32_t tiff_unit_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    // encode_entry divides by this size, so a type it assigns must have a case above.
    default: return 0;
  }
}

// The byte order named by a block's first two bytes; throws InvalidExif.
TiffByteOrder read_byte_order(ByteView block);

}  // namespace orvandel
