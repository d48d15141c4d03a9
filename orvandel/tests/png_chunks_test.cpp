/*
 * Builds small PNG files in memory, chunk by chunk, and checks how their metadata is read, how it
 * is rewritten and which errors come out. Reading goes through read_record; rewriting goes through
 * rebuild, which merges given_record into a file unless the test passes its own record. The
 * rebuilt bytes are then split again with chunks_of or types_of to check layout, and mostly also
 * read back with read_record to check meaning. The helpers keep no state between tests.
 */
#include <gtest/gtest.h>

#include "exif/exif_codec.hpp"
#include "image_builders.hpp"
#include "image_records.hpp"
#include "metadata_update.hpp"
#include "orvandel/error.hpp"
#include "test_files.hpp"
#include "png/png_chunks.hpp"
#include "tiff_builder.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

using namespace testing;

ImageMetadata read_record(const Bytes& file) {
  MemoryChunkInput input(file);
  return read_png_metadata(input);
}

// The four bytes after the keyword's NUL are the iTXt compression flag, the compression method 0,
// and the terminators of an empty language tag and an empty translated keyword. Only the flag and
// the body differ between the two forms.
Bytes xmp_itxt(const std::string& packet, bool compressed = false) {
  Bytes data = png_text_data("XML:com.adobe.xmp", "");
  data.insert(data.end(), {static_cast<std::uint8_t>(compressed ? 1 : 0), 0, 0, 0});
  const Bytes body = compressed ? zlib_compress(packet) : Bytes(packet.begin(), packet.end());
  data.insert(data.end(), body.begin(), body.end());
  return png_chunk("iTXt", data);
}

// An empty title leaves the field out of the record. Empty keywords still give a packet, which the
// read tests use to show that such a packet clears an earlier list.
std::string packet_with(const std::vector<std::string>& keywords, const std::string& title = "") {
  ImageMetadata record;
  record.keywords = keywords;
  if (!title.empty()) record.xmp["Title"] = title;
  return build_xmp_packet(record);
}

struct Chunk {
  std::string type;
  Bytes data;
};

std::vector<Chunk> chunks_of(const Bytes& file) {
  std::vector<Chunk> out;
  // Chunks start after the 8-byte signature, so the file must be at least that long.
  MemoryChunkInput input(ByteView(file).subspan(8));
  while (auto chunk = read_png_chunk(input)) {
    // The CRC is recomputed for each chunk, so a test that only asks for chunk types also verifies
    // the checksums of the rewritten file.
    EXPECT_EQ(chunk->crc, png_crc(*chunk)) << "CRC of " << std::string(chunk->chunk_type.begin(), chunk->chunk_type.end());
    out.push_back({std::string(chunk->chunk_type.begin(), chunk->chunk_type.end()), chunk->data});
  }
  return out;
}

std::vector<std::string> types_of(const Bytes& file) {
  std::vector<std::string> types;
  for (const Chunk& chunk : chunks_of(file)) types.push_back(chunk.type);
  return types;
}

TEST(PngRead, SizeFromIhdrUnlessAnExifBlockReplacesIt) {
  EXPECT_EQ(read_record(png_file({})).exif, (FieldMap{{"ImageWidth", "1920"}, {"ImageHeight", "1080"}}));
  const Bytes block = encode_exif_block({{"Make", "M"}}, TiffByteOrder::BigEndian);
  // Comparing the whole map shows that the block replaces the IHDR size instead of adding to it:
  // ImageWidth is gone. The two-byte block in the next check cannot be parsed, so there the size
  // from IHDR stays.
  EXPECT_EQ(read_record(png_file({png_chunk("eXIf", block)})).exif, (FieldMap{{"Make", "M"}}));
  EXPECT_EQ(read_record(png_file({png_chunk("eXIf", Bytes{1, 2})})).exif.at("ImageWidth"), "1920");
}

