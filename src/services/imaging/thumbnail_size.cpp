#include "services/imaging/thumbnail_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qk::services {
namespace {

// Truncates toward zero into 32 unsigned bits; negative and not-a-number give 0, too large
// gives the largest value.
std::uint32_t saturating_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::uint32_t rounded_side(double value) {
  const double rounded = std::round(value);
  if (!(rounded >= 1.0)) return 1;
  if (rounded >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

PixelSize thumbnail_box(PixelSize picture) {
  const float w = static_cast<float>(picture.width);
  const float h = static_cast<float>(picture.height);
  const float side = static_cast<float>(kThumbnailSide);
  const float rw = side / w;
  const float rh = side / h;
  const float ratio = std::isnan(rw) ? rh : (std::isnan(rh) ? rw : std::min(rw, rh));
  // The products stay in single precision: that is where 383 comes from.
  const float tw = w * ratio;
  const float th = h * ratio;
  return {saturating_u32(tw), saturating_u32(th)};
}

PixelSize fit_inside(PixelSize picture, PixelSize box) {
  if (box == picture) return picture;
  const double w = picture.width;
  const double h = picture.height;
  const double r = std::min(box.width / w, box.height / h);
  return {rounded_side(w * r), rounded_side(h * r)};
}

PixelSize thumbnail_size(PixelSize picture) { return fit_inside(picture, thumbnail_box(picture)); }

}  // namespace qk::services
