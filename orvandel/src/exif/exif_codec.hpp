// The EXIF block codec: a TIFF-structured EXIF block to and from the flat map
// of tag names to texts that ImageMetadata keeps.
#pragma once

#include <cstdint>

#include "orvandel/image_metadata.hpp"
#include "text.hpp"

namespace orvandel {

enum class TiffByteOrder { LittleEndian, BigEndian };

struct ParsedExif {
  TiffByteOrder order;
  FieldMap fields;
};

// Reads IFD0 and the Exif IFD into a map of names to texts. Throws
// InvalidExif "Data too short" or "Invalid TIFF header"; absorbs every other fault.
ParsedExif parse_exif_block(ByteView block);

// Encodes a map as a new block: IFD0, then the Exif IFD when it has entries,
// then the values. Names outside the tag table are left out. Throws
// InvalidExif "Invalid number: <text>" for a number that cannot be encoded.
Bytes encode_exif_block(const FieldMap& fields, TiffByteOrder order);

// Sets `changes` (names of the tag table, encoded by its rules) in an existing
// block and keeps every other entry of every IFD with its type, count and
// value bytes, and all data at its old offset (thumbnail, maker note, GPS,
// interoperability data). The block keeps its byte order. Throws as
// parse_exif_block and encode_exif_block do.
Bytes update_exif_block(ByteView block, const FieldMap& changes);

}  // namespace orvandel
