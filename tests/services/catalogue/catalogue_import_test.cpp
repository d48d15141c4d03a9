/*
 * Checks how a catalogue row is built from an image path and its metadata tags, without a
 * database. preliminary_row uses the path alone; final_row adds texts, keywords and sizes from the
 * tags, and takes the status flags from the JSON in the user comment if that carries one of the
 * accepted markers. Along the way final_row appends diagnostic lines to a list owned by the
 * caller. The smaller helpers for dimensions, previews and markers are tested on their own as
 * well.
 */
#include "services/catalogue/catalogue_import.h"

#include <gtest/gtest.h>

namespace qk::services {
namespace {

using nlohmann::json;

TEST(PreliminaryRow, TakesNameTypeAndMimeTypeFromThePath) {
  struct Case {
    const char* path;
    const char* file;
    const char* filetype;
    const char* mimetype;
  };
  // The type is the upper-cased extension, so .jpeg gives JPEG and is not shortened to JPG. The
  // MIME type is image/png for png in either letter case and image/jpeg for the rest, even for
  // gif. A name that is only a leading dot and letters has no extension, and a path ending in ..
  // has no file name.
  for (const Case& c : {Case{"/p/a.PNG", "a.PNG", "PNG", "image/png"}, Case{"/p/b.jpeg", "b.jpeg", "JPEG", "image/jpeg"},
                        Case{"/p/noext", "noext", "UNKNOWN", "image/jpeg"}, Case{"/p/c.gif", "c.gif", "GIF", "image/jpeg"},
                        Case{"/p/.png", ".png", "UNKNOWN", "image/jpeg"}, Case{"/p/..", "", "UNKNOWN", "image/jpeg"},
                        Case{"/p/x.Png", "x.Png", "PNG", "image/png"}}) {
    const NewFileRecord row = preliminary_row(c.path);
    EXPECT_EQ(row.file, c.file) << c.path;
    EXPECT_EQ(row.filepath, c.path);
    EXPECT_EQ(row.filetype, c.filetype) << c.path;
    EXPECT_EQ(row.mimetype, c.mimetype) << c.path;
    // Starting state of a row before its tags are read: not done, keywords expected, no method.
    EXPECT_EQ(row.isdone, 0);
    EXPECT_EQ(row.iskeywords, 1);
    EXPECT_FALSE(row.method);
    EXPECT_FALSE(row.keywords);
  }
}

// The value is a JSON value and not a string, so that a bare number can be a case too; 640 without
// quotes is refused.
struct DimensionCase {
  json value;
  std::optional<std::int32_t> expected;
};

class Dimensions : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(Dimensions, AreSigned32BitDecimalTexts) { EXPECT_EQ(parse_dimension(GetParam().value), GetParam().expected); }

// One sign is allowed and the whole text must be digits after it, so blanks, fractions and 0x10
// fail. 2147483647 is the last value that fits, and one more gives no value instead of wrapping.
// Empty braces stand for no value.
INSTANTIATE_TEST_SUITE_P(Cases, Dimensions,
                         ::testing::Values(DimensionCase{"640", 640}, DimensionCase{"+12", 12}, DimensionCase{"-5", -5},
                                           DimensionCase{"2147483647", 2147483647}, DimensionCase{"2147483648", {}},
                                           DimensionCase{" 12", {}}, DimensionCase{"12 ", {}}, DimensionCase{"1.5", {}},
                                           DimensionCase{"+-5", {}}, DimensionCase{"", {}}, DimensionCase{"+", {}},
                                           DimensionCase{640, {}}, DimensionCase{"0x10", {}}));

// One user comment and the flags expected from it. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct FlagCase {
  const char* name;
  json comment;  // null: no comment; a text: used as is; otherwise dumped
  std::int32_t isdone;
  std::optional<std::int32_t> method;
  std::int32_t iskeywords, isgetty, enorcn;
};

class CommentFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CommentFlags, FollowTheProgramsOwnRecord) {
  const auto& c = GetParam();
  json tags = json::object();
  // Text goes in unchanged so that a case can hold something that is not JSON; an object is turned
  // into the text a file would carry.
  if (!c.comment.is_null()) tags["UserComment"] = c.comment.is_string() ? c.comment.get<std::string>() : c.comment.dump();
  std::vector<std::string> diagnostics;
  const NewFileRecord row = final_row("/p/a.jpg", tags, diagnostics);
  EXPECT_EQ(row.isdone, c.isdone);
  EXPECT_EQ(row.method, c.method);
  EXPECT_EQ(row.iskeywords, c.iskeywords);
  EXPECT_EQ(row.isgetty, c.isgetty);
  EXPECT_EQ(row.enorcn, c.enorcn);
  // The comment is kept in the row even when it is not the program's own; only the flags ignore it
  // then.
  EXPECT_EQ(row.usercomment.has_value(), !c.comment.is_null());
}

