/*
 * Feeds decoders bytes from memory or from a regular file; opening problems throw from the
 * constructor, while a failed read answers 0 and leaves its text in failure_.
 */
#include "services/imaging/byte_source.h"

#include "services/imaging/decoded_picture.h"
#include "utils/os_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qk::services {

std::size_t MemorySource::read(std::uint8_t* into, std::size_t length) noexcept {
  // at_ never passes the size, so this cannot wrap: with 10 bytes and at_ at 8, a request for 4
  // copies 2.
  const std::size_t n = std::min(length, bytes_.size() - at_);
  std::memcpy(into, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

FileSource::FileSource(const std::string& path) : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (file_.get() < 0) throw DecodeError(utils::os_error_text(errno));
  struct stat info {};
  if (::fstat(file_.get(), &info) != 0) throw DecodeError(utils::os_error_text(errno));
  if (!S_ISREG(info.st_mode)) throw DecodeError(utils::os_error_text(EISDIR));
}

std::size_t FileSource::read(std::uint8_t* into, std::size_t length) noexcept {
  for (;;) {
    const ssize_t n = ::read(file_.get(), into, length);
    if (n >= 0) return static_cast<std::size_t>(n);  // 0: the end, or the file shrank meanwhile
    if (errno == EINTR) continue;
    // Building the text may throw, and an exception leaving a noexcept function would end the
    // program.
    try {
      failure_ = utils::os_error_text(errno);
    } catch (...) {
      failure_.clear();
    }
    return 0;
  }
}

}  // namespace qk::services
