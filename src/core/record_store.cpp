#include "core/record_store.h"

#include <sqlite3.h>

#include <utility>

#include "core/record_merge.h"

namespace norvel {

namespace {

// A prepared statement for one call; values are always bound, never spliced.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return ok_; }
  Statement& bind(int i, std::string_view text) {
    if (ok_) ok_ = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) == SQLITE_OK;
    return *this;
  }
  int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  std::string_view column(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string_view();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

Json emptyArray() { return Json::array(); }

}  // namespace

namespace {

// Stores made before kept their records in a WITHOUT ROWID table. There every
// key lookup that meets a large value reads its whole overflow chain (tens of
// megabytes for the biggest collections), so they move once to a rowid table,
// where the key index holds the keys only.
bool moveToRowidTable(sqlite3* db, char** msg) {
  sqlite3_stmt* st = nullptr;
  bool withoutRowid = false;
  if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'records'", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    withoutRowid = sql && std::string_view(sql).find("WITHOUT ROWID") != std::string_view::npos;
  }
  sqlite3_finalize(st);
  if (!withoutRowid) return true;
  const char* move =
      "BEGIN IMMEDIATE;"
      "CREATE TABLE records_moved(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
      "INSERT INTO records_moved(key, value) SELECT key, value FROM records;"
      "DROP TABLE records;"
      "ALTER TABLE records_moved RENAME TO records;"
      "COMMIT;";
  if (sqlite3_exec(db, move, nullptr, nullptr, msg) == SQLITE_OK) return true;
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace

std::unique_ptr<RecordStore> RecordStore::open(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  auto fail = [&](const std::string& why) -> std::unique_ptr<RecordStore> {
    if (error) *error = "Impossible d'ouvrir les données locales (" + file + ") : " + why;
    sqlite3_close(db);
    return nullptr;
  };
  if (rc != SQLITE_OK) return fail(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(db, 5000);
  // WAL with full synchronisation: a committed write is on disk before we answer.
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);";
  char* msg = nullptr;
  if (sqlite3_exec(db, setup, nullptr, nullptr, &msg) != SQLITE_OK || !moveToRowidTable(db, &msg)) {
    std::string why = msg ? msg : "erreur inconnue";
    sqlite3_free(msg);
    return fail(why);
  }
  return std::unique_ptr<RecordStore>(new RecordStore(db, file));
}

RecordStore::RecordStore(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}

RecordStore::~RecordStore() { sqlite3_close(db_); }

void RecordStore::limitPagesForTests(int pages) {
  std::lock_guard lock(mutex_);
  const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages);
  exec(sql.c_str());
}

void RecordStore::dropCache() {
  std::lock_guard lock(mutex_);
  cache_.clear();
}

// ---------------------------------------------------------------- reading

RecordStore::Cached& RecordStore::load(std::string_view key) {
  auto it = cache_.find(std::string(key));
  if (it != cache_.end()) return it->second;
  Cached entry;
  Statement st(db_, "SELECT value FROM records WHERE key = ?1");
  st.bind(1, key);
  if (st.step() == SQLITE_ROW) {
    entry.present = true;
    entry.blank = st.column(0).empty();
    if (!entry.blank) entry.value = Json::parse(st.column(0));
  }
  return cache_.emplace(std::string(key), std::move(entry)).first->second;
}

std::optional<Json> RecordStore::readValue(std::string_view key) {
  std::lock_guard lock(mutex_);
  const Cached& c = load(key);
  if (!c.present) return std::nullopt;
  return c.value;
}

Json RecordStore::readList(std::string_view key) {
  std::lock_guard lock(mutex_);
  const Cached& c = load(key);
  if (c.value && c.value->isArray()) return *c.value;
  return emptyArray();
}

Json RecordStore::readCollection(std::string_view key) {
  std::lock_guard lock(mutex_);
  Cached& c = load(key);
  if (!c.value || !c.value->isArray()) return emptyArray();
  if (c.collection) return *c.collection;
  const Json& all = *c.value;
  bool clean = true;
  for (const Json& r : all.items())
    if (!r.isObject() || !r["id"].isString()) {
      clean = false;
      break;
    }
  if (clean) {
    c.collection = all;  // shares the cached nodes
  } else {
    Json kept = Json::array();
    for (const Json& r : all.items())
      if (r.isObject() && r["id"].isString()) kept.push_back(r);
    c.collection = std::move(kept);
  }
  return *c.collection;
}

ReadRowsResult RecordStore::readRows(std::string_view key) {
  std::lock_guard lock(mutex_);
  const Cached& c = load(key);
  ReadRowsResult result{emptyArray(), false};
  if (!c.present) return result;
  if (!c.value) {
    // An empty text reads as an empty list; anything else unreadable is damage.
    result.error = !c.blank;
    return result;
  }
  if (!c.value->isArray()) {
    result.error = true;
    return result;
  }
  const Json& all = *c.value;
  bool clean = true;
  for (const Json& r : all.items())
    if (!r.isObject()) {
      clean = false;
      break;
    }
  if (clean) {
    result.rows = all;
    return result;
  }
  for (const Json& r : all.items())
    if (r.isObject()) result.rows.push_back(r);
  return result;
}

Json RecordStore::readObject(std::string_view key, const Json& defaults) {
  std::lock_guard lock(mutex_);
  const Cached& c = load(key);
  if (c.value && c.value->isObject()) return *c.value;
  return defaults;
}

std::optional<std::string> RecordStore::readText(std::string_view key) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "SELECT value FROM records WHERE key = ?1");
  st.bind(1, key);
  if (st.step() != SQLITE_ROW) return std::nullopt;
  return std::string(st.column(0));
}

