#include "services/imaging/lanczos_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qk {
namespace {

using services::PixelImage;
using services::PixelSize;

PixelImage filled(PixelSize size, std::uint32_t channels, std::uint8_t value) {
  return {size, channels, std::vector<std::uint8_t>(std::size_t{size.width} * size.height * channels, value)};
}

struct ResizeCase {
  PixelSize from, to;
  std::uint32_t channels;
};

class LanczosResize : public ::testing::TestWithParam<ResizeCase> {};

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
  for (std::uint32_t y = 0; y < 4; ++y)
    std::fill_n(source.pixels.begin() + y * 400 + 200, 200, std::uint8_t{200});
  const PixelImage out = services::resize_lanczos3(source, {100, 1});
  EXPECT_EQ(out.pixels[49] + out.pixels[50], 200);  // symmetric about the middle
  EXPECT_LT(out.pixels[48], 10);
  EXPECT_GT(out.pixels[51], 190);
  EXPECT_EQ(out.pixels[0], 0);
  EXPECT_EQ(out.pixels[99], 200);
}

}  // namespace
}  // namespace qk
