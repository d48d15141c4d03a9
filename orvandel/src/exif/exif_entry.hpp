// One directory entry prepared for writing, and the encoding of a value text
// by the tag table's rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "exif/exif_codec.hpp"
#include "exif/exif_tags.hpp"

namespace orvandel {

struct IfdEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  Bytes value;  // exactly as it goes into the block
};

// Throws InvalidExif "Invalid number: <text>" for a SHORT or LONG text that
// is not a plain unsigned decimal in range.
IfdEntry encode_entry(const ExifTag& row, std::string_view text, TiffByteOrder order);

// Appends the 12-byte entry; a value longer than 4 bytes goes to `data`, whose
// first byte will stand at `data_base` in the block.
void write_ifd_entry(TiffByteOrder order, Bytes& block, const IfdEntry& entry, Bytes& data,
                     std::uint32_t data_base);

}  // namespace orvandel
