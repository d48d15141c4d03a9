#include "services/imaging/lanczos_resampler.h"

#include "services/imaging/lanczos_weights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qk::services {
namespace {

// Four floats: one vector register on every x86-64 and ARM64 machine.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline float lanes_sum(Lanes a, Lanes b) {
  const Lanes v = a + b;
  return (v[0] + v[2]) + (v[1] + v[3]);
}

inline std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

inline std::uint32_t window_end(const AxisWeights& axis, std::uint32_t out) { return axis.first[out] + axis.count[out]; }

// The most output rows that a source row can reach, counted from the first one still open: how
// many rows of sums the resizer keeps.
std::uint32_t open_rows_needed(const AxisWeights& down, std::uint32_t source_rows, std::uint32_t target_rows) {
  std::uint32_t first_open = 0;
  std::uint32_t most = 1;
  for (std::uint32_t row = 0; row < source_rows; ++row) {
    while (first_open < target_rows && window_end(down, first_open) <= row) ++first_open;
    std::uint32_t y = first_open;
    while (y < target_rows && down.first[y] <= row) ++y;
    most = std::max(most, y - first_open);
  }
  return most;
}

}  // namespace

struct LanczosRowResizer::Plan {
  PixelSize source;
  PixelSize target;
  std::uint32_t channels;
  bool unchanged;
  AxisWeights across;                // along each row
  AxisWeights down;                  // along each column
  std::vector<float> planes;         // the current source row, one padded plane per channel
  std::size_t plane_length = 0;
  std::vector<float> filtered;       // the current row after the pass along it, channels interleaved
  std::vector<float> sums;           // the open output rows as sums, a ring of `open_rows` rows
  std::uint32_t open_rows = 1;
  std::vector<std::uint8_t> pixels;  // the finished output rows, or the pixels themselves when the size stays
  std::uint32_t next_row = 0;
  std::uint32_t first_open = 0;      // output rows before this one are finished

  Plan(PixelSize from, std::uint32_t c, PixelSize to)
      : source(from), target(to), channels(c), unchanged(from == to) {
    pixels.resize(std::size_t{to.width} * to.height * c);
    if (unchanged) return;
    across = axis_weights(from.width, to.width);
    down = axis_weights(from.height, to.height);
    plane_length = std::size_t{from.width} + across.taps;  // a full window past the last pixel reads zeros
    planes.assign(plane_length * c, 0.0f);
    filtered.resize(std::size_t{to.width} * c);
    open_rows = open_rows_needed(down, from.height, to.height);
    sums.assign(filtered.size() * open_rows, 0.0f);
  }

  float* sums_of(std::uint32_t y) noexcept { return sums.data() + (y % open_rows) * filtered.size(); }

  // Rounds the sums of the next output row into its pixels and frees its place in the ring.
  void finish_open_row() noexcept {
    float* row = sums_of(first_open);
    std::transform(row, row + filtered.size(), pixels.data() + std::size_t{first_open} * filtered.size(), to_byte);
    std::fill_n(row, filtered.size(), 0.0f);
    ++first_open;
  }

  // Splits the row into planes of floats so that each output is a plain dot product.
  void spread(const std::uint8_t* row, std::uint32_t stride) noexcept {
    for (std::uint32_t c = 0; c < channels; ++c) {
      float* plane = planes.data() + c * plane_length;
      const std::uint8_t* in = row + c;
      for (std::uint32_t x = 0; x < source.width; ++x) plane[x] = in[std::size_t{x} * stride];
    }
  }

  template <std::uint32_t C>
  void filter_across() noexcept {
    const std::uint32_t taps = across.taps;
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const float* w = &across.weights[std::size_t{x} * taps];
      const std::size_t first = across.first[x];
      // Two sums per channel, so that consecutive additions do not wait for each other.
      Lanes low[C] = {};
      Lanes high[C] = {};
      for (std::uint32_t k = 0; k < taps; k += 8) {
        const Lanes w_low = load(w + k);
        const Lanes w_high = load(w + k + 4);
        for (std::uint32_t c = 0; c < C; ++c) {
          const float* p = planes.data() + c * plane_length + first + k;
          low[c] += w_low * load(p);
          high[c] += w_high * load(p + 4);
        }
      }
      for (std::uint32_t c = 0; c < C; ++c) filtered[std::size_t{x} * C + c] = lanes_sum(low[c], high[c]);
    }
  }

  // Adds the filtered row into every output row whose window holds it.
  void spread_down(std::uint32_t row) noexcept {
    const std::size_t length = filtered.size();
    while (first_open < target.height && window_end(down, first_open) <= row) finish_open_row();
    for (std::uint32_t y = first_open; y < target.height && down.first[y] <= row; ++y) {
      const std::uint32_t k = row - down.first[y];
      if (k >= down.count[y]) continue;
      const float weight = down.weights[std::size_t{y} * down.taps + k];
      float* out = sums_of(y);
      for (std::size_t i = 0; i < length; ++i) out[i] += weight * filtered[i];
    }
  }
};

LanczosRowResizer::LanczosRowResizer(PixelSize source, std::uint32_t channels, PixelSize target) {
  if (target.width == 0 || target.height == 0) throw std::invalid_argument("resize to an empty size");
  if (channels < 1 || channels > 4) throw std::invalid_argument("unsupported channel count");
  plan_ = std::make_unique<Plan>(source, channels, target);
}

LanczosRowResizer::~LanczosRowResizer() = default;

void LanczosRowResizer::add_row(const std::uint8_t* row, std::uint32_t stride) noexcept {
  Plan& p = *plan_;
  if (p.next_row >= p.source.height) return;
  const std::uint32_t y = p.next_row++;
  if (p.unchanged) {
    std::uint8_t* out = p.pixels.data() + std::size_t{y} * p.source.width * p.channels;
    for (std::uint32_t x = 0; x < p.source.width; ++x)
      std::memcpy(out + std::size_t{x} * p.channels, row + std::size_t{x} * stride, p.channels);
    return;
  }
  p.spread(row, stride);
  switch (p.channels) {
    case 1: p.filter_across<1>(); break;
    case 2: p.filter_across<2>(); break;
    case 3: p.filter_across<3>(); break;
    default: p.filter_across<4>(); break;
  }
  p.spread_down(y);
}

PixelImage LanczosRowResizer::finish() {
  Plan& p = *plan_;
  if (p.next_row != p.source.height) throw std::logic_error("the resizer is missing source rows");
  if (!p.unchanged)
    while (p.first_open < p.target.height) p.finish_open_row();
  return {p.target, p.channels, std::move(p.pixels)};
}

PixelImage resize_lanczos3(const PixelImage& source, PixelSize target) {
  LanczosRowResizer resizer(source.size, source.channels, target);
  for (std::uint32_t y = 0; y < source.size.height; ++y)
    resizer.add_row(source.pixels.data() + y * source.row_bytes(), source.channels);
  return resizer.finish();
}

}  // namespace qk::services
