// Independent readers check what the library writes: exiftool and exiv2 read
// the new values back without complaint and see every other tag unchanged,
// djpeg decodes the same pixels, pngcheck passes the PNG, xmllint the packet.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <set>

#include "exif/exif_codec.hpp"
#include "image_builders.hpp"
#include "orvandel/orvandel.hpp"
#include "png/png_chunks.hpp"
#include "test_files.hpp"
#include "tiff_builder.hpp"

namespace orvandel {
namespace {

using namespace testing;
using nlohmann::json;

const std::string kTitle = "Sunset over the harbour 港口日落";
const std::string kDescription = "Boats & <gulls> at dusk, \"calm\" o'clock";
const std::vector<std::string> kKeywords{"sunset", "harbour", "日落", "港口", "boats & gulls"};
const std::string kComment = R"({"isdone":1,"tallowmere":"tallowmere","title_cn":"港口日落"})";

const std::string kExistingXmp = R"(<?xpacket begin="﻿" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Other Toolkit">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    photoshop:City="Lisbon">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Old title &amp; more</rdf:li></rdf:Alt></dc:title>
   <dc:subject><rdf:Bag><rdf:li>old</rdf:li><rdf:li>keywords</rdf:li></rdf:Bag></dc:subject>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

// The record the program's bridge hands the library for one write.
ImageMetadata program_record() {
  ImageMetadata record;
  std::string joined;
  for (const auto& k : kKeywords) joined += (joined.empty() ? "" : ",") + k;
  record.keywords = kKeywords;
  record.xmp = {{"Subject", joined}, {"Keywords", joined}, {"Headline", kTitle}, {"Title", kTitle},
                {"Description", kDescription}, {"Caption-Abstract", kDescription}, {"UserComment", kComment}};
  record.exif = {{"Title", kTitle}, {"Headline", kTitle}, {"Description", kDescription},
                 {"UserComment", kComment}, {"XResolution", "350"}, {"YResolution", "350"}};
  record.iptc = {{"Keywords", joined}, {"Title", kTitle}, {"Headline", kTitle}, {"Description", kDescription}};
  return record;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes made_by_imagemagick(const ScratchDir& dir, const std::string& name, const std::string& options) {
  const std::string path = dir.file("im-" + name);
  const CommandResult made =
      run_command("convert -seed 7 -size 320x240 plasma: " + options + " " + shell_quote(path));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return read_file(path);
}

Bytes with_segments_after_soi(const Bytes& jpeg, std::initializer_list<Bytes> segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Bytes& segment : segments) out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// FF FF fill bytes in front of the first DQT marker.
Bytes with_fill_bytes(Bytes jpeg) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDB) {
    at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
  }
  EXPECT_EQ(jpeg.at(at + 1), 0xDB);
  jpeg.insert(jpeg.begin() + static_cast<long>(at), {0xFF, 0xFF, 0xFF});
  return jpeg;
}

Bytes with_png_chunks_after_ihdr(const Bytes& png, std::initializer_list<Bytes> chunks) {
  Bytes out(png.begin(), png.begin() + 33);
  for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

struct Fixture {
  std::string name;
  std::function<Bytes(const ScratchDir&, const Bytes& thumbnail)> make;
};

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all{
      {"camera_le_with_xmp.jpg",
       [](const ScratchDir& d, const Bytes& thumb) {
         return with_segments_after_soi(made_by_imagemagick(d, "a.jpg", "-quality 90"),
                                        {jpeg_exif_segment(camera_exif_block(TiffByteOrder::LittleEndian, 320, 240, thumb)),
                                         jpeg_xmp_segment(kExistingXmp)});
       }},
      {"camera_be_fill_bytes.jpg",
       [](const ScratchDir& d, const Bytes& thumb) {
         return with_fill_bytes(with_segments_after_soi(
             made_by_imagemagick(d, "b.jpg", "-quality 85"),
             {jpeg_exif_segment(camera_exif_block(TiffByteOrder::BigEndian, 320, 240, thumb))}));
       }},
      {"progressive.jpg",
       [](const ScratchDir& d, const Bytes& thumb) {
         return with_segments_after_soi(made_by_imagemagick(d, "c.jpg", "-interlace JPEG"),
                                        {jpeg_exif_segment(camera_exif_block(TiffByteOrder::BigEndian, 320, 240, thumb))});
       }},
      {"cmyk_without_exif.jpg",
       [](const ScratchDir& d, const Bytes&) { return made_by_imagemagick(d, "d.jpg", "-colorspace CMYK"); }},
      {"texts_and_exif.png",
       [](const ScratchDir& d, const Bytes& thumb) {
         return with_png_chunks_after_ihdr(
             made_by_imagemagick(d, "e.png", "-define png:exclude-chunks=date,time"),
             {png_chunk("tEXt", png_text_data("Comment", "A plain comment")),
              png_chunk("zTXt", concat({png_text_data("Description", ""), Bytes{0}, zlib_compress("Compressed text")})),
              png_chunk("iTXt", concat({png_text_data("Author", ""), Bytes{0, 0}, text_bytes(std::string_view("zh\0作者\0", 10)),
                                        text_bytes("王小明")})),
              png_chunk("eXIf", camera_exif_block(TiffByteOrder::LittleEndian, 320, 240, thumb))});
       }},
      {"plain.png", [](const ScratchDir& d, const Bytes&) { return made_by_imagemagick(d, "f.png", ""); }},
  };
  return all;
}

json exiftool_tags(const std::string& path) {
  const CommandResult result = run_command("exiftool -j -a -G1 -n -b " + shell_quote(path));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return json::parse(result.out)[0];
}

std::set<std::string> warnings_of(const std::string& path) {
  const CommandResult result = run_command("exiftool -a -s3 -ExifTool:Warning " + shell_quote(path));
  std::set<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.insert(result.out.substr(start, end - start));
  }
  return lines;
}

