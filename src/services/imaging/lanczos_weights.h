#pragma once
#include <cstdint>
#include <vector>

namespace qk::services {

// For every output position along one axis of a Lanczos-3 resampling: the first source index
// and the normalised weights of the source pixels from there on.
struct AxisWeights {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `taps` per output position, unused tail zero
  std::uint32_t taps = 0;      // a multiple of eight, so a window is read in whole vectors
};

// When the axis shrinks, the filter is widened by the reduction factor.
AxisWeights axis_weights(std::uint32_t source_length, std::uint32_t target_length);

}  // namespace qk::services
