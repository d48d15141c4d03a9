/*
 * Checks the path from a picture file to a base64 JPEG thumbnail, and the texts answered when
 * there is none. Most tests write a picture into a temporary folder, call image_to_base64, decode
 * the answer back to pixels and compare size, channels or colours. The size arithmetic is also
 * tested by itself, without files. Failure cases compare the message, and two further groups watch
 * cost: memory in a child process for chunks with huge claimed lengths, and the scan limit for
 * large progressive photos. The base64 encoder is tested last, against known texts and a decoder
 * from OpenSSL.
 */
#include "services/files/file_service.h"

#include "utils/base64.h"
#include "services/imaging/jpeg_decoder.h"
#include "services/imaging/thumbnail_size.h"

#include "support/child_run.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "support/test_images.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qk {
namespace {

namespace fs = std::filesystem;
using services::PixelSize;

// Ends the failures that start with "Failed to open image"; the reason stands between the two.
// Missing and empty files have complete texts of their own without it.
const char* const kUnsupportedTail = ". The file may be corrupted or in an unsupported format.";

// Decodes with OpenSSL, so the encoder under test is not checked against its own counterpart.
std::vector<std::uint8_t> base64_decode(const std::string& text) {
  // Three bytes for every four characters, with three to spare, so the buffer is not empty even
  // for empty text.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // A negative answer means a character outside the alphabet or a length that is not a multiple of
  // four.
  if (n < 0) throw std::runtime_error("not base64");
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they must be cut off here. "Zg=="
  // gives n = 3 with two padding characters, which leaves the one byte "f".
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

// The thumbnail of a file, decoded again for inspection.
services::PixelImage thumbnail_pixels(const std::string& path) {
  const auto result = services::image_to_base64(path);
  // Throwing ends the calling test with the failure text, since a value-returning helper cannot
  // use ASSERT.
  if (!result.image) throw std::runtime_error("no thumbnail: " + result.failure);
  EXPECT_EQ(result.image->media_type, "image/jpeg");
  // Padded base64 comes in groups of four characters, so a remainder would mean missing padding.
  EXPECT_EQ(result.image->base64.size() % 4, 0u);
  return services::decode_jpeg(base64_decode(result.image->base64), nullptr).image;
}

struct SizeCase {
  PixelSize picture;
  PixelSize thumbnail;
};

class ThumbnailSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSizes, FitInside384WithTheSinglePrecisionBoxAndTheSecondFit) {
  EXPECT_EQ(services::thumbnail_size(GetParam().picture), GetParam().thumbnail);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailSizes,
                         ::testing::Values(SizeCase{{37, 37}, {383, 383}}, SizeCase{{1000, 333}, {381, 127}},
                                           SizeCase{{5000, 13}, {1, 1}}, SizeCase{{5000, 14}, {357, 1}},
                                           SizeCase{{384, 384}, {384, 384}}, SizeCase{{384, 288}, {384, 288}},
                                           SizeCase{{6000, 4000}, {384, 256}}, SizeCase{{4000, 3000}, {384, 288}},
                                           SizeCase{{3000, 4000}, {288, 384}}, SizeCase{{200, 100}, {384, 192}},
                                           SizeCase{{1920, 1080}, {384, 216}}, SizeCase{{100, 100}, {384, 384}},
                                           SizeCase{{1, 1}, {384, 384}}));

TEST(ThumbnailBox, IsTruncatedBeforeTheSecondFit) {
  // In single precision 384 / 37 is rounded slightly down, so multiplying by 37 gives about
  // 383.99997, which is truncated to 383. Double precision or rounding to nearest could change
  // this result.
  EXPECT_EQ(services::thumbnail_box({37, 37}), (PixelSize{383, 383}));
  EXPECT_EQ(services::thumbnail_box({1000, 333}), (PixelSize{384, 127}));
  // 13 * 0.0768 = 0.998 is truncated to 0. The box may have an empty side; the final size for this
  // picture is 1 x 1, as the cases above expect.
  EXPECT_EQ(services::thumbnail_box({5000, 13}), (PixelSize{384, 0}));
}

// Gives each test a folder of its own; the parameterised fixtures below build on it.
class Thumbnail : public ::testing::Test {
 protected:
  test::TempFolder temp;
};

struct FileSizeCase {
  std::uint32_t width, height;
  PixelSize thumbnail;
};

class ThumbnailOfFiles : public Thumbnail, public ::testing::WithParamInterface<FileSizeCase> {};

// Repeats some of the size cases through a real file, so that the size of the encoded JPEG is
// checked and not just the arithmetic. The 5000 x 13 picture shows that a thumbnail of one pixel
// can still be encoded and decoded.
TEST_P(ThumbnailOfFiles, JpegGetsTheComputedSize) {
  const auto& c = GetParam();
  const std::string path = temp.file("picture.jpg");
  test::write_jpeg(path, c.width, c.height, 3, test::smooth_pattern);
  EXPECT_EQ(thumbnail_pixels(path).size, c.thumbnail);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailOfFiles,
                         ::testing::Values(FileSizeCase{37, 37, {383, 383}}, FileSizeCase{1000, 333, {381, 127}},
                                           FileSizeCase{5000, 13, {1, 1}}, FileSizeCase{384, 384, {384, 384}},
                                           FileSizeCase{6000, 4000, {384, 256}}));

TEST_F(Thumbnail, UnchangedSizeKeepsThePixels) {
  const std::string path = temp.file("exact.png");
  // Vertical stripes eight pixels wide: any resampling would blur their edges.
  test::write_png(path, 384, 288, test::PngKind::rgb8, [](std::uint32_t x, std::uint32_t) {
    // Columns 0 to 7 are black, 8 to 15 white, and so on. The stripes match the 8 x 8 blocks of
    // JPEG, so each block is flat and the encoding adds little error of its own.
    const std::uint16_t v = (x / 8) % 2 ? 0xFFFF : 0;
    return std::array<std::uint16_t, 4>{v, v, v, 0xFFFF};
  });
  const auto image = thumbnail_pixels(path);
  ASSERT_EQ(image.size, (PixelSize{384, 288}));
  // Pixels lie row by row with three samples each, so this is the red sample of row 100, column 8.
  // The tolerance of 12 leaves room for JPEG loss, but not for a blend of black and white.
  EXPECT_NEAR(image.pixels[(100 * 384 + 8) * 3], 255, 12);  // first pixel of a white stripe
  EXPECT_NEAR(image.pixels[(100 * 384 + 7) * 3], 0, 12);    // last pixel of a black one
}

struct KindCase {
  const char* name;
  test::PngKind kind;
  // The channels expected in the thumbnail, not in the source: alpha is not counted.
  std::uint32_t components;
};

class ThumbnailOfPngKinds : public Thumbnail, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ThumbnailOfPngKinds, GreyStaysOneComponentAndColourBecomesThree) {
  const std::string path = temp.file("kind.png");
  // Red and green are ramps that stay within 16 bits (199 * 300 = 59700 and 99 * 600 = 59400),
  // blue is constant, and alpha switches between opaque and transparent from column to column.
  test::write_png(path, 200, 100, GetParam().kind, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(x * 300), static_cast<std::uint16_t>(y * 600),
                                        0x8000, static_cast<std::uint16_t>(x % 2 ? 0 : 0xFFFF)};
  });
  const auto image = thumbnail_pixels(path);
  EXPECT_EQ(image.size, (PixelSize{384, 192}));
  EXPECT_EQ(image.channels, GetParam().components);
}

