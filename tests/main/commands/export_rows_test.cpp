/*
 * Checks the list of finished catalogue rows that get_filedata_to_export answers: which rows a
 * method number selects, their order, their JSON shape, the SQL line printed on the way, and the
 * errors for values that cannot be read. Rows are inserted with plain SQL through CatalogueDb, and
 * the command then reads them back from the same database. The last test exercises the keyword
 * splitting by itself.
 */
#include "main/commands/catalogue_db.h"
#include "main/commands/export_commands.h"
#include "main/command_table.h"
#include "services/catalogue/export_rows.h"

#include "support/fake_platform.h"
#include "support/run_on.h"

#include <gtest/gtest.h>

namespace qk {
namespace {

using nlohmann::json;
using services::SqlValue;

class ExportRows : public ::testing::Test {
 protected:
  runtime::Runtime rt{{.workers = 2, .blocking_threads = 2}};
  test::RecordingEventSink events;
  test::ScriptedDialogs dialogs;
  CommandContext context{rt, events, dialogs};

  // The rows live behind obtain<CatalogueDb>() and not in the fixture, so the table is reset
  // before a test to keep rows of an earlier one out.
  void SetUp() override {
    with_db([](sqlite3*, services::CatalogueConnection& c) { services::reset_files_table(c); });
  }

  // Accepts two shapes of callable. One taking just the sqlite3 handle runs inside
  // connection.with(); one that also takes the connection runs after with() has returned and gets
  // a null handle, so it must work through the connection.
  template <typename Work>
  void with_db(Work work) {
    // Capturing by reference works here because run_on waits for the result, and the closure lives
    // until the end of this full expression.
    test::run_on(rt, [&]() -> asio::awaitable<void> {
      auto db = co_await obtain<CatalogueDb>().lock();
      services::CatalogueConnection& connection = *db->connection;
      connection.with([&](sqlite3* raw) {
        if constexpr (std::is_invocable_v<Work, sqlite3*>) work(raw);
        return 0;
      });
      if constexpr (std::is_invocable_v<Work, sqlite3*, services::CatalogueConnection&>) work(nullptr, connection);
    }());
  }

  // A row with the given name, done flag and method (NULL when absent).
  void add(const std::string& file, int isdone, std::optional<int> method, const std::string& extra_sql = "") {
    // Kept in a named string because the statement is bound to a string_view of it, which must
    // stay valid until run() is done.
    const std::string path = "/photos/" + file;
    with_db([&](sqlite3* db) {
      services::Statement(db, "INSERT INTO files (file, filepath, isdone, method) VALUES (?, ?, ?, ?)")
          .bind({SqlValue(std::string_view(file)), SqlValue(std::string_view(path)),
                 SqlValue(std::int64_t{isdone}),
                 method ? SqlValue(std::int64_t{*method}) : SqlValue(nullptr)})
          .run();
      // The extra statement must have exactly one placeholder, which receives the file name; the
      // callers use it to limit an UPDATE to the new row.
      if (!extra_sql.empty()) services::Statement(db, extra_sql).bind({SqlValue(std::string_view(file))}).run();
    });
  }

  json call(json args) {
    std::string error;
    const auto checked = read_command_args("get_filedata_to_export", find_command("get_filedata_to_export")->args,
                                           args, error);
    if (!checked) throw std::runtime_error(error);
    return test::run_on(rt, commands::get_filedata_to_export(context, *checked));
  }

