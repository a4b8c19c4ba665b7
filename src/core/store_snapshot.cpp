/*
 * Reads the store through a separate read-only connection held inside one transaction, so that
 * successive calls see the same state. A key is looked up first among the collections, whose
 * elements are rows, and then among whole values in records. Statements are prepared once, cached,
 * and reset after each use by a Reset guard; the destructor finalizes them before closing.
 */
#include "core/store_snapshot.h"

#include <sqlite3.h>

namespace norvel {

namespace {

// The view points into SQLite's memory and ends at the next step or reset, so copy it to keep it.
// NULL gives an empty view.
std::string_view columnText(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string_view();
}

// SQLITE_STATIC makes no copy: the text must outlive the stepping. A reset keeps old bindings, so
// each use binds again first.
void bindText(sqlite3_stmt* st, int i, std::string_view text) {
  sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Resets a statement when its use ends.
struct Reset {
  sqlite3_stmt* st;
  ~Reset() {
    if (st) sqlite3_reset(st);
  }
};

}  // namespace

std::unique_ptr<StoreSnapshot> StoreSnapshot::open(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails, and it still has to be closed.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  // The read transaction starts at the first read and holds that state until the end.
  if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<StoreSnapshot>(new StoreSnapshot(db));
}

StoreSnapshot::~StoreSnapshot() {
  // sqlite3_close refuses a connection that still has unfinalized statements, so these go first.
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

sqlite3_stmt* StoreSnapshot::prepare(const char* sql) {
  // The cache compares the pointer, not the characters, so pass string literals, whose address
  // stays valid.
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  statements_.emplace(sql, st);
  return st;
}

std::vector<std::string> StoreSnapshot::keys() {
  std::vector<std::string> out;
  sqlite3_stmt* st = prepare("SELECT key FROM records UNION SELECT key FROM collections ORDER BY 1");
  if (!st) st = prepare("SELECT key FROM records ORDER BY 1");  // a store never opened by this version
  Reset r{st};
  while (st && sqlite3_step(st) == SQLITE_ROW) out.emplace_back(columnText(st, 0));
  return out;
}

// Zero stands for no such collection, which sends callers to the whole value or to no count.
std::int64_t StoreSnapshot::collectionOf(std::string_view key) {
  sqlite3_stmt* st = prepare("SELECT cid FROM collections WHERE key = ?1");
  if (!st) return 0;
  Reset r{st};
  bindText(st, 1, key);
  return sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
}

std::optional<std::int64_t> StoreSnapshot::rowCount(std::string_view key) {
  const std::int64_t cid = collectionOf(key);
  if (!cid) return std::nullopt;
  sqlite3_stmt* st = prepare("SELECT count(*) FROM elements WHERE cid = ?1");
  if (!st) return std::nullopt;
  Reset r{st};
  sqlite3_bind_int64(st, 1, cid);
  return sqlite3_step(st) == SQLITE_ROW ? std::optional<std::int64_t>(sqlite3_column_int64(st, 0)) : std::nullopt;
}

std::optional<std::string> StoreSnapshot::wholeText(std::string_view key) {
  sqlite3_stmt* st = prepare("SELECT value FROM records WHERE key = ?1");
  if (!st) return std::nullopt;
  Reset r{st};
  bindText(st, 1, key);
  if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
  return std::string(columnText(st, 0));
}

// Two elements 1 and 2 arrive as "[", "1", ",", "2", "]", and an empty list as "[", "]". A failure
// midway returns false after pieces have been delivered, so the receiver must discard them. Each
// piece is valid only during its call.
bool StoreSnapshot::streamText(std::string_view key, const std::function<void(std::string_view)>& piece) {
  if (const std::int64_t cid = collectionOf(key)) {
    sqlite3_stmt* st = prepare("SELECT value FROM elements WHERE cid = ?1 ORDER BY pos");
    if (!st) return false;
    Reset r{st};
    sqlite3_bind_int64(st, 1, cid);
    piece("[");
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!first) piece(",");
      first = false;
      piece(columnText(st, 0));
    }
    if (rc != SQLITE_DONE) return false;
    piece("]");
    return true;
  }
  sqlite3_stmt* st = prepare("SELECT value FROM records WHERE key = ?1");
  if (!st) return false;
  Reset r{st};
  bindText(st, 1, key);
  if (sqlite3_step(st) != SQLITE_ROW) return false;
  piece(columnText(st, 0));
  return true;
}

// The cast makes length() count bytes instead of characters. The extra 1 per element covers
// separators without overshooting: three elements need two commas and two brackets, and 3 is
// added.
std::uint64_t StoreSnapshot::storedBytes() {
  std::uint64_t total = 0;
  for (const char* sql : {"SELECT total(length(CAST(value AS BLOB))) FROM records",
                          "SELECT total(length(CAST(value AS BLOB)) + 1) FROM elements"}) {
    sqlite3_stmt* st = prepare(sql);
    if (!st) continue;
    Reset r{st};
    if (sqlite3_step(st) == SQLITE_ROW) total += static_cast<std::uint64_t>(sqlite3_column_double(st, 0));
  }
  return total;
}

}  // namespace norvel
