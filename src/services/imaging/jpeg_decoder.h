#pragma once
#include "services/imaging/byte_source.h"
#include "services/imaging/decoded_picture.h"

#include <cstdint>
#include <span>

namespace qk::services {

// The most scans a progressive picture may have. Encoders write about ten; a picture with
// more is refused rather than decoded for minutes. Each scan is a pass over the coefficients
// of the whole picture, so a large picture gets fewer: scans times pixels stays within
// kMaxJpegScanPixels, but any picture may have kMinJpegScans.
inline constexpr int kMaxJpegScans = 100;
inline constexpr int kMinJpegScans = 32;
inline constexpr std::uint64_t kMaxJpegScanPixels = 32ull * 24'000'000;

// The scan limit of a picture of `full` size.
int max_progressive_scans(PixelSize full);

// Decodes a JPEG file to 8-bit grey (grey pictures) or RGB (all others; CMYK is
// converted). The decoder shrinks by its own DCT scaling as far as `least` allows; the rows it
// decodes then go straight into the resampler that brings them to the size `target` answers
// (without a `target`, the decoded size is kept). The full size is the picture's own.
// Throws DecodeError, also for a file that ends before its picture does.
DecodedPicture decode_jpeg(ByteSource& source, const LeastSize& least, const TargetSize& target = nullptr);
DecodedPicture decode_jpeg(std::span<const std::uint8_t> bytes, const LeastSize& least,
                           const TargetSize& target = nullptr);

}  // namespace qk::services
