// Builds EXIF blocks entry by entry for tests: several IFDs, pointers between
// them, a thumbnail, values in either byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exif/exif_codec.hpp"

namespace orvandel::testing {

struct RawTiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  Bytes value;                           // in the block's byte order
  std::optional<std::size_t> points_to;  // IFD index whose offset is the value
  bool thumbnail_offset = false;         // value is the thumbnail's offset
};

class TiffBuilder {
 public:
  explicit TiffBuilder(TiffByteOrder order) : order_(order) {}

  // Values in the builder's byte order.
  Bytes shorts(std::initializer_list<std::uint16_t> values) const;
  Bytes longs(std::initializer_list<std::uint32_t> values) const;
  Bytes rationals(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) const;

  RawTiffEntry ascii(std::uint16_t tag, std::string_view text) const;
  RawTiffEntry short_entry(std::uint16_t tag, std::initializer_list<std::uint16_t> values) const;
  RawTiffEntry long_entry(std::uint16_t tag, std::initializer_list<std::uint32_t> values) const;
  RawTiffEntry rational(std::uint16_t tag, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) const;
  RawTiffEntry undefined(std::uint16_t tag, std::string_view bytes) const;
  RawTiffEntry byte_entry(std::uint16_t tag, std::initializer_list<std::uint8_t> values) const;

  // Adds an IFD (index 0 is IFD0) and answers its index.
  std::size_t add_ifd(std::vector<RawTiffEntry> entries);
  // Adds a pointer entry (Exif 34665, GPS 34853, Interop 40965) to `parent`.
  void link(std::size_t parent, std::uint16_t pointer_tag, std::size_t child);
  // Makes `next` the IFD that follows `ifd` (IFD1 after IFD0).
  void chain(std::size_t ifd, std::size_t next);
  // Adds JPEGInterchangeFormat/Length to `ifd`, pointing to `jpeg`.
  void thumbnail(std::size_t ifd, Bytes jpeg);

  Bytes build() const;

 private:
  TiffByteOrder order_;
  std::vector<std::vector<RawTiffEntry>> ifds_;
  std::vector<std::optional<std::size_t>> next_;
  Bytes thumbnail_;
};

// The block of a camera picture: IFD0, Exif IFD with a maker note and an
// interoperability IFD, GPS IFD, and IFD1 with a thumbnail.
Bytes camera_exif_block(TiffByteOrder order, std::uint16_t width, std::uint16_t height,
                        const Bytes& thumbnail_jpeg);

}  // namespace orvandel::testing