TEST(PngRead, KeywordTexts) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> keywords;
  };
  // In the first row "a, b,,c " is split at commas, trimmed and rid of the empty entry, giving a,
  // b, c; the later Subject list does not add x. A packet replaces a text list even when it has no
  // keywords itself. An unreadable zTXt chunk yields nothing and raises no error.
  const std::vector<Case> cases{
      {"tEXt list, then a second list", png_file({png_chunk("tEXt", png_text_data("Keywords", "a, b,,c ")),
                                                  png_chunk("tEXt", png_text_data("Subject", "x"))}),
       {"a", "b", "c"}},
      {"XMP replaces a tEXt list", png_file({png_chunk("tEXt", png_text_data("Keywords", "a")), xmp_itxt(packet_with({"p"}))}),
       {"p"}},
      {"XMP without keywords empties it", png_file({png_chunk("tEXt", png_text_data("Keywords", "a")), xmp_itxt(packet_with({}))}),
       {}},
      {"compressed XMP", png_file({xmp_itxt(packet_with({"z"}), true)}), {"z"}},
      {"zTXt", png_file({png_chunk("zTXt", concat({png_text_data("dc:subject", ""), Bytes{0}, zlib_compress("q, r")}))}),
       {"q", "r"}},
      {"zTXt with a damaged stream", png_file({png_chunk("zTXt", concat({png_text_data("Keywords", ""), Bytes{0, 1, 2, 3}}))}),
       {}},
      {"zTXt with method 1", png_file({png_chunk("zTXt", concat({png_text_data("Keywords", ""), Bytes{1}, zlib_compress("q")}))}),
       {}},
      {"text without a keyword end", png_file({png_chunk("tEXt", as_bytes("Keywords"))}), {}},
      {"chunks after IDAT count", png_file({}, {png_chunk("tEXt", png_text_data("Keywords", "late"))}), {"late"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_record(c.file).keywords, c.keywords) << c.what;

  // The flag says compressed but 9, 9, 9 is no zlib stream. The read does not fail, yet the
  // keyword "a" from the earlier tEXt chunk is cleared as well.
  const ImageMetadata damaged = read_record(
      png_file({png_chunk("tEXt", png_text_data("Keywords", "a")),
                png_chunk("iTXt", concat({png_text_data("XML:com.adobe.xmp", ""), Bytes{1, 0, 0, 0, 9, 9, 9}}))}));
  EXPECT_TRUE(damaged.keywords.empty());
  EXPECT_TRUE(damaged.xmp.empty());
}

TEST(PngRead, HostileLengthsAndBombs) {
  EXPECT_EQ(error_text([] { read_record(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}); }),
            "[ERR102] Invalid PNG format: Invalid PNG signature");
  // A chunk that claims 2 GB fails without allocating it.
  Bytes huge = png_file({});
  const Bytes claim{0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'a'};
  // Offset 33 is the end of IHDR: 8 signature bytes plus a 25-byte chunk (length 4, type 4, data
  // 13, CRC 4).
  huge.insert(huge.begin() + 33, claim.begin(), claim.end());
  EXPECT_EQ(error_text([&] { read_record(huge); }), "IO error: failed to fill whole buffer");
  // Inflated text is capped per text and per file.
  const Bytes bomb = zlib_compress(std::string(kMaxInflatedText + 1, 'a'));
  // The whole per-file budget is available, so the one byte too many hits the limit per text.
  std::size_t budget = kMaxInflatedPerFile;
  // rfind from position 0 can match only at the start, so this is a prefix test and leaves the end
  // of the message open.
  EXPECT_EQ(error_text([&] { inflate_text(bomb, budget); }).rfind("[ERR402] Parse error: Decompression error: ", 0), 0u);
  EXPECT_TRUE(read_record(png_file({png_chunk("zTXt", concat({png_text_data("Keywords", ""), Bytes{0}, bomb}))}))
                  .keywords.empty());
  // Spaces trim to no keywords, so these texts use up the budget without setting a list. Each
  // stays 100 bytes under the limit per text. After three of them "k" is still inflated; after
  // five it is not.
  const Bytes big = zlib_compress(std::string(kMaxInflatedText - 100, ' '));
  const Bytes big_text = png_chunk("zTXt", concat({png_text_data("Keywords", ""), Bytes{0}, big}));
  const Bytes last = png_chunk("zTXt", concat({png_text_data("Keywords", ""), Bytes{0}, zlib_compress("k")}));
  EXPECT_EQ(read_record(png_file({big_text, big_text, big_text, last})).keywords, (std::vector<std::string>{"k"}));
  EXPECT_TRUE(read_record(png_file({big_text, big_text, big_text, big_text, big_text, last})).keywords.empty());
}

