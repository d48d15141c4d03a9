/*
 * Lays out a TIFF block from entries that are collected first and placed last. add_ifd returns the
 * index by which link, chain and thumbnail refer to a directory, and those calls only note
 * relations, since no offset is known yet. build then makes two passes: the first computes where
 * each directory starts, the second writes the bytes and fills in the offsets. Both passes must
 * agree on every size, or the pointers miss their targets.
 */
#include "tiff_builder.hpp"

#include <algorithm>

#include "exif/tiff_bytes.hpp"

namespace orvandel::testing {

Bytes TiffBuilder::shorts(std::initializer_list<std::uint16_t> values) const {
  Bytes out;
  for (auto v : values) append_tiff_u16(out, v, order_);
  return out;
}

Bytes TiffBuilder::longs(std::initializer_list<std::uint32_t> values) const {
  Bytes out;
  for (auto v : values) append_tiff_u32(out, v, order_);
  return out;
}

Bytes TiffBuilder::rationals(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) const {
  Bytes out;
  for (auto [n, d] : values) {
    append_tiff_u32(out, n, order_);
    append_tiff_u32(out, d, order_);
  }
  return out;
}

// The closing zero byte belongs to the value and is counted: "Cam" has count 4 and just fits into
// the entry.
RawTiffEntry TiffBuilder::ascii(std::uint16_t tag, std::string_view text) const {
  Bytes value(text.begin(), text.end());
  value.push_back(0);
  return {tag, 2, static_cast<std::uint32_t>(value.size()), value, {}};
}

// The count is in values, not bytes: two shorts give count 2 and four bytes.
RawTiffEntry TiffBuilder::short_entry(std::uint16_t tag, std::initializer_list<std::uint16_t> values) const {
  return {tag, 3, static_cast<std::uint32_t>(values.size()), shorts(values), {}};
}

RawTiffEntry TiffBuilder::long_entry(std::uint16_t tag, std::initializer_list<std::uint32_t> values) const {
  return {tag, 4, static_cast<std::uint32_t>(values.size()), longs(values), {}};
}

// Each pair is one value of eight bytes, so a rational never fits into its entry.
RawTiffEntry TiffBuilder::rational(std::uint16_t tag,
                                   std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) const {
  return {tag, 5, static_cast<std::uint32_t>(values.size()), rationals(values), {}};
}

// Takes the bytes as they are, with no closing zero: "0230" stays at exactly four.
RawTiffEntry TiffBuilder::undefined(std::uint16_t tag, std::string_view bytes) const {
  return {tag, 7, static_cast<std::uint32_t>(bytes.size()), Bytes(bytes.begin(), bytes.end()), {}};
}

RawTiffEntry TiffBuilder::byte_entry(std::uint16_t tag, std::initializer_list<std::uint8_t> values) const {
  return {tag, 1, static_cast<std::uint32_t>(values.size()), Bytes(values), {}};
}

// Both vectors grow together, so one index serves for a directory and for its successor. The
// successor stays empty until chain sets it.
std::size_t TiffBuilder::add_ifd(std::vector<RawTiffEntry> entries) {
  ifds_.push_back(std::move(entries));
  next_.emplace_back();
  return ifds_.size() - 1;
}

// The zero is a placeholder that build replaces. It already has the final four bytes, so the
// layout pass sees the right size. The parent must have been added, as the index is not checked.
void TiffBuilder::link(std::size_t parent, std::uint16_t pointer_tag, std::size_t child) {
  ifds_[parent].push_back({pointer_tag, 4, 1, longs({0}), child});
}

void TiffBuilder::chain(std::size_t ifd, std::size_t next) { next_[ifd] = next; }

// The offset entry carries a flag because its value is known only in build; the length is taken
// here, before the bytes are moved away. The builder holds a single thumbnail.
void TiffBuilder::thumbnail(std::size_t ifd, Bytes jpeg) {
  RawTiffEntry offset{513, 4, 1, longs({0}), {}};
  offset.thumbnail_offset = true;
  ifds_[ifd].push_back(offset);
  ifds_[ifd].push_back({514, 4, 1, longs({static_cast<std::uint32_t>(jpeg.size())}), {}});
  thumbnail_ = std::move(jpeg);
}

Bytes TiffBuilder::build() const {
  // Layout: header, then each IFD followed by its out-of-line values, then the thumbnail.
  std::vector<std::uint32_t> offsets;
  // The header takes eight bytes: two for the byte order, two for the number 42, four for the
  // first directory's offset.
  std::uint32_t at = 8;
  for (const auto& entries : ifds_) {
    offsets.push_back(at);
    // A directory has a two-byte count, twelve bytes per entry and a four-byte link to the next:
    // three entries take 42.
    at += 6 + 12 * static_cast<std::uint32_t>(entries.size());
    for (const auto& entry : entries) {
      // Values of up to four bytes sit in the entry itself. Longer ones follow the directory,
      // rounded up to an even size: 11 bytes take 12.
      if (entry.value.size() > 4) at += static_cast<std::uint32_t>((entry.value.size() + 1) & ~std::size_t{1});
    }
  }
  const std::uint32_t thumbnail_at = at;

  Bytes out{static_cast<std::uint8_t>(order_ == TiffByteOrder::BigEndian ? 'M' : 'I'),
            static_cast<std::uint8_t>(order_ == TiffByteOrder::BigEndian ? 'M' : 'I')};
  append_tiff_u16(out, 42, order_);
  append_tiff_u32(out, offsets.empty() ? 0 : offsets[0], order_);
  for (std::size_t i = 0; i < ifds_.size(); ++i) {
    // Works on a copy because build is const. TIFF wants entries in ascending tag order, while
    // link and thumbnail append theirs at the end.
    auto entries = ifds_[i];
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    Bytes data;
    const std::uint32_t data_at = offsets[i] + 6 + 12 * static_cast<std::uint32_t>(entries.size());
    append_tiff_u16(out, static_cast<std::uint16_t>(entries.size()), order_);
    for (auto entry : entries) {
      // The first pass has placed all directories, so a pointer may lead to one that is written
      // later.
      if (entry.points_to) entry.value = longs({offsets[*entry.points_to]});
      if (entry.thumbnail_offset) entry.value = longs({thumbnail_at});
      append_tiff_u16(out, entry.tag, order_);
      append_tiff_u16(out, entry.type, order_);
      append_tiff_u32(out, entry.count, order_);
      if (entry.value.size() <= 4) {
        Bytes field = entry.value;
        // Short values stand at the left of the field and are filled with zeros: a big-endian
        // short 1 becomes 00 01 00 00.
        field.resize(4, 0);
        out.insert(out.end(), field.begin(), field.end());
      } else {
        // The size before the insertion is the value's own position within the data.
        append_tiff_u32(out, data_at + static_cast<std::uint32_t>(data.size()), order_);
        data.insert(data.end(), entry.value.begin(), entry.value.end());
        // Must match the rounding of the first pass, or everything after an odd value is off by
        // one.
        if (data.size() % 2) data.push_back(0);
      }
    }
    append_tiff_u32(out, next_[i] ? offsets[*next_[i]] : 0, order_);
    out.insert(out.end(), data.begin(), data.end());
  }
  // The output has now reached thumbnail_at, the offset written into the flagged entry.
  out.insert(out.end(), thumbnail_.begin(), thumbnail_.end());
  return out;
}

Bytes camera_exif_block(TiffByteOrder order, std::uint16_t width, std::uint16_t height,
                        const Bytes& thumbnail_jpeg) {
  TiffBuilder b(order);
  const std::size_t ifd0 = b.add_ifd({
      b.ascii(271, "Cam"), b.ascii(272, "X1"), b.short_entry(274, {1}),
      b.rational(282, {{72, 1}}), b.rational(283, {{72, 1}}), b.short_entry(296, {2}),
      b.ascii(305, "Firmware 1.0"), b.ascii(306, "2021:06:01 12:00:00"), b.ascii(315, "Ann Lee"),
      b.short_entry(531, {1}), b.ascii(33432, "(c) Ann Lee"),
  });
  // A maker note whose private directory uses offsets from the block's start.
  std::string maker_note = "CAMNOTE";
  maker_note.append(1, '\0');
  // Brings the note to 64 bytes: seven letters, a zero and these 56, which start over at A after
  // Z.
  for (int i = 0; i < 56; ++i) maker_note.push_back(static_cast<char>('A' + i % 26));
  // Texts with zeros inside are given with their length, since a plain literal would end at the
  // first one. The comment's 19 bytes are eight of prefix and eleven of text.
  const std::size_t exif = b.add_ifd({
      b.rational(33434, {{1, 125}}), b.rational(33437, {{28, 10}}), b.short_entry(34850, {2}),
      b.short_entry(34855, {200}), b.undefined(36864, "0230"), b.ascii(36867, "2021:06:01 12:00:00"),
      b.ascii(36868, "2021:06:01 12:00:00"), b.undefined(37121, std::string("\x01\x02\x03\x00", 4)),
      b.rational(37386, {{50, 1}}), b.undefined(37500, maker_note),
      b.undefined(37510, std::string("ASCII\0\0\0old comment", 19)), b.undefined(40960, "0100"),
      b.short_entry(40961, {1}), b.short_entry(40962, {width}), b.short_entry(40963, {height}),
      b.ascii(42016, "0123456789abcdef0123456789abcdef"),
  });
  const std::size_t interop = b.add_ifd({b.ascii(1, "R98"), b.undefined(2, "0100")});
  const std::size_t gps = b.add_ifd({
      b.byte_entry(0, {2, 3, 0, 0}), b.ascii(1, "N"), b.rational(2, {{48, 1}, {8, 1}, {1234, 100}}),
      b.ascii(3, "E"), b.rational(4, {{11, 1}, {34, 1}, {5678, 100}}),
  });
  const std::size_t ifd1 = b.add_ifd({
      b.short_entry(259, {6}), b.rational(282, {{72, 1}}), b.rational(283, {{72, 1}}), b.short_entry(296, {2}),
  });
  // Directories are linked only after all exist, because link needs both indexes. Interop hangs
  // from the Exif directory, not from IFD0.
  b.link(ifd0, 34665, exif);
  b.link(ifd0, 34853, gps);
  b.link(exif, 40965, interop);
  // IFD1 is reached through the next-directory field, so no entry in IFD0 points to it.
  b.chain(ifd0, ifd1);
  b.thumbnail(ifd1, thumbnail_jpeg);
  return b.build();
}

}  // namespace orvandel::testing
