#include "core/store_integrity.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/record_store.h"

namespace norvel::store_integrity {

namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point at;
  bool passed = false;
};

int stopWhenLate(void* arg) {
  auto* d = static_cast<Deadline*>(arg);
  if (Clock::now() >= d->at) d->passed = true;
  return d->passed ? 1 : 0;
}

std::string engineText(sqlite3* db) { return sqlite3_errmsg(db); }

// Another program holding the file is no damage: the check is only left undone.
bool held(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The tables a store of this layout holds (user_version 2: lists as rows).
std::vector<std::string> expectedTables(int layout) {
  if (layout >= 2) return {"records", "collections", "elements"};
  return {"records"};
}

}  // namespace

Finding examine(sqlite3* db, std::chrono::milliseconds budget) {
  Finding f;
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> tables;
  int layout = 0;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) != SQLITE_OK) {
    if (held(db)) f.complete = false;
    else f.damage = "le fichier n'est pas une base de données lisible (" + engineText(db) + ")";
    sqlite3_finalize(st);
    return f;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (held(db)) f.complete = false;
    else f.damage = "la liste des tables est illisible (" + engineText(db) + ")";
    return f;
  }
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    layout = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  if (tables.empty() && layout == 0) return f;  // a new store
  for (const std::string& t : expectedTables(layout))
    if (std::find(tables.begin(), tables.end(), t) == tables.end()) {
      f.damage = "la table « " + t + " » a disparu";
      return f;
    }

  Deadline deadline{Clock::now() + budget};
  sqlite3_progress_handler(db, 1000, stopWhenLate, &deadline);
  std::string first;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      if (first.empty()) first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  } else {
    rc = sqlite3_errcode(db);
  }
  const std::string error = rc == SQLITE_DONE ? std::string() : engineText(db);
  const bool wasHeld = rc != SQLITE_DONE && held(db);
  sqlite3_finalize(st);
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  if (deadline.passed || wasHeld) {
    f.complete = false;  // not finished in time: nothing found is not damage
    return f;
  }
  if (rc != SQLITE_DONE)
    f.damage = "le contrôle d'intégrité n'a pas pu lire le fichier (" + error + ")";
  else if (first != "ok")
    f.damage = "le contrôle d'intégrité a relevé des pages abîmées (" + first + ")";
  return f;
}

std::string setAside(const std::string& file, std::string& error) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string aside;
  // A hard link then the removal of the old name: never over an existing file.
  for (int n = 1;; ++n) {
    aside = file + ".endommage-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
    if (::link(file.c_str(), aside.c_str()) == 0) break;
    if (errno != EEXIST || n > 99) {
      error = "mise à l'écart du fichier endommagé impossible (" + std::string(std::strerror(errno)) + ")";
      return {};
    }
  }
  // The log holds committed changes: it goes with the file, under the name
  // SQLite looks for beside it.
  const std::string wal = file + "-wal";
  if (::access(wal.c_str(), F_OK) == 0 && ::link(wal.c_str(), (aside + "-wal").c_str()) != 0) {
    error = "mise à l'écart du journal du fichier endommagé impossible (" + std::string(std::strerror(errno)) + ")";
    ::unlink(aside.c_str());
    return {};
  }
  ::unlink(wal.c_str());
  ::unlink((file + "-shm").c_str());
  ::unlink(file.c_str());
  return aside;
}

}  // namespace norvel::store_integrity

namespace norvel {

// The store's own steps around the checks above, kept here beside them.

std::string RecordStore::damage() {
  std::lock_guard lock(damageMutex_);
  return damage_;
}

std::string RecordStore::checkIntegrity() {
  std::lock_guard lock(mutex_);
  const auto found = store_integrity::examine(db_, store_integrity::kOnRequest);
  if (!found.damage.empty() && damage().empty()) {
    std::lock_guard told(damageMutex_);
    damage_ = found.damage;
    // Read-only from now on, as when the damage is found at opening.
    closeConnection();
    sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
  }
  if (!found.complete && found.damage.empty()) return "contrôle interrompu : le fichier est trop grand pour être vérifié";
  return found.damage;
}

std::string RecordStore::startAfresh(std::string& error) {
  std::lock_guard lock(mutex_);
  closeConnection();
  const std::string aside = store_integrity::setAside(file_, error);
  std::unique_ptr<RecordStore> fresh = aside.empty() ? nullptr : open(file_, &error);
  if (!fresh) {
    // The damaged file is left as found and read as before.
    if (!aside.empty() && ::access(file_.c_str(), F_OK) != 0) {
      ::link(aside.c_str(), file_.c_str());
      ::link((aside + "-wal").c_str(), (file_ + "-wal").c_str());
    }
    sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    return {};
  }
  std::swap(db_, fresh->db_);
  std::swap(checkpointer_, fresh->checkpointer_);
  std::lock_guard told(damageMutex_);
  damage_.clear();
  return aside;
}

}  // namespace norvel
