/*
 * Covers two separate ways of finding a media type: by the extension in a path, and by the leading
 * bytes of an image.
 */
#include "platform/gtk/media_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qk::platform::gtk {
namespace {

TEST(MediaTypes, StoredFilesByExtension) {
  // The extension is what follows the last dot of the last path segment, in upper or lower case;
  // /dir.js/file and /.hidden have none. Missing and unknown ones, such as gz, get
  // application/octet-stream.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/index.js", "text/javascript"},
      {"/js/backend-facade.js", "text/javascript"},
      {"/css/app.css", "text/css"},
      {"/package.json", "application/json"},
      {"/assets/img/check.svg", "image/svg+xml"},
      {"/assets/img/loading.gif", "image/gif"},
      {"/assets/img/LOGO.PNG", "image/png"},
      {"/a.JPEG", "image/jpeg"},
      {"/assets/js/jquery.min.js", "text/javascript"},
      {"/README", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for_path(path), type) << path;
}

TEST(MediaTypes, ImagesAreJudgedByTheirFirstBytes) {
  using Bytes = std::vector<std::uint8_t>;
  // A signature has to be present in full: seven bytes of the PNG one, or two of the JPEG one,
  // give no type. SVG text is not recognised here, though the extension lookup above knows it.
  const std::pair<Bytes, std::optional<std::string_view>> cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, "image/jpeg"},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, "image/png"},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, std::nullopt},  // cut short
      {{0xFF, 0xD8}, std::nullopt},
      {{'<', 's', 'v', 'g'}, std::nullopt},
      {{'#', '!', '/', 'b', 'i', 'n'}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_image_media_type(bytes), type);
}

}  // namespace
}  // namespace qk::platform::gtk
