#include "jpeg/jpeg_segments.hpp"

#include <algorithm>
#include <cstring>

#include "exif/exif_codec.hpp"
#include "iptc/photoshop_resources.hpp"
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

constexpr std::uint8_t kApp13 = 0xED;
constexpr std::size_t kMaxPhotoshopPart = 65535 - 2 - kPhotoshopHeader.size();

// One piece of the file between SOI and the image data, as the rebuild walks it.
struct JpegPart {
  std::size_t begin;  // at the marker's FF
  std::size_t end;
  std::uint8_t code;  // DA: the scan, with everything after it
};

// The parts up to and including the scan; fill bytes are passed over. Image
// data always follows SOS, so a walk that cannot reach it fails rather than
// let a file be written without it.
std::vector<JpegPart> walk_to_scan(ByteView file) {
  MemorySource source(file);
  std::vector<JpegPart> parts;
  std::size_t at = 2;
  while (true) {
    auto marker = next_marker_byte(source, at);
    if (!marker || *marker + 1 >= file.size()) throw MetadataError::marker_not_found(kSos);
    const std::uint8_t code = file[*marker + 1];
    if (code == 0xFF) {  // fill byte
      at = *marker + 1;
      continue;
    }
    if (is_standalone(code)) {
      parts.push_back({*marker, *marker + 2, code});
      at = *marker + 2;
      continue;
    }
    if (code == kSos) {
      parts.push_back({*marker, file.size(), code});
      return parts;
    }
    if (*marker + 4 > file.size()) throw MetadataError::marker_not_found(kSos);
    const std::uint16_t length = big_u16(file, *marker + 2);
    if (length < 2) throw MetadataError(MetadataErrorKind::InvalidJpeg, "Invalid segment length");
    const std::size_t end = *marker + 2 + length;
    if (end > file.size()) throw MetadataError::marker_not_found(kSos);
    parts.push_back({*marker, end, code});
    at = end;
  }
}

bool is_photoshop_segment(ByteView file, const JpegPart& part) {
  const ByteView payload = file.subspan(part.begin + 4, part.end - part.begin - 4);
  return part.code == kApp13 && payload.size() >= kPhotoshopHeader.size() &&
         as_text(payload.first(kPhotoshopHeader.size())) == kPhotoshopHeader;
}

// The APP13 segments that replace every Photoshop segment of the file, with
// the IPTC block updated; nothing when the write leaves them as they are.
// Resources too long for one segment continue in the next, as Photoshop
// writes them.
std::optional<Bytes> updated_photoshop_segments(ByteView file, const std::vector<JpegPart>& parts,
                                                const IptcChanges& changes) {
  if (changes.empty()) return std::nullopt;
  Bytes resources;
  for (const JpegPart& part : parts) {
    if (!is_photoshop_segment(file, part)) continue;
    const ByteView after_header = file.subspan(part.begin + 4 + kPhotoshopHeader.size(),
                                               part.end - part.begin - 4 - kPhotoshopHeader.size());
    resources.insert(resources.end(), after_header.begin(), after_header.end());
  }
  std::optional<Bytes> updated = update_photoshop_iptc(resources, changes);
  if (!updated) return std::nullopt;
  Bytes segments;
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(kMaxPhotoshopPart, updated->size() - at);
    const std::size_t length = size + kPhotoshopHeader.size() + 2;
    for (std::uint8_t byte : {std::uint8_t{0xFF}, kApp13, static_cast<std::uint8_t>(length >> 8),
                              static_cast<std::uint8_t>(length)}) {
      segments.push_back(byte);
    }
    segments.insert(segments.end(), kPhotoshopHeader.begin(), kPhotoshopHeader.end());
    segments.insert(segments.end(), updated->begin() + static_cast<std::ptrdiff_t>(at),
                    updated->begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  } while (at < updated->size());
  return segments;
}

}  // namespace

Bytes rebuild_jpeg(ByteView file, const MetadataUpdate& update) {
  const std::vector<JpegPart> parts = walk_to_scan(file);
  const std::optional<Bytes> photoshop = updated_photoshop_segments(file, parts, update.iptc);
  Bytes out;
  out.reserve(file.size() + 65536);
  out.insert(out.end(), file.begin(), file.begin() + 2);
  const Bytes xmp = build_xmp_app1(as_bytes(update.xmp_packet));
  out.insert(out.end(), xmp.begin(), xmp.end());

  bool exif_handled = false, photoshop_written = false;
  for (const JpegPart& part : parts) {
    const ByteView segment = file.subspan(part.begin, part.end - part.begin);
    if (part.code == kSos) {
      if (!update.merged_exif.empty() && !exif_handled) {
        const Bytes exif = build_exif_app1(encode_exif_block(update.merged_exif, TiffByteOrder::BigEndian));
        out.insert(out.end(), exif.begin(), exif.end());
      }
      out.insert(out.end(), segment.begin(), segment.end());
      break;
    }
    if (photoshop && is_photoshop_segment(file, part)) {
      if (!photoshop_written) out.insert(out.end(), photoshop->begin(), photoshop->end());
      photoshop_written = true;
      continue;
    }
    const App1Kind kind =
        part.code == kApp1 && segment.size() >= 4 ? classify_app1(segment.subspan(4)) : App1Kind::Other;
    if (kind == App1Kind::Exif && !exif_handled) {
      exif_handled = true;
      if (update.merged_exif.empty()) {
        out.insert(out.end(), segment.begin(), segment.end());
      } else {
        const Bytes exif = build_exif_app1(update_exif_block(segment.subspan(10), update.exif_changes));
        out.insert(out.end(), exif.begin(), exif.end());
      }
    } else if (kind == App1Kind::Other) {
      out.insert(out.end(), segment.begin(), segment.end());
    }
  }
  return out;
}

}  // namespace orvandel
