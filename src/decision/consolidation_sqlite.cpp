// The consolidation on SQLite: a file of its own beside the store.
#include <sqlite3.h>

#include "decision/consolidation_sql.h"

namespace norvel::decision::sql {

namespace {

class SqliteCursor final : public Cursor {
 public:
  // Takes ownership of the statement. Every cursor has to be destroyed before its connection,
  // because sqlite3_close refuses to close while a statement is still open.
  explicit SqliteCursor(sqlite3_stmt* s) : s_(s) {}
  ~SqliteCursor() override { sqlite3_finalize(s_); }
  // SQLite wants a NUL-terminated name and a view need not be one; the temporary string lives
  // until the call returns.
  int index(std::string_view name) override { return sqlite3_bind_parameter_index(s_, std::string(name).c_str()); }
  void bindText(int i, std::string_view v) override {
    // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the caller's text only needs to live
    // for this call.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bindInteger(int i, std::int64_t v) override { sqlite3_bind_int64(s_, i, v); }
  void bindReal(int i, double v) override { sqlite3_bind_double(s_, i, v); }
  bool step() override { return sqlite3_step(s_) == SQLITE_ROW; }
  bool run() override {
    const int rc = sqlite3_step(s_);
    // Read straight after the step: the counter belongs to the connection, and the next write
    // through any cursor replaces it.
    changes_ = sqlite3_changes(sqlite3_db_handle(s_));
    // A statement that yields a row has not failed, so both codes count as success.
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  void reset() override {
    sqlite3_reset(s_);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter that is not bound
    // again NULL instead of the previous run's value.
    sqlite3_clear_bindings(s_);
  }
  std::int64_t integer(int col) override { return sqlite3_column_int64(s_, col); }
  double real(int col) override { return sqlite3_column_double(s_, col); }
  std::string text(int col) override {
    // The text is asked for before its length, since this call may convert the column and the
    // length must be that of the converted text. A NULL column reads as an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  std::int64_t changes() override { return changes_; }

 private:
  sqlite3_stmt* s_;
  std::int64_t changes_ = 0;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close(db_); }
  std::unique_ptr<Cursor> prepare(std::string_view text) override {
    sqlite3_stmt* s = nullptr;
    // The length is passed because the view may lack a final NUL. On failure SQLite leaves the
    // statement null, so nothing has to be finalized.
    if (sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &s, nullptr) != SQLITE_OK) return nullptr;
    return std::make_unique<SqliteCursor>(s);
  }
  bool exec(std::string_view text) override {
    return sqlite3_exec(db_, std::string(text).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // IMMEDIATE takes the write lock here, so a wait for another writer happens before any work is
  // done and not at the first write.
  bool begin() override { return exec("BEGIN IMMEDIATE"); }
  std::string error() override { return sqlite3_errmsg(db_); }
  std::string_view generatedKey() const override { return "INTEGER PRIMARY KEY"; }
  std::string_view engine() const override { return "sqlite"; }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = "Ouverture de la base de consolidation impossible : " + std::string(sqlite3_errstr(rc)) + ".";
    // SQLite can hand back a handle even when opening fails, and it must be closed; the message
    // above is built from the code alone.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  auto c = std::make_unique<SqliteConnection>(db);
  c->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
  return c;
}

}  // namespace norvel::decision::sql
