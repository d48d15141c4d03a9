// JPEG containers: the XMP and Exif APP1 segments, the scans that find them
// and the frame size, and the rebuild that writes new metadata segments.
#pragma once

#include <cstdint>
#include <optional>

#include "io/file_io.hpp"
#include "io/new_content.hpp"
#include "metadata_update.hpp"
#include "orvandel/image_metadata.hpp"
#include "text.hpp"

namespace orvandel {

inline constexpr std::size_t kMaxXmpPacketInJpeg = 65504;
inline constexpr std::size_t kMaxExifBlockInJpeg = 65527;
// The farthest the walks look for the next marker before they end as at the
// end of the file.
inline constexpr std::size_t kMaxMarkerSearch = std::size_t{16} << 20;

// Throw SegmentTooLarge (with the payload's size) when it does not fit.
Bytes build_xmp_app1(ByteView packet);
Bytes build_exif_app1(ByteView block);

enum class App1Kind { Xmp, Exif, Other };
App1Kind classify_app1(ByteView payload);

struct JpegSegments {
  std::optional<Bytes> xmp_packet;  // of the last XMP APP1 before the image data
  std::optional<Bytes> exif_block;  // of the last Exif APP1 before the image data
};

// Walks the segments from SOI to SOS, reading no further. Throws InvalidJpeg
// "Missing SOI marker" / "Invalid segment length", or Io.
JpegSegments scan_jpeg_segments(ByteSource& source);

struct FrameSize {
  std::uint16_t height;
  std::uint16_t width;
};

// The first frame header's size; nothing when it cannot be found.
std::optional<FrameSize> scan_frame_dimensions(ByteSource& source);

// The new file: one XMP segment with the update's packet right after SOI,
// the first Exif block with the update's `exif_changes` set in it (or,
// without one, a new block of the merged EXIF fields in front of SOS), the
// Photoshop APP13 segments with the IPTC changes set in their IPTC block,
// everything else copied.
// Throws InvalidJpeg, MarkerNotFound (SOS never reached), SegmentTooLarge or
// the EXIF codec's errors.
// The ranges of the old file are not read into memory.
NewContent plan_jpeg_rebuild(ByteSource& file, const MetadataUpdate& update);
// The same, assembled in memory.
Bytes rebuild_jpeg(ByteView file, const MetadataUpdate& update);

}  // namespace orvandel
