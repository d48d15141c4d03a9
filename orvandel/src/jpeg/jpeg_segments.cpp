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

// Position of the next FF at or after `from`, or nothing. Only metadata
// segments stand before the image data, with at most a few stray bytes
// between them: a search that finds no FF within kMaxMarkerSearch bytes ends
// as the end of the input does, so a huge file without markers is not read
// to its end.
std::optional<std::size_t> next_marker_byte(ByteSource& source, std::size_t from) {
  constexpr std::size_t kSearchBlock = std::size_t{64} << 10;
  const std::size_t limit = from + kMaxMarkerSearch;
  for (std::size_t at = from; at < limit;) {
    const ByteView block = source.view_some(at, std::min(kSearchBlock, limit - at));
    if (block.empty()) return std::nullopt;
    if (const void* hit = std::memchr(block.data(), 0xFF, block.size())) {
      return at + static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - block.data());
    }
    at += block.size();
  }
  return std::nullopt;
}

// The marker at `at` with the length field after it, when the input holds them.
struct MarkerHead {
  std::uint8_t code = 0;
  std::optional<std::uint16_t> length;  // absent when the input ends first
};

std::optional<MarkerHead> marker_head(ByteSource& source, std::size_t at) {
  const ByteView head = source.view(at, 4);
  if (head.size() < 2) return std::nullopt;
  MarkerHead marker{head[1], std::nullopt};
  if (head.size() == 4) marker.length = big_u16(head, 2);
  return marker;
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
  const ByteView soi = source.view(0, 2);
  if (soi.size() < 2) throw MetadataError::unexpected_eof();
  if (soi[0] != 0xFF || soi[1] != 0xD8) throw MetadataError(MetadataErrorKind::InvalidJpeg, "Missing SOI marker");
  JpegSegments found;
  std::size_t at = 2;
  while (true) {
    const auto marker = next_marker_byte(source, at);
    const auto head = marker ? marker_head(source, *marker) : std::nullopt;
    if (!head) break;
    if (head->code == 0xFF) {  // fill byte: the second FF may begin the marker, as in the rebuild
      at = *marker + 1;
      continue;
    }
    if (head->code == 0x00 || is_standalone(head->code)) {
      at = *marker + 2;
      continue;
    }
    if (head->code == kSos || !head->length) break;
    const std::uint16_t length = *head->length;
    if (length < 2) throw MetadataError(MetadataErrorKind::InvalidJpeg, "Invalid segment length");
    if (head->code == kApp1) {
      const ByteView segment = source.view(*marker, 2u + length);
      if (segment.size() < 2u + length) break;
      const ByteView payload = segment.subspan(4);
      switch (classify_app1(payload)) {
        case App1Kind::Xmp: found.xmp_packet = Bytes(payload.begin() + 29, payload.end()); break;
        case App1Kind::Exif: found.exif_block = Bytes(payload.begin() + 6, payload.end()); break;
        case App1Kind::Other: break;
      }
    } else if (!source.has(*marker + 2 + length)) {
      break;
    }
    at = *marker + 2 + length;
  }
  return found;
}

