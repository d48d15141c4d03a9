/*
 * Checks both directions of the metadata bridge. Hand-built records go through
 * tag_map_from_metadata and are compared as JSON, and write requests go through
 * metadata_write_record and are compared map by map. BridgeFiles then runs the whole path on files
 * in a temporary folder, writing texts and reading them back on one runtime. Each test gets its
 * own fixture, so no state passes between them.
 */
#include "support/image_fixtures.h"
#include "support/run_on.h"
#include "support/temp_folder.h"
#include "utils/orvandel_bridge.h"

#include <gtest/gtest.h>

namespace qk::utils {
namespace {

using nlohmann::json;

struct TagCase {
  const char* name;
  orvandel::ImageMetadata metadata;
  const char* path;
  json expected;
};

class TagMapFromMetadata : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagMapFromMetadata, FlattensTheRecord) {
  const auto& c = GetParam();
  EXPECT_EQ(tag_map_from_metadata(c.metadata, c.path), c.expected);
}

// The keyword list is separate from a Subject entry in `xmp`. Where a case has both, the list is
// ignored, even if the Subject splits to nothing.
orvandel::ImageMetadata md(orvandel::FieldMap xmp, orvandel::FieldMap exif = {}, std::vector<std::string> keywords = {}) {
  orvandel::ImageMetadata m;
  m.xmp = std::move(xmp);
  m.exif = std::move(exif);
  m.keywords = std::move(keywords);
  return m;
}

// Every table case expects these two tags, even for an empty record. Passing {} gives a null json,
// which the first operator[] turns into an object.
json with_types(json fields, const char* mime = "image/jpeg", const char* type = "JPG") {
  fields["MIMEType"] = mime;
  fields["FileType"] = type;
  return fields;
}

// An XMP Headline also becomes the Title, but a Title alone gives no Headline; Caption-Abstract
// fills Description in the same way. XMP beats EXIF even with an empty value, except for
// UserComment, where EXIF wins even when empty. XMP texts are decoded one level and EXIF texts
// stay as stored. XMP comments in braces or with the quoted marker stay, while the bare words are
// dropped. FileType is the last extension in upper case, so "größe" gives "GRÖSSE", and ".png"
// counts as having none.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagMapFromMetadata,
    ::testing::Values(
        TagCase{"HeadlineWinsForTitle", md({{"Headline", "h"}, {"Title", "t"}}), "/p/a.jpg",
                with_types({{"Headline", "h"}, {"Title", "h"}})},
        TagCase{"TitleAloneGivesNoHeadline", md({{"Title", "t"}}), "/p/a.jpg", with_types({{"Title", "t"}})},
        TagCase{"ExifHeadlineFillsIn", md({{"Title", "t"}}, {{"Headline", "eh"}, {"Title", "et"}}), "/p/a.jpg",
                with_types({{"Title", "t"}, {"Headline", "eh"}})},
        TagCase{"CaptionWinsForDescription", md({{"Caption-Abstract", "c"}, {"Description", "d"}}), "/p/a.jpg",
                with_types({{"Caption-Abstract", "c"}, {"Description", "c"}})},
        TagCase{"EmptyXmpValueStillWins", md({{"Description", ""}}, {{"Description", "ed"}}), "/p/a.jpg",
                with_types({{"Description", ""}})},
        TagCase{"SubjectSplitTrimmedAndEmptiesDropped", md({{"Subject", " a, ,b,"}}, {}, {"ignored"}), "/p/a.jpg",
                with_types({{"Subject", {"a", "b"}}, {"Keywords", {"a", "b"}}})},
        TagCase{"SubjectOfOnlyCommasGivesEmptyLists", md({{"Subject", " , ,"}}, {}, {"ignored"}), "/p/a.jpg",
                with_types({{"Subject", json::array()}, {"Keywords", json::array()}})},
        TagCase{"KeywordListWithoutSubject", md({}, {}, {"k1", "k 2"}), "/p/a.jpg",
                with_types({{"Keywords", {"k1", "k 2"}}})},
        TagCase{"EmptyExifCommentWins", md({{"UserComment", "{&quot;a&quot;:1}"}}, {{"UserComment", ""}}), "/p/a.jpg",
                with_types({{"UserComment", ""}})},
        TagCase{"XmpCommentUnescaped", md({{"UserComment", "{&quot;k&quot;:&quot;&lt;v&gt;&quot;}"}}), "/p/a.jpg",
                with_types({{"UserComment", R"({"k":"<v>"})"}})},
        TagCase{"XmpCommentEscapedTwiceKeepsOneLevel", md({{"UserComment", "{&amp;lt;k&amp;gt;:1}"}}), "/p/a.jpg",
                with_types({{"UserComment", "{&lt;k&gt;:1}"}})},
        TagCase{"XmpCommentWithQuotedMarker", md({{"UserComment", "x &quot;tallowmere&quot; y"}}), "/p/a.jpg",
                with_types({{"UserComment", "x \"tallowmere\" y"}})},
        TagCase{"ForeignXmpCommentDropped", md({{"UserComment", "hello tallowmere"}}), "/p/a.jpg", with_types({})},
        TagCase{"ExifSizes", md({}, {{"ImageWidth", "640"}, {"ImageHeight", "480"}}), "/p/a.jpg",
                with_types({{"ImageWidth", "640"}, {"ImageHeight", "480"}})},
        TagCase{"XmpTextsDecodedOnce",
                md({{"Title", "A &amp; B"}, {"Description", "&lt;x&gt; &#x4E2D;&#25991; &amp;amp;"}}, {},
                   {"b &amp; c", "&quot;q&quot;"}),
                "/p/a.jpg",
                with_types({{"Title", "A & B"}, {"Description", "<x> 中文 &amp;"}, {"Keywords", {"b & c", "\"q\""}}})},
        TagCase{"ExifTextsKeptAsStored", md({}, {{"Title", "A &amp; B"}}), "/p/a.jpg",
                with_types({{"Title", "A &amp; B"}})},
        TagCase{"UpperCaseJpg", md({}), "/p/IMG.JPG", with_types({})},
        TagCase{"LastExtensionCounts", md({}), "/p/a.tar.png", with_types({}, "image/png", "PNG")},
        TagCase{"NameThatIsOnlyAnExtension", md({}), "/p/.png",
                with_types({}, "application/octet-stream", "UNKNOWN")},
        TagCase{"OtherExtension", md({}), "/p/a.Jpeg.gif", with_types({}, "application/octet-stream", "GIF")},
        TagCase{"UnicodeUpperCase", md({}), "/p/a.größe", with_types({}, "application/octet-stream", "GRÖSSE")}),
    [](const auto& info) { return std::string(info.param.name); });

