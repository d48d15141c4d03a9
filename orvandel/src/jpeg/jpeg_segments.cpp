#include "jpeg/jpeg_segments.hpp"

#include <algorithm>
#include <cstring>

#include "exif/exif_codec.hpp"
#include "orvandel/error.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::string_view kExifHeader("Exif\0\0", 6);

std::string xmp_header() { return std::string(kXmpNamespace) + '\0'; }

bool is_standalone(std::uint8_t code) { return (code >= 0xD0 && code <= 0xD7) || code == 0xD9; }

bool is_frame_header(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8;
}

std::uint16_t big_u16(ByteView bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

Bytes app1_segment(std::string_view header, ByteView payload) {
  const std::size_t length = payload.size() + header.size() + 2;
  Bytes segment;
  segment.reserve(length + 2);
  segment.push_back(0xFF);
  segment.push_back(kApp1);
  segment.push_back(static_cast<std::uint8_t>(length >> 8));
  segment.push_back(static_cast<std::uint8_t>(length));
  segment.insert(segment.end(), header.begin(), header.end());
  segment.insert(segment.end(), payload.begin(), payload.end());
  return segment;
}

// Position of the next FF at or after `from`, or nothing.
std::optional<std::size_t> next_marker_byte(ByteSource& source, std::size_t from) {
  for (std::size_t at = from;; ++at) {
    if (!source.has(at + 1)) return std::nullopt;
    if (source.bytes()[at] == 0xFF) return at;
  }
}

}  // namespace

Bytes build_xmp_app1(ByteView packet) {
  if (packet.size() > kMaxXmpPacketInJpeg) throw MetadataError::segment_too_large(packet.size());
  return app1_segment(xmp_header(), packet);
}

Bytes build_exif_app1(ByteView block) {
  if (block.size() > kMaxExifBlockInJpeg) throw MetadataError::segment_too_large(block.size());
  return app1_segment(kExifHeader, block);
}

App1Kind classify_app1(ByteView payload) {
  const std::string header = xmp_header();
  if (payload.size() >= header.size() && as_text(payload.first(header.size())) == header) return App1Kind::Xmp;
  if (payload.size() >= 6 && as_text(payload.first(6)) == kExifHeader) return App1Kind::Exif;
  return App1Kind::Other;
}

JpegSegments scan_jpeg_segments(ByteSource& source) {
  if (!source.has(2)) throw MetadataError::unexpected_eof();
  if (source.bytes()[0] != 0xFF || source.bytes()[1] != 0xD8) {
    throw MetadataError(MetadataErrorKind::InvalidJpeg, "Missing SOI marker");
  }
  JpegSegments found;
  std::size_t at = 2;
  while (true) {
    auto marker = next_marker_byte(source, at);
    if (!marker || !source.has(*marker + 2)) break;
    const std::uint8_t code = source.bytes()[*marker + 1];
    if (code == 0xFF) {  // fill byte: the second FF may begin the marker, as in the rebuild
      at = *marker + 1;
      continue;
    }
    if (code == 0x00 || is_standalone(code)) {
      at = *marker + 2;
      continue;
    }
    if (code == kSos) break;
    if (!source.has(*marker + 4)) break;
    const std::uint16_t length = big_u16(source.bytes(), *marker + 2);
    if (length < 2) throw MetadataError(MetadataErrorKind::InvalidJpeg, "Invalid segment length");
    const std::size_t end = *marker + 2 + length;
    if (!source.has(end)) break;
    if (code == kApp1) {
      const ByteView payload = source.bytes().subspan(*marker + 4, length - 2u);
      switch (classify_app1(payload)) {
        case App1Kind::Xmp: found.xmp_packet = Bytes(payload.begin() + 29, payload.end()); break;
        case App1Kind::Exif: found.exif_block = Bytes(payload.begin() + 6, payload.end()); break;
        case App1Kind::Other: break;
      }
    }
    at = end;
  }
  return found;
}

