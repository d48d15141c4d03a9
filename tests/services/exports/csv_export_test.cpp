/*
 * Checks the CSV text made from a JSON array of rows. The first row must be an object, and its
 * keys in byte order become the header; later objects are read by those keys alone. Lines end in a
 * line feed, the last one included.
 */
#include "services/exports/csv_export.h"

#include <gtest/gtest.h>

namespace qk {
namespace {

using nlohmann::json;
using services::csv_text;

struct CellCase {
  const char* name;
  json value;
  std::string cell;
};

class CsvCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(CsvCell, IsWrittenByItsKind) {
  // The nested braces build a single row, {"v": value}, so the output is the header v and one
  // cell.
  const auto text = csv_text(json::array({{{"v", GetParam().value}}}));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "v\n" + GetParam().cell + "\n");
}

// Only strings are quoted, and only for a comma, quote, line feed or carriage return. Arrays and
// objects go out as bare JSON even when they contain commas.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvCell,
    ::testing::Values(CellCase{"plain_text", "sky", "sky"}, CellCase{"empty_text", "", ""},
                      CellCase{"comma", "a,b", "\"a,b\""}, CellCase{"quote", "x\"y", "\"x\"\"y\""},
                      CellCase{"line_feed", "one\ntwo", "\"one\ntwo\""},
                      CellCase{"carriage_return", "one\rtwo", "\"one\rtwo\""},
                      CellCase{"chinese_untouched", "天空, 大海", "\"天空, 大海\""},
                      CellCase{"leading_blank_and_equals_untouched", " =SUM(A1)", " =SUM(A1)"},
                      CellCase{"integer", 12, "12"}, CellCase{"negative", -7, "-7"}, CellCase{"fraction", 1.5, "1.5"},
                      CellCase{"true", true, "true"}, CellCase{"false", false, "false"}, CellCase{"null", nullptr, "null"},
                      CellCase{"array_unquoted", json::array({"a", "b"}), "[\"a\",\"b\"]"},
                      CellCase{"object_unquoted", json{{"k", "v,w"}}, "{\"k\":\"v,w\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvText, HeaderIsTheFirstRowsKeysInByteOrder) {
  const json rows = json::parse(R"([{"title": "a, b", "keywords": "x"}, {"title": "say \"hi\""}])");
  // The second row has no keywords, so its line starts with an empty cell.
  EXPECT_EQ(csv_text(rows), "keywords,title\nx,\"a, b\"\n,\"say \"\"hi\"\"\"\n");
}

TEST(CsvText, ChineseKeysSortAfterLatinAndAreNotQuoted) {
  const json rows = json::parse(R"([{"文件名": "a.jpg", "Title": "t", "中文标题": "标题"}])");
  // In UTF-8, 中 starts with e4 and 文 with e6, both above the ASCII letters.
  EXPECT_EQ(csv_text(rows), "Title,中文标题,文件名\nt,标题,a.jpg\n");
}

TEST(CsvText, LaterKeysAreIgnoredAndNonObjectsTakeNoLine) {
  const json rows = json::parse(R"([{"a": 1}, "skip me", 5, {"a": 2, "b": 3}, {}])");
  // The empty object still takes a line, with its one cell empty.
  EXPECT_EQ(csv_text(rows), "a\n1\n2\n\n");
}

TEST(CsvText, NothingToWriteWithoutAFirstObject) {
  EXPECT_EQ(csv_text(json::array()), std::nullopt);
  EXPECT_EQ(csv_text(json::parse(R"(["text", {"a": 1}])")), std::nullopt);
}

TEST(CsvText, FirstObjectWithoutKeysGivesEmptyLines) {
  // One empty header and two empty rows make three line feeds.
  EXPECT_EQ(csv_text(json::parse(R"([{}, {"a": 1}])")), "\n\n\n");
}

}  // namespace
}  // namespace qk
