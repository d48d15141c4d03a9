#pragma once
#include <cstdint>

namespace qk::services {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The longest side of a keyword thumbnail.
inline constexpr std::uint32_t kThumbnailSide = 384;

// The box a picture is brought into: both sides times the smaller of 384/width and 384/height,
// in single precision, each truncated. Smaller pictures get a larger box. Because the product is
// taken in single precision the longer side is 383 for some widths (37 gives 383).
PixelSize thumbnail_box(PixelSize picture);

// The largest size with the picture's proportions that fits the box, each side rounded to the
// nearest pixel (halves away from zero) and at least 1. A box equal to the picture keeps it.
PixelSize fit_inside(PixelSize picture, PixelSize box);

// Both steps: the size of the thumbnail of a picture of this size.
PixelSize thumbnail_size(PixelSize picture);

}  // namespace qk::services
