/*
 * Works out, for each output position along one axis, which source pixels contribute and by how
 * much. The kernel is sampled at the distances between pixel centres and the output centre, and
 * dividing by the sum makes a position's weights add up to 1, so an even area keeps its
 * brightness. The weights lie in one flat table with a fixed number of slots per position.
 */
#include "services/imaging/lanczos_weights.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qk::services {
namespace {

constexpr double kLobes = 3.0;

double lanczos3(double x) {
  x = std::abs(x);
  // The formula below would divide zero by zero at the centre, where the kernel's limit is 1.
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

}  // namespace

AxisWeights axis_weights(std::uint32_t source_length, std::uint32_t target_length) {
  const double scale = static_cast<double>(source_length) / target_length;
  const double widen = std::max(scale, 1.0);
  const double support = kLobes * widen;
  const auto window = static_cast<std::uint32_t>(std::ceil(support) * 2 + 1);
  AxisWeights axis;
  // Shrinking 1000 to 250 gives scale 4, support 12, a window of 25 and so 32 taps; enlarging
  // gives 7 and 8.
  axis.taps = (window + 7) / 8 * 8;
  axis.first.resize(target_length);
  axis.count.resize(target_length);
  axis.weights.assign(std::size_t{target_length} * axis.taps, 0.0f);
  std::vector<double> raw(window);
  for (std::uint32_t out = 0; out < target_length; ++out) {
    const double center = (out + 0.5) * scale;  // in source coordinates, pixel edges at integers
    const auto left = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support)));
    const auto right = static_cast<std::int64_t>(std::min<double>(source_length, std::ceil(center + support)));
    std::uint32_t n = 0;
    double sum = 0.0;
    for (std::int64_t i = left; i < right && n < window; ++i, ++n) {
      raw[n] = lanczos3((static_cast<double>(i) + 0.5 - center) / widen);
      sum += raw[n];
    }
    if (n == 0 || std::abs(sum) < 1e-12) {  // no source pixel under the filter: take the nearest
      const auto nearest = std::min<std::int64_t>(static_cast<std::int64_t>(center), source_length - 1);
      axis.first[out] = static_cast<std::uint32_t>(nearest);
      axis.count[out] = 1;
      axis.weights[std::size_t{out} * axis.taps] = 1.0f;
      continue;
    }
    axis.first[out] = static_cast<std::uint32_t>(left);
    axis.count[out] = n;
    for (std::uint32_t k = 0; k < n; ++k)
      axis.weights[std::size_t{out} * axis.taps + k] = static_cast<float>(raw[k] / sum);
  }
  return axis;
}

}  // namespace qk::services
