// Independent readers check what the library writes into files made by other
// programs: exiftool and exiv2 read the new values back without complaint and
// see every tag that was not written unchanged, IPTC keywords agree with the
// XMP ones, djpeg decodes the same pixels, pngcheck passes the PNG, xmllint
// the packet.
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

enum class Write { TitleDescriptionKeywordsComment, KeywordsOnly };

// The record the bridge builds for a keyword-only write.
ImageMetadata keywords_record() {
  ImageMetadata record;
  std::string joined;
  for (const auto& k : kKeywords) joined += (joined.empty() ? "" : ",") + k;
  record.keywords = kKeywords;
  record.xmp = {{"Subject", joined}, {"Keywords", joined}};
  record.iptc = {{"Keywords", joined}};
  record.exif = {{"XResolution", "350"}, {"YResolution", "350"}};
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

// What exiftool makes of `base` given `arguments` (which may name files of `dir`).
Bytes made_by_exiftool(const ScratchDir& dir, const std::string& name, const Bytes& base,
                       const std::string& arguments) {
  const std::string path = dir.file("et-" + name);
  write_file(path, base);
  const CommandResult made = run_command("exiftool -q -m -overwrite_original " + arguments + " " + shell_quote(path));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return read_file(path);
}

// exiftool's argument that puts a whole packet, as written, into the image.
std::string packet_argument(const ScratchDir& dir, const std::string& name, const std::string& packet) {
  const std::string path = dir.file(name);
  write_file(path, packet);
  return shell_quote("-xmp<=" + path);
}

// Properties of many namespaces in attribute and element form, language
// alternatives, structures and a namespace of the user's own.
const std::string kRichXmp = R"(<?xpacket begin='﻿' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Other Toolkit 2.1'>
 <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
  <rdf:Description rdf:about=''
    xmlns:xmp='http://ns.adobe.com/xap/1.0/'
    xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'
    xmlns:xmpRights='http://ns.adobe.com/xap/1.0/rights/'
    xmp:Rating='4' xmp:Label='Red' xmp:CreatorTool='Darkroom 3'
    photoshop:Credit='Agency &amp; Co' photoshop:City='Lisbon' xmpRights:Marked='True'>
   <photoshop:Source>Field trip</photoshop:Source>
   <photoshop:Country>Portugal</photoshop:Country>
   <xmpRights:UsageTerms><rdf:Alt><rdf:li xml:lang='x-default'>Editorial use only</rdf:li><rdf:li xml:lang='de'>Nur redaktionell</rdf:li></rdf:Alt></xmpRights:UsageTerms>
  </rdf:Description>
  <rdf:Description rdf:about=''
    xmlns:dc='http://purl.org/dc/elements/1.1/'
    xmlns:lr='http://ns.adobe.com/lightroom/1.0/'>
   <dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Old title</rdf:li><rdf:li xml:lang='de'>Alter Titel</rdf:li></rdf:Alt></dc:title>
   <dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Old description</rdf:li></rdf:Alt></dc:description>
   <dc:creator><rdf:Seq><rdf:li>Ann Lee</rdf:li><rdf:li>Bo Chen</rdf:li></rdf:Seq></dc:creator>
   <dc:subject><rdf:Bag><rdf:li>old</rdf:li><rdf:li>keywords</rdf:li></rdf:Bag></dc:subject>
   <dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>(c) Ann Lee</rdf:li></rdf:Alt></dc:rights>
   <lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|Portugal|Lisbon</rdf:li></rdf:Bag></lr:hierarchicalSubject>
  </rdf:Description>
  <rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'>
   <exif:Flash rdf:parseType='Resource'><exif:Fired>True</exif:Fired><exif:Return>2</exif:Return><exif:Mode>1</exif:Mode><exif:Function>False</exif:Function><exif:RedEyeMode>False</exif:RedEyeMode></exif:Flash>
  </rdf:Description>
  <rdf:Description rdf:about='' xmlns:stock='http://ns.example.com/stock/1.0/'>
   <stock:Batch>2024-05</stock:Batch>
   <stock:Release rdf:parseType='Resource'><stock:Model><rdf:Bag><rdf:li>MR-1</rdf:li><rdf:li>MR-2</rdf:li></rdf:Bag></stock:Model><stock:Signed>True</stock:Signed></stock:Release>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end='w'?>)";

