/*
 * Pins down the exact text of each metadata error, the image format chosen from a path, and the
 * emptiness of a new metadata record. The tests are tables of inputs and expected results that
 * call the library directly, without touching a file. The error texts are compared in full, so a
 * change to a code, prefix or number format shows up here.
 */
#include <gtest/gtest.h>

#include "orvandel/error.hpp"
#include "orvandel/image_metadata.hpp"

namespace orvandel {
namespace {

using K = MetadataErrorKind;

// Both format_metadata_error and what() must give the same text. Marker 0xD9 is padded to four hex
// digits. The last argument of utf8_decode chooses the wording: 1 means an invalid sequence of
// that length (0xC3 needs a continuation byte and 0x28 is not one), and 0 means that the input
// ended early, as after the lone 0xE6.
TEST(MetadataErrorText, EachKindHasItsPrefix) {
  const std::vector<std::pair<MetadataError, std::string>> cases{
      {MetadataError(K::FileLocked, "/a"), "[ERR001] File locked: /a"},
      {MetadataError(K::FileCorrupted, "/a"), "[ERR002] File corrupted: /a"},
      {MetadataError(K::PermissionDenied, "/a"), "[ERR003] Permission denied: /a"},
      {MetadataError(K::FileNotFound, "/a"), "[ERR004] File not found: /a"},
      {MetadataError(K::InvalidJpeg, "Missing SOI marker"), "[ERR101] Invalid JPEG format: Missing SOI marker"},
      {MetadataError(K::InvalidPng, "Invalid PNG signature"), "[ERR102] Invalid PNG format: Invalid PNG signature"},
      {MetadataError(K::UnsupportedFormat, "jpe"), "[ERR103] Unsupported format: jpe"},
      {MetadataError(K::InvalidExif, "Data too short"), "[ERR201] Invalid EXIF data: Data too short"},
      {MetadataError(K::InvalidXmp, "x"), "[ERR202] Invalid XMP data: x"},
      {MetadataError(K::InvalidIptc, "x"), "[ERR203] Invalid IPTC data: x"},
      {MetadataError::marker_not_found(0xD9), "[ERR301] Marker not found: 0x00D9"},
      {MetadataError::segment_too_large(70000), "[ERR302] Segment too large: 70000 bytes"},
      {MetadataError::utf8_decode({0xC3, 0x28}, 0, 1),
       "[ERR401] UTF-8 decode error: invalid utf-8 sequence of 1 bytes from index 0"},
      {MetadataError::utf8_decode({0x61, 0xE6}, 1, 0),
       "[ERR401] UTF-8 decode error: incomplete utf-8 byte sequence from index 1"},
      {MetadataError(K::Parse, "Decompression error: x"), "[ERR402] Parse error: Decompression error: x"},
      {MetadataError::io_errno(ENOENT), "IO error: No such file or directory (os error 2)"},
      {MetadataError::unexpected_eof(), "IO error: failed to fill whole buffer"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(format_metadata_error(error), text);
    EXPECT_EQ(std::string(error.what()), text);
  }
}

struct ExtensionCase {
  const char* path;
  std::optional<ImageFormat> format;
  const char* unsupported;  // detail when there is no format
};

// A leading dot does not start an extension, so ".png" gives "unknown", but "photo." has an
// extension that is empty and reports it as such. Lower-casing goes beyond ASCII (Ä becomes ä),
// and an extension that is not valid UTF-8 counts as unknown.
TEST(FormatFromExtension, ChoosesByTheLastExtensionOnly) {
  const std::vector<ExtensionCase> cases{
      {"IMG.JPG", ImageFormat::Jpeg, ""},       {"a.Jpeg", ImageFormat::Jpeg, ""},
      {"x.PNG", ImageFormat::Png, ""},          {"/d.png/archive.tar.png", ImageFormat::Png, ""},
      {"photo.jpe", std::nullopt, "jpe"},       {"README", std::nullopt, "unknown"},
      {".png", std::nullopt, "unknown"},        {"dir/..", std::nullopt, "unknown"},
      {"photo.", std::nullopt, ""},             {"a.ÄBC", std::nullopt, "äbc"},
      {"x.j\xFFg", std::nullopt, "unknown"},    {"", std::nullopt, "unknown"},
  };
  for (const ExtensionCase& c : cases) {
    if (c.format) {
      EXPECT_EQ(format_from_extension(c.path), *c.format) << c.path;
      continue;
    }
    try {
      format_from_extension(c.path);
      // Reached only when the call above returns, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.path;
    } catch (const MetadataError& error) {
      EXPECT_EQ(error.kind(), K::UnsupportedFormat) << c.path;
      EXPECT_EQ(error.detail(), c.unsupported) << c.path;
    }
  }
}

TEST(NewImageMetadata, IsEmpty) {
  const ImageMetadata record = new_image_metadata();
  EXPECT_TRUE(record.keywords.empty());
  EXPECT_TRUE(record.exif.empty() && record.iptc.empty() && record.xmp.empty());
}

}  // namespace
}  // namespace orvandel
