/*
 * Builds the library's errors so that the full user-facing text is fixed at construction. The
 * factories each compose a detail text and pass it to a constructor, which puts the kind's prefix
 * in front for what() and keeps the bare detail beside it. Only the factories that have a system
 * code or rejected bytes fill those fields; elsewhere they stay empty.
 */
#include "orvandel/error.hpp"

#include <cstdio>
#include <utility>

namespace orvandel {
namespace {

const char* prefix_of(MetadataErrorKind kind) {
  switch (kind) {
    case MetadataErrorKind::Io: return "IO error: ";
    case MetadataErrorKind::FileLocked: return "[ERR001] File locked: ";
    case MetadataErrorKind::FileCorrupted: return "[ERR002] File corrupted: ";
    case MetadataErrorKind::PermissionDenied: return "[ERR003] Permission denied: ";
    case MetadataErrorKind::FileNotFound: return "[ERR004] File not found: ";
    case MetadataErrorKind::InvalidJpeg: return "[ERR101] Invalid JPEG format: ";
    case MetadataErrorKind::InvalidPng: return "[ERR102] Invalid PNG format: ";
    case MetadataErrorKind::UnsupportedFormat: return "[ERR103] Unsupported format: ";
    case MetadataErrorKind::InvalidExif: return "[ERR201] Invalid EXIF data: ";
    case MetadataErrorKind::InvalidXmp: return "[ERR202] Invalid XMP data: ";
    case MetadataErrorKind::InvalidIptc: return "[ERR203] Invalid IPTC data: ";
    case MetadataErrorKind::MarkerNotFound: return "[ERR301] Marker not found: ";
    case MetadataErrorKind::SegmentTooLarge: return "[ERR302] Segment too large: ";
    case MetadataErrorKind::Utf8Decode: return "[ERR401] UTF-8 decode error: ";
    case MetadataErrorKind::Parse: return "[ERR402] Parse error: ";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new kind lacks its prefix.
  return "";
}

}  // namespace

MetadataError::MetadataError(MetadataErrorKind kind, std::string detail)
    : MetadataError(kind, std::move(detail), {}, {}) {}

// The base is initialized before the members, so the prefixed text is built from the detail while
// it is still intact; only then is it moved into detail_.
MetadataError::MetadataError(MetadataErrorKind kind, std::string detail, std::error_code code,
                             std::vector<std::uint8_t> bytes)
    : std::runtime_error(prefix_of(kind) + detail),
      kind_(kind),
      detail_(std::move(detail)),
      io_code_(code),
      bytes_(std::move(bytes)) {}

MetadataError MetadataError::io(std::error_code code) {
  std::string text = code.message() + " (os error " + std::to_string(code.value()) + ")";
  return MetadataError(MetadataErrorKind::Io, std::move(text), code, {});
}

// The system category makes the message the platform's own errno text: on Linux, 2 gives "IO
// error: No such file or directory (os error 2)".
MetadataError MetadataError::io_errno(int error_number) {
  return io(std::error_code(error_number, std::system_category()));
}

MetadataError MetadataError::unexpected_eof() {
  return MetadataError(MetadataErrorKind::Io, "failed to fill whole buffer");
}

MetadataError MetadataError::marker_not_found(std::uint16_t marker) {
  // "0x", four hex digits and the terminator take 7 bytes, and a 16-bit marker never needs more
  // digits.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(marker));
  return MetadataError(MetadataErrorKind::MarkerNotFound, text);
}

MetadataError MetadataError::segment_too_large(std::uint64_t size) {
  return MetadataError(MetadataErrorKind::SegmentTooLarge, std::to_string(size) + " bytes");
}

// Position 3 with length 1 gives "invalid utf-8 sequence of 1 bytes from index 3"; the bytes are
// moved into the error for rejected_bytes().
MetadataError MetadataError::utf8_decode(std::vector<std::uint8_t> bytes, std::size_t position,
                                         std::size_t invalid_length) {
  std::string text =
      invalid_length == 0
          ? "incomplete utf-8 byte sequence from index " + std::to_string(position)
          : "invalid utf-8 sequence of " + std::to_string(invalid_length) + " bytes from index " +
                std::to_string(position);
  return MetadataError(MetadataErrorKind::Utf8Decode, std::move(text), {}, std::move(bytes));
}

// what() already carries the prefix, so adding it here would show it twice.
std::string format_metadata_error(const MetadataError& error) { return error.what(); }

}  // namespace orvandel
