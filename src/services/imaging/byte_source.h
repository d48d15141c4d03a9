#pragma once
#include "utils/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qk::services {

// Where a decoder reads a file's bytes from, a piece at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `length` of the next bytes into `into` and answers how many; 0 at the end or
  // after a read error (then `failure()` holds its text). Never throws: decoders call it from
  // code that leaves by a long jump.
  virtual std::size_t read(std::uint8_t* into, std::size_t length) noexcept = 0;
  const std::string& failure() const { return failure_; }

 protected:
  std::string failure_;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* into, std::size_t length) noexcept override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A regular file read as it is decoded, so that it is never held whole in memory.
class FileSource final : public ByteSource {
 public:
  // Throws DecodeError with the system's text when the file cannot be opened or is not a
  // regular file.
  explicit FileSource(const std::string& path);
  std::size_t read(std::uint8_t* into, std::size_t length) noexcept override;

 private:
  utils::UniqueFd file_;
};

}  // namespace qk::services