// Holds neither Make nor an image size, so those values in a rebuilt file must come from the old
// one.
ImageMetadata given_record() {
  ImageMetadata record;
  record.keywords = {"new", "日落"};
  record.xmp = {{"Title", "T"}, {"Subject", "new,日落"}};
  record.exif = {{"XResolution", "350"}, {"YResolution", "350"}, {"UserComment", "c"}};
  return record;
}

Bytes rebuild(const Bytes& file, const ImageMetadata& given = given_record()) {
  return rewrite_image(ImageFormat::Png, file, given);
}

TEST(PngRebuild, InsertsXmpAndExifBeforeTheFirstIdat) {
  const Bytes out = rebuild(png_file({png_chunk("tEXt", png_text_data("Comment", "hi"))}));
  EXPECT_EQ(types_of(out), (std::vector<std::string>{"IHDR", "tEXt", "iTXt", "eXIf", "IDAT", "IEND"}));
  const ImageMetadata record = read_record(out);
  EXPECT_EQ(record.keywords, (std::vector<std::string>{"new", "日落"}));
  EXPECT_EQ(record.exif.at("UserComment"), "c");
  // An eXIf block replaces the IHDR size on reading, so this value must be stored in the written
  // block itself.
  EXPECT_EQ(record.exif.at("ImageWidth"), "1920");
  // Chunk 3 is eXIf; with no old block to follow, the new one is big-endian ("MM").
  EXPECT_EQ(chunks_of(out)[3].data[0], 'M');
}

TEST(PngRebuild, AtMostOneExifChunkWhereverTheOldOnesStood) {
  // The two blocks differ in byte order and Make, so the checks below can tell which one survived:
  // 'I' and "Cam" belong to the one after IDAT.
  const Bytes le = camera_exif_block(TiffByteOrder::LittleEndian, 8, 8, Bytes{0xFF, 0xD8, 0xFF, 0xD9});
  const Bytes be = encode_exif_block({{"Make", "late"}}, TiffByteOrder::BigEndian);
  // The read takes the last block; the write keeps that one, in the first one's place.
  const Bytes out = rebuild(png_file({png_chunk("eXIf", be)}, {png_chunk("eXIf", le)}));
  const auto types = types_of(out);
  EXPECT_EQ(std::count(types.begin(), types.end(), "eXIf"), 1);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "eXIf", "iTXt", "IDAT", "IEND"}));
  EXPECT_EQ(chunks_of(out)[1].data[0], 'I');  // the old block's order is kept
  const ImageMetadata record = read_record(out);
  EXPECT_EQ(record.exif.at("Make"), "Cam");
  EXPECT_EQ(record.exif.at("UserComment"), "c");

  // A lone block behind the image data moves in front of IDAT, behind the packet, and keeps its
  // Make.
  const Bytes only_late = rebuild(png_file({}, {png_chunk("eXIf", be)}));
  EXPECT_EQ(types_of(only_late), (std::vector<std::string>{"IHDR", "iTXt", "eXIf", "IDAT", "IEND"}));
  EXPECT_EQ(read_record(only_late).exif.at("Make"), "late");
}

