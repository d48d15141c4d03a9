// The one error type of the metadata library: a kind, its detail, and the
// text shown to the user ("[ERR101] Invalid JPEG format: Missing SOI marker").
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace orvandel {

enum class MetadataErrorKind {
  Io,
  FileLocked,
  FileCorrupted,
  PermissionDenied,
  FileNotFound,
  InvalidJpeg,
  InvalidPng,
  UnsupportedFormat,
  InvalidExif,
  InvalidXmp,
  InvalidIptc,
  MarkerNotFound,
  SegmentTooLarge,
  Utf8Decode,
  Parse,
};

// Every failing operation of the library throws exactly one MetadataError.
// what() is the full user-facing text, the same as format_metadata_error().
class MetadataError : public std::runtime_error {
 public:
  // Kinds whose detail is a text (FileLocked ... InvalidIptc, Parse).
  MetadataError(MetadataErrorKind kind, std::string detail);

  // Io from an operating-system error code: "IO error: <message> (os error N)".
  static MetadataError io(std::error_code code);
  static MetadataError io_errno(int error_number);
  // Io for input that ends before an expected block is complete.
  static MetadataError unexpected_eof();
  static MetadataError marker_not_found(std::uint16_t marker);
  static MetadataError segment_too_large(std::uint64_t size);
  // Utf8Decode: `invalid_length` 0 means the bytes end inside a sequence.
  static MetadataError utf8_decode(std::vector<std::uint8_t> bytes, std::size_t position,
                                   std::size_t invalid_length);

  MetadataErrorKind kind() const noexcept { return kind_; }
  // The text after the kind's fixed prefix.
  const std::string& detail() const noexcept { return detail_; }
  // For Io errors from the system: the error code (empty for unexpected_eof).
  std::error_code io_code() const noexcept { return io_code_; }
  // For Utf8Decode: the rejected bytes.
  const std::vector<std::uint8_t>& rejected_bytes() const noexcept { return bytes_; }

 private:
  MetadataError(MetadataErrorKind kind, std::string detail, std::error_code code,
                std::vector<std::uint8_t> bytes);

  MetadataErrorKind kind_;
  std::string detail_;
  std::error_code io_code_;
  std::vector<std::uint8_t> bytes_;
};

// The user-facing text of an error: its kind's prefix followed by the detail.
std::string format_metadata_error(const MetadataError& error);

}  // namespace orvandel