// What one image brings into the program is bounded: texts, keyword count, and all together.
TEST(TagMapBounds, HugeMetadataIsCutAndSaysSo) {
  // The two last characters take three bytes each in UTF-8. The limit falls after the first byte
  // of the first one, so the cut must step back and leave only the x's.
  const std::string chinese_title = std::string(kMaxMetadataTextBytes - 1, 'x') + "\u6807\u9898";
  std::vector<std::string> many(3 * kMaxMetadataKeywords, "k");
  std::string subject;
  for (int i = 0; i < 30000; ++i) subject += "keyword" + std::to_string(i) + ",";
  struct Case {
    const char* name;
    orvandel::ImageMetadata metadata;
    std::size_t title_bytes, keywords;
    bool cut;
  };
  // In the last case the Title keeps its full size and the keyword list is shortened. Counting one
  // byte beside each keyword's text, the 100-byte one costs 101, keyword0 to keyword999 cost 90 +
  // 900 + 9900 = 10890, and 4545 four-digit ones cost 12 each, 54540. That is 65531 bytes; one
  // more keyword would make it 65543.
  const Case cases[] = {
      {"small", md({{"Title", "t"}}, {}, {"a", "b"}), 1, 2, false},
      {"title cut before a whole character", md({{"Title", chinese_title}}), kMaxMetadataTextBytes - 1, 0, true},
      {"keyword list", md({}, {}, many), 0, kMaxMetadataKeywords, true},
      {"subject text", md({{"Subject", subject}}), 0, 10000, true},
      {"all together", md({{"Title", std::string(kMaxMetadataTextBytes, 't')},
                           {"Description", std::string(kMaxMetadataTextBytes, 'd')},
                           {"Subject", std::string(100, 'k') + "," + subject}},
                          {{"UserComment", std::string(kMaxMetadataTextBytes, 'c')}}),
       kMaxMetadataTextBytes, 1 + 1000 + 4545, true},
  };
  for (const auto& c : cases) {
    bool cut = false;
    const json tags = tag_map_from_metadata(c.metadata, "/p/a.jpg", &cut);
    EXPECT_EQ(cut, c.cut) << c.name;
    // `tags` is const, and operator[] on a const json object must not be given a missing key, so
    // contains is asked first.
    EXPECT_EQ(tags.contains("Title") ? tags["Title"].get<std::string>().size() : 0, c.title_bytes) << c.name;
    EXPECT_EQ(tags.contains("Keywords") ? tags["Keywords"].size() : 0, c.keywords) << c.name;
    std::size_t total = 0;
    for (const char* name : {"Title", "Description", "UserComment"}) {
      if (tags.contains(name)) total += tags[name].get<std::string>().size();
    }
    if (tags.contains("Keywords")) {
      // Subject is not added to the sum, because it has to be the same list as Keywords.
      for (const auto& k : tags["Keywords"]) total += k.get<std::string>().size() + 1;
    }
    EXPECT_LE(total, kMaxMetadataBytes) << c.name;
    if (tags.contains("Subject")) {
      EXPECT_EQ(tags["Subject"], tags["Keywords"]) << c.name;
    }
  }
}

