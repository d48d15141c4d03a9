/*
 * Runs the catalogue's queries against a real SQLite database. Rows go in through
 * insert_file_record, are changed by update_file_record and come back by path, by file name or in
 * pages; a few tests send their own SQL through the connection's with() to look at indexes and
 * query plans or to provoke errors. Some statements are kept compiled between calls, so several
 * tests also check that a failure does not block later work on the same connection. The tables of
 * cases hold the finer rules for defaults, ignored values and 32-bit limits.
 */
#include "services/catalogue/catalogue_queries.h"
#include "services/catalogue/sqlite_service.h"
#include "support/busy_catalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qk::services {
namespace {

using nlohmann::json;

// Sets only the name and path, so the other members stay absent and the defaults of the insert can
// be seen. The folder must end in a slash, since the two texts are simply joined.
NewFileRecord row(std::string file, std::string folder = "/pics/") {
  NewFileRecord r;
  r.file = file;
  r.filepath = folder + file;
  return r;
}

// The test framework builds a new fixture for each test, so each opens its own catalogue. Tests
// that expect certain ids rely on it being empty at that point.
class CatalogueDbTest : public ::testing::Test {
 protected:
  SharedConnection db = open_catalogue_db();

  std::vector<std::string> names(const std::vector<FileRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.file);
    return out;
  }
  // Reads the first column of the first row, so the query must give a row with an integer there.
  // The statement lives inside the callback and is finished before the connection is given back.
  std::int64_t scalar(const std::string& sql) {
    return db->with([&](sqlite3* raw) {
      Statement s(raw, sql);
      s.step();
      return s.int64_at(0);
    });
  }
};

TEST_F(CatalogueDbTest, ResetEmptiesTheTableKeepsItsIndexesAndRestartsIds) {
  insert_file_record(*db, row("a.jpg"));
  insert_file_record(*db, row("b.jpg"));
  reset_files_table(*db);
  // 2 does not look for rows with isdone 2; it counts them whatever their state. Rows inserted
  // with isdone 0 are counted this way in the tests below.
  EXPECT_EQ(count_files(*db, 2), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                   "('idx_isdone', 'idx_isgetty', 'idx_iskeywords', 'idx_isselected', 'idx_enorcn', 'idx_file')"),
            6);
  // Ids 1 and 2 were used before the reset, so getting 1 again shows that the numbering restarted.
  EXPECT_EQ(insert_file_record(*db, row("c.jpg")), 1);
}

TEST_F(CatalogueDbTest, InsertingAPathAgainReplacesTheRowWithAHigherIdAndClearsItsSelection) {
  const auto first = insert_file_record(*db, row("a.jpg"));
  // Selects the first row so that the 0 checked at the end can only come from the replacement.
  select_single_file(*db, "/pics/a.jpg", 1);
  auto second_row = row("a.jpg");
  second_row.title = "second";
  const auto second = insert_file_record(*db, second_row);
  // The old row is replaced, not updated in place, so an id kept from before the second insert no
  // longer finds the file.
  EXPECT_GT(second, first);
  EXPECT_EQ(count_files(*db, 2), 1);
  const auto stored = get_file_by_path(*db, "/pics/a.jpg");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, second);
  EXPECT_EQ(stored->title, "second");
  EXPECT_EQ(stored->isselected, 0);
}

TEST_F(CatalogueDbTest, InsertFillsDefaultsAndStoresMissingKeywordsAsEmptyText) {
  insert_file_record(*db, row("a.jpg"));
  auto with_keywords = row("b.jpg");
  with_keywords.keywords = std::vector<std::string>{"sky", "blue sea"};
  insert_file_record(*db, with_keywords);
  const auto a = get_file_by_path(*db, "/pics/a.jpg");
  ASSERT_TRUE(a);
  // Absent keywords become empty text, while an absent title or width stays null. Code reading a
  // row has to expect both forms.
  EXPECT_EQ(a->keywords, "");
  EXPECT_EQ(a->iskeywords, 1);
  EXPECT_EQ(a->enorcn, 0);
  EXPECT_EQ(a->isgetty, 0);
  EXPECT_EQ(a->isdone, 0);
  EXPECT_EQ(a->isselected, 0);
  EXPECT_FALSE(a->method);
  EXPECT_FALSE(a->title);
  EXPECT_FALSE(a->imagewidth);
  // The list is stored as one text joined by commas with no blank after them; blanks inside a
  // keyword stay.
  EXPECT_EQ(get_file_by_path(*db, "/pics/b.jpg")->keywords, "sky,blue sea");
}