// Dublin Core and Photoshop under prefixes of the writer's own choosing.
const std::string kOtherPrefixXmp = R"(<?xpacket begin='﻿' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
 <rdf:Description rdf:about='' xmlns:purl='http://purl.org/dc/elements/1.1/' xmlns:ps='http://ns.adobe.com/photoshop/1.0/' ps:City='Porto'>
  <purl:title><rdf:Alt><rdf:li xml:lang='x-default'>Old title</rdf:li></rdf:Alt></purl:title>
  <purl:subject><rdf:Bag><rdf:li>old</rdf:li></rdf:Bag></purl:subject>
  <purl:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></purl:creator>
  <ps:Headline>Old headline</ps:Headline>
 </rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end='w'?>)";

// The same properties as exiftool writes them itself, simple ones as attributes.
const std::string kShorthandArguments =
    "-api Compact=Shorthand -XMP-xmp:Rating=5 -XMP-xmp:Label=Green -XMP-photoshop:Credit=Agency "
    "-XMP-photoshop:Source=Archive -XMP-photoshop:City=Lisbon -XMP-photoshop:Country=Portugal "
    "'-XMP-xmpRights:UsageTerms=Editorial use only' '-XMP-xmpRights:UsageTerms-de=Nur redaktionell' "
    "-XMP-xmpRights:Marked=True '-XMP-lr:HierarchicalSubject=Places|Lisbon' '-XMP-dc:Creator=Ann Lee' "
    "'-XMP-dc:Creator=Bo Chen' '-XMP-dc:Title=Old title' '-XMP-dc:Title-de=Alter Titel' -XMP-dc:Subject=old "
    "-XMP-exif:FlashFired=True -XMP-exif:FlashReturn#=2 -XMP-exif:FlashMode#=1";

// What a phone stores with a motion photo: the video after the JPEG's end.
const std::string kMotionVideo = std::string("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom", 24) +
                                  std::string("\0\0\0\x10" "mdat" "videodat", 16);

const std::string kIptcArguments =
    "-IPTC:CodedCharacterSet=UTF8 -IPTC:Keywords=alpha -IPTC:Keywords=Zoë '-IPTC:Caption-Abstract=Old caption' "
    "'-IPTC:ObjectName=Old name' '-IPTC:Headline=Old headline' '-IPTC:By-line=Zoë Müller' -IPTC:City=Lisboa "
    "'-IPTC:CopyrightNotice=(c) 2020 Zoë' -XMP-dc:Subject=alpha -XMP-dc:Subject=Zoë -XMP-photoshop:City=Lisboa "
    "-Photoshop:IPTCDigest=new";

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
      {"rich_xmp.jpg",
       [](const ScratchDir& d, const Bytes& thumb) {
         return made_by_exiftool(
             d, "g.jpg",
             with_segments_after_soi(made_by_imagemagick(d, "g.jpg", "-quality 90"),
                                     {jpeg_exif_segment(camera_exif_block(TiffByteOrder::LittleEndian, 320, 240, thumb))}),
             packet_argument(d, "rich.xmp", kRichXmp));
       }},
      {"exiftool_shorthand_xmp.jpg",
       [](const ScratchDir& d, const Bytes&) {
         return made_by_exiftool(d, "h.jpg", made_by_imagemagick(d, "h.jpg", "-quality 90"), kShorthandArguments);
       }},
      {"phone_motion_photo.jpg",
       [](const ScratchDir& d, const Bytes& thumb) {
         Bytes photo = made_by_exiftool(
             d, "i.jpg",
             with_segments_after_soi(made_by_imagemagick(d, "i.jpg", "-quality 92"),
                                     {jpeg_exif_segment(camera_exif_block(TiffByteOrder::LittleEndian, 320, 240, thumb))}),
             "-XMP-GCamera:MicroVideo=1 -XMP-GCamera:MicroVideoVersion=1 -XMP-GCamera:MicroVideoOffset=" +
                 std::to_string(kMotionVideo.size()) +
                 " -XMP-GCamera:MicroVideoPresentationTimestampUs=433000 -XMP-exif:FlashFired=False "
                 "-XMP-exif:FlashReturn#=0 -XMP-exif:FlashMode#=3 -XMP-exif:FlashFunction=False "
                 "-XMP-exif:FlashRedEyeMode=False -XMP-tiff:Make=Phone '-XMP-xmp:CreateDate=2024:05:01 10:00:00'");
         photo.insert(photo.end(), kMotionVideo.begin(), kMotionVideo.end());
         return photo;
       }},
      {"dc_under_another_prefix.jpg",
       [](const ScratchDir& d, const Bytes&) {
         return made_by_exiftool(d, "j.jpg", made_by_imagemagick(d, "j.jpg", ""),
                                 packet_argument(d, "prefix.xmp", kOtherPrefixXmp));
       }},
      {"iptc_utf8_with_digest.jpg",
       [](const ScratchDir& d, const Bytes&) {
         return made_by_exiftool(d, "k.jpg", made_by_imagemagick(d, "k.jpg", ""), kIptcArguments);
       }},
      {"iptc_unmarked_latin.jpg",
       [](const ScratchDir& d, const Bytes&) {
         return made_by_exiftool(d, "l.jpg", made_by_imagemagick(d, "l.jpg", ""),
                                 "-IPTC:Keywords=alpha '-IPTC:By-line=Zoë Müller €' -IPTC:ObjectName=Old "
                                 "-IPTC:City=Málaga");
       }},
      {"itxt_xmp.png",
       [](const ScratchDir& d, const Bytes&) {
         return made_by_exiftool(d, "m.png", made_by_imagemagick(d, "m.png", "-define png:exclude-chunks=date,time"),
                                 "-XMP-xmp:Rating=3 -XMP-xmp:Label=Blue -XMP-photoshop:City=Lisbon "
                                 "'-XMP-dc:Creator=Ann Lee' '-XMP-dc:Creator=Bo Chen' '-XMP-dc:Title=Old title' "
                                 "-XMP-dc:Subject=old '-XMP-lr:HierarchicalSubject=A|B'");
       }},
  };
  return all;
}

