// What one write puts into an image, worked out from the file's own metadata
// and the caller's record before the container is rebuilt.
#pragma once

#include <optional>
#include <string>

#include "io/file_io.hpp"
#include "io/new_content.hpp"
#include "iptc/iptc_update.hpp"
#include "orvandel/image_metadata.hpp"
#include "text.hpp"

namespace orvandel {

// The file's metadata as a write merges it (XMP texts without their
// character references) and the XMP packet the read took it from.
struct ExistingMetadata {
  ImageMetadata record;
  std::optional<std::string> xmp_packet;
};

struct MetadataUpdate {
  std::string xmp_packet;  // the complete packet the file gets
  FieldMap merged_exif;    // for a new EXIF block
  FieldMap exif_changes;   // set in an existing EXIF block
  IptcChanges iptc;        // set in an existing IPTC block
};

// The existing packet edited with the properties `given` names, or, when
// the file has no packet the parser can read, a new packet of the merged
// record.
MetadataUpdate plan_update(const ExistingMetadata& existing, const ImageMetadata& given);

// The new content of an image with `given` written into it: every new
// segment or chunk is built here, the rest are ranges of the old file.
// Throw the read's and the rebuild's MetadataErrors.
NewContent plan_jpeg_rewrite(ByteSource& file, const ImageMetadata& given);
NewContent plan_png_rewrite(ByteView file, const ImageMetadata& given);

// The new bytes of an image file with `given` written into it. Throws the
// read's and the rebuild's MetadataErrors.
Bytes rewrite_image(ImageFormat format, ByteView file, const ImageMetadata& given);

}  // namespace orvandel
