#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace qk::platform::gtk {

// The largest image file a preview reads.
inline constexpr std::size_t kMaxPreviewBytes = std::size_t{256} << 20;

// A local image file read for a preview, with the media type its first bytes show.
struct PreviewImage {
  std::string bytes;
  std::string_view media_type;
};

// Why a preview is not served.
enum class PreviewRefusal {
  unreadable,    // it cannot be opened or read
  not_an_image,  // not a regular file (a device, a pipe, a folder), or not JPEG or PNG bytes
  too_large,     // a regular file larger than the limit
};

// Reads the file at `path` for a preview. Only regular files are read, judged on the opened
// file (so a link counts by what it points at), and the open never waits for a writer; the first
// bytes must be those of a JPEG or PNG picture before the rest is read. Blocks for the reading.
std::variant<PreviewImage, PreviewRefusal> read_preview_file(const std::string& path,
                                                             std::size_t max_bytes = kMaxPreviewBytes);

}  // namespace qk::platform::gtk