json exiftool_tags(const std::string& path) {
  const CommandResult result = run_command("exiftool -j -a -G1 -n -b " + shell_quote(path));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return json::parse(result.out)[0];
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.insert(text.substr(start, end - start));
  }
  return lines;
}

std::set<std::string> warnings_of(const std::string& path) {
  return lines_of(run_command("exiftool -a -s3 -ExifTool:Warning " + shell_quote(path)).out);
}

// The warnings of exiftool's validation that concern XMP or IPTC.
std::set<std::string> xmp_and_iptc_validation_warnings(const std::string& path) {
  std::set<std::string> found;
  for (const std::string& line : lines_of(run_command("exiftool -validate -warning -a -s3 " + shell_quote(path)).out)) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("xmp") != std::string::npos || lower.find("iptc") != std::string::npos) found.insert(line);
  }
  return found;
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

// Tags that a write may change: the file's own attributes, the tags it
// writes (a language alternative of a written property included), the
// toolkit that wrote the packet, the IPTC digest and character set, derived
// tags.
bool written_or_derived(const std::string& key, Write write) {
  static const std::set<std::string> always{
      "SourceFile", "IFD0:XResolution", "IFD0:YResolution", "IFD1:ThumbnailOffset", "XMP-x:XMPToolkit",
      "XMP-dc:Subject", "XMP-xmp:Keywords", "IPTC:Keywords", "IPTC:CodedCharacterSet", "Photoshop:IPTCDigest",
      "File:CurrentIPTCDigest"};
  static const std::set<std::string> with_title{
      "ExifIFD:UserComment", "XMP-dc:Title",     "XMP-dc:Description", "XMP-photoshop:Headline",
      "XMP-photoshop:Caption", "XMP-xmp:UserComment", "IPTC:ObjectName", "IPTC:Caption-Abstract",
      "IPTC:Headline"};
  const std::string property = key.substr(0, key.find('-', key.find(':')));
  auto in = [&](const std::set<std::string>& set) { return set.contains(key) || set.contains(property); };
  return in(always) || (write == Write::TitleDescriptionKeywordsComment && in(with_title)) ||
         key.starts_with("System:") || key.starts_with("Composite:") || key.starts_with("ExifTool:");
}

class Oracles : public ::testing::TestWithParam<std::tuple<std::size_t, Write>> {};

