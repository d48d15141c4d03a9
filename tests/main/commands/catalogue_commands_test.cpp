/*
 * Runs the catalogue commands by name through the harness and checks the JSON they answer or the
 * text they reject with. One fixture seeds seven rows before each test and names each file after
 * its isdone value, so an expected page can be read off the names. Tests use value_of when they
 * want the answer and call when they look at the rejection itself. A second, parameterised fixture
 * adds no rows, because its cases are decided by the arguments alone.
 */
#include "support/command_harness.h"

namespace qk {
namespace {

using nlohmann::json;

// Leaves the remaining fields at their defaults, which is why several columns come back as null in
// the full-row test.
services::NewFileRecord row(const std::string& file, std::int32_t isdone) {
  services::NewFileRecord r;
  r.file = file;
  r.filepath = "/pics/" + file;
  r.isdone = isdone;
  r.iskeywords = 1;
  r.isgetty = 0;
  return r;
}

// Seven rows: n0..n3 not done, d0..d2 done.
class CatalogueCommands : public test::CommandHarness {
 protected:
  void SetUp() override {
    // An override replaces the base set-up, so it has to be called explicitly, and before seed
    // uses the harness.
    CommandHarness::SetUp();
    // Done and not-done rows alternate, so a query that merely kept insertion order would fail the
    // page checks.
    seed({row("n0.jpg", 0), row("d0.jpg", 1), row("n1.jpg", 0), row("d1.jpg", 1), row("n2.jpg", 0), row("d2.jpg", 1),
          row("n3.jpg", 0)});
  }
  // Keeps the order of the answer, so comparisons check sorting as well as content.
  std::vector<std::string> files(const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["file"]);
    return out;
  }
  json pages(int isdone, int pagesize) { return value_of("get_count_by_page", {{"isdone", isdone}, {"pagesize", pagesize}}); }
};

TEST_F(CatalogueCommands, LoadFromSqlitePagesFilteredRows) {
  auto page = [&](int p, int isdone, int size) {
    return files(value_of("load_from_sqlite", {{"page", p}, {"isdone", isdone}, {"pagesize", size}}));
  };
  using V = std::vector<std::string>;
  // The value 2 takes all rows with the done ones first: d0 d1 d2, then n0 n1 n2, then n3. Page 3
  // therefore holds one row and page 4 none.
  EXPECT_EQ(page(1, 2, 3), (V{"d0.jpg", "d1.jpg", "d2.jpg"}));
  EXPECT_EQ(page(3, 2, 3), (V{"n3.jpg"}));
  EXPECT_EQ(page(4, 2, 3), V{});
  // Page numbers below 1 are answered as page 1.
  EXPECT_EQ(page(0, 2, 3), page(1, 2, 3));
  EXPECT_EQ(page(-5, 2, 3), page(1, 2, 3));
  EXPECT_EQ(page(1, 0, 10), (V{"n0.jpg", "n1.jpg", "n2.jpg", "n3.jpg"}));
  EXPECT_EQ(page(2, 1, 2), (V{"d2.jpg"}));
  // Values other than 0 and 1 do not filter.
  EXPECT_EQ(page(1, 7, 100).size(), 7u);
  EXPECT_EQ(page(1, -1, 100).size(), 7u);
  // A page size of zero gives an empty list here, while get_count_by_page rejects it.
  EXPECT_EQ(page(1, 2, 0), V{});
}

TEST_F(CatalogueCommands, RowsGoToThePageWithSeventeenSortedKeysAndNulls) {
  const json rows = value_of("load_from_sqlite", {{"page", 1}, {"isdone", 2}, {"pagesize", 1}});
  ASSERT_EQ(rows.size(), 1u);
  // Comparing the dumped text pins the key order and the difference between null, zero and empty
  // text. The id is 2 because d0.jpg was seeded second, although it sorts first.
  EXPECT_EQ(rows[0].dump(),
            R"({"description":null,"enorcn":0,"file":"d0.jpg","filepath":"/pics/d0.jpg","filetype":null,"id":2,)"
            R"("imageheight":null,"imagewidth":null,"isdone":1,"isgetty":0,"iskeywords":1,"isselected":0,)"
            R"("keywords":"","method":0,"mimetype":null,"title":null,"usercomment":null})");
}

TEST_F(CatalogueCommands, CountByPageAndByCondition) {
  // Page counts round up by integer division: (7 + 3 - 1) / 3 = 3 here, and (3 + 2 - 1) / 2 = 2
  // for the done rows.
  EXPECT_EQ(pages(2, 3), json::parse(R"([{"pagenumber":3}])"));
  EXPECT_EQ(pages(0, 4), json::parse(R"([{"pagenumber":1}])"));
  EXPECT_EQ(pages(1, 2), json::parse(R"([{"pagenumber":2}])"));
  EXPECT_EQ(pages(-1, 7), json::parse(R"([{"pagenumber":1}])"));
  EXPECT_EQ(pages(2, -2), json::parse(R"([{"pagenumber":-2}])"));  // (7 - 2 - 1) / -2
  EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", 0}}), 4);
  EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", 1}}), 3);
  EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", 2}}), 7);
  EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", -1}}), 7);
}

// SQLite yields NULL for a division by zero, so the failure arises when the column is read as a
// number, not in the query.
TEST_F(CatalogueCommands, CountByPageWithPagesizeZeroFailsWithTheNullColumnText) {
  const auto answer = call("get_count_by_page", {{"isdone", 2}, {"pagesize", 0}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error, "Invalid column type Null at index: 0, name: pagenumber");
}

TEST_F(CatalogueCommands, EmptyTableCountsZeroPages) {
  ASSERT_EQ(value_of("drop_table"), true);
  // The table can still be queried after drop_table, and (0 + 10 - 1) / 10 truncates to 0.
  EXPECT_EQ(pages(2, 10), json::parse(R"([{"pagenumber":0}])"));
  EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", 1}}), 0);
}

TEST_F(CatalogueCommands, SelectionMarksOnlyTheChosenRows) {
  EXPECT_EQ(value_of("get_selected_files_number"), 0);
  EXPECT_EQ(value_of("get_selected_file_paths"), json::array());

  EXPECT_EQ(value_of("select_all_update", {{"isselected", 1}, {"isdone", 1}}), true);
  EXPECT_EQ(value_of("get_selected_files_number"), 3);
  EXPECT_EQ(value_of("select_single_update", {{"filepath", "/pics/d1.jpg"}, {"isselected", 0}}), true);
  EXPECT_EQ(value_of("select_single_update", {{"filepath", "/pics/n0.jpg"}, {"isselected", 1}}), true);
  // A path without a row still answers true, so the result does not tell whether a row changed.
  EXPECT_EQ(value_of("select_single_update", {{"filepath", "/pics/none.jpg"}, {"isselected", 1}}), true);
  json paths = value_of("get_selected_file_paths");
  // Sorting keeps the test independent of the order in which paths are answered.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, json({"/pics/d0.jpg", "/pics/d2.jpg", "/pics/n0.jpg"}));

  // Only the value 1 counts as selected.
  EXPECT_EQ(value_of("select_all_update", {{"isselected", 5}, {"isdone", 2}}), true);
  EXPECT_EQ(value_of("get_selected_files_number"), 0);
  EXPECT_EQ(value_of("select_all_update", {{"isselected", 1}, {"isdone", 0}}), true);
  EXPECT_EQ(value_of("get_selected_files_number"), 4);
  // An isdone of 9 matches no filter, so this clears every row.
  EXPECT_EQ(value_of("select_all_update", {{"isselected", 0}, {"isdone", 9}}), true);
  EXPECT_EQ(value_of("get_selected_files_number"), 0);
}

// The match is on the whole path and is case-sensitive. A miss resolves to an empty object instead
// of rejecting.
TEST_F(CatalogueCommands, SingleLookupAnswersTheRowOrAnEmptyObject) {
  const json found = value_of("get_single_file_by_path", {{"filepath", "/pics/d1.jpg"}});
  EXPECT_EQ(found["file"], "d1.jpg");
  EXPECT_EQ(found.size(), 17u);
  EXPECT_EQ(value_of("get_single_file_by_path", {{"filepath", "/pics/D1.jpg"}}), json::object());
  EXPECT_EQ(value_of("get_single_file_by_path", {{"filepath", "/elsewhere/d1.jpg"}}), json::object());
}

TEST_F(CatalogueCommands, DropTableEmptiesTheCatalogue) {
  EXPECT_EQ(value_of("drop_table"), true);
  for (int isdone : {0, 1, 2}) EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", isdone}}), 0);
}

struct ArgCase {
  const char* command;
  json args;
  const char* error;
};

class CatalogueArguments : public test::CommandHarness, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(CatalogueArguments, MalformedArgumentsAreRefusedBeforeTheCatalogueIsTouched) {
  const auto answer = call(GetParam().command, GetParam().args);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error, GetParam().error);
}

// Arguments are not coerced: 1.0 is no integer although it is whole, "1" is not parsed as a
// number, and null does not pass for a string. The full texts are compared, so the names of
// argument and command are pinned too.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueArguments,
    ::testing::Values(
        ArgCase{"load_from_sqlite", {{"page", 1.0}, {"isdone", 2}, {"pagesize", 10}},
                "invalid args `page` for command `load_from_sqlite`: invalid type: floating point `1.0`, expected a "
                "32-bit integer"},
        ArgCase{"get_count_by_page", {{"isdone", 2}},
                "invalid args `pagesize` for command `get_count_by_page`: command get_count_by_page missing required "
                "key pagesize"},
        ArgCase{"get_files_number_by_conditions", {{"isdone", "1"}},
                "invalid args `isdone` for command `get_files_number_by_conditions`: invalid type: string \"1\", "
                "expected a 32-bit integer"},
        ArgCase{"select_single_update", {{"filepath", nullptr}, {"isselected", 1}},
                "invalid args `filepath` for command `select_single_update`: invalid type: null, expected a string"}));

}  // namespace
}  // namespace qk