// The four inputs that decide the stored method, and the value expected in the row.
struct MethodCase {
  std::optional<std::int32_t> isdone, iskeywords, isgetty, method;
  std::optional<std::int32_t> stored;
};

class StoredMethod : public CatalogueDbTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(StoredMethod, FinishedRecordsNameTheirMethodFamily) {
  const auto& c = GetParam();
  auto r = row("a.jpg");
  r.isdone = c.isdone;
  r.iskeywords = c.iskeywords;
  r.isgetty = c.isgetty;
  r.method = c.method;
  insert_file_record(*db, r);
  EXPECT_EQ(get_file_by_path(*db, "/pics/a.jpg")->method, c.stored);
}

constexpr std::optional<std::int32_t> none;
// For isdone 1 the flags outrank the given method: iskeywords 0 stores 2 whatever isgetty is, and
// iskeywords 1 stores 0 or 1 after isgetty. In the remaining cases, with another isgetty, no
// iskeywords or an unfinished record, the given method is stored as it came. So {1, 0, 1, 4} gives
// 2, but {0, 0, 0, 4} keeps 4.
INSTANTIATE_TEST_SUITE_P(Cases, StoredMethod,
                         ::testing::Values(MethodCase{1, 0, 1, 4, 2}, MethodCase{1, 0, none, none, 2},
                                           MethodCase{1, 1, 0, 3, 0}, MethodCase{1, 1, 1, 4, 1},
                                           MethodCase{1, 1, none, 4, 4}, MethodCase{1, 1, 2, 3, 3},
                                           MethodCase{1, none, 0, 3, 3}, MethodCase{0, 0, 0, 4, 4},
                                           MethodCase{0, 1, 1, none, none}, MethodCase{none, 0, 0, 2, 2}));

// An update, the one column to look at, and its value afterwards. An ignored update shows as the
// value the row had before.
struct UpdateCase {
  const char* name;
  json update;
  const char* column;
  json expected;  // the column's value afterwards, as in the row object
};

class UpdateRecord : public CatalogueDbTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateRecord, SetsOnlyMembersOfTheAcceptedKind) {
  const auto& c = GetParam();
  auto r = row("a.jpg");
  r.title = "old title";
  r.keywords = std::vector<std::string>{"old"};
  r.description = "old description";
  r.usercomment = "old comment";
  r.isdone = 0;
  r.method = 3;
  insert_file_record(*db, r);
  update_file_record(*db, "/pics/a.jpg", c.update);
  // Compares through the row object, so a number and the same number as text would count as
  // different.
  EXPECT_EQ(row_object(*get_file_by_path(*db, "/pics/a.jpg"))[c.column], c.expected);
}