// Without an accepted marker the members are ignored, so method 2 in NoMarker has no effect. With
// one, the row is done unless isdone is the integer 0; the text "0" does not count. Integers keep
// their low 32 bits: 4294967298 is 2^32 + 2 and gives 2. 1.0 is stored as a floating-point number
// and so gives no method, and a member that is missing or of the wrong kind falls back to its
// default.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommentFlags,
    ::testing::Values(
        FlagCase{"NoComment", nullptr, 0, {}, 1, 0, 0},
        FlagCase{"NotJson", "plain words", 0, {}, 1, 0, 0},
        FlagCase{"NotAnObject", "[1]", 0, {}, 1, 0, 0},
        FlagCase{"NoMarker", json{{"method", 2}}, 0, {}, 1, 0, 0},
        FlagCase{"MarkerNotText", json{{"tallowmere", 1}}, 0, {}, 1, 0, 0},
        FlagCase{"MarkerOtherCase", json{{"tallowmere", "Tallowmere"}, {"method", 0}}, 0, {}, 1, 0, 0},
        FlagCase{"MarkerWithBlank", json{{"tallowmere", "getty tallowmere"}}, 0, {}, 1, 0, 0},
        FlagCase{"Normal", json{{"tallowmere", "tallowmere"}, {"method", 3}, {"iskeywords", 1}, {"isgetty", 0},
                                {"enorcn", 1}, {"isdone", 1}},
                 1, 3, 1, 0, 1},
        FlagCase{"GettyMarker", json{{"tallowmere", "gettytallowmere"}, {"method", 4}, {"iskeywords", 1}, {"isgetty", 1}},
                 1, 4, 1, 1, 0},
        FlagCase{"OtherMarker", json{{"tallowmere", "varnholdt"}, {"method", 2}, {"iskeywords", 0}}, 1, 2, 0, 0, 0},
        FlagCase{"DefaultsWhenMembersMissing", json{{"tallowmere", "tallowmere"}}, 1, {}, 1, 0, 0},
        FlagCase{"FractionIsNotAnInteger", json{{"tallowmere", "tallowmere"}, {"method", 1.0}, {"iskeywords", "0"}}, 1,
                 {}, 1, 0, 0},
        FlagCase{"Low32Bits", json{{"tallowmere", "tallowmere"}, {"method", 4294967298LL}}, 1, 2, 1, 0, 0},
        FlagCase{"ClearedRecordIsNotDone",
                 json{{"tallowmere", "tallowmere"}, {"method", 1}, {"iskeywords", 0}, {"isgetty", 0}, {"enorcn", 0},
                      {"isdone", 0}, {"title", ""}, {"keywords", json::array()}},
                 0, 1, 0, 0, 0},
        FlagCase{"IsdoneOtherThanZeroStaysDone", json{{"tallowmere", "tallowmere"}, {"isdone", "0"}}, 1, {}, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinalRow, TakesTextsKeywordsAndSizesFromTheTags) {
  // Keywords that are not strings are dropped while the others keep their order. Sizes follow the
  // dimension rules above, so "4.5" leaves the height absent without affecting the width.
  const json tags = {{"Title", "t"},
                     {"Description", "d"},
                     {"Headline", "ignored"},
                     {"Keywords", {"a", 1, "b", nullptr}},
                     {"ImageWidth", "+640"},
                     {"ImageHeight", "4.5"},
                     {"MIMEType", "image/png"},
                     {"FileType", "PNG"}};
  std::vector<std::string> diagnostics;
  const NewFileRecord row = final_row("/p/a.jpg", tags, diagnostics);
  EXPECT_EQ(row.title, "t");
  EXPECT_EQ(row.description, "d");
  EXPECT_EQ(row.keywords, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(row.imagewidth, 640);
  EXPECT_FALSE(row.imageheight);
  EXPECT_EQ(row.mimetype, "image/jpeg");  // from the path, not from the tags
  EXPECT_EQ(row.filetype, "JPG");
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"usercomment from tags: None", "usercomment is None"}));
}

