/*
 * Finds media types in two independent ways: by looking up a path's extension in a table, and by
 * comparing an image's leading bytes with known signatures. The lookup falls back to a generic
 * binary type, while the byte check answers nothing when no signature fits.
 */
#include "platform/gtk/media_types.h"

#include "platform/gtk/text_rules.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace qk::platform::gtk {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kByExtension = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"gif", "image/gif"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string_view media_type_for_path(std::string_view path) {
  // The table's keys are lower case without a dot, so the match relies on lower_extension giving
  // that form.
  const std::string ext = lower_extension(path);
  for (const auto& [known, type] : kByExtension)
    if (ext == known) return type;
  return "application/octet-stream";
}

std::optional<std::string_view> sniff_image_media_type(std::span<const std::uint8_t> head) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The size is tested before the bytes are read, so a head shorter than the signature (3 bytes
  // for JPEG, 8 for PNG), even an empty one, simply doesn't match.
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "image/jpeg";
  if (head.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), head.begin())) return "image/png";
  return std::nullopt;
}

}  // namespace qk::platform::gtk
