#pragma once
#include "services/imaging/pixel_image.h"

namespace qk::services {

// Resamples `source` to `target` with a Lanczos filter of three lobes, applied separably. When a
// side shrinks, the filter is widened by the reduction factor so every source pixel contributes.
// Both sides of `target` must be at least 1.
PixelImage resize_lanczos3(const PixelImage& source, PixelSize target);

}  // namespace qk::services