// Grey with alpha gives one component and RGBA gives three, so the alpha channel has no part in
// the choice between grey and colour.
INSTANTIATE_TEST_SUITE_P(Kinds, ThumbnailOfPngKinds,
                         ::testing::Values(KindCase{"grey8", test::PngKind::grey8, 1},
                                           KindCase{"grey16", test::PngKind::grey16, 1},
                                           KindCase{"grey_alpha", test::PngKind::grey_alpha8, 1},
                                           KindCase{"rgb", test::PngKind::rgb8, 3},
                                           KindCase{"rgba", test::PngKind::rgba8, 3},
                                           KindCase{"rgba16", test::PngKind::rgba16, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Thumbnail, GreyJpegStaysGrey) {
  // The capital letters are deliberate: the longer, upper-case form of the extension must be
  // accepted as a JPEG too.
  const std::string path = temp.file("grey.JPEG");
  test::write_jpeg(path, 300, 200, 1, test::smooth_pattern);
  EXPECT_EQ(thumbnail_pixels(path).channels, 1u);
}

TEST_F(Thumbnail, TransparentPixelsKeepTheirStoredColour) {
  const std::string path = temp.file("clear.png");
  test::write_png(path, 64, 64, test::PngKind::rgba8, [](std::uint32_t, std::uint32_t) {
    // Samples are 16 bits wide, so the shift by 8 puts the 8-bit value into the high byte: 200
    // becomes 51200.
    return std::array<std::uint16_t, 4>{200 << 8, 10 << 8, 30 << 8, 0};  // fully transparent
  });
  const auto image = thumbnail_pixels(path);
  ASSERT_EQ(image.channels, 3u);
  // Index of the middle pixel's first sample. The 64 x 64 picture grows to 384 x 384, so this is
  // (192 * 384 + 192) * 3 = 221760.
  const std::size_t middle = (std::size_t{image.size.height} / 2 * image.size.width + image.size.width / 2) * 3;
  // The hidden colour itself is expected. Blending with a background by alpha would give the
  // background's colour here, since alpha is 0.
  EXPECT_NEAR(image.pixels[middle], 200, 6);
  EXPECT_NEAR(image.pixels[middle + 1], 10, 6);
  EXPECT_NEAR(image.pixels[middle + 2], 30, 6);
}

TEST_F(Thumbnail, ShrinkingKeepsTheAverageColourAndTheLayout) {
  // Left half dark, right half light; the EXIF-free picture is never turned.
  const std::string path = temp.file("halves.jpg");
  test::write_jpeg(path, 3000, 2000, 3, [](std::uint32_t x, std::uint32_t) {
    // The edge at column 1500 falls at 1500 * 384 / 3000 = 192 in the thumbnail.
    const std::uint16_t v = x < 1500 ? 40 << 8 : 220 << 8;
    return std::array<std::uint16_t, 4>{v, v, v, 0xFFFF};
  });
  const auto image = thumbnail_pixels(path);
  ASSERT_EQ(image.size, (PixelSize{384, 256}));
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return image.pixels[(std::size_t{y} * 384 + x) * 3]; };
  // Columns 20 and 363 lie equally far from the two sides and well away from the edge, so they
  // must show the plain colours. A mirrored or turned picture would swap or mix them.
  EXPECT_NEAR(at(20, 128), 40, 4);
  EXPECT_NEAR(at(363, 128), 220, 4);
  // 130 is the middle between 40 and 220. Columns 189 and 194 lie symmetrically around the edge
  // between 191 and 192, so a shift of a few pixels to either side fails one of the two checks.
  EXPECT_LT(at(189, 128), 130);
  EXPECT_GT(at(194, 128), 130);
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// One PNG chunk: length, type, data and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
  // PNG stores its numbers with the highest byte first. The length counts the data alone, without
  // type or CRC: an IHDR chunk says 13.
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  std::string bytes{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  // The CRC covers the type and the data but not the length, which is why these two are joined
  // first.
  const std::string body = type + data;
  bytes += body;
  const auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return bytes + std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
}

// A PNG that claims a picture whose pixels would need more memory than a decode may take.
std::string oversized_png() {
  // 12000 x 12000, 16-bit RGBA: 1152000000 bytes.
  return kPngSignature + png_chunk("IHDR", std::string("\0\0\x2e\xe0\0\0\x2e\xe0\x10\x06\0\0\0", 13)) +
         png_chunk("IEND", "");
}

struct FailureCase {
  const char* name;
  // The extension matters as much as the content: the cases below include files whose name and
  // content disagree.
  const char* file_name;
  // Puts the file, or whatever else the case needs, at the path; the "missing" case leaves it
  // empty.
  std::function<void(const std::string& path)> arrange;
  // A function of the path, because the temporary folder is not known when the cases are listed.
  std::function<std::string(const std::string& path)> expected_start;
};

class ThumbnailFailures : public Thumbnail, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ThumbnailFailures, AnswerTheirTexts) {
  const std::string path = temp.file(GetParam().file_name);
  GetParam().arrange(path);
  const auto result = services::image_to_base64(path);
  ASSERT_FALSE(result.image.has_value());
  const std::string start = GetParam().expected_start(path);
  // A prefix is compared, since the decoder's own words follow it in some cases.
  EXPECT_EQ(result.failure.substr(0, start.size()), start) << result.failure;
  if (start.starts_with("Failed to open image")) {
    EXPECT_TRUE(result.failure.ends_with(kUnsupportedTail)) << result.failure;
    // There must be some text between the expected start and the tail. An expected start that
    // names the reason must therefore stop before its end, as "more than 100 progressive" does
    // before " scans".
    EXPECT_GT(result.failure.size(), start.size() + std::string(kUnsupportedTail).size()) << "no decoder text";
  } else {
    // Texts without a decoder's reason must match as a whole.
    EXPECT_EQ(result.failure, start);
  }
}

std::string open_failure(const std::string& path) { return "Failed to open image '" + path + "': "; }

// Half of the file is cut away, so the picture must be refused and not answered with a thumbnail
// of the part that is there.
void write_cut_jpeg(const std::string& path) {
  test::write_jpeg(path, 400, 300, 3, test::smooth_pattern);
  const std::string bytes = test::read_file_bytes(path);
  test::write_file_bytes(path, bytes.substr(0, bytes.size() / 2));
}

void write_cut_png(const std::string& path) {
  test::write_png(path, 400, 300, test::PngKind::rgb8, test::smooth_pattern);
  const std::string bytes = test::read_file_bytes(path);
  test::write_file_bytes(path, bytes.substr(0, bytes.size() / 2));
}

// Files that are missing or empty get their own texts; everything else fails on opening. A PNG
// named .jpg is answered with "Not a JPEG file", which shows that the name picks the decoder. The
// small picture with thousands of scans meets the limit of 100, while the large photos further
// down have a lower one.
INSTANTIATE_TEST_SUITE_P(
    InOrder, ThumbnailFailures,
    ::testing::Values(
        FailureCase{"missing", "gone.jpg", [](const std::string&) {},
                    [](const std::string& p) { return "Image file not found: " + p; }},
        FailureCase{"empty", "empty.jpg", [](const std::string& p) { test::write_file_bytes(p, ""); },
                    [](const std::string& p) { return "Image file is empty: " + p; }},
        FailureCase{"truncated_jpeg", "cut.jpg", write_cut_jpeg, open_failure},
        FailureCase{"truncated_png", "cut.png", write_cut_png, open_failure},
        FailureCase{"png_named_jpg", "really_png.jpg",
                    [](const std::string& p) { test::write_png(p, 20, 20, test::PngKind::rgb8, test::smooth_pattern); },
                    [](const std::string& p) { return open_failure(p) + "Not a JPEG file"; }},
        FailureCase{"jpeg_named_png", "really_jpeg.png",
                    [](const std::string& p) { test::write_jpeg(p, 20, 20, 3, test::smooth_pattern); },
                    open_failure},
        FailureCase{"unknown_extension", "picture.gif", [](const std::string& p) { test::write_file_bytes(p, "GIF89a"); },
                    open_failure},
        FailureCase{"no_extension", "picture", [](const std::string& p) { test::write_file_bytes(p, "data"); },
                    open_failure},
        FailureCase{"too_large", "huge.png", [](const std::string& p) { test::write_file_bytes(p, oversized_png()); },
                    open_failure},
        FailureCase{"thousands_of_progressive_scans", "scans.jpg",
                    [](const std::string& p) { test::write_jpeg_with_repeated_scans(p, 64, 48, 3000); },
                    [](const std::string& p) { return open_failure(p) + "the picture has more than 100 progressive"; }},
        FailureCase{"folder_named_like_an_image", "folder.jpg",
                    [](const std::string& p) {
                      // A folder does exist at the path, so the answer must be the failure to open
                      // and not "not found".
                      fs::create_directory(p);
                    },
                    open_failure}),
    [](const auto& info) { return std::string(info.param.name); });

// 117 bytes: a 320 x 240 picture's header, then a chunk of `type` that claims 0x7FFFFFF0 data
// bytes, of which the file holds 76.
std::string png_claiming_two_gib(const std::string& type) {
  // 8 bytes of signature, 25 of IHDR chunk, 4 of length, 4 of type and 76 of data make 117. The
  // explicit length 8 keeps the zero byte that ends the keyword; the chunk has no CRC because the
  // file stops inside its data.
  return kPngSignature + png_chunk("IHDR", std::string("\0\0\x01\x40\0\0\0\xf0\x08\x02\0\0\0", 13)) +
         "\x7f\xff\xff\xf0" + type + std::string("Comment\0", 8) + std::string(68, 'x');
}

// Chunks whose data libpng would hold whole: the memory a claim of 2 GiB asks for is not taken, and
// the file ends before the picture does.
TEST_F(Thumbnail, ChunkClaimingTwoGibTakesNoMemory) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"}) {
    SCOPED_TRACE(type);
    const std::string path = temp.file(std::string(type) + ".png");
    const std::string bytes = png_claiming_two_gib(type);
    ASSERT_EQ(bytes.size(), 117u);
    test::write_file_bytes(path, bytes);
    // A child process has a peak of its own, so memory used by earlier tests does not count. A
    // gtest check in the child would not reach this process, so the verdict travels as the exit
    // code: 0 for exactly the expected text.
    const auto outcome = test::run_in_child([&] {
      const auto result = services::image_to_base64(path);
      if (result.failure == open_failure(path) + "the file ends before the picture does" + kUnsupportedTail)
        std::quick_exit(0);
      // Shows what was answered instead, since the parent sees no more than the exit code and the
      // peak.
      std::fprintf(stderr, "%s: %s\n", path.c_str(), result.failure.c_str());
      std::quick_exit(1);
    });
    EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer's own memory would count in the peak
    // 200 MiB leaves room for the program itself but is far below the 2 GiB claimed.
    EXPECT_LT(outcome.peak_memory_kib, 200 * 1024);
#endif
  }
}

