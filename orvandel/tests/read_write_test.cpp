/*
 * Runs read_metadata and write_metadata against real files and compares what comes back: the
 * record read, the stored bytes, the error text, or the state of the folder. Most write tests
 * follow one path: build an image in memory, store it through the fixture, write one or more
 * records, then read again. bridge_record makes most of the records written, and packet_of gets at
 * the stored XMP packet without read_metadata. Errors are compared as text through error_text, so
 * a call that wrongly succeeds shows up as "no error" instead of ending the test.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "exif/exif_codec.hpp"
#include "image_builders.hpp"
#include "jpeg/jpeg_segments.hpp"
#include "orvandel/orvandel.hpp"
#include "test_files.hpp"
#include "tiff_builder.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

using namespace testing;

class ReadWrite : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test starts with an empty
  // folder that is removed with the fixture.
  ScratchDir dir;
  // Stores any bytes under any name, which the tests use for PNG data and wrong extensions too. A
  // name used before is overwritten, and a folder within the name must already exist.
  std::string jpeg(const std::string& name, const Bytes& bytes) {
    write_file(dir.file(name), bytes);
    return dir.file(name);
  }
};

TEST_F(ReadWrite, OpeningErrors) {
  const std::string missing = dir.file("missing.jpg");
  EXPECT_EQ(error_text([&] { read_metadata(missing); }), "[ERR004] File not found: " + missing);
  EXPECT_EQ(error_text([&] { write_metadata(missing, {}); }), "[ERR004] File not found: " + missing);
  // Five bytes fail on size before the format is considered: this name also ends in gif, yet the
  // error is ERR002, not ERR103.
  const std::string tiny = jpeg("x.gif", Bytes(5, 0));
  EXPECT_EQ(error_text([&] { read_metadata(tiny); }), "[ERR002] File corrupted: " + tiny);
  // A hundred zero bytes get past the size check, and "gif" in the message can only come from the
  // name.
  const std::string gif = jpeg("y.gif", Bytes(100, 0));
  EXPECT_EQ(error_text([&] { read_metadata(gif); }), "[ERR103] Unsupported format: gif");
  // The extension picks the parser, so PNG bytes named .jpg reach the JPEG reader and fail at its
  // start marker.
  const std::string png_named_jpg = jpeg("p.jpg", png_file({}));
  EXPECT_EQ(error_text([&] { read_metadata(png_named_jpg); }), "[ERR101] Invalid JPEG format: Missing SOI marker");
  // Root may open a file whatever its mode is, so the permission error can only be provoked as
  // another user.
  if (::geteuid() != 0) {
    const std::string locked = jpeg("locked.jpg", jpeg_file({}));
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(error_text([&] { read_metadata(locked); }), "[ERR003] Permission denied: " + locked);
  }
}

TEST_F(ReadWrite, FilesThatAreNotRegularFailInsteadOfBlockingOrGrowing) {
  // A pipe named like an image would block its opener until a writer
  // comes; a link to a device that never ends would be read forever.
  const std::string pipe = dir.file("pipe.jpg");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string endless = dir.file("zero.jpg");
  std::filesystem::create_symlink("/dev/zero", endless);
  for (const std::string& path : {pipe, endless}) {
    // The calls run on a second thread so that this one can stop waiting. The future is destroyed
    // at the end of each pass, while the captured path is still alive.
    auto reading = std::async(std::launch::async, [&] {
      return std::make_pair(error_text([&] { read_metadata(path); }), error_text([&] { write_metadata(path, {}); }));
    });
    // Twenty seconds is far more than a refused open needs, so running out means that a call is
    // stuck.
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release every blocked opener so the test ends, then fail.
      while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        // A non-blocking open for writing succeeds only once a reader holds or awaits the pipe. It
        // lets that reader go on, and the close gives it end of file. The loop repeats because the
        // task opens the path more than once.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
      ADD_FAILURE() << path << " blocked";
      // The failure is recorded without ending the test, so the next path still gets its turn.
      continue;
    }
    const auto [read_error, write_error] = reading.get();
    EXPECT_EQ(read_error, "[ERR002] File corrupted: " + path);
    EXPECT_EQ(write_error, "[ERR002] File corrupted: " + path);
  }
}

TEST_F(ReadWrite, JpegWithoutMetadataReadsOnlyItsSize) {
  const ImageMetadata record = read_metadata(jpeg("a.jpg", jpeg_file({}, 4000, 3000)));
  EXPECT_TRUE(record.keywords.empty() && record.xmp.empty() && record.iptc.empty());
  // The whole map is compared, so an extra EXIF field fails as surely as a missing one.
  EXPECT_EQ(record.exif, (FieldMap{{"ImageWidth", "4000"}, {"ImageHeight", "3000"}}));
}

// An empty argument leaves its fields out of the record altogether, which a write takes as "keep
// what is there". A field present with an empty value means something else, as the merge test
// shows. The two resolutions are always set, so even bridge_record("", {}, "") writes something.
ImageMetadata bridge_record(const std::string& title, const std::vector<std::string>& keywords,
                            const std::string& comment) {
  ImageMetadata record;
  std::string joined;
  // The comma goes in only once there is text before it: x, y, z become "x,y,z" with none at the
  // start.
  for (const auto& k : keywords) joined += (joined.empty() ? "" : ",") + k;
  if (!keywords.empty()) {
    record.keywords = keywords;
    record.xmp["Subject"] = record.xmp["Keywords"] = record.iptc["Keywords"] = joined;
  }
  if (!title.empty()) {
    record.xmp["Headline"] = record.xmp["Title"] = title;
    record.exif["Title"] = record.exif["Headline"] = title;
    record.iptc["Title"] = record.iptc["Headline"] = title;
  }
  if (!comment.empty()) record.xmp["UserComment"] = record.exif["UserComment"] = comment;
  record.exif["XResolution"] = record.exif["YResolution"] = "350";
  return record;
}

TEST_F(ReadWrite, MergeKeepsWhatTheWriteDoesNotName) {
  // Both containers go through the same steps and must give the same results; the name is added to
  // each message to tell them apart.
  for (const char* name : {"m.jpg", "m.png"}) {
    const std::string path = std::string(name).ends_with("png") ? jpeg(name, png_file({})) : jpeg(name, jpeg_file({}));
    write_metadata(path, bridge_record("T & <U>", {"x", "y", "z"}, "{\"tallowmere\":\"tallowmere\"}"));
    // This record names only the resolutions, so title, keywords and comment must all come through
    // from the first write.
    write_metadata(path, bridge_record("", {}, ""));
    ImageMetadata record = read_metadata(path);
    EXPECT_EQ(record.keywords, (std::vector<std::string>{"x", "y", "z"})) << name;
    // XMP values are read back in their escaped form, while the EXIF comment below returns as it
    // was written.
    EXPECT_EQ(record.xmp.at("Title"), "T &amp; &lt;U&gt;") << name;
    EXPECT_EQ(record.exif.at("UserComment"), "{\"tallowmere\":\"tallowmere\"}") << name;

    // Keywords are replaced as a list, not joined to the old one: x, y, z give way to a, b.
    write_metadata(path, bridge_record("", {"a", "b"}, ""));
    ImageMetadata title_only;
    // An empty text under an existing name clears that field, unlike a name missing from the map,
    // which leaves it alone.
    title_only.xmp["Title"] = "";
    title_only.iptc["Title"] = "";
    write_metadata(path, title_only);
    record = read_metadata(path);
    EXPECT_EQ(record.keywords, (std::vector<std::string>{"a", "b"})) << name;
    EXPECT_FALSE(record.xmp.contains("Title")) << name;  // written empty, read back as absent
    EXPECT_EQ(record.xmp.at("UserComment"), "{&quot;tallowmere&quot;:&quot;tallowmere&quot;}") << name;
  }
}

TEST_F(ReadWrite, RepeatedWritesDoNotStackEscapes) {
  const std::string path = jpeg("e.jpg", jpeg_file({}));
  write_metadata(path, bridge_record("A & B", {"c&d"}, "{\"k\":\"<v>\"}"));
  const ImageMetadata first = read_metadata(path);
  // Each empty write carries the stored values over by reading and writing them again. Escaping
  // them afresh would turn "&amp;" into "&amp;amp;" on the first round and lengthen it on each
  // later one.
  for (int i = 0; i < 3; ++i) write_metadata(path, ImageMetadata{});
  const ImageMetadata later = read_metadata(path);
  EXPECT_EQ(later.xmp, first.xmp);
  EXPECT_EQ(later.keywords, first.keywords);
  EXPECT_EQ(later.xmp.at("Title"), "A &amp; B");
  EXPECT_EQ(later.keywords, (std::vector<std::string>{"c&amp;d"}));
}

TEST_F(ReadWrite, NumericReferencesOfOtherWritersAreNotEscapedAgain) {
  // Other programs write a line break or an ampersand as a numeric reference;
  // a write that carries the value over must keep its meaning.
  const std::string path = jpeg("n.jpg", jpeg_file({jpeg_xmp_segment(
      "<x:xmpmeta><rdf:RDF><rdf:Description><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">"
      "a&#xA;b &#38; c &#1; d</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>")}));
  // The second pass works on the output of the first, so a reference that is harmed only when the
  // library rereads its own packet is noticed too.
  for (int i = 0; i < 2; ++i) write_metadata(path, bridge_record("", {"k"}, ""));
  // &#xA; and &#38; resolve to a line break and an ampersand. &#1; stays as text, because XML 1.0
  // does not allow that character.
  EXPECT_EQ(unescape_xml(read_metadata(path).xmp.at("Description")), "a\nb & c &#1; d");
}

// Another program's packet: properties outside the library's table, in
// attribute and element form, a structure, a custom namespace.
const std::string kOtherPacket =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4' xmp:Label='Red'/>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>"
    "<dc:subject><rdf:Bag><rdf:li>old</rdf:li></rdf:Bag></dc:subject></rdf:Description>"
    "<rdf:Description rdf:about='' xmlns:GCamera='http://ns.google.com/photos/1.0/camera/' "
    "xmlns:exif='http://ns.adobe.com/exif/1.0/'><GCamera:MicroVideo>1</GCamera:MicroVideo>"
    "<exif:Flash rdf:parseType='Resource'><exif:Fired>True</exif:Fired></exif:Flash></rdf:Description>"
    "</rdf:RDF></x:xmpmeta>" + std::string(2000, ' ') + "<?xpacket end='w'?>";

// Gives the XMP packet of a JPEG as it is stored, or an empty text if the scan finds none. The
// result is a string of its own because the packet's bytes end with this function.
std::string packet_of(const std::string& path) {
  const Bytes file = read_file(path);
  MemorySource source(file);
  const std::optional<Bytes> packet = scan_jpeg_segments(source).xmp_packet;
  return packet ? std::string(as_text(*packet)) : std::string();
}

TEST_F(ReadWrite, AWriteKeepsWhatOtherProgramsPutInThePacket) {
  const std::vector<std::pair<const char*, ImageMetadata>> writes{
      {"empty", ImageMetadata{}},
      {"keywords only", bridge_record("", {"sea", "sky"}, "")},
      {"title, keywords and comment", bridge_record("T", {"sea"}, "{}")},
  };
  for (const auto& [what, record] : writes) {
    // The file is built anew for each record, so no case sees the result of the one before.
    const std::string path = jpeg("other.jpg", jpeg_file({jpeg_xmp_segment(kOtherPacket)}));
    write_metadata(path, record);
    const std::string packet = packet_of(path);
    // The fragments are searched for letter by letter, so quotes, attribute order and nesting must
    // survive as well as the values.
    for (const char* kept : {"xmp:Rating='4' xmp:Label='Red'",
                             "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>",
                             "<GCamera:MicroVideo>1</GCamera:MicroVideo><exif:Flash rdf:parseType='Resource'>"
                             "<exif:Fired>True</exif:Fired></exif:Flash>"}) {
      EXPECT_NE(packet.find(kept), std::string::npos) << what << ": " << kept << " in " << packet;
    }
    // The source packet holds 2000 spaces of padding and no other double space, so one pair of
    // spaces is enough to show that padding was kept.
    EXPECT_EQ(packet.find("  "), std::string::npos) << what << ": padding";
    const ImageMetadata read = read_metadata(path);
    // Without new keywords the packet's own "old" must remain; otherwise the written list takes
    // its place.
    EXPECT_EQ(read.keywords, record.keywords.empty() ? std::vector<std::string>{"old"} : record.keywords) << what;
  }
}

TEST_F(ReadWrite, APacketThatOutgrowsItsSegmentFailsAndChangesNothing) {
  // A JPEG segment's length field has 16 bits and counts its own two bytes, leaving at most 65533
  // for content. The 65000 letters fit, but with a title of 600 the total is at least 65600.
  const std::string path = jpeg("full.jpg", jpeg_file({jpeg_xmp_segment(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:my='http://example.com/my/' my:big='" + std::string(65000, 'b') +
      "'/></rdf:RDF></x:xmpmeta>")}));
  const Bytes before = read_file(path);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(error_text([&] { write_metadata(path, bridge_record(std::string(600, 't'), {}, "")); })
                .rfind("[ERR302] Segment too large: ", 0),
            0u);
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(count_temporary_files(dir.path()), 0);
}

TEST_F(ReadWrite, CameraExifSurvivesAndKeepsLittleEndian) {
  const Bytes block = camera_exif_block(TiffByteOrder::LittleEndian, 64, 48, Bytes{0xFF, 0xD8, 0xFF, 0xD9});
  const std::string path = jpeg("c.jpg", jpeg_file({jpeg_exif_segment(block)}));
  const ImageMetadata before = read_metadata(path);
  write_metadata(path, bridge_record("t", {"k"}, "c"));
  const ImageMetadata after = read_metadata(path);
  // Goes by the fields read before the write, so a lost one makes at() throw and fails the test.
  // The three skipped names are those the record sets itself.
  for (const auto& [name, text] : before.exif) {
    if (name == "XResolution" || name == "YResolution" || name == "UserComment") continue;
    EXPECT_EQ(after.exif.at(name), text) << name;
  }
  // The text "350" is stored as a fraction and returns with its denominator.
  EXPECT_EQ(after.exif.at("XResolution"), "350/1");
  const Bytes file = read_file(path);
  const std::string le = "Exif\0\0II*", be = "Exif\0\0MM";
  EXPECT_NE(std::search(file.begin(), file.end(), le.begin(), le.end()), file.end());
}

TEST_F(ReadWrite, NoTemporaryFileRemainsAndPermissionsStay) {
  const std::string path = jpeg("p.jpg", jpeg_file({}));
  ::chmod(path.c_str(), 0640);
  write_metadata(path, bridge_record("t", {"k"}, ""));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. 0640 differs from the 0600 or 0644 that a new
  // file commonly gets, so a mode that was not carried over is noticed.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(count_temporary_files(dir.path()), 0);
}

TEST_F(ReadWrite, AWriteThroughALinkChangesThePhotoItPointsAt) {
  // The folder listing shows linked photos; a write must reach the photo and
  // leave the link in place, not turn the link into a copy of its own.
  std::filesystem::create_directory(dir.file("originals"));
  const std::string photo = jpeg("originals/photo.jpg", jpeg_file({}));
  const std::string link = dir.file("linked.jpg");
  // A relative target is resolved from the link's own folder, not from the working directory.
  std::filesystem::create_symlink("originals/photo.jpg", link);
  write_metadata(link, bridge_record("t", {"k"}, ""));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_metadata(photo).xmp.at("Title"), "t");
  // Both folders are counted because the count does not descend into subfolders, and a leftover
  // could lie beside the link or beside the photo.
  EXPECT_EQ(count_temporary_files(dir.path()) + count_temporary_files(dir.file("originals")), 0);
}

TEST_F(ReadWrite, AnExistingFileWithTheOldTemporaryNameIsNeitherUsedNorFollowed) {
  const std::string path = jpeg("IMG_01.jpg", jpeg_file({}));
  const std::string victim = dir.file("victim");
  write_file(victim, as_bytes("keep"));
  // The link occupies the photo's name with .tmp_b as its ending. Opening that path for writing
  // would follow it and overwrite the victim.
  std::filesystem::create_symlink(victim, dir.file("IMG_01.tmp_b"));
  write_metadata(path, bridge_record("t", {}, ""));
  EXPECT_EQ(read_file(victim), (Bytes{'k', 'e', 'e', 'p'}));
  // The occupied name must not make the write fail either.
  EXPECT_EQ(read_metadata(path).xmp.at("Title"), "t");
}

}  // namespace
}  // namespace orvandel
