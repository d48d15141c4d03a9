// The thumbnail read back by tools that share no code with ours: Python's strict base64 decoder
// and ImageMagick's identify.
#include "services/files/file_service.h"

#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "support/test_images.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qk {
namespace {

// Base of the tests here that judge a thumbnail by outside tools. The temporary folder holds the
// source picture and the decoded thumbnail, and is new for each test.
class ThumbnailOracle : public ::testing::Test {
 protected:
  test::TempFolder temp;

  // Decodes the base64 text with Python (strictly) into a file and answers identify's report.
  std::string identify_thumbnail(const std::string& image) {
    const auto result = services::image_to_base64(image);
    // The function returns a string, so ASSERT cannot be used. The empty answer on the next line
    // avoids reading an absent image and makes the caller's comparison fail as well.
    EXPECT_TRUE(result.image.has_value()) << result.failure;
    if (!result.image) return {};
    const std::string text_path = temp.file("thumb.b64");
    // The fixed name matters to callers: DecodeAndKeepTheirColour opens thumb.jpg again after this
    // function returns.
    const std::string jpeg_path = temp.file("thumb.jpg");
    test::write_file_bytes(text_path, result.image->base64);
    // validate=True makes Python refuse characters outside the base64 alphabet, such as line
    // breaks, which it would otherwise skip silently. The program stands in single quotes for the
    // shell, so it must not contain one itself.
    const auto decoded = test::run_tool(
        std::string(test::kPython) +
        " -c 'import base64,sys; data=open(sys.argv[1],\"rb\").read(); "
        "open(sys.argv[2],\"wb\").write(base64.b64decode(data, validate=True))' " +
        test::shell_quote(text_path) + " " + test::shell_quote(jpeg_path));
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    // The report gives format, width, height, estimated quality, the sampling factors of the
    // components, interlacing and colour space, in that order, separated by spaces.
    const auto report = test::run_tool("identify -format '%m %w %h %Q %[jpeg:sampling-factor] %[interlace] %[colorspace]' " +
                                       test::shell_quote(jpeg_path));
    EXPECT_EQ(report.exit_code, 0) << report.err;
    return report.out;
  }
};

TEST_F(ThumbnailOracle, ColourPictureIsBaselineQuality75Without_ChromaSubsampling) {
  const std::string path = temp.file("photo.jpg");
  test::write_jpeg(path, 1200, 800, 3, test::smooth_pattern);
  // 384 / 1200 = 0.32, and 800 * 0.32 = 256. Three factors of 1x1 mean that chroma is stored at
  // full resolution, and "None" that the JPEG is not progressive.
  EXPECT_EQ(identify_thumbnail(path), "JPEG 384 256 75 1x1,1x1,1x1 None sRGB");
}

TEST_F(ThumbnailOracle, GreyPictureIsOneComponent) {
  const std::string path = temp.file("grey.png");
  test::write_png(path, 100, 300, test::PngKind::grey16, test::smooth_pattern);
  // The tall picture is limited by its height: 384 / 300 = 1.28 gives 128 x 384. A single 1x1
  // stands for a single component, and the 16-bit samples end up in an ordinary JPEG.
  EXPECT_EQ(identify_thumbnail(path), "JPEG 128 384 75 1x1 None Gray");
}

TEST_F(ThumbnailOracle, TransparentPngBecomesThreeComponents) {
  const std::string path = temp.file("clear.png");
  test::write_png(path, 37, 37, test::PngKind::rgba8, test::smooth_pattern);
  // JPEG has no alpha channel, so three components remain of the four. The side is 383 instead of
  // 384 because the scaled size is truncated after a single-precision product just below 384.
  EXPECT_EQ(identify_thumbnail(path), "JPEG 383 383 75 1x1,1x1,1x1 None sRGB");
}

TEST_F(ThumbnailOracle, InterlacedPngGivesTheThumbnailOfThePlainOne) {
  // The rows of an interlaced picture arrive in seven passes, not top to bottom.
  const std::string plain = temp.file("plain.png");
  const std::string interlaced = temp.file("interlaced.png");
  test::write_png(plain, 900, 600, test::PngKind::rgba8, test::smooth_pattern);
  const auto made = test::run_tool("convert " + test::shell_quote(plain) + " -interlace PNG " +
                                   test::shell_quote(interlaced));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto report = test::run_tool("identify -format '%[interlace]' " + test::shell_quote(interlaced));
  // Confirms that the conversion really interlaced the file; otherwise the comparison below would
  // be between two plain PNGs and prove nothing.
  ASSERT_EQ(report.out, "PNG");
  const auto from_plain = services::image_to_base64(plain);
  const auto from_interlaced = services::image_to_base64(interlaced);
  ASSERT_TRUE(from_plain.image && from_interlaced.image) << from_plain.failure << from_interlaced.failure;
  // Equal text means equal JPEG bytes, so a single row put in the wrong place would show.
  EXPECT_EQ(from_interlaced.image->base64, from_plain.image->base64);
}

// Pictures in the forms cameras and editors write, made by ImageMagick.
struct MadeCase {
  // Becomes the last part of the test's name, where gtest accepts letters, digits and underscores.
  const char* name;
  // Pasted into the command unquoted, so that the shell splits it into separate options.
  const char* convert_options;
};

// Adds the parameter to the fixture, so these cases share identify_thumbnail and its files.
class ThumbnailOfMadePictures : public ThumbnailOracle, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(ThumbnailOfMadePictures, DecodeAndKeepTheirColour) {
  const std::string path = temp.file("made.jpg");
  const auto made = test::run_tool("convert -size 1200x900 xc:'rgb(200,40,60)' " + std::string(GetParam().convert_options) +
                                   " " + test::shell_quote(path));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Called for the thumb.jpg it leaves behind; its report is not compared here.
  identify_thumbnail(path);
  // ImageMagick averages each channel as a fraction from 0 to 1, so the factor 255 brings the
  // means to the 8-bit scale of the source colour.
  const auto mean = test::run_tool("convert " + test::shell_quote(temp.file("thumb.jpg")) +
                                   " -format '%w %h %[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)]' info:");
  int width = 0, height = 0, r = 0, g = 0, b = 0;
  // sscanf answers how many numbers it converted. Fewer than five would leave zeros behind, so the
  // test stops and shows the text.
  ASSERT_EQ(std::sscanf(mean.out.c_str(), "%d %d %d %d %d", &width, &height, &r, &g, &b), 5) << mean.out;
  // 1200 x 900 shrinks by 0.32 to 384 x 288.
  EXPECT_EQ(width, 384);
  EXPECT_EQ(height, 288);
  // The flat colour survives two lossy encodings within a few levels.
  EXPECT_NEAR(r, 200, 4);
  EXPECT_NEAR(g, 40, 4);
  EXPECT_NEAR(b, 60, 4);
}

// The progressive case also stores its chroma at reduced resolution, and the CMYK case has four
// components that must come back as the same RGB colour.
INSTANTIATE_TEST_SUITE_P(Forms, ThumbnailOfMadePictures,
                         ::testing::Values(MadeCase{"progressive", "-interlace JPEG -sampling-factor 2x2 -quality 90"},
                                           MadeCase{"cmyk", "-colorspace CMYK -quality 95"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThumbnailOracle, StartsWithBaselineFrameAndJfifOfSquarePixels) {
  const std::string path = temp.file("photo.jpg");
  test::write_jpeg(path, 600, 400, 3, test::smooth_pattern);
  const auto result = services::image_to_base64(path);
  ASSERT_TRUE(result.image.has_value());
  const std::string text_path = temp.file("thumb.b64");
  test::write_file_bytes(text_path, result.image->base64);
  // Python walks the markers: JFIF density unit 0 with 1:1, and a baseline frame (SOF0) only.
  const auto walk = test::run_tool(std::string(test::kPython) + " -c '" + R"(
import base64, sys
d = base64.b64decode(open(sys.argv[1], "rb").read(), validate=True)
assert d[:2] == b"\xff\xd8"
i, frames, jfif = 2, [], None
while i < len(d) and d[i] == 0xFF and d[i + 1] != 0xDA:
    m, n = d[i + 1], int.from_bytes(d[i + 2:i + 4], "big")
    seg = d[i + 4:i + 2 + n]
    if m == 0xE0 and seg[:5] == b"JFIF\0":
        jfif = (seg[7], int.from_bytes(seg[8:10], "big"), int.from_bytes(seg[10:12], "big"))
    if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC):
        frames.append(m)
    i += 2 + n
print(jfif, [hex(f) for f in frames])
)" + "' " + test::shell_quote(text_path));
  // The script also exits with an error if the text is not strict base64 or the bytes do not begin
  // with the JPEG start marker.
  EXPECT_EQ(walk.exit_code, 0) << walk.err;
  // The walk starts after the two-byte start marker and moves by 2 + n, because a segment's length
  // counts its own two bytes but not the marker. It stops at the first scan (0xDA). 0xC4, 0xC8 and
  // 0xCC lie in the frame range without being frames, so they are left out.
  EXPECT_EQ(walk.out, "(0, 1, 1) ['0xc0']\n");
}

}  // namespace
}  // namespace qk
