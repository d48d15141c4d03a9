/*
 * Wraps SQLite's prepare, bind, step and column calls so that their failures are thrown as
 * DatabaseError. A Statement is compiled in its constructor, given its values by bind, advanced by
 * step, and read column by column after step has answered true. Once stepped, it must be reset
 * before it is bound again, since SQLite refuses to bind a statement that is still running.
 * execute_batch manages raw statements of its own instead.
 */
#include "services/catalogue/sqlite_statement.h"

#include <limits>

namespace qk::services {
namespace {

// Must run before another call on the connection, which could replace the error held there. The
// offset is negative when the error points at no place in the SQL, and then the message stands
// alone.
std::string compile_error(sqlite3* db, std::string_view sql) {
  std::string text = sqlite3_errmsg(db);
  const int offset = sqlite3_error_offset(db);
  if (offset < 0) return text;
  text.append(" in ").append(sql).append(" at offset ").append(std::to_string(offset));
  return text;
}

const char* storage_class_name(int kind) {
  switch (kind) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail) != SQLITE_OK) {
    // The destructor does not run for a constructor that throws, so the statement is released
    // here; finalizing null does nothing.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw DatabaseError(compile_error(db, sql));
  }
}

Statement& Statement::bind(std::span<const SqlValue> values) {
  const int needed = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<int>(values.size()) != needed)
    throw DatabaseError("Wrong number of parameters passed to query. Got " + std::to_string(values.size()) +
                        ", needed " + std::to_string(needed));
  int index = 1;
  for (const SqlValue& value : values) {
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(stmt_, index, *number);
    } else if (const auto* text = std::get_if<std::string_view>(&value)) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may go once bind
      // returns.
      rc = sqlite3_bind_text64(stmt_, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(stmt_, index);
    }
    if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db_));
    ++index;
  }
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DatabaseError(sqlite3_errmsg(db_));
}

// Without this check SQLite would convert silently, for instance reading the text 'abc' as the
// integer 0.
void Statement::expect_kind(int column, int kind) const {
  const int actual = sqlite3_column_type(stmt_, column);
  if (actual == kind) return;
  const char* name = sqlite3_column_name(stmt_, column);
  throw DatabaseError(std::string("Invalid column type ") + storage_class_name(actual) + " at index: " +
                      std::to_string(column) + ", name: " + (name ? name : ""));
}

std::int64_t Statement::int64_at(int column) const {
  expect_kind(column, SQLITE_INTEGER);
  return sqlite3_column_int64(stmt_, column);
}

std::int32_t Statement::int32_at(int column) const {
  const std::int64_t value = int64_at(column);
  // 2147483648 fits the 64-bit read but not the result, so it throws rather than wrapping.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw DatabaseError("Integer " + std::to_string(value) + " out of range at index " + std::to_string(column));
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> Statement::optional_int32_at(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return int32_at(column);
}

std::string Statement::text_at(int column) const {
  expect_kind(column, SQLITE_TEXT);
  // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8 form;
  // passing the length keeps embedded zero bytes.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text_at(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return text_at(column);
}

void execute_batch(sqlite3* db, std::string_view sql) {
  while (true) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
      sqlite3_finalize(raw);
      throw DatabaseError(compile_error(db, sql));
    }
    if (raw == nullptr) return;  // only white space or comments left
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(db));
    // tail points just past the statement that ran: once A of "A;B;" has run, "B;" is left, and
    // the empty rest after B yields the null statement that ends the loop.
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
  }
}

}  // namespace qk::services
