/*
 * Opens files, owns their descriptors and reads them through a sliding window, turning failed
 * system calls into MetadataError. FileSource keeps one buffer and answers requests from it while
 * they fall inside; otherwise refill moves the window to the requested position. A view points
 * into that buffer, so it holds only until the next call that refills it.
 */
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
  // Without this test, assigning an object to itself would close the descriptor it is about to
  // keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns 0 or the errno of the close, for callers that must know whether it failed; the
// destructor drops that result.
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
    // Takes ownership at once, so the throws below do not leak the descriptor.
    FileDescriptor image(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw MetadataError::io_errno(errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      throw MetadataError(MetadataErrorKind::FileCorrupted, path);
    }
    // O_NONBLOCK served only the open; the other status flags are kept.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) throw MetadataError::io_errno(errno);
    return image;
  }
  // Saved first, since later calls may change errno.
  const int error = errno;
  if (error == ENOENT) throw MetadataError(MetadataErrorKind::FileNotFound, path);
  if (error == EACCES || error == EPERM) throw MetadataError(MetadataErrorKind::PermissionDenied, path);
  const MetadataError io = MetadataError::io_errno(error);
  // The locked case is recognised by the wording of the error, not by its number.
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

// Returns fewer bytes than asked only at the end of the file, since a short read just leads to
// another round. It moves the descriptor's position, unlike the pread in refill.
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

std::uint64_t file_size_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw MetadataError::io_errno(errno);
  return static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
}

FileSource::FileSource(int fd) : fd_(fd), file_size_(file_size_of(fd)) {}

void FileSource::refill(std::size_t begin, std::size_t length) {
  // Never past the size the file had at opening.
  const std::uint64_t want =
      begin >= file_size_ ? 0 : std::min<std::uint64_t>(std::max(length, next_read_), file_size_ - begin);
  // Each refill doubles the next read up to kMaxView, so a long pass over the file needs fewer
  // system calls.
  next_read_ = std::min(next_read_ * 2, kMaxView);
  if (want > capacity_) {
    // What the window held is read over, so it is not kept.
    window_.reset();
    window_.reset(new std::uint8_t[want]);
    capacity_ = static_cast<std::size_t>(want);
  }
  std::size_t got = 0;
  while (got < want) {
    const ssize_t read =
        ::pread(fd_, window_.get() + got, static_cast<std::size_t>(want) - got, static_cast<off_t>(begin + got));
    if (read < 0) {
      if (errno == EINTR) continue;
      throw MetadataError::io_errno(errno);
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  bytes_read_ += got;
  window_start_ = begin;
  // Counts only the bytes really read; the rest of the buffer may hold old or unset data and must
  // not be handed out.
  window_filled_ = got;
  // A file that shrank since the opening ends where the reading ended.
  if (got < want) file_size_ = begin + got;
}

// Gives the full length, cut to kMaxView, unless the file ends sooner; at or past the end the view
// is empty.
ByteView FileSource::view(std::size_t begin, std::size_t length) {
  length = std::min(length, kMaxView);
  const bool inside = begin >= window_start_ && begin - window_start_ <= window_filled_;
  // A window that reaches the end of the file is enough even for a longer request, as another read
  // could add nothing.
  const bool whole = inside && (begin - window_start_ + length <= window_filled_ ||
                                window_start_ + window_filled_ >= file_size_);
  if (!whole) refill(begin, length);
  const std::size_t offset = begin - window_start_;
  return ByteView(window_.get() + offset, std::min(length, window_filled_ - offset));
}

// Hands out what the window already holds from begin on, even if that is less than asked, so a
// caller has to go on from the size it gets.
ByteView FileSource::view_some(std::size_t begin, std::size_t length) {
  length = std::min(length, kMaxView);
  // Strictly less here, unlike in view: at the window's end there is no byte to give, so a refill
  // is needed.
  const bool inside = begin >= window_start_ && begin - window_start_ < window_filled_;
  if (!inside) refill(begin, 1);
  const std::size_t offset = begin - window_start_;
  return ByteView(window_.get() + offset, std::min(length, window_filled_ - offset));
}

}  // namespace orvandel