// Decoding is a single pass: text produced by one reference is not scanned again. The hex form
// needs a small x, and unknown names, zero, surrogates and empty numbers stay as typed.
TEST(XmlReferences, DecodesNamedAndNumericReferencesOnce) {
  EXPECT_EQ(orvandel::unescape_xml("&lt;&gt;&amp;&quot;&apos;"), "<>&\"'");
  EXPECT_EQ(orvandel::unescape_xml("&#65;&#x42;&#X43;"), "AB&#X43;");
  EXPECT_EQ(orvandel::unescape_xml("&amp;lt;"), "&lt;");
  EXPECT_EQ(orvandel::unescape_xml("a & b &unknown; &#0; &#xD800; &#; &"), "a & b &unknown; &#0; &#xD800; &#; &");
  EXPECT_EQ(orvandel::unescape_xml("&#x1F600;"), "\xF0\x9F\x98\x80");
}

// Empty texts and an empty keyword list add no entry at all, rather than an entry with an empty
// value.
TEST(MetadataWriteRecord, EmptyRequestCarriesOnlyTheResolution) {
  const auto record = metadata_write_record({"/p/a.jpg", "", "", {}, ""});
  EXPECT_TRUE(record.keywords.empty());
  EXPECT_TRUE(record.xmp.empty());
  EXPECT_TRUE(record.iptc.empty());
  EXPECT_EQ(record.exif, (orvandel::FieldMap{{"XResolution", "350"}, {"YResolution", "350"}}));
}