// A large progressive photo: each scan is a pass over all of its coefficients, so the scan
// limit shrinks with the picture's size. Ten scans come from the encoder, the rest repeat its
// last one.
class ThumbnailOfManyScans : public Thumbnail {
 protected:
  std::string photo_with_scans(int scans) {
    const std::string path = temp.file("scans-" + std::to_string(scans) + ".jpg");
    // The last argument is the number of repeated scans: 400 asks for 390 and 30 for 20. The total
    // must be at least 10.
    test::write_jpeg_with_repeated_scans(path, 6000, 4000, scans - 10);
    return path;
  }

  // The thread's processor time for one thumbnail, in seconds; shown, never compared.
  static services::ThumbnailResult timed_thumbnail(const std::string& path) {
    // RUSAGE_THREAD counts the calling thread alone, user and system time together, so work done
    // on other threads would not appear in the figure.
    const auto cpu = [] {
      rusage usage{};
      getrusage(RUSAGE_THREAD, &usage);
      return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpu();
    auto result = services::image_to_base64(path);
    std::printf("thumbnail of %s: %.2f s of processor time\n", path.c_str(), cpu() - before);
    return result;
  }
};

TEST_F(ThumbnailOfManyScans, HostileScanCountIsRefusedEarlyForALargePicture) {
  // Before the limit followed the size, this 24-megapixel file ran 100 scans before it was
  // refused ("more than 100", 1.5 s of processor time on the test machine; now 0.6 s).
  const std::string path = photo_with_scans(400);
  const auto result = timed_thumbnail(path);
  ASSERT_FALSE(result.image.has_value());
  // At 24 megapixels the limit is 32 scans, against 100 for the 64 x 48 picture in the failure
  // cases.
  EXPECT_EQ(result.failure, open_failure(path) + "the picture has more than 32 progressive scans" + kUnsupportedTail);
}

// The counterpart to the refusal: 30 scans stay just under the limit of 32, so a limit set much
// lower for this size would fail here.
TEST_F(ThumbnailOfManyScans, ThirtyScanPhotoStillDecodes) {
  const std::string path = photo_with_scans(30);
  EXPECT_EQ(thumbnail_pixels(path).size, (PixelSize{384, 256}));
}

TEST(Base64, EncodesTheStandardVectors) {
  const auto encode = [](std::string_view text) {
    return utils::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg==");
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foob"), "Zm9vYg==");
  EXPECT_EQ(encode("fooba"), "Zm9vYmE=");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  // These bytes give the six-bit values 62, 63 and 60, so the text uses "+" and "/" of the
  // standard alphabet, not the "-" and "_" of the URL form.
  EXPECT_EQ(encode("\xfb\xff"), "+/8=");
}

TEST(Base64, LongInputHasNoLineBreaks) {
  // The two extra bytes leave an incomplete last group. 3145730 bytes make 1048577 groups, or
  // 4194308 characters, the last one being padding.
  std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 2, 0xfb);
  const std::string text = utils::base64_encode(bytes);
  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The round trip catches errors within the long text that its length cannot show.
  EXPECT_EQ(base64_decode(text), bytes);
}

}  // namespace
}  // namespace qk
