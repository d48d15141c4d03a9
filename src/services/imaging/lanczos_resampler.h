#pragma once
#include "services/imaging/pixel_image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qk::services {

// Resamples a picture that arrives one row at a time, top to bottom, with a Lanczos filter of
// three lobes applied separably: each row is filtered along its length as it arrives and added
// at once into the output rows it reaches, so neither the whole source nor a whole intermediate
// picture is ever held. When a side shrinks, the filter is widened by the reduction factor so
// every source pixel contributes. A target equal to the source keeps the pixels unchanged.
class LanczosRowResizer {
 public:
  // Both sides of `target` must be at least 1; `channels` is 1 to 4.
  LanczosRowResizer(PixelSize source, std::uint32_t channels, PixelSize target);
  ~LanczosRowResizer();
  LanczosRowResizer(const LanczosRowResizer&) = delete;
  LanczosRowResizer& operator=(const LanczosRowResizer&) = delete;

  // Takes the next source row: `source.width` pixels of `stride` bytes each, of which the first
  // `channels` are kept (the rest, such as alpha, is dropped). Allocates nothing and never throws,
  // so a decoder may call it from code that leaves by a long jump.
  void add_row(const std::uint8_t* row, std::uint32_t stride) noexcept;

  // The resampled picture, once every source row has been added.
  PixelImage finish();

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

// Resamples a whole picture with the filter above. Both sides of `target` must be at least 1.
PixelImage resize_lanczos3(const PixelImage& source, PixelSize target);

}  // namespace qk::services