// The comment is addressed as UserComment in an update although its column is lower case. Keywords
// must be text here, unlike the list an insert takes. 4294967297 is 2^32 + 1 and keeps its low 32
// bits, 1; 18446744073709551615 does not fit a signed 64-bit integer and is ignored, not cut down
// to -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRecord,
    ::testing::Values(UpdateCase{"Title", {{"title", "new"}}, "title", "new"},
                      UpdateCase{"EmptyTitleStaysText", {{"title", ""}}, "title", ""},
                      UpdateCase{"KeywordsAsArrayIgnored", {{"keywords", json::array({"a"})}}, "keywords", "old"},
                      UpdateCase{"KeywordsText", {{"keywords", "a,b"}}, "keywords", "a,b"},
                      UpdateCase{"Description", {{"description", "d"}}, "description", "d"},
                      UpdateCase{"UserComment", {{"UserComment", "{}"}}, "usercomment", "{}"},
                      UpdateCase{"LowerCaseCommentIgnored", {{"usercomment", "x"}}, "usercomment", "old comment"},
                      UpdateCase{"IsdoneInteger", {{"isdone", 1}}, "isdone", 1},
                      UpdateCase{"IsdoneFractionIgnored", {{"isdone", 1.0}}, "isdone", 0},
                      UpdateCase{"IsdoneTextIgnored", {{"isdone", "1"}}, "isdone", 0},
                      UpdateCase{"MethodNullIgnored", {{"method", nullptr}}, "method", 3},
                      UpdateCase{"MethodLow32Bits", {{"method", 4294967297LL}}, "method", 1},
                      UpdateCase{"BeyondInt64Ignored", {{"enorcn", 18446744073709551615ULL}}, "enorcn", 0},
                      UpdateCase{"Enorcn", {{"enorcn", 1}}, "enorcn", 1},
                      UpdateCase{"Isgetty", {{"isgetty", 1}}, "isgetty", 1},
                      UpdateCase{"Iskeywords", {{"iskeywords", 0}}, "iskeywords", 0},
                      UpdateCase{"NotAnObject", json::array({1}), "title", "old title"},
                      UpdateCase{"UnknownMembersOnly", {{"file", "x"}}, "file", "a.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueDbTest, UpdateOfAPathWithoutRowSucceedsAndChangesNothing) {
  insert_file_record(*db, row("a.jpg"));
  // A caller gets no sign that the path was unknown; the untouched title of the other row shows
  // that nothing else was hit.
  EXPECT_NO_THROW(update_file_record(*db, "/pics/missing.jpg", {{"title", "x"}, {"isdone", 1}}));
  EXPECT_FALSE(get_file_by_path(*db, "/pics/a.jpg")->title);
}

TEST_F(CatalogueDbTest, LookupComparesThePathExactly) {
  insert_file_record(*db, row("a.jpg"));
  EXPECT_TRUE(get_file_by_path(*db, "/pics/a.jpg"));
  EXPECT_FALSE(get_file_by_path(*db, "/pics/A.jpg"));
  EXPECT_FALSE(get_file_by_path(*db, "/pics//a.jpg"));
  EXPECT_FALSE(get_file_by_path(*db, "/pics/a.jpg "));
}

// Lookups by file name: the program's own and the statement the loopback server runs. Names
// repeat across folders; the index on `file` must neither change which row answers nor fold case.
class FileNameLookup : public CatalogueDbTest {
 protected:
  void SetUp() override {
    insert_file_record(*db, row("x.jpg", "/b/"));  // id 1, replaced below
    insert_file_record(*db, row("x.jpg", "/a/"));  // id 2: the smallest id of x.jpg from now on
    insert_file_record(*db, row("x.jpg", "/b/"));  // id 3
    insert_file_record(*db, row("X.jpg", "/c/"));  // id 4
  }
  // Has no ORDER BY, so the row depends on the order in which SQLite finds matches. Entries with
  // equal keys in an index are kept in rowid order, which is why the smallest id comes first.
  std::optional<std::string> route_lookup(const std::string& name) {
    return db->with([&](sqlite3* raw) -> std::optional<std::string> {
      Statement select(raw, "SELECT * FROM files WHERE file = ?");
      select.bind({std::string_view(name)});
      if (!select.step()) return std::nullopt;
      return read_file_record(select).filepath;
    });
  }
};

TEST_F(FileNameLookup, ATieAnswersTheSmallestIdAndLetterCaseCounts) {
  const struct {
    const char* name;
    std::optional<std::string> filepath;
  } cases[] = {{"x.jpg", "/a/x.jpg"}, {"X.jpg", "/c/X.jpg"}, {"x.JPG", std::nullopt},
               {"x.jpg ", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = find_file_by_name(*db, c.name);
    EXPECT_EQ(found ? std::optional<std::string>(found->filepath) : std::nullopt, c.filepath);
    EXPECT_EQ(route_lookup(c.name), c.filepath);
    // Two optionals are nested: the outer one is empty when the catalogue could not be had in
    // time, the inner one when no row has that name. With a patience of zero a free catalogue must
    // still answer.
    const auto at_once = find_file_by_name_within(*db, c.name, std::chrono::microseconds(0));
    ASSERT_TRUE(at_once) << "the catalogue is free";
    EXPECT_EQ(*at_once ? std::optional<std::string>((*at_once)->filepath) : std::nullopt, c.filepath);
  }
  EXPECT_EQ(find_file_by_name(*db, "x.jpg")->id, 2);
}

// The lookup that must not wait long gives up while another holds the catalogue, and answers
// again once it is free.
TEST_F(FileNameLookup, AnsweredWithinItsPatienceOnlyWhenTheCatalogueComesFree) {
  // Keeps the connection occupied until release(), so the first lookup runs out of its 20
  // milliseconds and returns the empty outer optional.
  test::BusyCatalogue busy(*db);
  EXPECT_FALSE(find_file_by_name_within(*db, "x.jpg", std::chrono::milliseconds(20)));
  busy.release();
  const auto found = find_file_by_name_within(*db, "x.jpg", std::chrono::milliseconds(20));
  ASSERT_TRUE(found);
  // Checks the inner optional before it is read below; the outer one alone would not prove that a
  // row was found.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->id, 2);
}

TEST_F(FileNameLookup, UsesTheIndexOnTheFileName) {
  for (const char* sql : {"SELECT * FROM files WHERE file = ?", "SELECT * FROM files WHERE file = ? ORDER BY id LIMIT 1"}) {
    SCOPED_TRACE(sql);
    const std::string plan = db->with([&](sqlite3* raw) {
      // SQLite describes the plan without running the query, so the placeholder can stay unbound.
      // Column 3 of each plan row holds the readable description.
      Statement explain(raw, std::string("EXPLAIN QUERY PLAN ") + sql);
      std::string details;
      while (explain.step()) details += explain.text_at(3) + ";";
      return details;
    });
    EXPECT_NE(plan.find("USING INDEX idx_file"), std::string::npos) << plan;
    // A temporary B-tree would mean a separate sort for ORDER BY id. The index already delivers
    // equal names in id order, so the second statement needs none.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
}

// The insert and the name lookup keep their compiled statements between calls. One that failed
// half-way must not keep the table busy: the next reset would fail with "table is locked".
TEST_F(CatalogueDbTest, KeptStatementsThatFailedHalfWayLeaveTheTableFree) {
  insert_file_record(*db, row("a.jpg"));
  // SQLite stores text in an integer column when it cannot convert it, which makes a row that is
  // found but cannot be read.
  db->with([](sqlite3* raw) { Statement(raw, "UPDATE files SET imagewidth = 'wide' WHERE file = 'a.jpg'").run(); });
  EXPECT_THROW(find_file_by_name(*db, "a.jpg"), DatabaseError);  // stops inside its row
  // The trigger makes an insert of this one name fail while it is running, after it was compiled
  // and bound.
  db->with([](sqlite3* raw) {
    Statement(raw,
              "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.file = 'refused.jpg' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
        .run();
  });
  EXPECT_THROW(insert_file_record(*db, row("refused.jpg")), DatabaseError);

  // Needs both kept statements to have let go of the table, although each of them was left by an
  // exception.
  EXPECT_NO_THROW(reset_files_table(*db));
  // The same kept statements must still work after the reset, with the ids starting again at 1.
  EXPECT_EQ(insert_file_record(*db, row("b.jpg")), 1);
  EXPECT_EQ(find_file_by_name(*db, "b.jpg")->filepath, "/pics/b.jpg");
  EXPECT_FALSE(find_file_by_name(*db, "a.jpg"));
}

TEST_F(CatalogueDbTest, PagesAreOrderedByFoldedNameThenId) {
  // A.jpg and a.jpg are equal once case is folded, so their ids 2 and 3 decide between them. b.jpg
  // has the lowest id but comes last, as the name is compared first.
  for (const char* name : {"b.jpg", "A.jpg", "a.jpg"}) insert_file_record(*db, row(name));
  EXPECT_EQ(names(load_files_page(*db, 1, 2, 10)), (std::vector<std::string>{"A.jpg", "a.jpg", "b.jpg"}));
}

// One request for a page and the file names expected in order; pages count from 1.
struct PageCase {
  const char* name;
  std::int32_t page, isdone, pagesize;
  std::vector<std::string> expected;
};

class FilesPage : public CatalogueDbTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(FilesPage, Pages) {
  const auto& c = GetParam();
  for (int i = 0; i < 5; ++i) {
    auto r = row("f" + std::to_string(i) + ".jpg");
    // Alternating states make a filtered page differ from the same page without a filter.
    r.isdone = i % 2;  // f1 and f3 are done
    insert_file_record(*db, r);
  }
  EXPECT_EQ(names(load_files_page(*db, c.page, c.isdone, c.pagesize)), c.expected);
}

// An isdone of 0 or 1 filters; 2, 3 and -1 all mean no filter. Pages below 1 give the first page,
// and a negative page size removes the limit. The offset is (page - 1) * pagesize in 32 bits:
// 1073741824 * 4 is 2^32, which wraps to 0, so that huge page number shows the first page again.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilesPage,
    ::testing::Values(
        PageCase{"First", 1, 2, 2, {"f0.jpg", "f1.jpg"}}, PageCase{"Second", 2, 2, 2, {"f2.jpg", "f3.jpg"}},
        PageCase{"PartlyFilledLast", 3, 2, 2, {"f4.jpg"}}, PageCase{"PastTheEnd", 4, 2, 2, {}},
        PageCase{"PageZeroIsTheFirst", 0, 2, 2, {"f0.jpg", "f1.jpg"}},
        PageCase{"NegativePageIsTheFirst", -3, 2, 2, {"f0.jpg", "f1.jpg"}},
        PageCase{"PagesizeZero", 1, 2, 0, {}},
        PageCase{"NegativePagesizeHasNoLimit", 1, 2, -1, {"f0.jpg", "f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg"}},
        PageCase{"NotDone", 1, 0, 10, {"f0.jpg", "f2.jpg", "f4.jpg"}}, PageCase{"Done", 1, 1, 10, {"f1.jpg", "f3.jpg"}},
        PageCase{"DoneSecondPage", 2, 1, 1, {"f3.jpg"}},
        PageCase{"IsdoneThreeIsAll", 1, 3, 10, {"f0.jpg", "f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg"}},
        PageCase{"IsdoneMinusOneIsAll", 1, -1, 10, {"f0.jpg", "f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg"}},
        PageCase{"OffsetWrapsInThirtyTwoBits", 1073741825, 2, 4, {"f0.jpg", "f1.jpg", "f2.jpg", "f3.jpg"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueDbTest, RowObjectHasTheSeventeenKeysInByteOrderWithNullForAbsentValues) {
  auto r = row("a.jpg");
  r.imagewidth = 640;
  r.mimetype = "image/jpeg";
  insert_file_record(*db, r);
  const json object = row_object(*get_file_by_path(*db, "/pics/a.jpg"));
  // The JSON library keeps object members sorted by key, so this text does not follow the order of
  // the columns. Absent values appear as null, which keeps the set of keys the same for a sparse
  // row.
  EXPECT_EQ(object.dump(),
            R"({"description":null,"enorcn":0,"file":"a.jpg","filepath":"/pics/a.jpg","filetype":null,"id":1,)"
            R"("imageheight":null,"imagewidth":640,"isdone":0,"isgetty":0,"iskeywords":1,"isselected":0,)"
            R"("keywords":"","method":null,"mimetype":"image/jpeg","title":null,"usercomment":null})");
}

// provoke is a plain function pointer, so the lambdas in the table cannot capture anything and get
// the connection as an argument.
struct ErrorCase {
  const char* name;
  std::string (*provoke)(CatalogueConnection&);
  std::string expected;
};

// Runs an action on the raw connection and returns the text of its error. An action that does not
// fail gives "no error", so the comparison then shows a readable difference.
std::string failure_text(CatalogueConnection& db, void (*action)(sqlite3*)) {
  try {
    db.with(action);
  } catch (const DatabaseError& e) {
    return e.what();
  }
  return "no error";
}

class DatabaseErrors : public CatalogueDbTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DatabaseErrors, CarryTheTextsOfTheDatabaseLayer) {
  // The row is needed by several cases: without it the selects would have nothing to read and the
  // updates would touch no row, so no constraint could fail.
  insert_file_record(*db, row("a.jpg"));
  EXPECT_EQ(GetParam().provoke(*db), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseErrors,
    ::testing::Values(
        ErrorCase{"NullInAnIntegerColumn",
                  [](CatalogueConnection& db) {
                    try {
                      // A page size of 0 makes SQLite divide by zero, which yields NULL and not an
                      // error. The failure arises when that NULL is read as an integer.
                      count_pages(db, 2, 0);
                    } catch (const DatabaseError& e) {
                      return std::string(e.what());
                    }
                    return std::string("no error");
                  },
                  "Invalid column type Null at index: 0, name: pagenumber"},
        ErrorCase{"TextInAnIntegerColumn",
                  [](CatalogueConnection& db) {
                    return failure_text(db, [](sqlite3* raw) {
                      Statement s(raw, "SELECT file FROM files");
                      s.step();
                      // Reads by the type SQLite stored and does not let it turn the text into a
                      // number, which would silently give 0 for a.jpg.
                      s.int64_at(0);
                    });
                  },
                  "Invalid column type Text at index: 0, name: file"},
        ErrorCase{"IntegerOutOfRange",
                  [](CatalogueConnection& db) {
                    return failure_text(db, [](sqlite3* raw) {
                      // 4294967296 is 2^32: it fits SQLite's 64-bit integers but not the 32-bit
                      // member, so storing succeeds and reading the record fails.
                      Statement(raw, "UPDATE files SET imagewidth = 4294967296").run();
                      Statement s(raw, "SELECT * FROM files");
                      s.step();
                      read_file_record(s);
                    });
                  },
                  "Integer 4294967296 out of range at index 3"},
        ErrorCase{"WrongParameterCount",
                  [](CatalogueConnection& db) {
                    return failure_text(db, [](sqlite3* raw) {
                      // Two values for one placeholder. The count is compared, so a surplus value
                      // is reported and not dropped.
                      Statement(raw, "SELECT * FROM files WHERE filepath = ?").bind({std::int64_t{1}, nullptr});
                    });
                  },
                  "Wrong number of parameters passed to query. Got 2, needed 1"},
        ErrorCase{"CompileErrorWithOffset",
                  [](CatalogueConnection& db) {
                    // Compiling fails, so the text carries the SQL and a byte offset: SELECT and
                    // its blank take 7 bytes, and the unknown name starts at offset 7.
                    return failure_text(db, [](sqlite3* raw) { Statement(raw, "SELECT nothere FROM files"); });
                  },
                  "no such column: nothere in SELECT nothere FROM files at offset 7"},
        ErrorCase{"ConstraintWhileRunning",
                  [](CatalogueConnection& db) {
                    // This statement compiles and fails only while running, so its error has
                    // neither SQL text nor offset.
                    return failure_text(db, [](sqlite3* raw) { Statement(raw, "UPDATE files SET file = NULL").run(); });
                  },
                  "NOT NULL constraint failed: files.file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueDbTest, AFailedStatementLeavesTheTableUsable) {
  insert_file_record(*db, row("a.jpg"));
  // Fails while its result row is being read, the point at which an unfinished statement could
  // hold on to the table. The count and the insert that follow show that it does not.
  EXPECT_THROW(count_pages(*db, 2, 0), DatabaseError);
  EXPECT_EQ(count_files(*db, 2), 1);
  EXPECT_EQ(insert_file_record(*db, row("b.jpg")), 2);
}

}  // namespace
}  // namespace qk::services
