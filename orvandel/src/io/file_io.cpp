#include "io/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "orvandel/error.hpp"

namespace orvandel {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close_checked() {
  if (fd_ < 0) return 0;
  const int result = ::close(release());
  return result == 0 ? 0 : errno;
}

FileDescriptor open_image(const std::string& path) {
  // Without O_NONBLOCK a pipe named like an image would block until a writer
  // comes. Only files and folders are read on: a pipe or a device holds no
  // image and may never end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    FileDescriptor image(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw MetadataError::io_errno(errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      throw MetadataError(MetadataErrorKind::FileCorrupted, path);
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) throw MetadataError::io_errno(errno);
    return image;
  }
  const int error = errno;
  if (error == ENOENT) throw MetadataError(MetadataErrorKind::FileNotFound, path);
  if (error == EACCES || error == EPERM) throw MetadataError(MetadataErrorKind::PermissionDenied, path);
  const MetadataError io = MetadataError::io_errno(error);
  if (io.detail().find("locked") != std::string::npos || io.detail().find("Locked") != std::string::npos) {
    throw MetadataError(MetadataErrorKind::FileLocked, path);
  }
  throw io;
}

FileDescriptor open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw MetadataError::io_errno(errno);
  return FileDescriptor(fd);
}

std::size_t read_up_to(int fd, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, into + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw MetadataError::io_errno(errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Bytes read_whole_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw MetadataError::io_errno(errno);
  if (::lseek(fd, 0, SEEK_SET) < 0) throw MetadataError::io_errno(errno);
  Bytes bytes(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  bytes.resize(read_up_to(fd, bytes.data(), bytes.size()));
  // A file that grew since fstat: take the rest too.
  std::uint8_t more[8192];
  for (std::size_t got; (got = read_up_to(fd, more, sizeof more)) > 0;) {
    bytes.insert(bytes.end(), more, more + got);
  }
  return bytes;
}

FileSource::FileSource(int fd) : fd_(fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw MetadataError::io_errno(errno);
  file_size_ = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
}

std::size_t FileSource::ensure(std::size_t end) {
  if (end <= buffer_.size() || at_end_) return buffer_.size();
  const std::size_t target =
      std::min(std::max({end, buffer_.size() * 2, std::size_t{65536}}), std::max(file_size_, buffer_.size() + 1));
  const std::size_t old_size = buffer_.size();
  buffer_.resize(target);
  const std::size_t got = read_up_to(fd_, buffer_.data() + old_size, target - old_size);
  buffer_.resize(old_size + got);
  if (got < target - old_size) at_end_ = true;
  return buffer_.size();
}

}  // namespace orvandel
