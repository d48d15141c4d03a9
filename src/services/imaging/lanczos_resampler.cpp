#include "services/imaging/lanczos_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qk::services {
namespace {

constexpr double kLobes = 3.0;

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For every output position along one axis: the first source index and the normalised weights
// of the source pixels from there on.
struct AxisWeights {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `taps` per output position, unused tail zero
  std::uint32_t taps = 0;
};

AxisWeights axis_weights(std::uint32_t source_length, std::uint32_t target_length) {
  const double scale = static_cast<double>(source_length) / target_length;
  const double widen = std::max(scale, 1.0);
  const double support = kLobes * widen;
  AxisWeights axis;
  axis.taps = static_cast<std::uint32_t>(std::ceil(support) * 2 + 1);
  axis.first.resize(target_length);
  axis.count.resize(target_length);
  axis.weights.assign(std::size_t{target_length} * axis.taps, 0.0f);
  std::vector<double> raw(axis.taps);
  for (std::uint32_t out = 0; out < target_length; ++out) {
    const double center = (out + 0.5) * scale;  // in source coordinates, pixel edges at integers
    const auto left = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support)));
    const auto right = static_cast<std::int64_t>(std::min<double>(source_length, std::ceil(center + support)));
    std::uint32_t n = 0;
    double sum = 0.0;
    for (std::int64_t i = left; i < right && n < axis.taps; ++i, ++n) {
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

inline std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

inline float to_float(std::uint8_t v) { return v; }
inline float to_float(float v) { return v; }
inline void store(std::uint8_t& out, float v) { out = to_byte(v); }
inline void store(float& out, float v) { out = v; }

// Along the rows: `source` is width × height × channels, `target` is target_width × height.
template <typename In, typename Out>
void resample_rows(const In* source, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                   Out* target, std::uint32_t target_width) {
  const AxisWeights axis = axis_weights(width, target_width);
  const std::size_t in_row = std::size_t{width} * channels;
  const std::size_t out_row = std::size_t{target_width} * channels;
  for (std::uint32_t y = 0; y < height; ++y) {
    const In* row = source + y * in_row;
    Out* dest = target + y * out_row;
    for (std::uint32_t x = 0; x < target_width; ++x) {
      const float* w = &axis.weights[std::size_t{x} * axis.taps];
      const In* px = row + std::size_t{axis.first[x]} * channels;
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < axis.count[x]; ++k)
        for (std::uint32_t c = 0; c < channels; ++c) acc[c] += w[k] * to_float(px[std::size_t{k} * channels + c]);
      for (std::uint32_t c = 0; c < channels; ++c) store(dest[std::size_t{x} * channels + c], acc[c]);
    }
  }
}

// Along the columns: `source` is row_length values per row × height rows.
template <typename In, typename Out>
void resample_columns(const In* source, std::size_t row_length, std::uint32_t height, Out* target,
                      std::uint32_t target_height) {
  const AxisWeights axis = axis_weights(height, target_height);
  std::vector<float> acc(row_length);
  for (std::uint32_t y = 0; y < target_height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &axis.weights[std::size_t{y} * axis.taps];
    for (std::uint32_t k = 0; k < axis.count[y]; ++k) {
      const In* row = source + (std::size_t{axis.first[y]} + k) * row_length;
      const float weight = w[k];
      for (std::size_t i = 0; i < row_length; ++i) acc[i] += weight * to_float(row[i]);
    }
    Out* dest = target + std::size_t{y} * row_length;
    for (std::size_t i = 0; i < row_length; ++i) store(dest[i], acc[i]);
  }
}

}  // namespace

PixelImage resize_lanczos3(const PixelImage& source, PixelSize target) {
  if (target.width == 0 || target.height == 0) throw std::invalid_argument("resize to an empty size");
  if (source.channels < 1 || source.channels > 4) throw std::invalid_argument("unsupported channel count");
  const std::uint32_t c = source.channels;
  const std::uint32_t w = source.size.width;
  const std::uint32_t h = source.size.height;
  PixelImage out{target, c, std::vector<std::uint8_t>(std::size_t{target.width} * target.height * c)};
  // Run the pass that removes more pixels first; the other works on the smaller intermediate.
  const double rows_first = double(h) * target.width * std::max(1.0, double(w) / target.width) +
                            double(target.height) * target.width * std::max(1.0, double(h) / target.height);
  const double columns_first = double(target.height) * w * std::max(1.0, double(h) / target.height) +
                               double(target.height) * target.width * std::max(1.0, double(w) / target.width);
  if (rows_first <= columns_first) {
    std::vector<float> between(std::size_t{target.width} * h * c);
    resample_rows(source.pixels.data(), w, h, c, between.data(), target.width);
    resample_columns(between.data(), std::size_t{target.width} * c, h, out.pixels.data(), target.height);
  } else {
    std::vector<float> between(std::size_t{w} * target.height * c);
    resample_columns(source.pixels.data(), std::size_t{w} * c, h, between.data(), target.height);
    resample_rows(between.data(), w, target.height, c, out.pixels.data(), target.width);
  }
  return out;
}

}  // namespace qk::services