std::optional<FrameSize> scan_frame_dimensions(ByteSource& source) {
  const ByteView soi = source.view(0, 2);
  if (soi.size() < 2 || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (true) {
    const auto marker = next_marker_byte(source, at);
    const auto head = marker ? marker_head(source, *marker) : std::nullopt;
    if (!head) return std::nullopt;
    if (head->code == 0xFF) {  // fill byte: the second FF may begin the marker
      at = *marker + 1;
      continue;
    }
    if (is_standalone(head->code)) {
      at = *marker + 2;
      continue;
    }
    if (head->code == kSos || !head->length) return std::nullopt;
    const std::uint16_t length = *head->length;
    if (is_frame_header(head->code)) {
      if (length < 7) {
        at = *marker + 4;
        continue;
      }
      const ByteView frame = source.view(*marker, 9);
      if (frame.size() < 9) return std::nullopt;
      return FrameSize{big_u16(frame, 5), big_u16(frame, 7)};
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
std::vector<JpegPart> walk_to_scan(ByteSource& file) {
  std::vector<JpegPart> parts;
  std::size_t at = 2;
  while (true) {
    const auto marker = next_marker_byte(file, at);
    const auto head = marker ? marker_head(file, *marker) : std::nullopt;
    if (!head) throw MetadataError::marker_not_found(kSos);
    if (head->code == 0xFF) {  // fill byte
      at = *marker + 1;
      continue;
    }
    if (is_standalone(head->code)) {
      parts.push_back({*marker, *marker + 2, head->code});
      at = *marker + 2;
      continue;
    }
    if (head->code == kSos) {
      parts.push_back({*marker, static_cast<std::size_t>(file.size()), head->code});
      return parts;
    }
    if (!head->length) throw MetadataError::marker_not_found(kSos);
    if (*head->length < 2) throw MetadataError(MetadataErrorKind::InvalidJpeg, "Invalid segment length");
    const std::size_t end = *marker + 2 + *head->length;
    if (!file.has(end)) throw MetadataError::marker_not_found(kSos);
    parts.push_back({*marker, end, head->code});
    at = end;
  }
}

// The whole part; it is never longer than a segment.
ByteView part_bytes(ByteSource& file, const JpegPart& part) { return file.view(part.begin, part.end - part.begin); }

bool is_photoshop_segment(ByteSource& file, const JpegPart& part) {
  if (part.code != kApp13) return false;
  const ByteView payload = part_bytes(file, part).subspan(4);
  return payload.size() >= kPhotoshopHeader.size() &&
         as_text(payload.first(kPhotoshopHeader.size())) == kPhotoshopHeader;
}

// The APP13 segments that replace every Photoshop segment of the file, with
// the IPTC block updated; nothing when the write leaves them as they are.
// Resources too long for one segment continue in the next, as Photoshop
// writes them.
std::optional<Bytes> updated_photoshop_segments(ByteSource& file, const std::vector<JpegPart>& parts,
                                                const IptcChanges& changes) {
  if (changes.empty()) return std::nullopt;
  Bytes resources;
  for (const JpegPart& part : parts) {
    if (part.code == kSos || !is_photoshop_segment(file, part)) continue;
    const ByteView after_header = part_bytes(file, part).subspan(4 + kPhotoshopHeader.size());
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

NewContent plan_jpeg_rebuild(ByteSource& file, const MetadataUpdate& update) {
  const std::vector<JpegPart> parts = walk_to_scan(file);
  const std::optional<Bytes> photoshop = updated_photoshop_segments(file, parts, update.iptc);
  NewContent out;
  out.append_old(0, 2);
  out.append(build_xmp_app1(as_bytes(update.xmp_packet)));

  bool exif_handled = false, photoshop_written = false;
  for (const JpegPart& part : parts) {
    if (part.code == kSos) {
      if (!update.merged_exif.empty() && !exif_handled) {
        out.append(build_exif_app1(encode_exif_block(update.merged_exif, TiffByteOrder::BigEndian)));
      }
      out.append_old(part.begin, part.end - part.begin);
      break;
    }
    if (photoshop && is_photoshop_segment(file, part)) {
      if (!photoshop_written) out.append(*photoshop);
      photoshop_written = true;
      continue;
    }
    const ByteView segment = part_bytes(file, part);
    const App1Kind kind =
        part.code == kApp1 && segment.size() >= 4 ? classify_app1(segment.subspan(4)) : App1Kind::Other;
    if (kind == App1Kind::Exif && !exif_handled) {
      exif_handled = true;
      if (update.merged_exif.empty()) {
        out.append_old(part.begin, part.end - part.begin);
      } else {
        out.append(build_exif_app1(update_exif_block(segment.subspan(10), update.exif_changes)));
      }
    } else if (kind == App1Kind::Other) {
      out.append_old(part.begin, part.end - part.begin);
    }
  }
  return out;
}

Bytes rebuild_jpeg(ByteView file, const MetadataUpdate& update) {
  MemorySource source(file);
  return plan_jpeg_rebuild(source, update).assemble(source);
}

}  // namespace orvandel
