/*
 * Tests a Lanczos image resizer against known properties, against a plain double precision resize,
 * and through its row-by-row interface. The reference builds its own weights with taps and
 * lanczos, filters across into unrounded doubles, then filters down and rounds once. The row
 * resizer is built for a source size, kept channels and a target size, takes its rows from top to
 * bottom, and gives the picture only after the last one.
 */
#include "services/imaging/lanczos_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qk {
namespace {

using services::PixelImage;
using services::PixelSize;

// Starting the product with a std::size_t makes the whole multiplication run in that type, so it
// does not wrap at 32 bits on a large picture.
PixelImage filled(PixelSize size, std::uint32_t channels, std::uint8_t value) {
  return {size, channels, std::vector<std::uint8_t>(std::size_t{size.width} * size.height * channels, value)};
}

struct ResizeCase {
  PixelSize from, to;
  std::uint32_t channels;
};

class LanczosResize : public ::testing::TestWithParam<ResizeCase> {};

// Equality is exact on purpose: the weights of each output sample must sum to one even where the
// window is cut off at a border, or the flat value 173 would drift.
TEST_P(LanczosResize, FlatPictureStaysFlatAtTheNewSize) {
  const auto& c = GetParam();
  const PixelImage out = services::resize_lanczos3(filled(c.from, c.channels, 173), c.to);
  EXPECT_EQ(out.size, c.to);
  EXPECT_EQ(out.channels, c.channels);
  ASSERT_EQ(out.pixels.size(), std::size_t{c.to.width} * c.to.height * c.channels);
  EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](std::uint8_t v) { return v == 173; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, LanczosResize,
                         ::testing::Values(ResizeCase{{1500, 1000}, {384, 256}, 3}, ResizeCase{{37, 37}, {383, 383}, 3},
                                           ResizeCase{{5000, 13}, {1, 1}, 1}, ResizeCase{{1, 1}, {384, 384}, 1},
                                           ResizeCase{{200, 100}, {384, 192}, 1}, ResizeCase{{10, 3000}, {3, 384}, 3}));

TEST(LanczosResize, EdgeStaysInPlaceWithoutShift) {
  // A vertical edge in the middle of a 400 wide picture lands in the middle of the 100 wide one.
  PixelImage source = filled({400, 4}, 1, 0);
  // Columns 200 to 399 of every row become 200, so the edge lies at source coordinate 200 and all
  // four rows are alike.
  for (std::uint32_t y = 0; y < 4; ++y)
    std::fill_n(source.pixels.begin() + y * 400 + 200, 200, std::uint8_t{200});
  const PixelImage out = services::resize_lanczos3(source, {100, 1});
  // The scale is 4, so output 49 is centred at 49.5 * 4 = 198 and output 50 at 202, both 2 away
  // from the edge. Symmetric weights then make the two values add up to 200; a shift of half a
  // pixel would break the sum.
  EXPECT_EQ(out.pixels[49] + out.pixels[50], 200);  // symmetric about the middle
  EXPECT_LT(out.pixels[48], 10);
  EXPECT_GT(out.pixels[51], 190);
  // These windows reach 12 source pixels to each side (outputs 0 and 99 are centred at 2 and 398),
  // far from the edge, so the values are exact. Nearer to it the bounds are loose because the
  // filter ripples.
  EXPECT_EQ(out.pixels[0], 0);
  EXPECT_EQ(out.pixels[99], 200);
}


// A picture with detail in every channel, so that a misplaced tap or a lost row shows.
PixelImage textured(PixelSize size, std::uint32_t channels) {
  PixelImage image = filled(size, channels, 0);
  for (std::uint32_t y = 0; y < size.height; ++y)
    for (std::uint32_t x = 0; x < size.width; ++x)
      for (std::uint32_t c = 0; c < channels; ++c)
        image.pixels[(std::size_t{y} * size.width + x) * channels + c] =
            static_cast<std::uint8_t>((x * 7 + y * 13 + c * 50 + (x * y) % 31) % 256);
  return image;
}

// The filter written out plainly in double precision, one output sample at a time.
double lanczos(double x) {
  x = std::abs(x);
  // The formula below is 0/0 at the centre, where its limit is 1.
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Gives the source indices and weights that make up output sample `out` along one axis. For 1500
// to 384 the scale is 3.90625 and the reach 11.71875; output 0 is centred at 1.953125, so its
// window runs from -9.8 to 13.7 and is cut to indices 0 to 13.
std::vector<std::pair<std::uint32_t, double>> taps(std::uint32_t out, std::uint32_t from, std::uint32_t to) {
  const double scale = double(from) / to;
  // Shrinking stretches the filter by the scale so that no source pixel is skipped; enlarging
  // keeps it at its natural width.
  const double widen = std::max(scale, 1.0);
  // Pixel i covers i to i + 1, so centres sit at half coordinates in both pictures.
  const double center = (out + 0.5) * scale;
  std::vector<std::pair<std::uint32_t, double>> result;
  double sum = 0.0;
  // The bounds are signed because the window can start before pixel 0, which would wrap in an
  // unsigned type.
  for (std::int64_t i = std::max<std::int64_t>(0, std::int64_t(std::floor(center - 3.0 * widen)));
       i < std::min<std::int64_t>(from, std::int64_t(std::ceil(center + 3.0 * widen))); ++i) {
    result.emplace_back(std::uint32_t(i), lanczos((i + 0.5 - center) / widen));
    sum += result.back().second;
  }
  // Windows cut at a border lose part of their weight, so dividing by the sum actually gathered
  // keeps the brightness there.
  for (auto& tap : result) tap.second /= sum;
  return result;
}

PixelImage reference_resize(const PixelImage& source, PixelSize to) {
  const std::uint32_t channels = source.channels;
  std::vector<double> across(std::size_t{to.width} * source.size.height * channels);
  for (std::uint32_t y = 0; y < source.size.height; ++y)
    for (std::uint32_t x = 0; x < to.width; ++x)
      for (const auto& [i, w] : taps(x, source.size.width, to.width))
        for (std::uint32_t c = 0; c < channels; ++c)
          across[(std::size_t{y} * to.width + x) * channels + c] +=
              w * source.pixels[(std::size_t{y} * source.size.width + i) * channels + c];
  PixelImage out = filled(to, channels, 0);
  for (std::uint32_t y = 0; y < to.height; ++y)
    for (std::uint32_t x = 0; x < to.width; ++x)
      for (std::uint32_t c = 0; c < channels; ++c) {
        double v = 0.0;
        for (const auto& [i, w] : taps(y, source.size.height, to.height))
          v += w * across[(std::size_t{i} * to.width + x) * channels + c];
        // The filter has negative lobes, so v can fall below 0 or rise above 255 beside a sharp
        // edge; without the clamp the cast would wrap.
        out.pixels[(std::size_t{y} * to.width + x) * channels + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
  return out;
}

class LanczosAgainstReference : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(LanczosAgainstReference, EverySampleWithinOneLevel) {
  const auto& c = GetParam();
  const PixelImage source = textured(c.from, c.channels);
  const PixelImage out = services::resize_lanczos3(source, c.to);
  const PixelImage expected = reference_resize(source, c.to);
  // This has to stop the test on a mismatch, because the loop below indexes both pictures with one
  // counter.
  ASSERT_EQ(out.pixels.size(), expected.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < out.pixels.size(); ++i) worst = std::max(worst, std::abs(out.pixels[i] - expected.pixels[i]));
  // One level of slack leaves room for arithmetic that rounds differently from the doubles of the
  // reference.
  EXPECT_LE(worst, 1);
}

// Shrinking by wide filters (more taps than a vector holds, and window ends inside the padding),
// enlarging, single rows and columns, and every channel count.
INSTANTIATE_TEST_SUITE_P(Cases, LanczosAgainstReference,
                         ::testing::Values(ResizeCase{{1500, 100}, {384, 26}, 3}, ResizeCase{{37, 37}, {383, 383}, 3},
                                           ResizeCase{{6000, 20}, {384, 1}, 1}, ResizeCase{{5000, 13}, {1, 1}, 2},
                                           ResizeCase{{200, 100}, {384, 192}, 4}, ResizeCase{{10, 3000}, {3, 384}, 3},
                                           ResizeCase{{1000, 333}, {381, 127}, 1}, ResizeCase{{9, 1}, {384, 43}, 3}));

TEST(LanczosRowResizer, DropsTheChannelsPastTheKeptOnes) {
  // RGBA rows handed over with their alpha give the picture of the RGB rows alone.
  const PixelImage rgba = textured({300, 200}, 4);
  PixelImage rgb = filled({300, 200}, 3, 0);
  for (std::size_t i = 0; i < 300 * 200; ++i)
    std::copy_n(rgba.pixels.begin() + i * 4, 3, rgb.pixels.begin() + i * 3);
  // The 3 is the number of channels kept, while the 4 given to add_row is the number in each row
  // handed over.
  services::LanczosRowResizer resizer({300, 200}, 3, {120, 80});
  for (std::uint32_t y = 0; y < 200; ++y) resizer.add_row(rgba.pixels.data() + y * rgba.row_bytes(), 4);
  EXPECT_EQ(resizer.finish().pixels, services::resize_lanczos3(rgb, {120, 80}).pixels);

  // At equal sizes every tap but the centre one falls on a zero of the filter, so the kept
  // channels must come out unchanged.
  services::LanczosRowResizer same({300, 200}, 3, {300, 200});
  for (std::uint32_t y = 0; y < 200; ++y) same.add_row(rgba.pixels.data() + y * rgba.row_bytes(), 4);
  EXPECT_EQ(same.finish().pixels, rgb.pixels);
}

TEST(LanczosRowResizer, RefusesToFinishWithRowsMissing) {
  services::LanczosRowResizer resizer({10, 10}, 1, {5, 5});
  std::vector<std::uint8_t> row(10, 9);
  for (int y = 0; y < 9; ++y) resizer.add_row(row.data(), 1);
  EXPECT_THROW(resizer.finish(), std::logic_error);
}

}  // namespace
}  // namespace qk
