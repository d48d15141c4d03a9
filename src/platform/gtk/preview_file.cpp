#include "platform/gtk/preview_file.h"

#include "platform/gtk/media_types.h"
#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace qk::platform::gtk {
namespace {

// Reads until `into` holds `size` bytes or the file ends; answers false on a read error.
bool read_up_to(int fd, std::string& into, std::size_t size) {
  while (into.size() < size) {
    char block[65536];
    const std::size_t want = std::min(sizeof block, size - into.size());
    const ssize_t got = ::read(fd, block, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    into.append(block, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

std::variant<PreviewImage, PreviewRefusal> read_preview_file(const std::string& path, std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a pipe would wait for a writer that never comes.
  OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return PreviewRefusal::unreadable;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return PreviewRefusal::unreadable;
  if (!S_ISREG(info.st_mode)) return PreviewRefusal::not_an_image;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) return PreviewRefusal::too_large;

  PreviewImage image;
  constexpr std::size_t kHead = 16;
  if (!read_up_to(file.get(), image.bytes, std::min<std::size_t>(kHead, size))) return PreviewRefusal::unreadable;
  const auto media_type = sniff_image_media_type(
      {reinterpret_cast<const std::uint8_t*>(image.bytes.data()), image.bytes.size()});
  if (!media_type) return PreviewRefusal::not_an_image;
  image.media_type = *media_type;
  // A file that grew since fstat is read only up to the size it had.
  image.bytes.reserve(static_cast<std::size_t>(size));
  if (!read_up_to(file.get(), image.bytes, static_cast<std::size_t>(size))) return PreviewRefusal::unreadable;
  return image;
}

}  // namespace qk::platform::gtk
