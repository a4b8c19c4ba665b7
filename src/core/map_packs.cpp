/*
 * Keeps base-map packs as JSON text in a one-table SQLite file. Each list, read, write or remove
 * call opens its own connection, prepares one statement, and closes both on return, so no state is
 * shared between calls. Failures come back as nothing or false, which read keeps apart from a
 * missing key.
 */
#include "core/map_packs.h"

#include <sqlite3.h>

namespace norvel::packs {

namespace {

// One connection per operation, closed again at once.
class Db {
 public:
  explicit Db(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS fonds (key TEXT PRIMARY KEY, name TEXT NOT NULL, value TEXT NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails, so it is closed here; the null
      // then tells callers that the database is unusable.
      sqlite3_close(db_);
      db_ = nullptr;
    }
    if (db_) sqlite3_busy_timeout(db_, 5000);
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Declare it after the Db: destruction runs in reverse, and sqlite3_close refuses a connection
// that still has unfinalized statements.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  // SQLITE_TRANSIENT makes SQLite copy the text, which write needs because its stringify()
  // temporary dies before the step.
  void bind(int i, std::string_view t) { sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT); }
};

std::string column(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

}  // namespace

std::string fileBeside(const std::string& storeFile) {
  // "data/store.db" gives "data/" plus kFileName; a path without a slash gives the bare name.
  const auto slash = storeFile.find_last_of('/');
  return (slash == std::string::npos ? std::string() : storeFile.substr(0, slash + 1)) + kFileName;
}

std::optional<std::vector<Listed>> list(const std::string& file) {
  Db db(file);
  if (!db.get()) return std::nullopt;
  Stmt st(db.get(), "SELECT key, name FROM fonds ORDER BY key");
  if (!st.s) return std::nullopt;
  std::vector<Listed> out;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    std::string key = column(st.s, 0);
    if (key == kHistoric || key.starts_with("pack:")) out.push_back({std::move(key), column(st.s, 1)});
  }
  // A loop ended by an error discards the rows gathered so far, so a partial list is never
  // returned.
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

std::optional<Json> read(const std::string& file, std::string_view key) {
  Db db(file);
  if (!db.get()) return std::nullopt;
  Stmt st(db.get(), "SELECT value FROM fonds WHERE key = ?");
  if (!st.s) return std::nullopt;
  st.bind(1, key);
  const int rc = sqlite3_step(st.s);
  // No row means the key is absent: a null Json, not a failure.
  if (rc == SQLITE_DONE) return Json();
  if (rc != SQLITE_ROW) return std::nullopt;
  auto value = Json::parse(column(st.s, 0));
  if (!value || !value->isObject()) return std::nullopt;
  return value;
}

bool write(const std::string& file, std::string_view key, const Json& pack) {
  Db db(file);
  if (!db.get()) return false;
  Stmt st(db.get(), "INSERT OR REPLACE INTO fonds (key, name, value) VALUES (?, ?, ?)");
  if (!st.s) return false;
  st.bind(1, key);
  st.bind(2, pack.str("name"));
  st.bind(3, pack.stringify());
  return sqlite3_step(st.s) == SQLITE_DONE;
}

bool remove(const std::string& file, std::string_view key) {
  Db db(file);
  if (!db.get()) return false;
  Stmt st(db.get(), "DELETE FROM fonds WHERE key = ?");
  if (!st.s) return false;
  st.bind(1, key);
  // Deleting an absent key also ends in SQLITE_DONE, hence true.
  return sqlite3_step(st.s) == SQLITE_DONE;
}

}  // namespace norvel::packs