// Decodes an image with an independent decoder; answers the pixels' digest.
std::string decoded_pixels(const ScratchDir& dir, const std::string& path, bool is_png) {
  const std::string decoded = dir.file("decoded.pnm");
  const CommandResult result =
      run_command("{ " +
                  (is_png ? "convert " + shell_quote(path) + " " + shell_quote("rgba:" + decoded)
                          : "djpeg -pnm -outfile " + shell_quote(decoded) + " " + shell_quote(path)) +
                  " && md5sum < " + shell_quote(decoded) + "; }");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "") << path;
  std::filesystem::remove(decoded);
  return result.out;
}

// Tags that a write may change: the file's own attributes, the rewritten XMP,
// the three EXIF entries the program sets, derived tags.
bool written_or_derived(const std::string& key) {
  static const std::set<std::string> written{"IFD0:XResolution", "IFD0:YResolution", "ExifIFD:UserComment",
                                             "SourceFile", "IFD1:ThumbnailOffset"};
  return written.contains(key) || key.starts_with("System:") || key.starts_with("XMP") ||
         key.starts_with("Composite:") || key.starts_with("ExifTool:");
}

class Oracles : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Oracles, AgreeOnWhatWasWritten) {
  ScratchDir dir;
  const Fixture& fixture = fixtures()[GetParam()];
  const Bytes thumbnail = made_by_imagemagick(dir, "thumb.jpg", "-resize 40x30");
  const std::string original = dir.file("original-" + fixture.name);
  const std::string path = dir.file(fixture.name);
  const Bytes bytes = fixture.make(dir, thumbnail);
  write_file(original, bytes);
  write_file(path, bytes);
  const bool is_png = fixture.name.ends_with(".png");

  const json before = exiftool_tags(original);
  const CommandResult exiv2_before = run_command("exiv2 -pa " + shell_quote(original));

  write_metadata(path, program_record());
  EXPECT_EQ(count_temporary_files(dir.path()), 0);

  // exiftool: the new values, no new warning, every other tag unchanged.
  const json after = exiftool_tags(path);
  EXPECT_EQ(after.value("XMP-dc:Title", ""), kTitle);
  EXPECT_EQ(after.value("XMP-dc:Description", ""), kDescription);
  EXPECT_EQ(after["XMP-dc:Subject"], json(kKeywords));
  EXPECT_EQ(after.value("ExifIFD:UserComment", ""), kComment);
  EXPECT_EQ(after["IFD0:XResolution"], json(350));
  EXPECT_FALSE(after.contains("ExifTool:Error"));
  const std::set<std::string> warnings_before = warnings_of(original);
  for (const std::string& warning : warnings_of(path)) EXPECT_TRUE(warnings_before.contains(warning)) << warning;
  for (const auto& [key, value] : before.items()) {
    if (written_or_derived(key)) continue;
    ASSERT_TRUE(after.contains(key)) << key << " is gone";
    EXPECT_EQ(after[key], value) << key;
  }

  // exiv2: reads it without an error and finds the same values.
  const CommandResult exiv2 = run_command("exiv2 -pa " + shell_quote(path));
  EXPECT_EQ(exiv2.exit_code, exiv2_before.exit_code) << exiv2.err;
  EXPECT_EQ(exiv2.err, exiv2_before.err);
  EXPECT_NE(exiv2.out.find("lang=\"x-default\" " + kTitle), std::string::npos) << exiv2.out;
  EXPECT_NE(exiv2.out.find("sunset, harbour, 日落, 港口, boats & gulls"), std::string::npos) << exiv2.out;
  EXPECT_NE(exiv2.out.find(kComment), std::string::npos) << exiv2.out;

  // The packet is well-formed XML.
  const std::string packet = dir.file("packet.xml");
  ASSERT_EQ(run_command("exiftool -b -XMP " + shell_quote(path) + " > " + shell_quote(packet)).exit_code, 0);
  const CommandResult xmllint = run_command("xmllint --noout " + shell_quote(packet));
  EXPECT_EQ(xmllint.exit_code, 0) << xmllint.err;

  if (is_png) {
    const CommandResult check = run_command("pngcheck " + shell_quote(path));
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
  const std::string pixels_before = decoded_pixels(dir, original, is_png);
  EXPECT_EQ(pixels_before.size(), 36u);
  EXPECT_EQ(decoded_pixels(dir, path, is_png), pixels_before);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Oracles, ::testing::Range<std::size_t>(0, 6),
                         [](const auto& info) {
                           std::string name = fixtures()[info.param].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace orvandel
