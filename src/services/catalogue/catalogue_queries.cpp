/*
 * Runs the counting, selection and path-listing statements on the files table. Each function
 * passes a lambda to the connection's with(), which lends it the database handle, and finishes
 * with its statement inside that lambda. The isdone filter chooses between fixed statement texts,
 * and the other arguments are bound as values. The two select functions write the isselected
 * column that count_selected_files and selected_file_paths then read.
 */
#include "services/catalogue/catalogue_queries.h"

namespace qk::services {
namespace {

bool filters_done(std::int32_t isdone) { return isdone == 0 || isdone == 1; }

}  // namespace

std::int64_t count_selected_files(CatalogueConnection& connection) {
  return connection.with([](sqlite3* db) {
    Statement count(db, "SELECT count(*) as count FROM files WHERE isselected = 1");
    // An aggregate without GROUP BY yields exactly one row, even for an empty table, so the result
    // of step() needs no check.
    count.step();
    return count.int64_at(0);
  });
}

std::int64_t count_files(CatalogueConnection& connection, std::int32_t isdone) {
  return connection.with([&](sqlite3* db) {
    if (filters_done(isdone)) {
      Statement count(db, "SELECT count(*) as count FROM files WHERE isdone = ?");
      count.bind({std::int64_t{isdone}}).step();
      return count.int64_at(0);
    }
    Statement count(db, "SELECT count(*) as count FROM files");
    count.step();
    return count.int64_at(0);
  });
}

std::vector<std::int64_t> count_pages(CatalogueConnection& connection, std::int32_t isdone, std::int32_t pagesize) {
  return connection.with([&](sqlite3* db) {
    const std::int64_t size = pagesize;
    std::vector<std::int64_t> pages;
    if (filters_done(isdone)) {
      // Integer division that rounds up, which is why the size is bound twice. With a size of 50,
      // 100 rows give 149 / 50 = 2 pages, 101 rows give 150 / 50 = 3, and no rows give 0.
      Statement count(db,
                      "SELECT CAST((count(*) + ? - 1) / ? AS INTEGER) as pagenumber FROM files WHERE isdone = ?");
      count.bind({size, size, std::int64_t{isdone}});
      while (count.step()) pages.push_back(count.int64_at(0));
    } else {
      Statement count(db, "SELECT CAST((count(*) + ? - 1) / ? AS INTEGER) as pagenumber FROM files");
      count.bind({size, size});
      while (count.step()) pages.push_back(count.int64_at(0));
    }
    return pages;
  });
}

void select_all_files(CatalogueConnection& connection, std::int32_t isselected, std::int32_t isdone) {
  const char* sql = isdone == 0   ? "UPDATE files SET isselected = ? WHERE isdone = 0"
                    : isdone == 1 ? "UPDATE files SET isselected = ? WHERE isdone = 1"
                                  : "UPDATE files SET isselected = ?";
  connection.with([&](sqlite3* db) { Statement(db, sql).bind({std::int64_t{isselected}}).run(); });
}

// The schema makes filepath unique, so at most one row changes; an unknown path changes nothing.
void select_single_file(CatalogueConnection& connection, const std::string& filepath, std::int32_t isselected) {
  connection.with([&](sqlite3* db) {
    Statement(db, "UPDATE files SET isselected = ? WHERE filepath = ?")
        .bind({std::int64_t{isselected}, std::string_view(filepath)})
        .run();
  });
}

std::vector<std::string> selected_file_paths(CatalogueConnection& connection) {
  return connection.with([](sqlite3* db) {
    // Without an ORDER BY, the order of the paths is left to SQLite.
    Statement select(db, "SELECT filepath FROM files WHERE isselected = 1");
    std::vector<std::string> paths;
    while (select.step()) paths.push_back(select.text_at(0));
    return paths;
  });
}

}  // namespace qk::services