std::optional<FrameSize> scan_frame_dimensions(ByteSource& source) {
  if (!source.has(2) || source.bytes()[0] != 0xFF || source.bytes()[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (true) {
    auto marker = next_marker_byte(source, at);
    if (!marker || !source.has(*marker + 2)) return std::nullopt;
    const std::uint8_t code = source.bytes()[*marker + 1];
    if (code == 0xFF) {  // fill byte: the second FF may begin the marker
      at = *marker + 1;
      continue;
    }
    if (is_standalone(code)) {
      at = *marker + 2;
      continue;
    }
    if (code == kSos || !source.has(*marker + 4)) return std::nullopt;
    const std::uint16_t length = big_u16(source.bytes(), *marker + 2);
    if (is_frame_header(code)) {
      if (length < 7) {
        at = *marker + 4;
        continue;
      }
      if (!source.has(*marker + 9)) return std::nullopt;
      return FrameSize{big_u16(source.bytes(), *marker + 5), big_u16(source.bytes(), *marker + 7)};
    }
    if (length < 2) return std::nullopt;
    at = *marker + 2 + length;
  }
}

namespace {

// The Exif segment written in place of an existing one: only the entries the
// caller gives are set, every other entry stays as it is.
Bytes updated_exif_segment(ByteView block, const FieldMap& exif_changes) {
  return build_exif_app1(update_exif_block(block, exif_changes));
}

}  // namespace

Bytes rebuild_jpeg(ByteView file, const ImageMetadata& merged, const FieldMap& exif_changes) {
  MemorySource source(file);
  Bytes out;
  out.reserve(file.size() + 65536);
  out.insert(out.end(), file.begin(), file.begin() + 2);
  const std::string packet = build_xmp_packet(merged);
  const Bytes xmp = build_xmp_app1(as_bytes(packet));
  out.insert(out.end(), xmp.begin(), xmp.end());

  bool exif_handled = false;
  std::size_t at = 2;
  while (true) {
    auto marker = next_marker_byte(source, at);
    // Image data always follows SOS: a walk that cannot reach it must not
    // write a file without it.
    if (!marker || *marker + 1 >= file.size()) throw MetadataError::marker_not_found(kSos);
    const std::uint8_t code = file[*marker + 1];
    if (code == 0xFF) {  // fill byte
      at = *marker + 1;
      continue;
    }
    if (is_standalone(code)) {
      out.push_back(0xFF);
      out.push_back(code);
      at = *marker + 2;
      continue;
    }
    if (code == kSos) {
      if (!merged.exif.empty() && !exif_handled) {
        const Bytes exif = build_exif_app1(encode_exif_block(merged.exif, TiffByteOrder::BigEndian));
        out.insert(out.end(), exif.begin(), exif.end());
      }
      out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(*marker), file.end());
      return out;
    }
    if (*marker + 4 > file.size()) throw MetadataError::marker_not_found(kSos);
    const std::uint16_t length = big_u16(file, *marker + 2);
    if (length < 2) throw MetadataError(MetadataErrorKind::InvalidJpeg, "Invalid segment length");
    const std::size_t end = *marker + 2 + length;
    if (end > file.size()) throw MetadataError::marker_not_found(kSos);
    const ByteView segment = file.subspan(*marker, end - *marker);
    const App1Kind kind = code == kApp1 ? classify_app1(segment.subspan(4)) : App1Kind::Other;
    if (kind == App1Kind::Exif && !exif_handled) {
      exif_handled = true;
      if (merged.exif.empty()) {
        out.insert(out.end(), segment.begin(), segment.end());
      } else {
        const Bytes exif = updated_exif_segment(segment.subspan(10), exif_changes);
        out.insert(out.end(), exif.begin(), exif.end());
      }
    } else if (kind == App1Kind::Other) {
      out.insert(out.end(), segment.begin(), segment.end());
    }
    at = end;
  }
}

}  // namespace orvandel
