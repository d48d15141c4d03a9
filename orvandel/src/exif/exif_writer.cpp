/*
 * Turns named text fields into a TIFF-structured EXIF block that parse_exif_block can read. Each
 * known field becomes an IfdEntry holding its value bytes in the block's byte order, and the
 * entries are sorted into IFD0 or the Exif IFD. The layout is computed from the entry counts
 * before anything is written, because offsets must be known while the entries go out. Values too
 * long for an entry gather in a separate buffer, which is joined on at the very end.
 */
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "exif/exif_codec.hpp"
#include "exif/exif_entry.hpp"
#include "exif/tiff_bytes.hpp"
#include "orvandel/error.hpp"

namespace orvandel {
namespace {

// An optional "+" and one or more decimal digits, not above `max`.
std::optional<std::uint32_t> parse_unsigned(std::string_view text, std::uint32_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the sign is taken off, so a lone "+" is refused like an empty text.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is. With max 65535, "65536" fails at its
    // fifth digit.
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// For encodings where a bad number must stop the write: the exception leaves encode_exif_block,
// and no block is produced.
std::uint32_t require_unsigned(std::string_view text, std::uint32_t max) {
  auto value = parse_unsigned(text, max);
  if (!value) {
    throw MetadataError(MetadataErrorKind::InvalidExif, "Invalid number: " + std::string(text));
  }
  return *value;
}

void append_text(Bytes& out, std::string_view text) {
  const ByteView bytes = as_bytes(text);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

IfdEntry encode_entry(const ExifTag& row, std::string_view text, TiffByteOrder order) {
  constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
  IfdEntry entry{row.tag, 0, 0, {}};
  switch (row.encoding) {
    case ExifEncoding::Ascii:
      entry.type = 2;
      append_text(entry.value, text);
      // The closing NUL is part of an ASCII value and of its count: "abc" is stored as 4 bytes
      // with count 4.
      entry.value.push_back(0);
      break;
    case ExifEncoding::Short:
      entry.type = 3;
      entry.value.resize(2);
      put_tiff_u16(entry.value, 0, static_cast<std::uint16_t>(require_unsigned(text, 0xFFFF)), order);
      break;
    case ExifEncoding::Long:
      entry.type = 4;
      entry.value.resize(4);
      put_tiff_u32(entry.value, 0, require_unsigned(text, kMax32), order);
      break;
    // Rationals do not throw: an unreadable numerator becomes 0, and a missing or unreadable
    // denominator becomes 1. "1/250" gives 1 and 250, "5" gives 5 and 1.
    case ExifEncoding::Rational: {
      entry.type = 5;
      const auto slash = text.find('/');
      const std::string_view first = text.substr(0, slash);
      std::optional<std::uint32_t> denominator;
      if (slash != std::string_view::npos) {
        std::string_view rest = text.substr(slash + 1);
        // Text after a second slash is ignored, so "1/250/3" also gives 1 and 250.
        denominator = parse_unsigned(rest.substr(0, rest.find('/')), kMax32);
      }
      entry.value.resize(8);
      put_tiff_u32(entry.value, 0, parse_unsigned(first, kMax32).value_or(0), order);
      put_tiff_u32(entry.value, 4, denominator.value_or(1), order);
      break;
    }
    case ExifEncoding::Undefined:
      entry.type = 7;
      append_text(entry.value, text);
      break;
    case ExifEncoding::UserComment:
      entry.type = 7;
      // The length is given explicitly because the padding NULs would otherwise end the literal
      // after "ASCII". user_comment_text skips these 8 bytes on reading.
      append_text(entry.value, std::string_view("ASCII\0\0\0", 8));
      append_text(entry.value, text);
      entry.value.push_back(0);
      break;
  }
  // The count is in units of the type, not bytes: the 8 bytes of a rational count as 1.
  entry.count = static_cast<std::uint32_t>(entry.value.size() / tiff_unit_size(entry.type));
  return entry;
}

// Appends exactly 12 bytes to block, which the offset sums in encode_exif_block rely on. data_base
// must be the place where data will start in the finished block.
void write_ifd_entry(TiffByteOrder order, Bytes& block, const IfdEntry& entry, Bytes& data,
                     std::uint32_t data_base) {
  append_tiff_u16(block, entry.tag, order);
  append_tiff_u16(block, entry.type, order);
  append_tiff_u32(block, entry.count, order);
  if (entry.value.size() <= 4) {
    block.insert(block.end(), entry.value.begin(), entry.value.end());
    // Short values sit at the front of the 4-byte field in either byte order, with zeros after
    // them.
    block.resize(block.size() + (4 - entry.value.size()), 0);
  } else {
    // The offset is taken before the value is added, so it names the value's first byte.
    append_tiff_u32(block, data_base + static_cast<std::uint32_t>(data.size()), order);
    data.insert(data.end(), entry.value.begin(), entry.value.end());
  }
}

Bytes encode_exif_block(const FieldMap& fields, TiffByteOrder order) {
  std::vector<IfdEntry> ifd0, exif;
  for (const auto& [name, text] : fields) {
    const ExifTag* row = find_tag_by_name(name);
    if (row == nullptr) continue;
    (row->directory == ExifDirectory::Ifd0 ? ifd0 : exif).push_back(encode_entry(*row, text, order));
  }
  // TIFF wants the entries of an IFD in ascending tag order.
  auto by_tag = [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; };
  std::stable_sort(ifd0.begin(), ifd0.end(), by_tag);
  std::stable_sort(exif.begin(), exif.end(), by_tag);

  const auto k = static_cast<std::uint32_t>(ifd0.size());
  const auto m = static_cast<std::uint32_t>(exif.size());
  // IFD0 alone takes 8 header bytes, a 2-byte count, 12 per entry and a 4-byte next offset: 14 +
  // 12k. A second IFD adds the pointer entry and its own 6 + 12m bytes. With k = 2 and m = 1 the
  // Exif IFD starts at 50 and the data at 68.
  const std::uint32_t data_base = m == 0 ? 14 + 12 * k : 32 + 12 * (k + m);
  Bytes block;
  Bytes data;
  append_text(block, order == TiffByteOrder::BigEndian ? "MM" : "II");
  append_tiff_u16(block, 42, order);
  append_tiff_u32(block, 8, order);
  append_tiff_u16(block, static_cast<std::uint16_t>(m > 0 ? k + 1 : k), order);
  for (const IfdEntry& entry : ifd0) write_ifd_entry(order, block, entry, data, data_base);
  if (m > 0) {
    Bytes pointer(4);
    put_tiff_u32(pointer, 0, 26 + 12 * k, order);
    // Tag 34665 is above every IFD0 tag in the table, so writing the pointer last keeps the order
    // ascending.
    write_ifd_entry(order, block, IfdEntry{kExifIfdPointerTag, 4, 1, pointer}, data, data_base);
  }
  // A next offset of 0 ends the chain of IFDs.
  append_tiff_u32(block, 0, order);
  if (m > 0) {
    append_tiff_u16(block, static_cast<std::uint16_t>(m), order);
    for (const IfdEntry& entry : exif) write_ifd_entry(order, block, entry, data, data_base);
    append_tiff_u32(block, 0, order);
  }
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

}  // namespace orvandel