TEST(FinalRow, KeywordsThatAreNotAListGiveNoList) {
  std::vector<std::string> diagnostics;
  // A single text is not split at its comma. No list at all is a different result from the empty
  // list below, where a list was present but held no strings.
  EXPECT_FALSE(final_row("/p/a.jpg", {{"Keywords", "a,b"}, {"Title", 3}}, diagnostics).keywords);
  EXPECT_EQ(final_row("/p/a.jpg", {{"Keywords", {1, 2}}}, diagnostics).keywords, std::vector<std::string>{});
}

TEST(FinalRow, DiagnosticsDescribeTheComment) {
  const std::string comment = R"({"tallowmere":"tallowmere","title":"Ünïcode and more text here for fifty characters"})";
  std::vector<std::string> diagnostics;
  final_row("/p/a.jpg", {{"UserComment", comment}}, diagnostics);
  // The first line is cut after 20 bytes counted before escaping, which ends inside the marker.
  // The length is in bytes, but the third line counts characters: its 50 characters take 52 bytes,
  // because Ü and ï have two each. That line also leaves the quotes unescaped.
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "usercomment from tags: Some(\"{\\\"tallowmere\\\":\\\"tallo\")",
                             "usercomment content length: " + std::to_string(comment.size()),
                             "usercomment first 50 chars: {\"tallowmere\":\"tallowmere\",\"title\":\"Ünïcode and mo",
                             "usercomment JSON parsed successfully",
                             "tallowmere field found: tallowmere",
                         }));
  diagnostics.clear();
  final_row("/p/a.jpg", {{"UserComment", "{oops"}}, diagnostics);
  EXPECT_EQ(diagnostics.back(), "usercomment JSON parse FAILED");
  diagnostics.clear();
  // An array is valid JSON, so parsing succeeds and the search for the marker is what fails.
  final_row("/p/a.jpg", {{"UserComment", "[]"}}, diagnostics);
  EXPECT_EQ(diagnostics.back(), "tallowmere field NOT found in JSON");
}

TEST(CommentPreview, CutsAtTwentyBytesOnACharacterBoundaryAndEscapes) {
  EXPECT_EQ(comment_preview(std::nullopt), "None");
  EXPECT_EQ(comment_preview(std::string("short")), "Some(\"short\")");
  // 19 ASCII bytes, then a two-byte character that byte 20 falls inside.
  EXPECT_EQ(comment_preview(std::string(19, 'a') + "é"), "Some(\"" + std::string(19, 'a') + "\")");
  // Quotes, backslashes, newlines and tabs get their short escapes; another control character is
  // written as its hexadecimal code in braces.
  EXPECT_EQ(comment_preview(std::string("a\"b\\c\nd\te\x01")), "Some(\"a\\\"b\\\\c\\nd\\te\\u{1}\")");
}

TEST(OwnCommentMarker, AcceptsExactlyTheThreeMarkers) {
  EXPECT_TRUE(is_own_comment_marker("tallowmere"));
  EXPECT_TRUE(is_own_comment_marker("gettytallowmere"));
  EXPECT_TRUE(is_own_comment_marker("varnholdt"));
  // The comparison neither trims blanks nor folds letter case, and empty text is no marker.
  for (const char* other : {"", "Tallowmere", " tallowmere", "tallowmere ", "getty tallowmere", "GETTYTALLOWMERE"})
    EXPECT_FALSE(is_own_comment_marker(other)) << other;
}

}  // namespace
}  // namespace qk::services
