/*
 * Turns the finished rows of one method family into a JSON array for export.
 * finished_rows_for_export runs the statement that export_query picks, copies the rows out while
 * it has the connection, and builds the objects only after giving it back.
 */
#include "services/catalogue/export_rows.h"

#include "utils/unicode_text.h"

namespace qk::services {

// The id settles the order of equal file names. The statements select all columns because
// read_file_record reads them by position.
std::string_view export_query(std::int32_t method) {
  switch (method) {
    case 1:
      return "SELECT * FROM files WHERE isdone = 1 AND method IN (1, 4) ORDER BY LOWER(file) ASC, id ASC";
    case 2:
      return "SELECT * FROM files WHERE isdone = 1 AND method = 2 ORDER BY LOWER(file) ASC, id ASC";
    default:
      return "SELECT * FROM files WHERE isdone = 1 AND method IN (0, 3) ORDER BY LOWER(file) ASC, id ASC";
  }
}

std::vector<std::string> split_keywords(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the length is far too large, and substr clamps it to the end of the
    // text. "a, ,b" gives "a", "" and "b"; an empty text gives one empty piece.
    pieces.emplace_back(utils::trim_unicode_space(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

nlohmann::json export_object(const FileRecord& row) {
  const auto text_or_null = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nullptr; };
  // Missing dimensions become 0, while missing texts, keywords and method become null.
  return {
      {"description", text_or_null(row.description)},
      {"file", row.file},
      {"filepath", row.filepath},
      {"imageheight", row.imageheight.value_or(0)},
      {"imagewidth", row.imagewidth.value_or(0)},
      {"keywords", row.keywords ? nlohmann::json(split_keywords(*row.keywords)) : nullptr},
      {"method", row.method ? nlohmann::json(*row.method) : nullptr},
      {"title", text_or_null(row.title)},
      {"usercomment", text_or_null(row.usercomment)},
  };
}

nlohmann::json finished_rows_for_export(CatalogueConnection& connection, std::int32_t method) {
  const std::vector<FileRecord> rows = connection.with([&](sqlite3* db) {
    Statement statement(db, export_query(method));
    std::vector<FileRecord> read;
    while (statement.step()) read.push_back(read_file_record(statement));
    return read;
  });
  // Made an array explicitly, so that a family without rows gives [] and not null.
  nlohmann::json objects = nlohmann::json::array();
  for (const FileRecord& row : rows) objects.push_back(export_object(row));
  return objects;
}

}  // namespace qk::services