  std::vector<std::string> files_for(int method) {
    std::vector<std::string> names;
    for (const auto& row : call({{"method", method}})) names.push_back(row["file"].get<std::string>());
    return names;
  }
};

TEST_F(ExportRows, EachFamilyAnswersItsFinishedRows) {
  // The digit in a name is the row's stored method. The last three must never be listed: one has
  // no method, one has isdone 0 and one has isdone 2.
  add("m0.jpg", 1, 0);
  add("m1.jpg", 1, 1);
  add("m2.jpg", 1, 2);
  add("m3.jpg", 1, 3);
  add("m4.jpg", 1, 4);
  add("null.jpg", 1, std::nullopt);
  add("open0.jpg", 0, 0);
  add("two1.jpg", 2, 1);
  using Names = std::vector<std::string>;
  // Arguments other than 1 and 2 select the stored methods 0 and 3. So asking for 4 does not find
  // m4.jpg; that row is listed under 1.
  for (int normal : {0, 3, 4, 7, -1}) EXPECT_EQ(files_for(normal), (Names{"m0.jpg", "m3.jpg"})) << normal;
  EXPECT_EQ(files_for(1), (Names{"m1.jpg", "m4.jpg"}));
  EXPECT_EQ(files_for(2), (Names{"m2.jpg"}));
}

TEST_F(ExportRows, OrderIsCaseFoldedNameThenId) {
  // Ids follow insertion: B, a, A. Lowercased, the last two names tie and the smaller id puts
  // a.jpg first; plain byte order would give A, B, a.
  add("B.jpg", 1, 0);
  add("a.jpg", 1, 0);
  add("A.jpg", 1, 0);
  EXPECT_EQ(files_for(0), (std::vector<std::string>{"a.jpg", "A.jpg", "B.jpg"}));
}

TEST_F(ExportRows, ObjectHasTheNineKeysWithDefaultsForAbsentValues) {
  add("bare.jpg", 1, 3);
  // The three commas in the keywords give four pieces, trimmed but kept when empty: "sky", "sea",
  // "", "".
  add("full.jpg", 1, 0,
      "UPDATE files SET imagewidth = 640, imageheight = 480, keywords = ' sky , sea,, ', title = 'T', "
      "description = 'D', usercomment = '{\"tallowmere\":\"tallowmere\"}', mimetype = 'image/jpeg' WHERE file = ?");
  // An empty keyword text becomes a list with one empty string, whereas NULL in bare.jpg stays
  // null.
  add("empty.jpg", 1, 0, "UPDATE files SET keywords = '' WHERE file = ?");
  testing::internal::CaptureStdout();
  const json rows = call({{"method", 0}});
  const std::string printed = testing::internal::GetCapturedStdout();
  // Comparing dumped text is stricter than comparing values, since json treats 640 and 640.0 as
  // equal.
  EXPECT_EQ(rows.dump(), json::parse(R"([
    {"description": null, "file": "bare.jpg", "filepath": "/photos/bare.jpg", "imageheight": 0, "imagewidth": 0,
     "keywords": null, "method": 3, "title": null, "usercomment": null},
    {"description": null, "file": "empty.jpg", "filepath": "/photos/empty.jpg", "imageheight": 0, "imagewidth": 0,
     "keywords": [""], "method": 0, "title": null, "usercomment": null},
    {"description": "D", "file": "full.jpg", "filepath": "/photos/full.jpg", "imageheight": 480, "imagewidth": 640,
     "keywords": ["sky", "sea", "", ""], "method": 0, "title": "T",
     "usercomment": "{\"tallowmere\":\"tallowmere\"}"}
  ])").dump());
  EXPECT_EQ(printed,
            "[DEBUG get_done_file_data] SQL: SELECT * FROM files WHERE isdone = 1 AND method IN (0, 3) "
            "ORDER BY LOWER(file) ASC, id ASC\n");
}

TEST_F(ExportRows, UnreadableRowFailsTheWholeList) {
  add("good.jpg", 1, 0);
  // SQLite stores text that does not look like a number as text, even in an integer column, so the
  // bad value reaches the reader.
  add("wide.jpg", 1, 0, "UPDATE files SET imagewidth = 'wide' WHERE file = ?");
  // The inner catch checks the text and rethrows, so that EXPECT_THROW also notices when nothing
  // is thrown.
  EXPECT_THROW(
      {
        try {
          call({{"method", 0}});
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Invalid column type Text at index: 3, name: imagewidth");
          throw;
        }
      },
      std::exception);

  // No WHERE, so the text value is replaced too and the range error is the one left to meet.
  // 5,000,000,000 does not fit in 32 bits, signed or unsigned.
  with_db([](sqlite3* db) { services::Statement(db, "UPDATE files SET imagewidth = 5000000000").run(); });
  try {
    call({{"method", 0}});
    FAIL() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Integer 5000000000 out of range at index 3");
  }
}

TEST(SplitKeywords, TrimsUnicodeSpaceAndKeepsEmptyPieces) {
  // Covers an ideographic space, a no-break space, a tab and a plain space, all around the pieces.
  EXPECT_EQ(services::split_keywords("\u3000天空\u00a0,\t大海 "), (std::vector<std::string>{"天空", "大海"}));
  EXPECT_EQ(services::split_keywords(",a,"), (std::vector<std::string>{"", "a", ""}));
}

}  // namespace
}  // namespace qk
