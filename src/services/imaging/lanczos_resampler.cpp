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
  std::vector<float> sums;           // the output rows, channels interleaved, still as sums
  std::vector<std::uint8_t> copied;  // the pixels themselves when the size stays
  std::uint32_t next_row = 0;
  std::uint32_t first_open = 0;      // output rows before this one have all their source rows

  Plan(PixelSize from, std::uint32_t c, PixelSize to)
      : source(from), target(to), channels(c), unchanged(from == to) {
    if (unchanged) {
      copied.resize(std::size_t{from.width} * from.height * c);
      return;
    }
    across = axis_weights(from.width, to.width);
    down = axis_weights(from.height, to.height);
    plane_length = std::size_t{from.width} + across.taps;  // a full window past the last pixel reads zeros
    planes.assign(plane_length * c, 0.0f);
    filtered.resize(std::size_t{to.width} * c);
    sums.assign(std::size_t{to.width} * to.height * c, 0.0f);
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
    while (first_open < target.height && down.first[first_open] + down.count[first_open] <= row) ++first_open;
    for (std::uint32_t y = first_open; y < target.height && down.first[y] <= row; ++y) {
      const std::uint32_t k = row - down.first[y];
      if (k >= down.count[y]) continue;
      const float weight = down.weights[std::size_t{y} * down.taps + k];
      float* out = sums.data() + std::size_t{y} * length;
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
    std::uint8_t* out = p.copied.data() + std::size_t{y} * p.source.width * p.channels;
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
  PixelImage out{p.target, p.channels, {}};
  if (p.unchanged) {
    out.pixels = std::move(p.copied);
    return out;
  }
  out.pixels.resize(p.sums.size());
  std::transform(p.sums.begin(), p.sums.end(), out.pixels.begin(), to_byte);
  return out;
}

PixelImage resize_lanczos3(const PixelImage& source, PixelSize target) {
  LanczosRowResizer resizer(source.size, source.channels, target);
  for (std::uint32_t y = 0; y < source.size.height; ++y)
    resizer.add_row(source.pixels.data() + y * source.row_bytes(), source.channels);
  return resizer.finish();
}

}  // namespace qk::services
