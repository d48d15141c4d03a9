#include <set>
#include <string>

#include "exif/exif_codec.hpp"
#include "exif/exif_tags.hpp"
#include "exif/tiff_bytes.hpp"
#include "orvandel/error.hpp"

namespace orvandel {
namespace {

// An Exif IFD pointer may stand in any IFD; nesting deeper than this is not
// followed, and no IFD is read twice, so hostile pointer cycles end.
constexpr int kMaxIfdDepth = 4;
// A real block has IFD0 and one Exif IFD. A hostile one may point at
// thousands of overlapping directories, each read in full; beyond this many
// directories no more are read, which keeps the work linear in the size.
constexpr std::size_t kMaxIfdCount = 16;

const char kHexDigits[] = "0123456789abcdef";

std::string hex_text(ByteView bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

std::string utf16be_text(ByteView bytes) {
  std::string text;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    char32_t unit = static_cast<char32_t>((bytes[at] << 8) | bytes[at + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size()) {
      char32_t low = static_cast<char32_t>((bytes[at + 2] << 8) | bytes[at + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    append_utf8(text, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
  return text;
}

std::string user_comment_text(ByteView value, std::uint32_t count) {
  auto starts_with = [&](std::string_view code) {
    return value.size() >= code.size() && as_text(value.first(code.size())) == code;
  };
  if (count >= 9 && starts_with("ASCII")) {
    return strip_trailing_nuls(utf8_lossy(value.subspan(8)));
  }
  if (count >= 10 && count % 2 == 0 && starts_with("UNICODE")) {
    return strip_trailing_nuls(utf16be_text(value.subspan(8)));
  }
  return std::to_string(count) + " bytes";
}

std::string value_text(std::uint16_t tag, std::uint16_t type, std::uint32_t count, ByteView value,
                       TiffByteOrder order) {
  switch (type) {
    case 1:
    case 7:
      if (count <= 4) return hex_text(value.first(count));
      if (tag == kUserCommentTag) return user_comment_text(value, count);
      return std::to_string(count) + " bytes";
    case 2:
      return strip_trailing_nuls(utf8_lossy(value));
    case 3: {
      if (count == 0) return "0 values";
      std::string text;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(tiff_u16(value, 2 * i, order));
      }
      return text;
    }
    case 4:
      if (count == 1) return std::to_string(tiff_u32(value, 0, order));
      return std::to_string(count) + " values";
    case 5: {
      if (count == 0) return "";
      const std::uint32_t numerator = tiff_u32(value, 0, order);
      const std::uint32_t denominator = tiff_u32(value, 4, order);
      if (denominator == 0) return std::to_string(numerator);
      return std::to_string(numerator) + "/" + std::to_string(denominator);
    }
    default:
      return "";
  }
}

struct IfdReader {
  ByteView block;
  TiffByteOrder order;
  FieldMap& fields;
  std::set<std::uint32_t> visited;
  // Bytes of values still to be turned into text. A real block stores each
  // value once; a hostile one may point thousands of entries at one large
  // value, and those beyond the budget read as the empty text.
  std::uint64_t budget = 2ull * block.size() + 4096;

  void read(std::uint32_t offset, int depth) {
    if (depth > kMaxIfdDepth || visited.size() >= kMaxIfdCount || !visited.insert(offset).second) return;
    if (static_cast<std::uint64_t>(offset) + 2 > block.size()) return;
    const std::uint16_t count = tiff_u16(block, offset, order);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = static_cast<std::uint64_t>(offset) + 2 + 12ull * i;
      if (at + 12 > block.size()) break;
      read_entry(static_cast<std::size_t>(at), depth);
    }
  }

  void read_entry(std::size_t at, int depth) {
    const std::uint16_t tag = tiff_u16(block, at, order);
    const std::uint16_t type = tiff_u16(block, at + 2, order);
    const std::uint32_t count = tiff_u32(block, at + 4, order);
    if (tag == kExifIfdPointerTag) {
      read(tiff_u32(block, at + 8, order), depth + 1);
      return;
    }
    if (type < 1 || type > 10 || type == 6 || type == 8) return;
    const std::uint64_t size = static_cast<std::uint64_t>(count) * tiff_unit_size(type);
    std::string text;
    if (size <= 4) {
      text = value_text(tag, type, count, block.subspan(at + 8, 4), order);
    } else {
      const std::uint64_t value_offset = tiff_u32(block, at + 8, order);
      if (value_offset + size <= block.size() && size <= budget) {
        budget -= size;
        text = value_text(tag, type, count, block.subspan(value_offset, size), order);
      }
    }
    fields[std::string(tag_name(tag).value_or("Unknown"))] = std::move(text);
  }
};

}  // namespace

TiffByteOrder read_byte_order(ByteView block) {
  if (block.size() < 8) throw MetadataError(MetadataErrorKind::InvalidExif, "Data too short");
  if (block[0] == 'I' && block[1] == 'I') return TiffByteOrder::LittleEndian;
  if (block[0] == 'M' && block[1] == 'M') return TiffByteOrder::BigEndian;
  throw MetadataError(MetadataErrorKind::InvalidExif, "Invalid TIFF header");
}

ParsedExif parse_exif_block(ByteView block) {
  ParsedExif parsed{read_byte_order(block), {}};
  IfdReader reader{block, parsed.order, parsed.fields, {}};
  reader.read(tiff_u32(block, 4, parsed.order), 0);
  return parsed;
}

}  // namespace orvandel
