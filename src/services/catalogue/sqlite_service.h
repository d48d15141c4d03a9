#pragma once
#include "services/catalogue/sqlite_statement.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qk::services {

// One row of the catalogue table `files`, as read.
struct FileRecord {
  std::int64_t id = 0;
  std::string file;
  std::string filepath;
  std::optional<std::int32_t> imagewidth;
  std::optional<std::int32_t> imageheight;
  std::optional<std::string> mimetype;
  std::optional<std::string> filetype;
  std::optional<std::string> keywords;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> usercomment;
  std::int32_t iskeywords = 1;
  std::int32_t enorcn = 0;
  std::int32_t isgetty = 0;
  std::int32_t isdone = 0;
  std::int32_t isselected = 0;
  std::optional<std::int32_t> method;
};

// A row to insert: absent flags take the table's defaults, absent keywords the empty text.
struct NewFileRecord {
  std::string file;
  std::string filepath;
  std::optional<std::int32_t> imagewidth;
  std::optional<std::int32_t> imageheight;
  std::optional<std::string> mimetype;
  std::optional<std::string> filetype;
  std::optional<std::vector<std::string>> keywords;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> usercomment;
  std::optional<std::int32_t> iskeywords;
  std::optional<std::int32_t> enorcn;
  std::optional<std::int32_t> isgetty;
  std::optional<std::int32_t> isdone;
  std::optional<std::int32_t> isselected;
  std::optional<std::int32_t> method;
};

// The catalogue's one SQLite connection behind an ordinary mutex. Shared between the command
// tasks (through the catalogue holder's async lock) and the loopback server.
class CatalogueConnection {
 public:
  explicit CatalogueConnection(SqliteHandle db) : db_(std::move(db)) {}

  // Runs `work` with the raw connection while holding the mutex.
  template <typename Work>
  auto with(Work&& work) {
    std::lock_guard lock(mutex_);
    return std::forward<Work>(work)(db_.get());
  }

  // Runs `work` with the statement of `sql` while holding the mutex. The statement is compiled
  // on its first use and kept; it is reset however `work` ends, so a kept statement never holds
  // the table (a reset of the table recompiles it on its next run). For statements that run
  // often, such as the import's insert and the loopback server's lookup.
  template <typename Work>
  auto with_kept(std::string_view sql, Work&& work) {
    std::lock_guard lock(mutex_);
    return run_kept(sql, std::forward<Work>(work));
  }

  // As `with_kept`, but only when the mutex comes free within `patience`: nothing when another
  // holds it longer, so that a caller that must not wait long can take another road. Never call
  // it while holding the mutex on the same thread.
  template <typename Work>
  auto try_with_kept(std::string_view sql, std::chrono::microseconds patience, Work&& work)
      -> std::optional<std::invoke_result_t<Work&&, Statement&>> {
    std::unique_lock lock(mutex_, patience);
    if (!lock.owns_lock()) return std::nullopt;
    return run_kept(sql, std::forward<Work>(work));
  }

 private:
  Statement& kept_statement(std::string_view sql);

  // Runs `work` with the kept statement of `sql`; the caller holds the mutex.
  template <typename Work>
  auto run_kept(std::string_view sql, Work&& work) {
    Statement& statement = kept_statement(sql);
    struct ResetOnExit {
      Statement& statement;
      ~ResetOnExit() { statement.reset(); }
    } reset{statement};
    return std::forward<Work>(work)(statement);
  }

  std::timed_mutex mutex_;
  SqliteHandle db_;
  // Declared after the connection, so that the statements are finalized before it closes.
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> kept_;
};

using SharedConnection = std::shared_ptr<CatalogueConnection>;

// Opens the in-memory catalogue with its schema. Ends the process when that fails.
SharedConnection open_catalogue_db();

// Creates the table `files` and its indexes when they do not exist.
void apply_files_schema(sqlite3* db);

// Drops the table and creates it again, empty; row ids start again from 1.
void reset_files_table(CatalogueConnection& connection);

// Inserts or replaces the row of the record's path; answers the new row id.
std::int64_t insert_file_record(CatalogueConnection& connection, const NewFileRecord& record);

// Sets the columns that `update` names with a value of the accepted kind on the row of `filepath`.
void update_file_record(CatalogueConnection& connection, const std::string& filepath, const nlohmann::json& update);

std::optional<FileRecord> get_file_by_path(CatalogueConnection& connection, const std::string& filepath);

// The first row whose file name is exactly `file` (letter case counts); of several, the one with
// the smallest id.
std::optional<FileRecord> find_file_by_name(CatalogueConnection& connection, const std::string& file);

// The same lookup, only if the catalogue comes free within `patience`: nothing when another
// holds it longer, otherwise the answer of `find_file_by_name`.
std::optional<std::optional<FileRecord>> find_file_by_name_within(CatalogueConnection& connection,
                                                                  const std::string& file,
                                                                  std::chrono::microseconds patience);

// One page of rows ordered by lower-cased file name; isdone 0 or 1 filters, any other value
// takes all rows.
std::vector<FileRecord> load_files_page(CatalogueConnection& connection, std::int32_t page, std::int32_t isdone,
                                        std::int32_t pagesize);

// The object in which a row goes to the page: the 17 column names, absent values as null.
nlohmann::json row_object(const FileRecord& record);

// Reads a whole row (`SELECT *`) from the statement's current result row.
FileRecord read_file_record(const Statement& statement);

}  // namespace qk::services