TEST_P(Oracles, AgreeOnWhatWasWritten) {
  ScratchDir dir;
  const Fixture& fixture = fixtures()[std::get<0>(GetParam())];
  const Write write = std::get<1>(GetParam());
  const bool full = write == Write::TitleDescriptionKeywordsComment;
  const Bytes thumbnail = made_by_imagemagick(dir, "thumb.jpg", "-resize 40x30");
  const std::string original = dir.file("original-" + fixture.name);
  const std::string path = dir.file(fixture.name);
  const Bytes bytes = fixture.make(dir, thumbnail);
  write_file(original, bytes);
  write_file(path, bytes);
  const bool is_png = fixture.name.ends_with(".png");

  const json before = exiftool_tags(original);
  const CommandResult exiv2_before = run_command("exiv2 -pa " + shell_quote(original));

  write_metadata(path, full ? program_record() : keywords_record());
  EXPECT_EQ(count_temporary_files(dir.path()), 0);

  // exiftool: the new values, no new warning, every other tag unchanged.
  const json after = exiftool_tags(path);
  if (full) {
    EXPECT_EQ(after.value("XMP-dc:Title", ""), kTitle);
    EXPECT_EQ(after.value("XMP-dc:Description", ""), kDescription);
    EXPECT_EQ(after.value("ExifIFD:UserComment", ""), kComment);
  }
  EXPECT_EQ(after["XMP-dc:Subject"], json(kKeywords));
  EXPECT_EQ(after["IFD0:XResolution"], json(350));
  EXPECT_FALSE(after.contains("ExifTool:Error"));
  const std::set<std::string> warnings_before = warnings_of(original);
  for (const std::string& warning : warnings_of(path)) EXPECT_TRUE(warnings_before.contains(warning)) << warning;
  const std::set<std::string> validation_before = xmp_and_iptc_validation_warnings(original);
  for (const std::string& warning : xmp_and_iptc_validation_warnings(path)) {
    EXPECT_TRUE(validation_before.contains(warning)) << warning;
  }
  for (const auto& [key, value] : before.items()) {
    if (written_or_derived(key, write)) continue;
    ASSERT_TRUE(after.contains(key)) << key << " is gone";
    EXPECT_EQ(after[key], value) << key;
  }

  // IPTC says what XMP says; a file without IPTC gets none.
  const bool had_iptc = before.contains("IPTC:Keywords");
  EXPECT_EQ(after.contains("IPTC:Keywords"), had_iptc);
  if (had_iptc) {
    EXPECT_EQ(after["IPTC:Keywords"], after["XMP-dc:Subject"]);
    EXPECT_EQ(after["IPTC:CodedCharacterSet"], json("\x1B%G"));
    if (full) {
      EXPECT_EQ(after.value("IPTC:ObjectName", ""), kTitle);
      EXPECT_EQ(after.value("IPTC:Caption-Abstract", ""), kDescription);
    }
    if (before.contains("Photoshop:IPTCDigest")) {
      EXPECT_EQ(after["Photoshop:IPTCDigest"], after["File:CurrentIPTCDigest"]);
    }
  }

  // exiv2: reads it as before and finds the same values.
  const CommandResult exiv2 = run_command("exiv2 -pa " + shell_quote(path));
  EXPECT_EQ(exiv2.exit_code, exiv2_before.exit_code) << exiv2.err;
  EXPECT_EQ(exiv2.err, exiv2_before.err);
  EXPECT_NE(exiv2.out.find("sunset, harbour, 日落, 港口, boats & gulls"), std::string::npos) << exiv2.out;
  if (full) {
    EXPECT_NE(exiv2.out.find("lang=\"x-default\" " + kTitle), std::string::npos) << exiv2.out;
    EXPECT_NE(exiv2.out.find(kComment), std::string::npos) << exiv2.out;
  }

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
  // Whatever followed the image (a phone's motion-photo video) is still there, at the end.
  if (fixture.name == "phone_motion_photo.jpg") {
    const Bytes written = read_file(path);
    ASSERT_GE(written.size(), kMotionVideo.size());
    EXPECT_EQ(std::string(written.end() - static_cast<long>(kMotionVideo.size()), written.end()), kMotionVideo);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Oracles,
                         ::testing::Combine(::testing::Range<std::size_t>(0, fixtures().size()),
                                            ::testing::Values(Write::TitleDescriptionKeywordsComment,
                                                              Write::KeywordsOnly)),
                         [](const auto& info) {
                           std::string name = fixtures()[std::get<0>(info.param)].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name + (std::get<1>(info.param) == Write::KeywordsOnly ? "_keywords_only" : "");
                         });

}  // namespace
}  // namespace orvandel
