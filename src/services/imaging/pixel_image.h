#pragma once
#include "services/imaging/thumbnail_size.h"

#include <cstdint>
#include <vector>

namespace qk::services {

// An 8-bit picture in memory: grey (one channel) or RGB (three), rows top to bottom, channels
// interleaved, no padding between rows.
struct PixelImage {
  PixelSize size;
  std::uint32_t channels = 0;
  std::vector<std::uint8_t> pixels;

  std::size_t row_bytes() const { return std::size_t{size.width} * channels; }
};

}  // namespace qk::services
