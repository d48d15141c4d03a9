// Files: an owned descriptor, the opening of an image with its error mapping,
// and a lazily read view of a file's leading bytes.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reads a whole file from its start.
Bytes read_whole_file(int fd);

// Bytes of an input that become available on demand: all of a buffer in
// memory, or a file read from its start in growing blocks, so a scan that
// stops early reads only what it looked at.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Makes the first `end` bytes available if the input has them and answers
  // how many bytes are available now (less than `end` only at the end).
  virtual std::size_t ensure(std::size_t end) = 0;
  // The available bytes; valid until the next ensure().
  virtual ByteView bytes() const = 0;

  bool has(std::size_t end) { return ensure(end) >= end; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  std::size_t ensure(std::size_t) override { return bytes_.size(); }
  ByteView bytes() const override { return bytes_; }

 private:
  ByteView bytes_;
};

class FileSource final : public ByteSource {
 public:
  // Never holds more than the file's size at opening, so a length field
  // that points past the end cannot make it allocate.
  explicit FileSource(int fd);
  std::size_t ensure(std::size_t end) override;
  ByteView bytes() const override { return buffer_; }

 private:
  int fd_;
  std::size_t file_size_ = 0;
  Bytes buffer_;
  bool at_end_ = false;
};

}  // namespace orvandel
