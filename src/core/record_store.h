// The local record store: key → text, each collection one JSON array under
// one key. Backed by SQLite (WAL, synchronous writes: an acknowledged write
// survives a crash). A list is held as one row per element, so a write costs
// what changed; reading a key's text gives back exactly the array's text.
// Parsed values are cached and replaced by each write, so repeated reads cost
// nothing; a value that cannot be read is reported as such and never
// overwritten by a read.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace norvel {

// One key's new value in a grouped or journalled write; no value removes the key.
// A list is taken as writeCollection takes it unless whole is set (writeList).
struct KeyWrite {
  std::string key;
  std::optional<Json> value;
  bool whole = false;
};

struct ReadRowsResult {
  Json rows;  // always an array
  bool error = false;
};

// Writes the store refuses on purpose, so every "store full" path can be tested.
struct WriteFaults {
  std::set<std::string, std::less<>> keys;  // writes of these keys fail
  long failAtWrite = 0;                      // the n-th value write from now fails (1 = next)
  bool full = false;                         // every value write fails
};

enum class JournalOutcome {
  Done,     // every target written and the journal removed
  Busy,     // a journal of that kind was already present: nothing written
  Refused,  // the journal could not be written: nothing written
  Pending,  // the journal is written but the targets were refused: a replay will finish
};

class RecordStore {
 public:
  // Opens (creating if needed) the database file. Nothing on failure, with
  // a French explanation in error.
  static std::unique_ptr<RecordStore> open(const std::string& file, std::string* error = nullptr);
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // The array's elements that are objects with a text `id`, in stored order;
  // empty when missing, unreadable or not an array.
  Json readCollection(std::string_view key);
  // Every object element; error set when the value is unreadable or not an array.
  ReadRowsResult readRows(std::string_view key);
  // The value is present but cannot be read as a list (what readRows reports
  // as an error), without building the rows.
  bool unreadableList(std::string_view key);
  // The array as stored, unfiltered; empty when missing, unreadable or not an array.
  Json readList(std::string_view key);
  // The stored object, or defaults when missing, unreadable or not an object.
  Json readObject(std::string_view key, const Json& defaults);
  // The parsed value; nothing when the key is missing or unreadable.
  std::optional<Json> readValue(std::string_view key);
  // The stored text as is (backups, plain-text settings).
  std::optional<std::string> readText(std::string_view key);
  bool has(std::string_view key);
  std::vector<std::string> listKeys();

  // Writes of a list. False when the store refuses, or when the stored value
  // is present but is not a readable array (a write built from an empty
  // reading never replaces damaged data); the old value then stays.
  //
  // writeCollection: the list was built from readCollection's view (objects
  // with a text `id`). Stored elements outside that view (nulls, numbers,
  // objects without a text id) keep their places.
  bool writeCollection(std::string_view key, const Json& list);
  // writeList: the list is the whole array as the page holds it (readList),
  // elements without an id included; it replaces the stored array exactly.
  bool writeList(std::string_view key, const Json& list);
  // Replace one whole value as given, whatever is stored (single objects,
  // which a save may repair, and fixtures). Lists go through the writes above.
  bool writeValue(std::string_view key, const Json& value);
  bool writeText(std::string_view key, std::string_view text);
  bool remove(std::string_view key);

  // All the writes or none (one transaction); refused as a whole when one
  // list write is refused.
  bool groupedWrite(const std::vector<KeyWrite>& writes);
  // The key whose write made the last refused grouped write fail; empty when
  // no single key was at fault (the transaction itself failed).
  const std::string& refusedKey() const { return refusedKey_; }

  // The restore of a backup: removes every key that keep() does not hold and
  // writes these exact texts, in one transaction (all of it or nothing). Keys
  // and texts are bound parameters, never part of the SQL.
  bool replaceAllTexts(const std::vector<std::pair<std::string_view, std::string_view>>& texts,
                       const std::function<bool(std::string_view)>& keep);

  // ---- A restore fed piece by piece (record_store_replace.cpp) ----
  // One transaction over the whole store: the keys keep() does not hold are
  // removed first, then the restored keys are written one by one, a list as
  // rows element by element, so no value is ever built whole. Nothing changes
  // unless commit() succeeds; the store's other users wait until it ends.
  class Replacement {
   public:
    enum class Row { Written, DuplicateId, Failed };
    ~Replacement();  // rolls back unless committed
    // A whole value, exactly as given. False when refused.
    bool putText(std::string_view key, std::string_view text);
    // A list held as rows: its elements' exact texts, in order, with their `id`.
    bool beginRows(std::string_view key);
    Row addRow(std::string_view text, std::optional<std::string_view> id);
    // Drops the rows of the list begun (its text is then written whole).
    bool cancelRows();
    bool commit();

