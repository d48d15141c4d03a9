// Records from containers already open, and the merge rule of a write.
#pragma once

#include <optional>
#include <string>

#include "io/file_io.hpp"
#include "orvandel/image_metadata.hpp"

namespace orvandel {

// The record of a JPEG: EXIF fields (with the image size from
// PixelXDimension/PixelYDimension or else the frame header) and the XMP
// packet. With `unescape_xmp`, XMP texts lose their character references;
// `xmp_packet` receives the packet's text.
ImageMetadata read_jpeg_record(ByteSource& source, bool unescape_xmp = false,
                               std::optional<std::string>* xmp_packet = nullptr);

// `given` merged over `existing`: given map entries replace existing ones of
// the same name; a non-empty given keyword list replaces the existing list.
ImageMetadata merge_records(const ImageMetadata& existing, const ImageMetadata& given);

}  // namespace orvandel
