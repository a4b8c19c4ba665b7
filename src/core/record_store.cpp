/*
 * Keeps JSON values by key in an SQLite file, a list usually as one row per element and other
 * values as a single text, with a cache of parsed values in front. Opening checks the file, brings
 * older layouts up to date and starts a thread that copies the log back. Reads by value go through
 * load, which fills the cache; list writes go through prepare, which merges or refuses, then
 * applyAll, which runs writeKey for each key in one transaction. The cache and the change numbers
 * follow after the commit. The helpers without a lock of their own expect mutex_ to be held by the
 * public method that called them.
 */
#include "core/record_store.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/record_merge.h"
#include "core/record_rows.h"
#include "core/store_integrity.h"

namespace norvel {

namespace {

// A cached prepared statement for one use; values are always bound, never
// spliced. Reset when the use ends.
class Use {
 public:
  // stmt may be null when preparing it failed: binds then do nothing and step gives SQLITE_ERROR,
  // so callers can chain calls and test the final result alone.
  explicit Use(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Use() {
    if (stmt_) {
      // A select left before its last row would keep its read open; the reset ends it. Clearing
      // the bindings then drops pointers to texts the caller may free next.
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  // A copy would reset the shared statement a second time, possibly while another use is stepping
  // it.
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Use& bind(int i, std::string_view text) {
    // SQLITE_STATIC makes the engine keep the pointer without copying, so the text must stay alive
    // and unchanged until the statement is reset.
    if (stmt_) sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
  }
  Use& bind(int i, std::int64_t n) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, n);
    return *this;
  }
  Use& bindNull(int i) {
    if (stmt_) sqlite3_bind_null(stmt_, i);
    return *this;
  }
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Runs a statement that returns no row; the engine's code otherwise.
  int run() {
    // The code is taken before the reset, which leaves the statement inactive, ready to be bound
    // again and no obstacle to a commit.
    const int rc = step();
    if (stmt_) sqlite3_reset(stmt_);
    return rc;
  }
  std::string_view column(int i) {
    // The text is asked for before its length, so that the byte count is that of the UTF-8 form.
    // The view holds until the next step or reset; a caller that needs it longer copies it.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string_view();
  }
  std::int64_t integer(int i) { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_;
};

Json emptyArray() { return Json::array(); }

// Tells whether the unique index on (cid, id) would refuse this list. Ids "a", "b", "a" give true
// at the third element; elements without a text id are passed over and may repeat. The set holds
// views into the list, so nothing is copied.
bool hasDuplicateIds(const Json& list) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(list.size());
  for (const Json& e : list.items())
    if (auto id = record_rows::idOf(e); id && !seen.insert(*id).second) return true;
  return false;
}

// Stores made before kept their records in a WITHOUT ROWID table. There every
// key lookup that meets a large value reads its whole overflow chain (tens of
// megabytes for the biggest collections), so they move once to a rowid table,
// where the key index holds the keys only.
bool moveToRowidTable(sqlite3* db, char** msg) {
  // The layout is recognised from the CREATE statement SQLite keeps in sqlite_master. A table
  // already in the new form, or no table, means nothing to do and counts as success.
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
  // sqlite3_exec stops at the first statement that fails and leaves the transaction open; rolling
  // back restores the old table whole.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

constexpr int kLayout = 2;  // user_version once lists are held as rows

// Whole values (objects, plain texts, values that cannot be read, lists that
// cannot be rows) stay in records; every other list is one row per element.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collections(cid INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS elements(cid INTEGER NOT NULL, pos INTEGER NOT NULL, id TEXT, value TEXT NOT NULL,"
    " PRIMARY KEY(cid, pos)) WITHOUT ROWID;"
    "CREATE UNIQUE INDEX IF NOT EXISTS elements_id ON elements(cid, id) WHERE id IS NOT NULL;";

// A new file has user_version 0, and a version that cannot be read also gives 0, so both are sent
// through the move to rows.
int userVersion(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int v = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return v;
}

// Every list whose text is exactly what writing it gives moves to rows, in
// one transaction: until it commits the file holds the old layout untouched.
bool moveListsToRows(sqlite3* db, std::string* why) {
  // The engine's message is copied before the rollback, which would replace it with its own
  // result. When BEGIN itself failed, the rollback has nothing to undo and its error is ignored.
  auto fail = [&](const char* what) {
    *why = std::string(what) + " : " + sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("début");
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return fail("schéma");
  // The names are gathered first because the loop below deletes from records, and a select still
  // open on that table could meet its own deletions.
  std::vector<std::string> keys;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key FROM records ORDER BY key", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
  }
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* addCollection = nullptr;
  sqlite3_stmt* addElement = nullptr;
  sqlite3_stmt* dropWhole = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM records WHERE key = ?1", -1, &read, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO collections(key) VALUES(?1)", -1, &addCollection, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO elements(cid, pos, id, value) VALUES(?1, ?2, ?3, ?4)", -1, &addElement, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM records WHERE key = ?1", -1, &dropWhole, nullptr);
  bool ok = read && addCollection && addElement && dropWhole;
  for (const std::string& key : keys) {
    if (!ok) break;
    sqlite3_bind_text(read, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::optional<Json> value;
    std::string text;
    if (sqlite3_step(read) == SQLITE_ROW) {
      text.assign(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(read, 0)));
    }
    sqlite3_reset(read);
    // Looking at the first character spares parsing objects and plain texts, which stay in
    // records.
    if (text.empty() || text.front() != '[') continue;
    // A list with the same text id twice stays whole too, since its second row would break the
    // unique index.
    value = Json::parse(text);
    // Only a text that rows give back byte for byte moves.
    if (!value || !value->isArray() || value->stringify() != text || hasDuplicateIds(*value)) continue;
    sqlite3_bind_text(addCollection, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    ok = sqlite3_step(addCollection) == SQLITE_DONE;
    sqlite3_reset(addCollection);
    // cid is an INTEGER PRIMARY KEY, hence the rowid just inserted. When the insertion failed the
    // number is stale, but ok then keeps the loop below from using it.
    const sqlite3_int64 cid = sqlite3_last_insert_rowid(db);
    // Three elements get positions 0, 65536 and 131072, leaving room for later insertions between
    // them.
    const auto positions = record_rows::freshPositions(value->size());
    std::string elementText;
    for (std::size_t i = 0; ok && i < value->size(); ++i) {
      const Json& e = (*value)[i];
      // The buffer is bound without a copy, so it is refilled only after the previous row's
      // statement was reset.
      elementText.clear();
      e.stringifyTo(elementText);
      sqlite3_bind_int64(addElement, 1, cid);
      sqlite3_bind_int64(addElement, 2, positions[i]);
      if (auto id = record_rows::idOf(e))
        sqlite3_bind_text(addElement, 3, id->data(), static_cast<int>(id->size()), SQLITE_STATIC);
      else
        sqlite3_bind_null(addElement, 3);
      sqlite3_bind_text(addElement, 4, elementText.data(), static_cast<int>(elementText.size()), SQLITE_STATIC);
      ok = sqlite3_step(addElement) == SQLITE_DONE;
      sqlite3_reset(addElement);
    }
    // The whole text goes once its rows are in, so that the key ends up in one table and not in
    // both.
    sqlite3_bind_text(dropWhole, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    ok = ok && sqlite3_step(dropWhole) == SQLITE_DONE;
    sqlite3_reset(dropWhole);
  }
  sqlite3_finalize(read);
  sqlite3_finalize(addCollection);
  sqlite3_finalize(addElement);
  sqlite3_finalize(dropWhole);
  if (!ok) return fail("passage aux lignes");
  const std::string version = "PRAGMA user_version=" + std::to_string(kLayout);
  if (sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail("version");
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("validation");
  return true;
}

}  // namespace

// Copies the write-ahead log into the database away from the saves: after a
// quiet moment, or at once in the background when the log grows large.
class RecordStore::Checkpointer {
 public:
  static constexpr int kLargeLog = 4096;      // pages (16 MiB): checkpoint without waiting for quiet
  // At the 4 KiB page that makes 4096 pages 16 MiB, this is 256 MiB.
  static constexpr int kSaveStops = 65536;    // pages: past this a save checkpoints itself
  static constexpr auto kQuiet = std::chrono::milliseconds(800);

  // Uses a connection of its own, so that copying does not hold the mutex of the one the saves
  // use. If it cannot be opened, no thread starts and running() is false; the store then leaves
  // SQLite's automatic checkpoint in place.
  explicit Checkpointer(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 2000);
    thread_ = std::thread([this] { run(); });
  }
  ~Checkpointer() {
    {
      // The flag is set under the lock so that the thread cannot test it, miss the change and then
      // sleep through the notification. The join comes before the close because the thread may be
      // in the middle of a copy on db_.
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    sqlite3_close(db_);
  }
  // Runs on the saving thread, so it just notes the log's size and the time and wakes the copier.
  // A later commit moves last_ forward and so prolongs the quiet wait.
  void committed(int pages) {
    {
      std::lock_guard lock(m_);
      pages_ = pages;
      last_ = std::chrono::steady_clock::now();
    }
    cv_.notify_all();
  }
  bool running() const { return db_ != nullptr; }

 private:
  // With a log of 100 pages at 0 ms and another small commit at 500 ms, the copy starts at 1300
  // ms, 800 ms after the last one. A commit that leaves 5000 pages is past kLargeLog and starts it
  // at once. Waits may end early, so the loop tests everything again after each.
  void run() {
    std::unique_lock lock(m_);
    while (!stop_) {
      if (pages_ == 0) {
        cv_.wait(lock);
        continue;
      }
      if (pages_ < kLargeLog) {
        const auto until = last_ + kQuiet;
        if (std::chrono::steady_clock::now() < until) {
          cv_.wait_until(lock, until);
          continue;
        }
      }
      // Cleared before the lock is let go: a commit made during the copy sets it again and earns
      // another round. Clearing it afterwards would lose that commit's notice.
      pages_ = 0;
      lock.unlock();
      // Done without the lock, so committed() does not wait for the disk. Passive mode copies what
      // it can without waiting for readers or writers; what remains is left to a later round.
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }

  sqlite3* db_ = nullptr;
  // Started in the constructor's body, when the mutex, the condition and the fields below are
  // already built.
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  int pages_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// SQLite calls this on the committing thread after a commit in WAL mode, with the number of pages
// now in the log; arg is the Checkpointer given to sqlite3_wal_hook.
int RecordStore::walCommitted(void* arg, sqlite3* db, const char*, int pages) {
  static_cast<Checkpointer*>(arg)->committed(pages);
  // Only when the background cannot keep up does a save wait for it.
  if (pages > Checkpointer::kSaveStops) sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // Any other code would be reported as a failure of the commit, although the data is already
  // committed.
  return SQLITE_OK;
}

// The order matters: the file is examined before anything is written to it, then the journal mode
// and tables are set, the two layout moves run, and last the constructor starts the background
// copy. A damaged file still gives a store, read-only and carrying the damage text; null with a
// message in error means the opening failed.
std::unique_ptr<RecordStore> RecordStore::open(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  auto fail = [&](const std::string& why) -> std::unique_ptr<RecordStore> {
    if (error) *error = "Impossible d'ouvrir les données locales (" + file + ") : " + why;
    sqlite3_close(db);
    return nullptr;
  };
  // A failed opening may still give a handle, which holds the better message and must be closed;
  // without one, the code alone is translated.
  if (rc != SQLITE_OK) return fail(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(db, 5000);
  if (auto found = store_integrity::examine(db, store_integrity::kAtOpening); !found.damage.empty()) {
    // Read-only from here, the log left as it is: nothing is written over a damaged file.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
    db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    return std::unique_ptr<RecordStore>(new RecordStore(db, file, std::move(found.damage)));
  }
  // WAL with full synchronisation: a committed write is on disk before we
  // answer. The log is copied back in the background (see Checkpointer) and
  // cut back to a bounded size once copied.
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "PRAGMA journal_size_limit=67108864;"
      "CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);";
  char* msg = nullptr;
  if (sqlite3_exec(db, setup, nullptr, nullptr, &msg) != SQLITE_OK || !moveToRowidTable(db, &msg)) {
    // The message belongs to SQLite, so it is copied before being freed.
    std::string why = msg ? msg : "erreur inconnue";
    sqlite3_free(msg);
    return fail(why);
  }
  // A new file passes here too: it has no list to move, but this is where its collections and
  // elements tables are created and its version set to 2.
  if (userVersion(db) < kLayout) {
    std::string why;
    if (!moveListsToRows(db, &why)) return fail(why);
  }
  return std::unique_ptr<RecordStore>(new RecordStore(db, file));
}

RecordStore::RecordStore(sqlite3* db, std::string file, std::string damage)
    : db_(db), file_(std::move(file)), damage_(std::move(damage)) {
  if (!damage_.empty()) return;  // no log to copy into a damaged file
  // The hook below keeps a bare pointer to this object, so nothing may be committed on db_ once
  // checkpointer_ has been reset.
  checkpointer_ = std::make_unique<Checkpointer>(file_);
  if (checkpointer_->running())
    sqlite3_wal_hook(db_, walCommitted, checkpointer_.get());  // replaces the automatic checkpoint
}

// Takes no lock itself. Statements are finalized before the close, because sqlite3_close refuses a
// connection that still has some.
void RecordStore::closeConnection() {
  checkpointer_.reset();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);  // the log goes aside with the file
  sqlite3_close(db_);
  db_ = nullptr;
  cache_.clear();
  clearedAt_ = ++generation_;  // what was read before may not be what the next file holds
}

// Unlike closeConnection, this leaves the checkpoint at closing enabled. The Checkpointer goes
// first, so that its connection is shut and, if nobody else has the file open, this close is the
// last one, which copies the log into the database.
RecordStore::~RecordStore() {
  checkpointer_.reset();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

// Prepares a text on its first use and keeps it until the connection closes. A failure is not
// remembered, so the next call tries again. One text means one shared statement: two overlapping
// uses of the same text would disturb each other.
sqlite3_stmt* RecordStore::statement(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

// Past this page count SQLite answers that the database is full, which lets a test make real
// writes fail. The limit cannot go below the file's present size.
void RecordStore::limitPagesForTests(int pages) {
  std::lock_guard lock(mutex_);
  const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages);
  exec(sql.c_str());
}

// Gives a text to compare with one taken earlier: if equal, none of the keys changed through this
// store meanwhile. With a general clearing at 5 and keys last changed at 3 and 7, the result is "5
// 7 ". A key without a recorded change takes the clearing's number.
std::string RecordStore::changesOf(const std::vector<std::string_view>& keys) {
  std::lock_guard lock(mutex_);
  std::string out;
  for (std::string_view key : keys) {
    const auto at = changedAt_.find(std::string(key));
    out += std::to_string(std::max(clearedAt_, at == changedAt_.end() ? 0 : at->second));
    out += ' ';
  }
  return out;
}

void RecordStore::dropCache() {
  std::lock_guard lock(mutex_);
  cache_.clear();
  // Raising the number also outdates whatever callers kept under changesOf, not just the cached
  // values.
  clearedAt_ = ++generation_;
}

// ---------------------------------------------------------------- reading

// The rows of a collection, parsed as arrays of a few megabytes each (one
// parser shares the member names of its records), on two threads when the
// collection is large. Nothing when a row cannot be read.
namespace {

// Fills positions in step with the elements, so that positions[i] belongs to element i; the select
// must therefore return pos then value, in rising pos. With no rows the single chunk is "[]", a
// readable empty list.
std::optional<Json> loadRows(sqlite3_stmt* select, std::int64_t cid, std::vector<std::int64_t>& positions) {
  constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  // Sized once: growing a chunk row by row would copy it again and again.
  auto fresh = [] {
    std::string chunk;
    chunk.reserve(kChunkBytes + (std::size_t{64} << 10));
    chunk += '[';
    return chunk;
  };
  std::vector<std::string> chunks;
  chunks.push_back(fresh());
  {
    Use st(select);
    st.bind(1, cid);
    while (st.step() == SQLITE_ROW) {
      positions.push_back(st.integer(0));
      // Tested before a row is added, so a chunk may pass 1 MiB by its last row: at 1,048,500
      // bytes it still takes a row of 2,000, and the row after that opens a new chunk. A size of 1
      // is the bracket alone, where no comma belongs.
      if (chunks.back().size() > kChunkBytes) {
        chunks.back() += ']';
        chunks.push_back(fresh());
      } else if (chunks.back().size() > 1) {
        chunks.back() += ',';
      }
      chunks.back() += st.column(1);
    }
  }
  chunks.back() += ']';
  std::vector<std::optional<Json>> parsed(chunks.size());
  // The two threads take alternate chunks: of five, one has 0, 2 and 4, the other 1 and 3. They
  // touch different elements of vectors that no longer grow, so no lock is needed. Swapping out a
  // parsed text frees its memory at once.
  auto parseFrom = [&](std::size_t first, std::size_t step) {
    for (std::size_t i = first; i < chunks.size(); i += step) {
      parsed[i] = Json::parse(chunks[i]);
      std::string().swap(chunks[i]);
    }
  };
  if (chunks.size() > 2 && std::thread::hardware_concurrency() > 1) {
    std::thread other(parseFrom, 1, 2);
    parseFrom(0, 2);
    other.join();
  } else {
    parseFrom(0, 1);
  }
  if (parsed.size() == 1) {
    // The count is checked as well as the syntax: a row holding "1,2" would parse as two elements
    // and shift the positions of those after it.
    if (!parsed[0] || parsed[0]->size() != positions.size()) return std::nullopt;
    return std::move(parsed[0]);
  }
  // Parts are joined in chunk order, whichever thread finished first, to keep the elements matched
  // with positions.
  std::vector<Json> items;
  items.reserve(positions.size());
  for (const auto& part : parsed) {
    if (!part) return std::nullopt;
    for (const Json& e : part->items()) items.push_back(e);
  }
  if (items.size() != positions.size()) return std::nullopt;
  return Json::array(std::move(items));
}

}  // namespace

// Leaves one of three states: absent, present with a value, or present without one, when the text
// is empty or cannot be parsed. Absence is cached too, so a missing key is not looked up again.
// Later reads of the key use this entry until a write replaces it or the cache is cleared.
RecordStore::Cached& RecordStore::load(std::string_view key) {
  auto it = cache_.find(std::string(key));
  if (it != cache_.end()) return it->second;
  Cached entry;
  {
    Use st(statement("SELECT cid FROM collections WHERE key = ?1"));
    st.bind(1, key);
    if (st.step() == SQLITE_ROW) entry.cid = st.integer(0);
  }
  if (entry.cid) {
    entry.present = true;
    // If a row cannot be read, value stays empty while present is true, which unreadable() reports
    // as damage.
    entry.value = loadRows(statement("SELECT pos, value FROM elements WHERE cid = ?1 ORDER BY pos"), entry.cid, entry.pos);
  } else {
    Use st(statement("SELECT value FROM records WHERE key = ?1"));
    st.bind(1, key);
    if (st.step() == SQLITE_ROW) {
      entry.present = true;
      entry.blank = st.column(0).empty();
      if (!entry.blank) entry.value = Json::parse(st.column(0));
    }
  }
  return cache_.emplace(std::string(key), std::move(entry)).first->second;
}


// Nothing is returned for an absent key, an empty text and an unreadable one alike; has and
// unreadableList tell these cases apart.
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

bool RecordStore::allInView(Cached& c) {
  // Worked out once per cached entry and then remembered; writeKey may already have filled it in.
  if (!c.inView) c.inView = c.value && c.value->isArray() && records_merge::allInView(*c.value);
  return *c.inView;
}

// The filtered list is kept in the cache entry. A committed write replaces or drops that entry, so
// the view goes with the value it came from.
Json RecordStore::readCollection(std::string_view key) {
  std::lock_guard lock(mutex_);
  Cached& c = load(key);
  if (!c.value || !c.value->isArray()) return emptyArray();
  if (c.collection) return *c.collection;
  if (allInView(c)) {
    c.collection = *c.value;  // shares the cached nodes
  } else {
    Json kept = Json::array();
    for (const Json& r : c.value->items())
      if (records_merge::inView(r)) kept.push_back(r);
    c.collection = std::move(kept);
  }
  return *c.collection;
}

// An empty text reads as an empty list; anything else that is not an array is damage.
bool RecordStore::unreadable(const Cached& c) { return c.present && (c.value ? !c.value->isArray() : !c.blank); }

bool RecordStore::unreadableList(std::string_view key) {
  std::lock_guard lock(mutex_);
  return unreadable(load(key));
}

// Wider than readCollection: objects without a text id are kept, and other elements are left out.
// The flag lets the caller tell a damaged value from an empty list. When all elements are objects
// the stored list is returned without building another.
ReadRowsResult RecordStore::readRows(std::string_view key) {
  std::lock_guard lock(mutex_);
  const Cached& c = load(key);
  ReadRowsResult result{emptyArray(), unreadable(c)};
  if (!c.present || !c.value || !c.value->isArray()) return result;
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

// The defaults are given back as they are when the key is missing or holds something else; they
// are not combined with a stored object.
Json RecordStore::readObject(std::string_view key, const Json& defaults) {
  std::lock_guard lock(mutex_);
  const Cached& c = load(key);
  if (c.value && c.value->isObject()) return *c.value;
  return defaults;
}

// Goes to the tables and not to the cache, so a text that cannot be parsed still comes back
// exactly. Rows 1 and 2 give "[1,2]". An absent key gives nothing, an empty stored text gives an
// empty string.
std::optional<std::string> RecordStore::readText(std::string_view key) {
  std::lock_guard lock(mutex_);
  std::int64_t cid = 0;
  {
    Use st(statement("SELECT cid FROM collections WHERE key = ?1"));
    st.bind(1, key);
    if (st.step() == SQLITE_ROW) cid = st.integer(0);
  }
  if (cid) {
    // The text a whole-value store would hold: the elements joined by commas.
    std::string text = "[";
    Use st(statement("SELECT value FROM elements WHERE cid = ?1 ORDER BY pos"));
    st.bind(1, cid);
    bool first = true;
    while (st.step() == SQLITE_ROW) {
      if (!first) text += ',';
      first = false;
      text += st.column(0);
    }
    text += ']';
    return text;
  }
  Use st(statement("SELECT value FROM records WHERE key = ?1"));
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
  // The union covers both ways of holding a value and sorts the names.
  Use st(statement("SELECT key FROM records UNION SELECT key FROM collections ORDER BY 1"));
  while (st.step() == SQLITE_ROW) keys.emplace_back(st.column(0));
  return keys;
}

// ---------------------------------------------------------------- writing

bool RecordStore::faultFor(std::string_view key) {
  if (faults_.full) return true;
  if (faults_.keys.count(key)) return true;
  // With failAtWrite at 3, two writes pass and the third fails; the counter is then 0, which turns
  // it off. A write refused by the tests above does not count.
  if (faults_.failAtWrite > 0 && --faults_.failAtWrite == 0) return true;
  return false;
}

bool RecordStore::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Leaves the key's rows alone. They must be dropped beforehand, since load looks in collections
// first and would not see this text.
bool RecordStore::put(std::string_view key, std::string_view text) {
  return Use(statement("INSERT INTO records(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"))
             .bind(1, key)
             .bind(2, text)
             .run() == SQLITE_DONE;
}

// Deleting a key that is not there also succeeds, so callers need not check first.
bool RecordStore::dropWhole(std::string_view key) {
  return Use(statement("DELETE FROM records WHERE key = ?1")).bind(1, key).run() == SQLITE_DONE;
}

bool RecordStore::dropRows(std::int64_t cid) {
  ++rowWrites_;
  return Use(statement("DELETE FROM elements WHERE cid = ?1")).bind(1, cid).run() == SQLITE_DONE &&
         Use(statement("DELETE FROM collections WHERE cid = ?1")).bind(1, cid).run() == SQLITE_DONE;
}

// One row; SQLITE_CONSTRAINT says the collection holds the same id twice.
int RecordStore::putRow(std::int64_t cid, std::int64_t pos, const Json& element, bool replace, std::string& text) {
  // text is the caller's buffer, reused from row to row to save allocations. The two statements
  // number their parameters alike, so the same binds serve both.
  text.clear();
  element.stringifyTo(text);
  Use st(statement(replace ? "UPDATE elements SET id = ?3, value = ?4 WHERE cid = ?1 AND pos = ?2"
                           : "INSERT INTO elements(cid, pos, id, value) VALUES(?1, ?2, ?3, ?4)"));
  st.bind(1, cid).bind(2, pos).bind(4, std::string_view(text));
  if (auto id = record_rows::idOf(element))
    st.bind(3, *id);
  else
    st.bindNull(3);
  ++rowWrites_;
  const int rc = st.run();
  // The low byte is the primary code: 2067, a broken unique index, becomes 19, SQLITE_CONSTRAINT,
  // which writeKey tests for.
  return rc == SQLITE_DONE ? SQLITE_OK : (rc & 0xff);
}

// Every element of list as a new row of collection cid.
int RecordStore::putAllRows(std::int64_t cid, const Json& list, const std::vector<std::int64_t>& positions) {
  // positions needs an entry for each element. The first error stops the loop, and the rows
  // already written are left for the caller to roll back.
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (int rc = putRow(cid, positions[i], list[i], false, text); rc != SQLITE_OK) return rc;
  return SQLITE_OK;
}

// Writes next as the new value of key, inside the open transaction; the
// state it leaves goes to out. False on an engine error.
bool RecordStore::writeKey(std::string_view key, const std::optional<Json>& next, const Cached& cur, Cached& out) {
  out = Cached{};
  // A removal clears both tables, and out stays absent, so that the cache will remember the key as
  // missing.
  if (!next) return (!cur.cid || dropRows(cur.cid)) && dropWhole(key);
  // cur.value is needed because the plan compares old elements with new ones; rows that could not
  // be read are dropped and written afresh further down.
  if (next->isArray() && cur.cid && cur.value) {
    // Rows already: only what changed is written.
    if (!exec("SAVEPOINT rows")) return false;
    // The savepoint lets this list's rows be undone without losing the keys written earlier in the
    // transaction. With rows at 0 and 65536, an element inserted between them goes to 32768 and
    // the other two are not written.
    record_rows::Plan plan = record_rows::plan(*cur.value, cur.pos, *next);
    int rc = SQLITE_OK;
    std::string text;
    if (plan.renumber) {
      // The new positions start again from 0 and would collide with the old rows, so those go
      // first.
      if (Use(statement("DELETE FROM elements WHERE cid = ?1")).bind(1, cur.cid).run() != SQLITE_DONE) rc = SQLITE_ERROR;
      if (rc == SQLITE_OK) rc = putAllRows(cur.cid, *next, plan.positions);
    } else {
      // Removals come first because they free ids: a record that moved within the list is deleted
      // at its old position and inserted at a new one with the same id.
      for (std::int64_t pos : plan.removed) {
        ++rowWrites_;
        if (Use(statement("DELETE FROM elements WHERE cid = ?1 AND pos = ?2")).bind(1, cur.cid).bind(2, pos).run() !=
            SQLITE_DONE) {
          rc = SQLITE_ERROR;
          break;
        }
      }
      for (const auto& r : plan.replaced) {
        if (rc != SQLITE_OK) break;
        rc = putRow(cur.cid, r.pos, (*next)[r.index], true, text);
      }
      for (const auto& r : plan.inserted) {
        if (rc != SQLITE_OK) break;
        rc = putRow(cur.cid, r.pos, (*next)[r.index], false, text);
      }
    }
    if (rc == SQLITE_OK) {
      exec("RELEASE rows");
      out = Cached{true, next, std::nullopt, false, cur.cid, std::move(plan.positions)};
      // Known at the cost of the changed rows only: removals keep a clean list clean.
      if (cur.inView && *cur.inView && !plan.renumber) {
        // If the earlier state was unknown or not clean, inView stays unset and allInView works it
        // out when asked.
        bool clean = true;
        for (const auto* rows : {&plan.replaced, &plan.inserted})
          for (const auto& r : *rows) clean = clean && records_merge::inView((*next)[r.index]);
        out.inView = clean;
      }
      return true;
    }
    // ROLLBACK TO undoes the rows but leaves the savepoint open; the release closes it.
    exec("ROLLBACK TO rows");
    exec("RELEASE rows");
    if (rc != SQLITE_CONSTRAINT) return false;
    // The same id twice: this list cannot be rows any more.
    if (!dropRows(cur.cid)) return false;
    if (!put(key, next->stringify())) return false;
    out = Cached{true, next};
    return true;
  }
  // Reached when the new value is not a list, or when the rows could not be read. Without this the
  // old rows would hide what is written next.
  if (cur.cid && !dropRows(cur.cid)) return false;
  // A list once kept whole for a repeated id returns to rows here, as soon as it is written
  // without one.
  if (next->isArray() && !hasDuplicateIds(*next)) {
    if (!dropWhole(key)) return false;
    if (Use(statement("INSERT INTO collections(key) VALUES(?1)")).bind(1, key).run() != SQLITE_DONE) return false;
    const std::int64_t cid = sqlite3_last_insert_rowid(db_);
    auto positions = record_rows::freshPositions(next->size());
    if (putAllRows(cid, *next, positions) != SQLITE_OK) return false;
    out = Cached{true, next, std::nullopt, false, cid, std::move(positions)};
    return true;
  }
  if (!put(key, next->stringify())) return false;
  out = Cached{true, next};
  return true;
}

// Skips prepare, so there is no merge and no refusal: this replaces a value of any kind, including
// one that cannot be read.
bool RecordStore::writeValue(std::string_view key, const Json& value) {
  std::lock_guard lock(mutex_);
  return applyAll({{std::string(key), value}}, {});
}

// A list whose text writing gives back byte for byte is held as rows;
// anything else is kept as its exact text.
std::optional<Json> RecordStore::listHeldAsRows(std::string_view text) {
  // Repeated ids are not tested here: writeKey finds them and keeps the list whole, and its text
  // is then the same, since stringify gave it back exactly.
  if (text.empty() || text.front() != '[') return std::nullopt;
  std::optional<Json> parsed = Json::parse(text);
  if (!parsed || !parsed->isArray() || parsed->stringify() != text) return std::nullopt;
  return parsed;
}

bool RecordStore::writeText(std::string_view key, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (faultFor(key)) return false;
  const std::optional<Json> parsed = listHeldAsRows(text);
  const bool asRows = parsed.has_value();
  if (!exec("BEGIN IMMEDIATE")) return false;
  const Cached& cur = load(key);
  Cached done;
  // A text not held as rows is stored by put as received, once any rows of the key are gone.
  bool ok = asRows ? writeKey(key, parsed, cur, done) : (!cur.cid || dropRows(cur.cid));
  if (ok && !asRows) ok = put(key, text);
  if (ok) ok = exec("COMMIT");
  if (!ok) {
    exec("ROLLBACK");
    return false;
  }
  // The entry is dropped, not replaced, so that the next read parses what the file now holds.
  cache_.erase(std::string(key));
  changedAt_[std::string(key)] = ++generation_;
  return true;
}

bool RecordStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  return applyAll({{std::string(key), std::nullopt}}, {});
}

// The list is taken as the state of the view that readCollection gives, and stored elements
// outside that view are kept.
bool RecordStore::writeCollection(std::string_view key, const Json& list) {
  std::lock_guard lock(mutex_);
  auto ready = prepare({{std::string(key), list, false}});
  return ready && applyAll(std::move(*ready), {});
}

// The list replaces the stored one entirely, but is still refused when the stored value is not a
// readable list.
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
    // Removals and values that are not lists pass as they are, whatever is stored.
    if (!w.value || !w.value->isArray()) {
      out.push_back({w.key, w.value});
      continue;
    }
    // A key written twice in one group meets its own earlier value.
    const Prepared* earlier = nullptr;
    // The search runs to the end so that the latest earlier write of the key wins. If that was a
    // removal, there is no base and the list is taken as given.
    for (const auto& p : out)
      if (p.key == w.key) earlier = &p;
    std::optional<Json> base;
    bool clean = false;  // nothing outside the view to keep
    if (earlier) {
      if (earlier->value && !earlier->value->isArray()) return std::nullopt;
      if (earlier->value) base = earlier->value;
    } else {
      Cached& c = load(w.key);
      if (unreadable(c)) {
        refusedKey_ = w.key;
        return std::nullopt;
      }
      if (c.value) base = c.value;
      clean = c.value && allInView(c);
    }
    // With a, 5, b stored and a view written back as b alone, the merge leaves 5, b: a was removed
    // through the view, while 5 was outside it. A whole write, a missing base or a base entirely
    // in view needs no merge.
    out.push_back({w.key, w.whole || !base || clean ? *w.value : records_merge::mergeView(*base, *w.value)});
  }
  return out;
}

// Writes every change and the removal of removeKey (when given) in one
// transaction; the cache follows only a committed transaction.
bool RecordStore::applyAll(std::vector<Prepared> writes, std::string_view removeKey) {
  // Placed last, so the key goes in the same commit as the writes it accompanies.
  if (!removeKey.empty()) writes.push_back({std::string(removeKey), std::nullopt});
  if (!exec("BEGIN IMMEDIATE")) return false;
  std::unordered_map<std::string, Cached> done;
  bool ok = true;
  for (std::size_t i = 0; ok && i < writes.size(); ++i) {
    const auto& w = writes[i];
    const bool closing = !removeKey.empty() && i + 1 == writes.size();
    // Injected faults apply to values and not to removals.
    if (w.value && !closing && faultFor(w.key)) {
      ok = false;
      refusedKey_ = w.key;
      break;
    }
    auto staged = done.find(w.key);
    // A key met twice must start from the rows and positions its first write left. Otherwise load
    // may read inside the transaction: the key is still untouched there, so what it caches stays
    // true after a rollback.
    const Cached& cur = staged != done.end() ? staged->second : load(w.key);
    Cached next;
    ok = writeKey(w.key, w.value, cur, next);
    if (ok) done[w.key] = std::move(next);
    else refusedKey_ = w.key;
  }
  if (ok) ok = exec("COMMIT");
  if (!ok) {
    exec("ROLLBACK");
    return false;
  }
  // One number serves the whole group, since its keys changed together. After a rollback neither
  // the cache nor the numbers have moved.
  const std::uint64_t now = ++generation_;
  for (auto& [key, entry] : done) {
    cache_[key] = std::move(entry);
    changedAt_[key] = now;
  }
  return true;
}

bool RecordStore::groupedWrite(const std::vector<KeyWrite>& writes) {
  std::lock_guard lock(mutex_);
  // Emptied first, so that a key refused in an earlier call is not taken for one of this call.
  refusedKey_.clear();
  auto ready = prepare(writes);
  return ready && applyAll(std::move(*ready), {});
}

// Makes the store hold these texts plus the keys that keep accepts, or leaves the file as it was.
// A kept key that is also in texts still takes its new text.
bool RecordStore::replaceAllTexts(const std::vector<std::pair<std::string_view, std::string_view>>& texts,
                                  const std::function<bool(std::string_view)>& keep) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, text] : texts)
    if (faultFor(key)) return false;
  if (!exec("BEGIN IMMEDIATE")) return false;
  // A key's current value goes, whichever way it is held (rows or whole).
  auto clear = [&](std::string_view key) {
    // Asks the table and not load, which would parse a value about to be deleted.
    std::int64_t cid = 0;
    {
      Use st(statement("SELECT cid FROM collections WHERE key = ?1"));
      st.bind(1, key);
      if (st.step() == SQLITE_ROW) cid = st.integer(0);
    }
    return (!cid || dropRows(cid)) && dropWhole(key);
  };
  std::vector<std::string> present;
  {
    Use st(statement("SELECT key FROM records UNION SELECT key FROM collections"));
    while (st.step() == SQLITE_ROW) present.emplace_back(st.column(0));
  }
  bool ok = true;
  for (const auto& key : present)
    if (!keep(key) && !(ok = clear(key))) break;
  for (std::size_t i = 0; ok && i < texts.size(); ++i) {
    const auto [key, text] = texts[i];
    // Clearing again here covers kept keys and a key listed twice, whose last text wins. It also
    // makes the empty Cached given to writeKey true.
    ok = clear(key);
    const std::optional<Json> parsed = ok ? listHeldAsRows(text) : std::nullopt;
    Cached done;
    if (parsed)
      ok = writeKey(key, parsed, Cached{}, done);
    else if (ok)
      ok = put(key, text);
  }
  if (ok) ok = exec("COMMIT");
  if (!ok) {
    exec("ROLLBACK");
    cache_.clear();
    clearedAt_ = ++generation_;
    return false;
  }
  // One clearing number outdates all keys at once, including those just removed.
  cache_.clear();
  clearedAt_ = ++generation_;
  return true;
}

// Commits the journal alone, then the targets together with the journal's removal. Busy means a
// journal is already there, and Refused that no target was written. Pending means the second
// transaction failed: the journal stays in the file and completeJournal can finish the work.
JournalOutcome RecordStore::journalledWrite(std::string_view journalKey, const Json& journal,
                                            const std::vector<KeyWrite>& targets) {
  std::lock_guard lock(mutex_);
  if (load(journalKey).present) return JournalOutcome::Busy;
  // A target that would be refused is known before anything is written.
  auto ready = prepare(targets);
  if (!ready) return JournalOutcome::Refused;
  if (!applyAll({{std::string(journalKey), journal}}, {})) return JournalOutcome::Refused;
  // Called between the two commits, when the journal is stored and the targets are not, with the
  // lock still held.
  if (journalHook_) journalHook_(journalKey);
  return applyAll(std::move(*ready), journalKey) ? JournalOutcome::Done : JournalOutcome::Pending;
}

// Prepares the targets against what is stored now, so lists merge with the present state. The
// journal goes in the same transaction; on failure it stays, and the call can be repeated.
bool RecordStore::completeJournal(std::string_view journalKey, const std::vector<KeyWrite>& targets) {
  std::lock_guard lock(mutex_);
  auto ready = prepare(targets);
  return ready && applyAll(std::move(*ready), journalKey);
}

}  // namespace norvel
