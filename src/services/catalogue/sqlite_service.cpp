/*
 * Keeps the files table in an in-memory SQLite database and inserts, updates, finds and pages its
 * rows. open_catalogue_db creates the table that the other functions rely on. One-off statements
 * are built on the handle that with() lends, while the insert and the lookup by name go through
 * with_kept or try_with_kept with a prepared statement. Rows are read back by read_file_record,
 * which depends on the column order of the schema.
 */
#include "services/catalogue/sqlite_service.h"

#include "runtime/fatal.h"

#include <exception>
#include <limits>

namespace qk::services {
namespace {

// The flag indexes serve the page's counts and filters; the index on `file` serves the loopback
// server's lookup by file name, which would otherwise scan the whole table under the
// connection's mutex while an import inserts.
constexpr std::string_view kFilesSchema = R"sql(
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file TEXT NOT NULL,
  filepath TEXT NOT NULL UNIQUE,
  imagewidth INTEGER,
  imageheight INTEGER,
  mimetype TEXT,
  filetype TEXT,
  keywords TEXT,
  title TEXT,
  description TEXT,
  usercomment TEXT,
  iskeywords INTEGER DEFAULT 1,
  enorcn INTEGER DEFAULT 0,
  isgetty INTEGER DEFAULT 0,
  isdone INTEGER DEFAULT 0,
  isselected INTEGER DEFAULT 0,
  method INTEGER DEFAULT null
);
CREATE INDEX IF NOT EXISTS idx_isdone ON files(isdone);
CREATE INDEX IF NOT EXISTS idx_isgetty ON files(isgetty);
CREATE INDEX IF NOT EXISTS idx_iskeywords ON files(iskeywords);
CREATE INDEX IF NOT EXISTS idx_isselected ON files(isselected);
CREATE INDEX IF NOT EXISTS idx_enorcn ON files(enorcn);
CREATE INDEX IF NOT EXISTS idx_file ON files(file);
)sql";

// A second insert for the same filepath replaces the whole row: nothing of the old one is merged,
// and the new row gets a new, higher id. The placeholders must stay in the order in which
// insert_file_record binds its values.
constexpr std::string_view kInsertFile = R"sql(
INSERT OR REPLACE INTO files (
  file, filepath, imagewidth, imageheight, mimetype, filetype, keywords, title,
  description, usercomment, iskeywords, enorcn, isgetty, isdone, isselected, method
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))sql";

// Unset keywords and an empty list both give an empty text, so an inserted row never has NULL
// here.
std::string join_keywords(const std::optional<std::vector<std::string>>& keywords) {
  std::string joined;
  if (!keywords) return joined;
  for (std::size_t i = 0; i < keywords->size(); ++i) {
    if (i > 0) joined += ',';
    joined += (*keywords)[i];
  }
  return joined;
}

// A finished record names its method family by its flags; anything else keeps its own method.
std::optional<std::int32_t> stored_method(const NewFileRecord& record) {
  // For a finished record the flags override its own method: method 4 with iskeywords 1 and
  // isgetty 1 is stored as 1. An unset flag equals no number, so such a record is not treated as
  // having the column's default and falls through to its own method.
  if (record.isdone == 1 && record.iskeywords == 0) return 2;
  if (record.isdone == 1 && record.iskeywords == 1 && record.isgetty == 0) return 0;
  if (record.isdone == 1 && record.iskeywords == 1 && record.isgetty == 1) return 1;
  return record.method;
}

// An update member's integer: a JSON integer within the signed 64-bit range, kept as its low
// 32 bits.
std::optional<std::int64_t> update_integer(const nlohmann::json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and reading a large
  // one as signed would change it.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    // Keeps the low 32 bits as a signed number, so 4294967295 becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  }
  if (value.is_number_integer())
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
  return std::nullopt;
}

}  // namespace