// The title goes under two names in all three maps, the description under a second name only in
// XMP. EXIF takes no keywords and IPTC no comment. The maps hold the keywords joined by a bare
// comma, while record.keywords keeps the list.
TEST(MetadataWriteRecord, FillsEveryMapThatTakesTheField) {
  const auto record = metadata_write_record({"/p/a.jpg", "T", "D", {"a", "b c"}, "{}"});
  EXPECT_EQ(record.keywords, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(record.xmp, (orvandel::FieldMap{{"Subject", "a,b c"},
                                            {"Keywords", "a,b c"},
                                            {"Headline", "T"},
                                            {"Title", "T"},
                                            {"Description", "D"},
                                            {"Caption-Abstract", "D"},
                                            {"UserComment", "{}"}}));
  EXPECT_EQ(record.exif, (orvandel::FieldMap{{"Title", "T"},
                                             {"Headline", "T"},
                                             {"Description", "D"},
                                             {"UserComment", "{}"},
                                             {"XResolution", "350"},
                                             {"YResolution", "350"}}));
  EXPECT_EQ(record.iptc,
            (orvandel::FieldMap{{"Keywords", "a,b c"}, {"Title", "T"}, {"Headline", "T"}, {"Description", "D"}}));
}

class BridgeFiles : public ::testing::Test {
 protected:
  runtime::Runtime rt{{.workers = 2}};
  test::TempFolder folder;

  json read(const std::string& path) { return test::run_on(rt, read_metadata_from_file(rt, path)); }
  // Answers "no error" when the write succeeds, so an unexpected success shows as a mismatch in
  // the caller. Exceptions of other types pass through and fail the test.
  std::string write_failure(const std::string& path) {
    try {
      test::run_on(rt, write_metadata_to_file(rt, path, "t", "d", {"k"}, "c"));
    } catch (const MetadataBridgeError& e) {
      return e.what();
    }
    return "no error";
  }
};

// A failed read gives an empty object, not null and not an exception. It lacks even the MIMEType
// and FileType that an empty record would get.
TEST_F(BridgeFiles, UnreadableImagesGiveAnEmptyMap) {
  EXPECT_EQ(read(folder.file("missing.jpg")), json::object());
  EXPECT_EQ(read(folder.write("short.jpg", "12345")), json::object());
  EXPECT_EQ(read(folder.write("notes.gif", std::string(100, 'x'))), json::object());
  EXPECT_EQ(read(folder.write("broken.jpg", std::string(100, 'x'))), json::object());
}

TEST_F(BridgeFiles, WriteToAMissingPathFailsWithItsPath) {
  EXPECT_EQ(write_failure(folder.file("gone.jpg")), "File not found: " + folder.file("gone.jpg"));
}

TEST_F(BridgeFiles, WriteFailureCarriesTheLibrarysText) {
  // The file exists but does not begin with the bytes FF D8 that open a JPEG, so the write gets
  // past the "File not found" case.
  const std::string path = folder.write("broken.jpg", std::string(100, 'x'));
  EXPECT_EQ(write_failure(path), "Failed to write metadata: [ERR101] Invalid JPEG format: Missing SOI marker");
}

TEST_F(BridgeFiles, WrittenTextsReadBackUnchangedInJpegAndPng) {
  const std::string jpeg = folder.file("a.jpg");
  const std::string png = folder.file("b.png");
  test::write_jpeg(jpeg, 40, 30);
  test::write_png(png, 20, 10);
  // The texts hold ampersands, quotes and angle brackets, so they compare equal only if any
  // escaping done on writing is undone exactly once on reading.
  const std::string comment = R"({"isdone":1,"tallowmere":"tallowmere","title":"A & B <c>"})";
  for (const auto& path : {jpeg, png}) {
    test::run_on(rt, write_metadata_to_file(rt, path, "A & B \"q\" 'x'", "<desc> & more", {"k & 1", "k2"}, comment));
    const json tags = read(path);
    EXPECT_EQ(tags["Title"], "A & B \"q\" 'x'") << path;
    EXPECT_EQ(tags["Description"], "<desc> & more") << path;
    EXPECT_EQ(tags["Keywords"], json({"k & 1", "k2"})) << path;
    EXPECT_EQ(tags["UserComment"], comment) << path;
  }
  EXPECT_EQ(read(jpeg)["ImageWidth"], "40");
  EXPECT_EQ(read(jpeg)["ImageHeight"], "30");
}

// An empty argument means "leave alone", not "clear": the second write must keep what the first
// one stored.
TEST_F(BridgeFiles, EmptyWriteKeepsTheImagesTexts) {
  const std::string jpeg = folder.file("a.jpg");
  test::write_jpeg(jpeg, 8, 8);
  test::run_on(rt, write_metadata_to_file(rt, jpeg, "kept", "kept too", {"k"}, "{\"tallowmere\":\"tallowmere\"}"));
  test::run_on(rt, write_metadata_to_file(rt, jpeg, "", "", {}, ""));
  const json tags = read(jpeg);
  EXPECT_EQ(tags["Title"], "kept");
  EXPECT_EQ(tags["Description"], "kept too");
  EXPECT_EQ(tags["Keywords"], json({"k"}));
  EXPECT_EQ(tags["UserComment"], "{\"tallowmere\":\"tallowmere\"}");
}

}  // namespace
}  // namespace qk::utils
