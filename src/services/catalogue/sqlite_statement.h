#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace qk::services {

// A failure of the catalogue database, carrying the text that commands answer the page with.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& text) : std::runtime_error(text) {}
};

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// One value bound to a positional parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

inline SqlValue sql_value(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return std::string_view(*text);
}
inline SqlValue sql_value(const std::optional<std::int32_t>& number) {
  if (!number) return nullptr;
  return std::int64_t{*number};
}

// One compiled statement, freed when it goes out of scope. The caller holds the connection's
// mutex for the statement's whole life.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Binds every parameter at once; the count must match the statement's.
  Statement& bind(std::span<const SqlValue> values);
  Statement& bind(std::initializer_list<SqlValue> values) { return bind(std::span(values.begin(), values.size())); }

  // Advances to the next row: true when a row is ready, false when the statement is done.
  bool step();
  // Runs a statement that yields no rows of interest.
  void run() {
    while (step()) {
    }
  }
  // Makes the statement ready to run again from the start, its parameters unbound.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  sqlite3* database() const { return db_; }

  std::int64_t int64_at(int column) const;
  std::int32_t int32_at(int column) const;
  std::optional<std::int32_t> optional_int32_at(int column) const;
  std::string text_at(int column) const;
  std::optional<std::string> optional_text_at(int column) const;

 private:
  void expect_kind(int column, int kind) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Prepares and runs each statement of `sql` in turn; the first failure stops the batch.
void execute_batch(sqlite3* db, std::string_view sql);

}  // namespace qk::services
