#pragma once
#include "services/imaging/decoded_picture.h"

#include <cstdint>
#include <span>

namespace qk::services {

// The most scans a progressive picture may have. Encoders write about ten; a picture with
// more is refused rather than decoded for minutes.
inline constexpr int kMaxJpegScans = 100;

// Decodes a JPEG file's bytes to 8-bit grey (grey pictures) or RGB (all others; CMYK is
// converted). The decoder shrinks by its own DCT scaling as far as `least` allows.
// Throws DecodeError, also for a file that ends before its picture does.
DecodedPicture decode_jpeg(std::span<const std::uint8_t> bytes, const LeastSize& least);

}  // namespace qk::services
