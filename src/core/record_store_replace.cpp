/*
 * Replaces the store's contents inside one SQLite transaction held open across many calls.
 * beginReplacement takes the store's lock, starts the transaction, clears out unwanted keys and
 * sets aside the indexes of the element rows. The caller then feeds whole texts through putText,
 * or a list through beginRows followed by addRow for each element. commit rebuilds the indexes and
 * ends the transaction, while destroying the object without it rolls everything back. The lock is
 * held until that destruction, which is also when the store's cache is dropped.
 */
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "core/record_rows.h"
#include "core/record_store.h"

namespace norvel {

namespace {

// Runs a statement whose single parameter is a text and returns the step's code. SQLITE_STATIC
// makes SQLite keep the caller's pointer without copying, so the binding is cleared before the
// text can go away.
int stepText(sqlite3_stmt* st, std::string_view text) {
  sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc;
}

}  // namespace

std::unique_ptr<RecordStore::Replacement> RecordStore::beginReplacement(const std::function<bool(std::string_view)>& keep) {
  std::unique_ptr<Replacement> r(new Replacement(*this));
  // IMMEDIATE takes the write lock now, so a competing writer is met here and not halfway through
  // the restore. Once open_ is set, each early return below destroys r, whose destructor rolls
  // back.
  if (!r->run("BEGIN IMMEDIATE")) return nullptr;
  r->open_ = true;
  std::vector<std::string> present;
  {
    // UNION gives a key found in both tables once. The keys are gathered first so that nothing is
    // deleted under a running SELECT.
    sqlite3_stmt* st = statement("SELECT key FROM records UNION SELECT key FROM collections");
    if (!st) return nullptr;
    while (sqlite3_step(st) == SQLITE_ROW)
      present.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_reset(st);
  }
  // Must run before dropCollection: the cid is looked up in collections, and with that row gone
  // the elements would be left behind.
  sqlite3_stmt* dropElements =
      statement("DELETE FROM elements WHERE cid IN (SELECT cid FROM collections WHERE key = ?1)");
  sqlite3_stmt* dropCollection = statement("DELETE FROM collections WHERE key = ?1");
  sqlite3_stmt* dropWhole = statement("DELETE FROM records WHERE key = ?1");
  if (!dropElements || !dropCollection || !dropWhole) return nullptr;
  for (const auto& key : present) {
    if (keep(key)) continue;
    if (stepText(dropElements, key) != SQLITE_DONE || stepText(dropCollection, key) != SQLITE_DONE ||
        stepText(dropWhole, key) != SQLITE_DONE)
      return nullptr;
  }
  // The indexes of the rows go while they are written and come back whole
  // at the end: built once from sorted entries rather than kept up to date
  // through hundreds of thousands of random inserts. Repeated ids are told
  // apart on the way (addRow), so building them again never fails on one.
  {
    // Indexes that SQLite makes itself for constraints have no sql and cannot be dropped, so they
    // are left out. Names are collected before dropping, since a DROP INDEX fails while a SELECT
    // is still open.
    sqlite3_stmt* st = statement("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'elements' AND sql IS NOT NULL");
    if (!st) return nullptr;
    std::vector<std::string> names;
    while (sqlite3_step(st) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      r->indexes_.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_reset(st);
    for (const auto& name : names) {
      const std::string sql = "DROP INDEX \"" + name + "\"";  // a name the schema gave, never outside input
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    }
  }
  r->insert_ = statement("INSERT INTO elements(cid, pos, id, value) VALUES(?1, ?2, ?3, ?4)");
  if (!r->insert_) return nullptr;
  return r;
}

RecordStore::Replacement::Replacement(RecordStore& store) : store_(store), lock_(store.mutex_) {}

// The members are destroyed after this body, so the lock still covers the rollback and the
// clearing of the cache. The generation moves even after a rollback, which costs only a
// recomputation.
RecordStore::Replacement::~Replacement() {
  if (open_) run("ROLLBACK");
  store_.cache_.clear();
  store_.clearedAt_ = ++store_.generation_;  // what was computed from the old contents is stale
}

bool RecordStore::Replacement::run(const char* sql) { return sqlite3_exec(store_.db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool RecordStore::Replacement::putText(std::string_view key, std::string_view text) {
  // Ends any list begun: an addRow after this fails until the next beginRows.
  cid_ = 0;
  if (!open_ || store_.faultFor(key)) return false;
  sqlite3_stmt* st = store_.statement("INSERT OR REPLACE INTO records(key, value) VALUES(?1, ?2)");
  if (!st) return false;
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(st, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc == SQLITE_DONE;
}

bool RecordStore::Replacement::beginRows(std::string_view key) {
  cid_ = 0;
  if (!open_ || store_.faultFor(key)) return false;
  sqlite3_stmt* st = store_.statement("INSERT INTO collections(key) VALUES(?1)");
  if (!st || stepText(st, key) != SQLITE_DONE) return false;
  // Read at once, before another insert changes it. This number ties the coming rows to their
  // list.
  cid_ = sqlite3_last_insert_rowid(store_.db_);
  nextPos_ = 0;
  ids_.clear();
  return true;
}

RecordStore::Replacement::Row RecordStore::Replacement::addRow(std::string_view text, std::optional<std::string_view> id) {
  if (!open_ || !cid_) return Row::Failed;
  // What the unique index of ids would refuse (a hash met twice counts as a
  // repeat: the list is then kept whole, which reads back the same).
  if (id && !ids_.insert(std::hash<std::string_view>{}(*id)).second) return Row::DuplicateId;
  sqlite3_bind_int64(insert_, 1, cid_);
  sqlite3_bind_int64(insert_, 2, nextPos_);
  if (id)
    sqlite3_bind_text(insert_, 3, id->data(), static_cast<int>(id->size()), SQLITE_STATIC);
  else
    sqlite3_bind_null(insert_, 3);
  sqlite3_bind_text(insert_, 4, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  if (rc == SQLITE_DONE) {
    // Positions run 0, kStep, 2 × kStep and so on; a refused row does not advance them.
    nextPos_ += record_rows::kStep;
    return Row::Written;
  }
  // The low byte is the primary code, whether or not extended codes are on:
  // SQLITE_CONSTRAINT_UNIQUE, 2067, gives 19, which is SQLITE_CONSTRAINT.
  return (rc & 0xff) == SQLITE_CONSTRAINT ? Row::DuplicateId : Row::Failed;
}

bool RecordStore::Replacement::cancelRows() {
  if (!open_ || !cid_) return false;
  sqlite3_stmt* elements = store_.statement("DELETE FROM elements WHERE cid = ?1");
  sqlite3_stmt* collection = store_.statement("DELETE FROM collections WHERE cid = ?1");
  bool ok = elements && collection;
  for (sqlite3_stmt* st : {elements, collection}) {
    if (!ok) break;
    sqlite3_bind_int64(st, 1, cid_);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  cid_ = 0;
  ids_.clear();
  return ok;
}

bool RecordStore::Replacement::commit() {
  if (!open_) return false;
  // Cleared first because each path below ends the transaction itself, so the destructor must not
  // roll back again.
  open_ = false;
  ids_.clear();
  // Still inside the transaction: if one index cannot be rebuilt, the rollback restores the old
  // rows and the dropped indexes together.
  for (const auto& sql : indexes_)
    if (!run(sql.c_str())) {
      run("ROLLBACK");
      return false;
    }
  if (run("COMMIT")) return true;
  run("ROLLBACK");
  return false;
}

}  // namespace norvel