bool RecordStore::has(std::string_view key) {
  std::lock_guard lock(mutex_);
  return load(key).present;
}

std::vector<std::string> RecordStore::listKeys() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  Statement st(db_, "SELECT key FROM records ORDER BY key");
  while (st.step() == SQLITE_ROW) keys.emplace_back(st.column(0));
  return keys;
}

// ---------------------------------------------------------------- writing

bool RecordStore::faultFor(std::string_view key) {
  if (faults_.full) return true;
  if (faults_.keys.count(key)) return true;
  if (faults_.failAtWrite > 0 && --faults_.failAtWrite == 0) return true;
  return false;
}

bool RecordStore::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool RecordStore::put(std::string_view key, std::string_view text) {
  if (faultFor(key)) return false;
  Statement st(db_, "INSERT INTO records(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  st.bind(1, key).bind(2, text);
  return st.step() == SQLITE_DONE;
}

bool RecordStore::del(std::string_view key) {
  Statement st(db_, "DELETE FROM records WHERE key = ?1");
  st.bind(1, key);
  return st.step() == SQLITE_DONE;
}

bool RecordStore::writeValue(std::string_view key, const Json& value) {
  std::lock_guard lock(mutex_);
  if (!put(key, value.stringify())) return false;
  cache_[std::string(key)] = Cached{true, value, std::nullopt};
  return true;
}

bool RecordStore::writeText(std::string_view key, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!put(key, text)) return false;
  cache_.erase(std::string(key));
  return true;
}

bool RecordStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!del(key)) return false;
  cache_[std::string(key)] = Cached{};
  return true;
}

bool RecordStore::writeCollection(std::string_view key, const Json& list) {
  std::lock_guard lock(mutex_);
  auto ready = prepare({{std::string(key), list, false}});
  return ready && applyAll(std::move(*ready), {});
}

bool RecordStore::writeList(std::string_view key, const Json& list) {
  std::lock_guard lock(mutex_);
  auto ready = prepare({{std::string(key), list, true}});
  return ready && applyAll(std::move(*ready), {});
}