TEST(PngRebuild, KeywordAndXmpTextChunksBecomeThePacketOtherTextsStay) {
  const Bytes text = png_chunk("tEXt", png_text_data("Keywords", "old"));
  const Bytes ztxt = png_chunk("zTXt", concat({png_text_data("Description", ""), Bytes{0}, zlib_compress("d")}));
  const Bytes out = rebuild(png_file({xmp_itxt(packet_with({"x"})), text, ztxt,
                                      png_chunk("iTXt", concat({png_text_data("Keywords", ""), Bytes{0, 0, 0, 0}}))}));
  const auto chunks = chunks_of(out);
  EXPECT_EQ(types_of(out), (std::vector<std::string>{"IHDR", "iTXt", "tEXt", "zTXt", "iTXt", "eXIf", "IDAT", "IEND"}));
  // Both iTXt chunks now carry the same packet. The read applies packets in file order, so a
  // differing second copy would override the first.
  EXPECT_EQ(chunks[1].data, chunks[4].data);
  // Wrapping the data again compares type, length and CRC too. The tEXt list still says "old", but
  // the packet wins on reading.
  EXPECT_EQ(png_chunk("tEXt", chunks[2].data), text);
  EXPECT_EQ(png_chunk("zTXt", chunks[3].data), ztxt);
  EXPECT_EQ(read_record(out).keywords, (std::vector<std::string>{"new", "日落"}));
}

TEST(PngRebuild, AnOldPacketInAPlainTextChunkDoesNotHideTheWrittenOne) {
  // The read applies every packet in file order; an old packet in a tEXt or
  // zTXt chunk after the image data would otherwise win over the new one.
  const std::string old_packet = packet_with({"old"}, "old title");
  for (const Bytes& old_chunk :
       {png_chunk("tEXt", png_text_data("XML:com.adobe.xmp", old_packet)),
        png_chunk("zTXt", concat({png_text_data("XML:com.adobe.xmp", ""), Bytes{0}, zlib_compress(old_packet)}))}) {
    const Bytes file = png_file({}, {old_chunk});
    // Proves that the old packet is really read from this kind of chunk; otherwise the checks
    // after the rebuild could pass without testing anything.
    ASSERT_EQ(read_record(file).xmp.at("Title"), "old title");
    ImageMetadata given = given_record();
    given.iptc["Title"] = "T";  // as the program writes a title
    const ImageMetadata record = read_record(rebuild(file, given));
    EXPECT_EQ(record.xmp.at("Title"), "T");
    EXPECT_EQ(record.keywords, (std::vector<std::string>{"new", "日落"}));
  }
}

TEST(PngRebuild, Failures) {
  Bytes no_iend = png_file({});
  // An empty IEND chunk takes 12 bytes, so the file now ends on a chunk boundary and only the
  // missing end is reported. Cutting 2 bytes, as below, ends inside its CRC and gives a read error
  // instead.
  no_iend.resize(no_iend.size() - 12);
  EXPECT_EQ(error_text([&] { rebuild(no_iend); }), "[ERR102] Invalid PNG format: Missing IEND chunk");
  Bytes no_idat(kPngSignature.begin(), kPngSignature.end());
  no_idat = concat({no_idat, png_ihdr(1, 1), png_chunk("IEND", {})});
  EXPECT_EQ(error_text([&] { rebuild(no_idat); }), "[ERR102] Invalid PNG format: Missing IDAT chunk");
  Bytes cut = png_file({});
  cut.resize(cut.size() - 2);
  EXPECT_EQ(error_text([&] { rebuild(cut); }), "IO error: failed to fill whole buffer");
}

TEST(PngRebuild, BytesAfterIendAreDropped) {
  Bytes file = png_file({});
  // Taken before the three extra bytes are added, so the last comparison finds the original IEND
  // chunk.
  const std::size_t size = file.size();
  file.insert(file.end(), {1, 2, 3});
  const Bytes out = rebuild(file, ImageMetadata{});
  EXPECT_EQ(types_of(out).back(), "IEND");
  EXPECT_EQ(std::vector<std::uint8_t>(out.end() - 12, out.end()),
            std::vector<std::uint8_t>(file.begin() + static_cast<long>(size) - 12, file.begin() + static_cast<long>(size)));
}

}  // namespace
}  // namespace orvandel
