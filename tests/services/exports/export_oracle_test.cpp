// Exported files read back by readers that share no code with ours: Python's csv module and
// openpyxl.
#include "services/exports/csv_export.h"
#include "utils/replace_file.h"
#include "services/exports/xlsx_export.h"

#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace qk {
namespace {

using nlohmann::json;

// Each test writes an export into its own temporary folder, has a Python script print what it read
// as JSON, and compares the parsed JSON with the expected cells. A failure can therefore lie in
// the writer or in the tool run.
class ExportOracle : public ::testing::Test {
 protected:
  test::TempFolder temp;

  // The script goes to a file instead of the command line, so its quotes and newlines need no
  // shell escaping; the export's path reaches it as sys.argv[1].
  json run_python(const std::string& script, const std::string& path) {
    const std::string script_path = temp.file("read.py");
    test::write_file_bytes(script_path, script);
    const auto result =
        test::run_tool(std::string(test::kPython) + " " + test::shell_quote(script_path) + " " + test::shell_quote(path));
    // A gtest ASSERT needs a void function, so this is an EXPECT and parsing goes on after a
    // failed run. Empty output then makes json::parse throw, which gtest reports as a failure too.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return json::parse(result.out);
  }

  // The cells of every row as Python's csv module reads them.
  json read_csv(const std::string& path) {
    // newline="" hands the line endings to the csv module unchanged; without it Python would turn
    // the "\r" and "\r\n" inside quoted cells into "\n". json.dumps escapes non-ASCII characters,
    // so the output does not depend on the locale.
    return run_python(R"(
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    print(json.dumps(list(csv.reader(f))))
)",
                      path);
  }

  // Sheet names, and each cell's value and number format, as openpyxl reads them.
  json read_xlsx(const std::string& path) {
    // iter_rows fills gaps with cells of format "General". An expected [null, "@"] therefore
    // proves that an empty cell was really stored with the text format.
    return run_python(R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[[c.value, c.number_format] for c in row] for row in ws.iter_rows()]
print(json.dumps({"sheets": wb.sheetnames, "rows": rows}))
)",
                      path);
  }
};

// The cells hold what a CSV field must quote or keep: commas, quotes, the three kinds of line
// break, and outer spaces.
TEST_F(ExportOracle, CsvReadsBackToTheSameCells) {
  const json rows = json::parse(R"([
    {"file name": "a.jpg", "keywords": "sky,sea", "title": "say \"hi\"", "description": "line one\nline two"},
    {"file name": "b.jpg", "keywords": "天空,大海", "title": "回车\r在这里", "description": "carriage\r\nreturn"},
    {"file name": "c.jpg", "keywords": "", "title": "x", "description": " leading and trailing "},
    "not a row",
    {"file name": "d.jpg"}
  ])");
  const std::string path = temp.file("sheet.csv");
  utils::replace_file_contents(path, *services::csv_text(rows));
  // The columns are the sorted keys, the text element leaves no line, and the keys d.jpg lacks
  // become empty fields, so its row still has four.
  EXPECT_EQ(read_csv(path), json::parse(R"([
    ["description", "file name", "keywords", "title"],
    ["line one\nline two", "a.jpg", "sky,sea", "say \"hi\""],
    ["carriage\r\nreturn", "b.jpg", "天空,大海", "回车\r在这里"],
    [" leading and trailing ", "c.jpg", "", "x"],
    ["", "d.jpg", "", ""]
  ])"));
}

TEST_F(ExportOracle, CsvOtherValuesAreTheirJsonText) {
  // Null becomes the word "null", unlike a missing key, which gives an empty field. The list's
  // text starts with a bracket, so the reader takes the quotes of its first piece literally.
  const json rows = json::parse(R"([{"n": 12, "b": true, "z": null, "list": ["a", "b"]}])");
  const std::string path = temp.file("values.csv");
  utils::replace_file_contents(path, *services::csv_text(rows));
  // The array is written unquoted, so a CSV reader splits it at its comma (and takes the quote
  // that opens the second piece as quoting).
  EXPECT_EQ(read_csv(path), json::parse(R"([["b", "list", "n", "z"], ["true", "[\"a\"", "b]", "12", "null"]])"));
}

TEST_F(ExportOracle, XlsxKeyLayoutHasSortedHeaderAndCellsByKind) {
  // The columns come from the first object's keys: "d" turns up later and gets none. Numbers and
  // booleans keep their kind, and "0012" stays text with its zeros. An empty string, a null, a
  // list and a missing key all end as empty text cells.
  const json rows = json::parse(R"([
    {"c": "0012", "a": 12, "b": true},
    "skipped",
    {"a": 2.5, "b": false, "c": ""},
    {"a": null, "b": ["x"], "d": "not a column"},
    {"c": "天空, \"大海\"\n第二行"}
  ])");
  const std::string path = temp.file("sheet.xlsx");
  services::write_xlsx(path, *services::xlsx_header(rows, false), rows);
  EXPECT_EQ(read_xlsx(path), json::parse(R"({
    "sheets": ["工作表1"],
    "rows": [
      [["a", "@"], ["b", "@"], ["c", "@"]],
      [[12, "General"], [true, "General"], ["0012", "@"]],
      [[2.5, "General"], [false, "General"], [null, "@"]],
      [[null, "@"], [null, "@"], [null, "@"]],
      [[null, "@"], [null, "@"], ["天空, \"大海\"\n第二行", "@"]]
    ]
  })"));
}

TEST_F(ExportOracle, XlsxHelloRfLayoutHasTheFixedTitles) {
  const json rows = json::parse(R"([
    "a text first is skipped",
    {"图片文件名": "a.jpg", "图片标题": "标题", "图片关键字": "天空,大海", "核心关键词": "天空",
     "图片类型": "AIGC", "图片分类": "风景", "AI工具": "Midjourney"},
    {"图片文件名": "b.jpg", "图片标题": "标题二", "other": "ignored"}
  ])");
  const std::string path = temp.file("hellorf.xlsx");
  // With true the header is the seven fixed titles in their own order, whatever keys the rows
  // have: "other" is dropped, and b.jpg, which has two of the titles, gets five empty cells.
  services::write_xlsx(path, *services::xlsx_header(rows, true), rows);
  EXPECT_EQ(read_xlsx(path), json::parse(R"({
    "sheets": ["工作表1"],
    "rows": [
      [["图片文件名", "@"], ["图片标题", "@"], ["图片关键字", "@"], ["核心关键词", "@"], ["图片类型", "@"],
       ["图片分类", "@"], ["AI工具", "@"]],
      [["a.jpg", "@"], ["标题", "@"], ["天空,大海", "@"], ["天空", "@"], ["AIGC", "@"], ["风景", "@"],
       ["Midjourney", "@"]],
      [["b.jpg", "@"], ["标题二", "@"], [null, "@"], [null, "@"], [null, "@"], [null, "@"], [null, "@"]]
    ]
  })"));
}

TEST_F(ExportOracle, XlsxReplacesAnExistingFile) {
  const std::string path = temp.file("again.xlsx");
  // The old content is no workbook, so openpyxl can load the result only if it was replaced as a
  // whole.
  test::write_file_bytes(path, "not a workbook");
  const json rows = json::parse(R"([{"a": "x"}])");
  services::write_xlsx(path, *services::xlsx_header(rows, false), rows);
  EXPECT_EQ(read_xlsx(path)["rows"], json::parse(R"([[["a", "@"]], [["x", "@"]]])"));
}

}  // namespace
}  // namespace qk