SharedConnection open_catalogue_db() {
  try {
    sqlite3* raw = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so threads that share it must take
    // turns through CatalogueConnection.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    // An in-memory database lasts only as long as its connection, so the catalogue starts empty
    // with each open.
    const int rc = sqlite3_open_v2(":memory:", &raw, flags, nullptr);
    // Takes ownership before the result is checked, because SQLite usually hands out a handle even
    // when opening fails, and that handle must be closed too.
    SqliteHandle db(raw);
    // The handle is null only when SQLite could not allocate it; the message then has to come from
    // the result code.
    if (rc != SQLITE_OK) throw DatabaseError(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(db.get(), 5000);
    apply_files_schema(db.get());
    return std::make_shared<CatalogueConnection>(std::move(db));
  } catch (const std::exception& e) {
    runtime::fatal(std::string("Failed to initialize database: ") + e.what());
  }
}

void apply_files_schema(sqlite3* db) { execute_batch(db, kFilesSchema); }

void reset_files_table(CatalogueConnection& connection) {
  connection.with([](sqlite3* db) {
    // Dropping the table also removes its indexes and its id counter, so new ids start at 1 again.
    // The schema is applied in the same with() call, so that no other user of the connection finds
    // the table missing.
    Statement(db, "DROP TABLE IF EXISTS files").run();
    apply_files_schema(db);
  });
}

std::int64_t insert_file_record(CatalogueConnection& connection, const NewFileRecord& r) {
  const std::string keywords = join_keywords(r.keywords);
  return connection.with_kept(kInsertFile, [&](Statement& insert) {
    insert.bind({std::string_view(r.file), std::string_view(r.filepath), sql_value(r.imagewidth),
                 sql_value(r.imageheight), sql_value(r.mimetype), sql_value(r.filetype), std::string_view(keywords),
                 sql_value(r.title), sql_value(r.description), sql_value(r.usercomment),
                 std::int64_t{r.iskeywords.value_or(1)}, std::int64_t{r.enorcn.value_or(0)},
                 std::int64_t{r.isgetty.value_or(0)}, std::int64_t{r.isdone.value_or(0)},
                 std::int64_t{r.isselected.value_or(0)}, sql_value(stored_method(r))});
    insert.run();
    // Read before the connection is given back, since another insert on it would change the value.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(insert.database()));
  });
}

// Only members that are present with a usable type change their column; a null is skipped and does
// not clear anything. {"title": "A", "isdone": 1} becomes "title = ?, isdone = ?" with the values
// "A", 1 and the path. An unknown path changes no row.
void update_file_record(CatalogueConnection& connection, const std::string& filepath, const nlohmann::json& update) {
  if (!update.is_object()) return;
  static constexpr std::pair<const char*, const char*> kTextMembers[] = {
      {"title", "title"}, {"keywords", "keywords"}, {"description", "description"}, {"UserComment", "usercomment"}};
  static constexpr const char* kIntegerMembers[] = {"iskeywords", "isdone", "isgetty", "method", "enorcn"};

  std::string clauses;
  std::vector<SqlValue> values;
  // Column names are joined into the SQL, so they come only from the two fixed tables above. Each
  // clause needs its value appended at the same time to keep both lists in step.
  auto add_clause = [&](const char* column) {
    if (!clauses.empty()) clauses += ", ";
    clauses.append(column).append(" = ?");
  };
  for (const auto& [member, column] : kTextMembers) {
    auto it = update.find(member);
    if (it == update.end() || !it->is_string()) continue;
    add_clause(column);
    // This is a view into the caller's JSON object, which must stay unchanged until the statement
    // has run.
    values.emplace_back(std::string_view(it->get_ref<const std::string&>()));
  }
  for (const char* member : kIntegerMembers) {
    auto it = update.find(member);
    if (it == update.end()) continue;
    const auto number = update_integer(*it);
    if (!number) continue;
    add_clause(member);
    values.emplace_back(*number);
  }
  // With no clause the SQL would have an empty SET list, which is a syntax error.
  if (values.empty()) return;
  // Comes last because the WHERE placeholder follows those of the SET list.
  values.emplace_back(std::string_view(filepath));

  const std::string sql = "UPDATE files SET " + clauses + " WHERE filepath = ?";
  connection.with([&](sqlite3* db) { Statement(db, sql).bind(values).run(); });
}

std::optional<FileRecord> get_file_by_path(CatalogueConnection& connection, const std::string& filepath) {
  return connection.with([&](sqlite3* db) -> std::optional<FileRecord> {
    Statement select(db, "SELECT * FROM files WHERE filepath = ?");
    select.bind({std::string_view(filepath)});
    if (!select.step()) return std::nullopt;
    return read_file_record(select);
  });
}

namespace {

// The index on `file` holds the rows of one name in id order, so the first row is the one with
// the smallest id, as in a scan of the table.
constexpr std::string_view kFirstRowOfName = "SELECT * FROM files WHERE file = ? ORDER BY id LIMIT 1";

// The returned function refers to the name and does not copy it, so it must run while that string
// is alive; both callers use it at once.
auto first_row_of_name(const std::string& file) {
  return [&file](Statement& select) -> std::optional<FileRecord> {
    select.bind({std::string_view(file)});
    if (!select.step()) return std::nullopt;
    return read_file_record(select);
  };
}

}  // namespace

std::optional<FileRecord> find_file_by_name(CatalogueConnection& connection, const std::string& file) {
  return connection.with_kept(kFirstRowOfName, first_row_of_name(file));
}

// The two optional levels keep two outcomes apart: an empty outer value means that the lookup did
// not run within the given time, an empty inner one that no row has this name.
std::optional<std::optional<FileRecord>> find_file_by_name_within(CatalogueConnection& connection,
                                                                  const std::string& file,
                                                                  std::chrono::microseconds patience) {
  return connection.try_with_kept(kFirstRowOfName, patience, first_row_of_name(file));
}

// Prepares a statement on first use and hands out the same one for the same text afterwards. The
// map holds pointers, so a returned reference stays valid when entries are added. No lock is taken
// here, so the caller must already have the connection to itself.
Statement& CatalogueConnection::kept_statement(std::string_view sql) {
  auto it = kept_.find(sql);
  if (it == kept_.end()) it = kept_.emplace(std::string(sql), std::make_unique<Statement>(db_.get(), sql)).first;
  return *it->second;
}

std::vector<FileRecord> load_files_page(CatalogueConnection& connection, std::int32_t page, std::int32_t isdone,
                                        std::int32_t pagesize) {
  // (page - 1) * pagesize in signed 32-bit arithmetic that wraps on overflow: the page's values
  // are passed on unchecked, and SQLite reads a negative offset as 0.
  const auto wrapped = static_cast<std::int32_t>((static_cast<std::uint32_t>(page) - 1u) *
                                                 static_cast<std::uint32_t>(pagesize));
  // Page 3 with 50 rows per page starts at offset 100; page 0 gives -50 and so shows the first
  // rows. A negative page size means no limit to SQLite.
  return connection.with([&](sqlite3* db) {
    std::vector<FileRecord> rows;
    if (isdone == 0 || isdone == 1) {
      // The id as second key gives equal names a fixed order; without it a row could show up on
      // two pages or on none.
      Statement select(db, "SELECT * FROM files WHERE isdone = ? ORDER BY LOWER(file) ASC, id ASC LIMIT ? OFFSET ?");
      select.bind({std::int64_t{isdone}, std::int64_t{pagesize}, std::int64_t{wrapped}});
      while (select.step()) rows.push_back(read_file_record(select));
    } else {
      Statement select(db, "SELECT * FROM files ORDER BY LOWER(file) ASC, id ASC LIMIT ? OFFSET ?");
      select.bind({std::int64_t{pagesize}, std::int64_t{wrapped}});
      while (select.step()) rows.push_back(read_file_record(select));
    }
    return rows;
  });
}

// Columns are read by position, so the row must come from SELECT * and the numbers must follow the
// order in the CREATE TABLE text. A column added anywhere but at the end shifts those after it.
FileRecord read_file_record(const Statement& s) {
  FileRecord r;
  r.id = s.int64_at(0);
  r.file = s.text_at(1);
  r.filepath = s.text_at(2);
  r.imagewidth = s.optional_int32_at(3);
  r.imageheight = s.optional_int32_at(4);
  r.mimetype = s.optional_text_at(5);
  r.filetype = s.optional_text_at(6);
  r.keywords = s.optional_text_at(7);
  r.title = s.optional_text_at(8);
  r.description = s.optional_text_at(9);
  r.usercomment = s.optional_text_at(10);
  r.iskeywords = s.int32_at(11);
  r.enorcn = s.int32_at(12);
  r.isgetty = s.int32_at(13);
  r.isdone = s.int32_at(14);
  r.isselected = s.int32_at(15);
  r.method = s.optional_int32_at(16);
  return r;
}

// Unlike the export object, this keeps the keywords as the stored comma-joined text and gives
// missing dimensions as null, not 0.
nlohmann::json row_object(const FileRecord& r) {
  auto optional = [](const auto& value) -> nlohmann::json {
    if (!value) return nullptr;
    return *value;
  };
  return {{"id", r.id},
          {"file", r.file},
          {"filepath", r.filepath},
          {"imagewidth", optional(r.imagewidth)},
          {"imageheight", optional(r.imageheight)},
          {"mimetype", optional(r.mimetype)},
          {"filetype", optional(r.filetype)},
          {"keywords", optional(r.keywords)},
          {"title", optional(r.title)},
          {"description", optional(r.description)},
          {"usercomment", optional(r.usercomment)},
          {"iskeywords", r.iskeywords},
          {"enorcn", r.enorcn},
          {"isgetty", r.isgetty},
          {"isdone", r.isdone},
          {"isselected", r.isselected},
          {"method", optional(r.method)}};
}

}  // namespace qk::services
