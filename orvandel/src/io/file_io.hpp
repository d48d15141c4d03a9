// Files: an owned descriptor, the opening of an image with its error mapping,
// and positioned views of a file's bytes.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "text.hpp"

namespace orvandel {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the failure as errno (0 on success).
  int close_checked();

 private:
  int fd_ = -1;
};

// Opens the image for reading: FileNotFound, PermissionDenied or FileLocked
// (each with the path) or Io; FileCorrupted for a pipe or a device.
FileDescriptor open_image(const std::string& path);

// Opens a file for reading; every failure is Io.
FileDescriptor open_for_reading(const std::string& path);

// Reads up to `size` bytes at the current position; short only at the end.
std::size_t read_up_to(int fd, std::uint8_t* into, std::size_t size);

// The size of an open file.
std::uint64_t file_size_of(int fd);

// Bytes of an input by position: a buffer in memory, or a file read through a
// window of fixed size, so that a scan never holds more than one window of a
// file however large the file is.
class ByteSource {
 public:
  // The longest view a source hands out at once: room for the largest
  // segment a length field can give, and its marker.
  static constexpr std::size_t kMaxView = std::size_t{1} << 18;

  virtual ~ByteSource() = default;
  // The bytes from `begin` on, at most `length` (<= kMaxView) of them; fewer
  // only where the input ends. Valid until the next call.
  virtual ByteView view(std::size_t begin, std::size_t length) = 0;
  // The bytes from `begin` on that are at hand, at most `length` (<= kMaxView):
  // at least one unless the input ends at `begin`, and never a read only to
  // make the view longer. For a search that goes on where the view ends.
  virtual ByteView view_some(std::size_t begin, std::size_t length) { return view(begin, length); }
  // The size of the input (for a file, as it was at opening).
  virtual std::uint64_t size() const = 0;

  bool has(std::size_t end) { return end == 0 || view(end - 1, 1).size() == 1; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  ByteView view(std::size_t begin, std::size_t length) override {
    if (begin >= bytes_.size()) return {};
    return bytes_.subspan(begin, std::min(length, bytes_.size() - begin));
  }
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  ByteView bytes_;
};

// Reads with pread, so the descriptor's position plays no part.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd);
  ByteView view(std::size_t begin, std::size_t length) override;
  ByteView view_some(std::size_t begin, std::size_t length) override;
  std::uint64_t size() const override { return file_size_; }
  // How many bytes the source has read from the file so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  // The first read: the segments before a photo's image data mostly fit in
  // it. Each further read is twice as long as the one before, up to kMaxView,
  // so a scan that goes on far into a file needs few reads.
  static constexpr std::size_t kFirstRead = std::size_t{16} << 10;

  // Reads the window anew from `begin`, at least `length` bytes where the file has them.
  void refill(std::size_t begin, std::size_t length);

  int fd_;
  std::uint64_t file_size_ = 0;
  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t capacity_ = 0;
  std::size_t next_read_ = kFirstRead;
  std::uint64_t window_start_ = 0;
  std::size_t window_filled_ = 0;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace orvandel