// The values the writes leave, or nothing when one list write must be
// refused: a stored value that is there but is not a readable array (an
// empty text counts as an empty list) is never replaced by a list.
std::optional<std::vector<RecordStore::Prepared>> RecordStore::prepare(const std::vector<KeyWrite>& writes) {
  std::vector<Prepared> out;
  out.reserve(writes.size());
  for (const auto& w : writes) {
    if (!w.value || !w.value->isArray()) {
      out.push_back({w.key, w.value, w.value ? w.value->stringify() : std::string()});
      continue;
    }
    // A key written twice in one group meets its own earlier value.
    const Prepared* earlier = nullptr;
    for (const auto& p : out)
      if (p.key == w.key) earlier = &p;
    std::optional<Json> base;
    if (earlier) {
      if (earlier->value && !earlier->value->isArray()) return std::nullopt;
      if (earlier->value) base = earlier->value;
    } else {
      const Cached& c = load(w.key);
      if (c.present && !c.blank && !(c.value && c.value->isArray())) return std::nullopt;
      if (c.value) base = c.value;
    }
    Json next = w.whole || !base ? *w.value : records_merge::mergeView(*base, *w.value);
    std::string text = next.stringify();
    out.push_back({w.key, std::move(next), std::move(text)});
  }
  return out;
}

// Writes every change and the removal of removeKey (when given) in one
// transaction; the cache follows only a committed transaction.
bool RecordStore::applyAll(std::vector<Prepared> writes, std::string_view removeKey) {
  if (!exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  for (const auto& w : writes) {
    ok = w.value ? put(w.key, w.text) : del(w.key);
    if (!ok) break;
  }
  if (ok && !removeKey.empty()) ok = del(removeKey);
  if (ok) ok = exec("COMMIT");
  if (!ok) {
    exec("ROLLBACK");
    return false;
  }
  for (auto& w : writes) cache_[w.key] = w.value ? Cached{true, std::move(w.value), std::nullopt} : Cached{};
  if (!removeKey.empty()) cache_[std::string(removeKey)] = Cached{};
  return true;
}

bool RecordStore::groupedWrite(const std::vector<KeyWrite>& writes) {
  std::lock_guard lock(mutex_);
  auto ready = prepare(writes);
  return ready && applyAll(std::move(*ready), {});
}

bool RecordStore::replaceAllTexts(const std::vector<std::pair<std::string_view, std::string_view>>& texts,
                                  const std::function<bool(std::string_view)>& keep) {
  std::lock_guard lock(mutex_);
  if (!exec("BEGIN IMMEDIATE")) return false;
  std::vector<std::string> present;
  {
    Statement st(db_, "SELECT key FROM records");
    while (st.step() == SQLITE_ROW) present.emplace_back(st.column(0));
  }
  bool ok = true;
  for (const auto& key : present)
    if (!keep(key) && !(ok = del(key))) break;
  if (ok)
    for (const auto& [key, text] : texts)
      if (!(ok = put(key, text))) break;
  if (ok) ok = exec("COMMIT");
  if (!ok) {
    exec("ROLLBACK");
    return false;
  }
  cache_.clear();
  return true;
}

JournalOutcome RecordStore::journalledWrite(std::string_view journalKey, const Json& journal,
                                            const std::vector<KeyWrite>& targets) {
  std::lock_guard lock(mutex_);
  if (load(journalKey).present) return JournalOutcome::Busy;
  // A target that would be refused is known before anything is written.
  auto ready = prepare(targets);
  if (!ready) return JournalOutcome::Refused;
  if (!put(journalKey, journal.stringify())) return JournalOutcome::Refused;
  cache_[std::string(journalKey)] = Cached{true, journal, std::nullopt};
  if (journalHook_) journalHook_(journalKey);
  return applyAll(std::move(*ready), journalKey) ? JournalOutcome::Done : JournalOutcome::Pending;
}

bool RecordStore::completeJournal(std::string_view journalKey, const std::vector<KeyWrite>& targets) {
  std::lock_guard lock(mutex_);
  auto ready = prepare(targets);
  return ready && applyAll(std::move(*ready), journalKey);
}

}  // namespace norvel