   private:
    friend class RecordStore;
    explicit Replacement(RecordStore& store);
    bool run(const char* sql);
    RecordStore& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool open_ = false;
    std::int64_t cid_ = 0;
    std::int64_t nextPos_ = 0;
    sqlite3_stmt* insert_ = nullptr;
    std::unordered_set<std::uint64_t> ids_;  // hashes of the ids of the list begun
    std::vector<std::string> indexes_;       // dropped while writing, made again at the end
  };
  // Nothing when the transaction cannot start or a removal fails.
  std::unique_ptr<Replacement> beginReplacement(const std::function<bool(std::string_view)>& keep);

  // Exactly-once change of several collections: the journal is written and
  // made durable first, then the targets and the removal of the journal are
  // written together. A crash in between leaves the journal for a replay.
  JournalOutcome journalledWrite(std::string_view journalKey, const Json& journal, const std::vector<KeyWrite>& targets);
  // Finishes a journal after its owner checked it: the targets and the
  // removal of the journal, together.
  bool completeJournal(std::string_view journalKey, const std::vector<KeyWrite>& targets);

  // Damage (store_integrity.cpp). Why the file is damaged, in French, as
  // found at opening or by checkIntegrity; empty when sound. A damaged store
  // is read-only: every write is refused and nothing touches the file.
  std::string damage();
  // The check on request: the damage found (then kept as damage()), empty
  // when the file is sound.
  std::string checkIntegrity();
  // Before a restore into a damaged store: the damaged file is renamed
  // beside itself and the store goes on as a new, empty one at the same
  // path. The damaged file's new name, or empty with the reason in error.
  std::string startAfresh(std::string& error);

  // Test hooks.
  WriteFaults& faults() { return faults_; }
  // Called after a journal is durable and before its targets are written.
  void setJournalWrittenHook(std::function<void(std::string_view)> hook) { journalHook_ = std::move(hook); }
  // Caps the database file at this many pages, so that a real "disk full"
  // error of the engine can be met in tests.
  void limitPagesForTests(int pages);
  // Forgets every cached value (after the file was changed behind our back).
  void dropCache();
  // Rows inserted, replaced or deleted since opening.
  std::size_t rowWrites() const { return rowWrites_; }
  // Changes at each write that succeeds (and when the cache is dropped):
  // what is computed from the store stays valid while it does not change.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  // The generation at which these keys last changed (a write of one of them,
  // or the cache dropped), as a memo key: what is computed from a few
  // registers stays valid while those do not change, whatever else is written.
  std::string changesOf(const std::vector<std::string_view>& keys);
  std::string changesOf(std::initializer_list<std::string_view> keys) { return changesOf(std::vector(keys)); }
  const std::string& file() const { return file_; }

 private:
  struct Cached {
    bool present = false;
    std::optional<Json> value;  // nothing when the text is not JSON
    std::optional<Json> collection;  // readCollection's filtered view, made once
    bool blank = false;  // the stored text is empty
    std::int64_t cid = 0;  // held as rows when not 0
    std::vector<std::int64_t> pos;  // the rows' positions, in order
    std::optional<bool> inView;  // every element is in readCollection's view; unknown until needed
  };
  static bool allInView(Cached& c);
  static bool unreadable(const Cached& c);
  static std::optional<Json> listHeldAsRows(std::string_view text);
  // One write made ready: the value to store (nothing removes the key).
  struct Prepared {
    std::string key;
    std::optional<Json> value;
  };
  class Checkpointer;
  static int walCommitted(void* arg, sqlite3* db, const char* name, int pages);
  RecordStore(sqlite3* db, std::string file, std::string damage = {});
  void closeConnection();
  Cached& load(std::string_view key);
  bool faultFor(std::string_view key);
  sqlite3_stmt* statement(const char* sql);
  bool exec(const char* sql);
  bool put(std::string_view key, std::string_view text);
  bool dropWhole(std::string_view key);
  bool dropRows(std::int64_t cid);
  int putRow(std::int64_t cid, std::int64_t pos, const Json& element, bool replace, std::string& text);
  int putAllRows(std::int64_t cid, const Json& list, const std::vector<std::int64_t>& positions);
  bool writeKey(std::string_view key, const std::optional<Json>& next, const Cached& cur, Cached& out);
  std::optional<std::vector<Prepared>> prepare(const std::vector<KeyWrite>& writes);
  bool applyAll(std::vector<Prepared> writes, std::string_view removeKey);

  sqlite3* db_;
  std::string file_;
  std::recursive_mutex mutex_;
  std::unordered_map<std::string, Cached> cache_;
  WriteFaults faults_;
  std::function<void(std::string_view)> journalHook_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  std::unique_ptr<Checkpointer> checkpointer_;
  std::size_t rowWrites_ = 0;
  std::atomic<std::uint64_t> generation_{0};
  std::unordered_map<std::string, std::uint64_t> changedAt_;  // by key, the generation it last changed at
  std::uint64_t clearedAt_ = 0;                                // the generation the whole cache was last dropped at
  std::string refusedKey_;
  std::string damage_;
  std::mutex damageMutex_;  // damage() never waits for a long read or write
};

}  // namespace norvel
