/*
 * Checks the EXIF codec from both sides: reading blocks into named text fields, encoding fields
 * into exact bytes, and updating an existing block in place. Input comes from hex strings, from
 * TiffBuilder or from a camera-like sample block. The update tests read the result back with
 * parse_exif_block, and one also uses all_entries, an independent walk over the raw directories
 * that shows entries the text form would blur. Update tests run in both byte orders.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "exif/exif_codec.hpp"
#include "exif/tiff_bytes.hpp"
#include "orvandel/error.hpp"
#include "test_files.hpp"
#include "tiff_builder.hpp"

namespace orvandel {
namespace {

using testing::TiffBuilder;
using testing::error_text;
constexpr auto BE = TiffByteOrder::BigEndian;
constexpr auto LE = TiffByteOrder::LittleEndian;

// Everything that is not a hex digit is skipped, so blocks can be spaced by field: "4D 4D" and
// "4D4D" both give two bytes. An odd last digit is dropped.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Seven bytes are one short of the TIFF header. The third block shows how lenient the parser is:
// the number after the byte order is not checked, and a first directory at offset 8, the very end
// of the block, gives no fields instead of an error.
TEST(ExifBlockParse, RejectsOnlyShortBlocksAndUnknownByteOrders) {
  EXPECT_EQ(error_text([] { parse_exif_block(hex("49 49 2A 00 08 00 00")); }),
            "[ERR201] Invalid EXIF data: Data too short");
  EXPECT_EQ(error_text([] { parse_exif_block(hex("58 58 00 2A 00 00 00 08")); }),
            "[ERR201] Invalid EXIF data: Invalid TIFF header");
  const ParsedExif empty = parse_exif_block(hex("49 49 FF FF 08 00 00 00"));
  EXPECT_EQ(empty.order, LE);
  EXPECT_TRUE(empty.fields.empty());
}

struct ValueCase {
  const char* what;
  TiffByteOrder order;
  // A function rather than a finished entry, because the value bytes depend on the byte order held
  // by the builder, which exists only once the test runs.
  std::function<testing::RawTiffEntry(const TiffBuilder&)> entry;
  const char* name;
  std::optional<std::string> text;  // nothing: the name is absent
};

class ExifValueText : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ExifValueText, ReadsAsText) {
  const ValueCase& c = GetParam();
  TiffBuilder builder(c.order);
  builder.add_ifd({c.entry(builder)});
  const FieldMap fields = parse_exif_block(builder.build()).fields;
  if (c.text) {
    ASSERT_TRUE(fields.contains(c.name)) << c.what;
    EXPECT_EQ(fields.at(c.name), *c.text) << c.what;
  } else {
    EXPECT_FALSE(fields.contains(c.name)) << c.what;
  }
}

// A SHORT list is joined with commas, while a longer LONG list gives only its count. A zero
// denominator leaves just the numerator. Type 10 keeps its name with empty text, but type 8 drops
// the name. Four UNDEFINED bytes "0230" appear as hex 30323330. A user comment starts with an
// 8-byte character code; after UNICODE, the bytes 00 48 00 69 read as "Hi" even in a little-endian
// block. Count 100 exceeds the value field, so 5000 is taken as an offset, which lies past the
// end.
INSTANTIATE_TEST_SUITE_P(
    Table, ExifValueText,
    ::testing::Values(
        ValueCase{"SHORT count 3", BE, [](auto& b) { return b.short_entry(274, {1, 2, 3}); }, "Orientation", "1, 2, 3"},
        ValueCase{"SHORT count 0", LE, [](auto& b) { return b.short_entry(274, {}); }, "Orientation", "0 values"},
        ValueCase{"LONG count 2", BE, [](auto& b) { return b.long_entry(256, {1, 2}); }, "ImageWidth", "2 values"},
        ValueCase{"LONG count 1 LE", LE, [](auto& b) { return b.long_entry(256, {4000}); }, "ImageWidth", "4000"},
        ValueCase{"RATIONAL 5/0", BE, [](auto& b) { return b.rational(282, {{5, 0}}); }, "XResolution", "5"},
        ValueCase{"RATIONAL first pair", LE, [](auto& b) { return b.rational(282, {{72, 1}, {9, 9}}); }, "XResolution", "72/1"},
        ValueCase{"SRATIONAL", BE, [](auto& b) { return testing::RawTiffEntry{37380, 10, 1, b.rationals({{1, 3}}), {}}; }, "ExposureBiasValue", ""},
        ValueCase{"SSHORT is dropped", BE, [](auto& b) { return testing::RawTiffEntry{274, 8, 1, b.shorts({1}), {}}; }, "Orientation", std::nullopt},
        ValueCase{"UNDEFINED 4 bytes", BE, [](auto& b) { return b.undefined(36864, "0230"); }, "ExifVersion", "30323330"},
        ValueCase{"UNDEFINED long", BE, [](auto& b) { return b.undefined(37500, std::string(1234, 'x')); }, "MakerNote", "1234 bytes"},
        ValueCase{"ASCII in value field", BE, [](auto&) { return testing::RawTiffEntry{271, 2, 2, Bytes{'A', 0, 0, 0}, {}}; }, "Make", "A"},
        ValueCase{"comment ASCII", LE, [](auto& b) { return b.undefined(37510, std::string("ASCII\0\0\0Hello\0", 14)); }, "UserComment", "Hello"},
        ValueCase{"comment UNICODE in LE block", LE, [](auto& b) { return b.undefined(37510, std::string("UNICODE\0\0H\0i", 12)); }, "UserComment", "Hi"},
        ValueCase{"comment unknown code", BE, [](auto& b) { return b.undefined(37510, std::string(20, '\0')); }, "UserComment", "20 bytes"},
        ValueCase{"value past the end", BE, [](auto& b) { return testing::RawTiffEntry{305, 2, 100, b.longs({5000}), {}}; }, "Software", ""},
        ValueCase{"unnamed tag", BE, [](auto& b) { return b.ascii(999, "x"); }, "Unknown", "x"}));

TEST(ExifBlockParse, LaterEntriesWinAndUnknownTagsShareOneKey) {
  TiffBuilder b(BE);
  // Tag 34853 holds 9 and tag 40965 holds 7. Neither has a name, so both land on "Unknown": the 7
  // comes first, from the Exif directory, and is then overwritten by the 9.
  const auto ifd0 = b.add_ifd({b.ascii(305, "ifd0 software"), b.long_entry(34853, {9})});
  const auto exif = b.add_ifd({b.ascii(305, "exif software"), b.long_entry(40965, {7})});
  b.link(ifd0, 34665, exif);
  const FieldMap fields = parse_exif_block(b.build()).fields;
  // IFD0 entries are sorted: Software (305) first, then the Exif pointer whose
  // IFD replaces it, then the GPS pointer, read as "Unknown".
  EXPECT_EQ(fields.at("Software"), "exif software");
  EXPECT_EQ(fields.at("Unknown"), "9");
}

TEST(ExifBlockParse, PointerCyclesEnd) {
  // IFD0 whose Exif pointer points at IFD0 itself, and an IFD pointing to itself.
  Bytes block = hex("4D 4D 00 2A 00 00 00 08  00 02  01 0F 00 02 00 00 00 02 41 00 00 00"
                    "  87 69 00 04 00 00 00 01 00 00 00 08  00 00 00 00");
  // The second entry, tag 0x8769, holds offset 8, where IFD0 itself starts. Following it without a
  // guard would never finish.
  EXPECT_EQ(parse_exif_block(block).fields.at("Make"), "A");
  // UserComment belongs in the Exif directory, which here is IFD0 again, so the updater has to
  // cope with the same loop as the parser.
  Bytes updated = update_exif_block(block, {{"UserComment", "x"}, {"Artist", "y"}});
  EXPECT_EQ(parse_exif_block(updated).fields.at("Artist"), "y");
}

TEST(ExifBlockParse, ReadsABoundedNumberOfDirectories) {
  // Every Exif pointer of IFD0 leads to a directory of its own; a hostile
  // block with thousands of them would cost time quadratic in its size.
  TiffBuilder b(BE);
  const auto ifd0 = b.add_ifd({});
  // Each directory stores its own number as Software and later entries win, so the value read at
  // the end is the number of the last directory visited. A value below 16 shows that reading
  // stopped long before the hundredth.
  for (int i = 0; i < 100; ++i) b.link(ifd0, 34665, b.add_ifd({b.ascii(305, std::to_string(i))}));
  const FieldMap fields = parse_exif_block(b.build()).fields;
  ASSERT_TRUE(fields.contains("Software"));
  EXPECT_LT(std::stoi(fields.at("Software")), 16);

  // A real block: IFD0 and the Exif IFD, both read in full.
  TiffBuilder real(LE);
  const auto camera_ifd0 = real.add_ifd({real.ascii(271, "Maker")});
  real.link(camera_ifd0, 34665, real.add_ifd({real.ascii(36867, "2024:01:01 10:00:00")}));
  const FieldMap camera = parse_exif_block(real.build()).fields;
  EXPECT_EQ(camera.at("Make"), "Maker");
  EXPECT_EQ(camera.at("DateTimeOriginal"), "2024:01:01 10:00:00");
}

struct EncodeCase {
  const char* what;
  FieldMap fields;
  TiffByteOrder order;
  const char* bytes;
};

class ExifBlockEncoding : public ::testing::TestWithParam<EncodeCase> {};

// The whole block is compared, so entry order, offsets, padding and the final next-directory
// offset are all fixed by the table.
TEST_P(ExifBlockEncoding, WritesTheseBytes) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(encode_exif_block(c.fields, c.order), hex(c.bytes)) << c.what;
}

// In the first case the header takes 8 bytes and a one-entry directory 2 + 12 + 4 = 18, so the
// value goes to offset 26 (0x1A). With a comment, the Exif directory starts there and its value at
// 26 + 18 = 44 (0x2C): 8 bytes of character code, "x" and a NUL make 10. Three entries in IFD0
// move the Exif directory to 8 + 2 + 36 + 4 = 50 (0x32). Values of up to 4 bytes, such as "350"
// with its NUL, stay inside the entry.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ExifBlockEncoding,
    ::testing::Values(
        EncodeCase{"XResolution as RATIONAL 350/1", {{"XResolution", "350"}}, BE,
                   "4D4D002A00000008 0001 011A 0005 00000001 0000001A 00000000 0000015E 00000001"},
        EncodeCase{"comment in the Exif IFD", {{"UserComment", "x"}}, BE,
                   "4D4D002A00000008 0001 8769 0004 00000001 0000001A 00000000"
                   " 0001 9286 0007 0000000A 0000002C 00000000 4153434949000000 78 00"},
        EncodeCase{"names outside the table", {{"Title", "t"}, {"Description", "d"}}, BE,
                   "4D4D002A00000008 0000 00000000"},
        EncodeCase{"little-endian SHORT, ASCII and RATIONAL",
                   {{"Orientation", "6"}, {"Artist", "350"}, {"FNumber", "28/10"}}, LE,
                   "49492A0008000000 0300 1201 0300 01000000 06000000 3B01 0200 04000000 33353000"
                   " 6987 0400 01000000 32000000 00000000"
                   " 0100 9D82 0500 01000000 44000000 00000000 1C0000000A000000"},
        EncodeCase{"plus sign", {{"Orientation", "+6"}}, BE,
                   "4D4D002A00000008 0001 0112 0003 00000001 00060000 00000000"},
        EncodeCase{"rational that is not a number", {{"FNumber", "2.8"}}, BE,
                   "4D4D002A00000008 0001 8769 0004 00000001 0000001A 00000000"
                   " 0001 829D 0005 00000001 0000002C 00000000 00000000 00000001"}));

TEST(ExifNumberEncoding, RejectsNumbersThatAreNotPlainUnsignedDecimals) {
  // Orientation is a SHORT, so 65536 is one above its range. "100, 200" and "0 values" have the
  // form the reader gives for SHORT lists, so such text cannot be written back as a number.
  for (const char* text : {"abc", "100, 200", "0 values", "", "-1", "65536"}) {
    EXPECT_EQ(error_text([&] { encode_exif_block({{"Orientation", text}}, BE); }),
              std::string("[ERR201] Invalid EXIF data: Invalid number: ") + text);
  }
  // ImageWidth is a LONG, and this is 2 to the power of 32, the first value that does not fit.
  EXPECT_NE(error_text([] { encode_exif_block({{"ImageWidth", "4294967296"}}, BE); }), "no error");
}

TEST(ExifNumberEncoding, BothIsoNamesWriteTwoEntries) {
  const Bytes block = encode_exif_block({{"ISO", "100"}, {"ISOSpeedRatings", "200"}}, BE);
  const std::string text = parse_exif_block(block).fields.at("ISOSpeedRatings");
  // Both names write the same tag and the later entry wins on reading. Either may come last, so
  // the test accepts both values.
  EXPECT_TRUE(text == "100" || text == "200");
  // IFD0 holds only the Exif pointer and ends at 8 + 2 + 12 + 4 = 26, where the Exif directory
  // begins with its entry count.
  EXPECT_EQ(tiff_u16(block, 26, BE), 2);  // two entries in the Exif IFD
}

// Every entry of every IFD, with its raw type, count and value bytes.
std::map<std::string, std::string> all_entries(ByteView block) {
  const TiffByteOrder order = block[0] == 'I' ? LE : BE;
  std::map<std::string, std::string> out;
  std::vector<std::pair<std::string, std::uint32_t>> pending{{"IFD0", tiff_u32(block, 4, order)}};
  while (!pending.empty()) {
    auto [name, offset] = pending.back();
    pending.pop_back();
    const std::uint16_t count = tiff_u16(block, offset, order);
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::size_t at = offset + 2 + 12u * i;
      const std::uint16_t tag = tiff_u16(block, at, order), type = tiff_u16(block, at + 2, order);
      const std::uint32_t n = tiff_u32(block, at + 4, order);
      const std::size_t size = n * tiff_unit_size(type);
      // A value of at most 4 bytes sits in the entry itself, at its ninth byte; a larger one is
      // found through the offset stored there.
      const std::size_t value_at = size <= 4 ? at + 8 : tiff_u32(block, at + 8, order);
      std::string value(reinterpret_cast<const char*>(block.data() + value_at), size);
      if (tag == 34665) pending.push_back({"Exif", tiff_u32(block, at + 8, order)});
      if (tag == 34853) pending.push_back({"GPS", tiff_u32(block, at + 8, order)});
      if (tag == 40965) pending.push_back({"Interop", tiff_u32(block, at + 8, order)});
      // The value of this tag is an offset, so the 4 bytes it leads to are compared instead. That
      // matches the 4-byte thumbnail used by the test and detects a pointer that no longer leads
      // to it.
      if (tag == 513) {
        value = std::string(reinterpret_cast<const char*>(block.data() + tiff_u32(block, at + 8, order)), 4);
      }
      // The directories a pointer leads to may move in an update, so its offset is left out; their
      // contents are compared as entries of their own.
      const bool pointer = tag == 34665 || tag == 34853 || tag == 40965;
      out[name + ":" + std::to_string(tag)] =
          std::to_string(type) + "/" + std::to_string(n) + "/" + (pointer ? "" : value);
    }
    // The offset of the next directory follows the last entry. Only the chain from IFD0 is
    // followed, and its successor is named IFD1.
    const std::uint32_t next = tiff_u32(block, offset + 2 + 12u * count, order);
    if (name == "IFD0" && next != 0) pending.push_back({"IFD1", next});
  }
  return out;
}

class ExifUpdate : public ::testing::TestWithParam<TiffByteOrder> {};

TEST_P(ExifUpdate, KeepsEveryEntryItDoesNotSet) {
  const Bytes thumbnail = hex("FF D8 FF D9");
  const Bytes block = testing::camera_exif_block(GetParam(), 4000, 3000, thumbnail);
  const Bytes updated = update_exif_block(
      block, {{"XResolution", "350"}, {"YResolution", "350"}, {"UserComment", "{\"k\":\"日落\"}"},
              {"Title", "not in the table"}});

  EXPECT_EQ(updated[0], block[0]);
  auto before = all_entries(block);
  auto after = all_entries(updated);
  // The three entries the update sets are taken out of both maps; the rest must be equal. Title
  // has no place in the table and so must not add an entry, which the comparison would show.
  for (const char* key : {"IFD0:282", "IFD0:283", "Exif:37510"}) {
    ASSERT_TRUE(after.contains(key)) << key;
    before.erase(key);
    after.erase(key);
  }
  EXPECT_EQ(before, after);

  const FieldMap fields = parse_exif_block(updated).fields;
  EXPECT_EQ(fields.at("XResolution"), "350/1");
  EXPECT_EQ(fields.at("YResolution"), "350/1");
  EXPECT_EQ(fields.at("UserComment"), "{\"k\":\"日落\"}");
  EXPECT_EQ(fields.at("MakerNote"), "64 bytes");
}

TEST_P(ExifUpdate, KeepsValueOffsetsSoMakerNoteAndThumbnailStayPut) {
  const Bytes block = testing::camera_exif_block(GetParam(), 640, 480, hex("FF D8 FF D9"));
  // The 300-character comment forces a large new value, which would shift the old data if the
  // block were simply laid out afresh.
  const Bytes updated = update_exif_block(block, {{"UserComment", std::string(300, 'c')}, {"Software", "s"}});
  ASSERT_GE(updated.size(), block.size());
  // Nothing that was in the block moved: only entries and the header change.
  const std::string maker = "CAMNOTE";
  const auto where = [&](const Bytes& b) {
    return std::search(b.begin(), b.end(), maker.begin(), maker.end()) - b.begin();
  };
  EXPECT_EQ(where(block), where(updated));
  // The block may have grown, so its former last four bytes are looked for at their old offset,
  // not at the new end.
  EXPECT_TRUE(std::equal(block.end() - 4, block.end(), updated.begin() + (block.size() - 4)));
}

TEST_P(ExifUpdate, RepeatedWritesDoNotGrowTheBlock) {
  Bytes block = testing::camera_exif_block(GetParam(), 640, 480, hex("FF D8 FF D9"));
  block = update_exif_block(block, {{"UserComment", std::string(1000, 'a')}, {"XResolution", "350"}});
  const std::size_t size = block.size();
  for (int i = 0; i < 50; ++i) {
    // The comments have 900, 950 and 1000 characters in turn, never more than the first one. If
    // each round appended its comment, 50 rounds would add at least 45,000 bytes; the limit of 64
    // requires the old space to be used again.
    block = update_exif_block(block, {{"UserComment", std::string(900 + (i % 3) * 50, 'b')},
                                      {"XResolution", "350"}, {"YResolution", "350"}});
  }
  EXPECT_LE(block.size(), size + 64);
}

TEST_P(ExifUpdate, AReplacedCommentLeavesNoTrace) {
  Bytes block = testing::camera_exif_block(GetParam(), 640, 480, hex("FF D8 FF D9"));
  block = update_exif_block(block, {{"UserComment", "secret record 1"}, {"Software", std::string(40, 's')}});
  // One comment is shorter than the old record and one longer, so the old bytes must vanish
  // whether or not the new value could fit in their place. The search covers the raw block, since
  // parsing would not show leftovers that no entry refers to.
  for (const char* next : {"x", "a much longer comment than the first record"}) {
    const Bytes updated = update_exif_block(block, {{"UserComment", next}, {"Software", std::string(60, 't')}});
    const std::string secret = "secret";
    EXPECT_EQ(std::search(updated.begin(), updated.end(), secret.begin(), secret.end()), updated.end()) << next;
    EXPECT_EQ(parse_exif_block(updated).fields.at("UserComment"), next);
  }
}

// The block has only IFD0 with Make. The comment needs an Exif directory and a pointer to it,
// which the update has to add without losing Make.
TEST_P(ExifUpdate, AddsAnExifDirectoryWhenTheBlockHasNone) {
  TiffBuilder b(GetParam());
  b.add_ifd({b.ascii(271, "Cam")});
  const Bytes updated = update_exif_block(b.build(), {{"UserComment", "hi"}, {"ImageWidth", "10"}});
  const FieldMap fields = parse_exif_block(updated).fields;
  EXPECT_EQ(fields.at("Make"), "Cam");
  EXPECT_EQ(fields.at("UserComment"), "hi");
  EXPECT_EQ(fields.at("ImageWidth"), "10");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ExifUpdate, ::testing::Values(BE, LE));

}  // namespace
}  // namespace orvandel
