// Damage to the record store's file, looked for at opening and on request:
// SQLite's quick check (within a time bound, so a start never waits long)
// and the tables the layout needs. A damaged store is opened read-only, so
// nothing is ever written over the damaged file; a restore sets the file
// aside under a new name and starts a new one.
#pragma once

#include <chrono>
#include <string>

struct sqlite3;

namespace norvel::store_integrity {

// The bound at opening; the check on request has a longer one.
inline constexpr std::chrono::milliseconds kAtOpening{3000};
inline constexpr std::chrono::milliseconds kOnRequest{60000};

struct Finding {
  std::string damage;     // French; empty when nothing was found
  bool complete = true;   // false when the time ran out before the end
};

// Looks at the open database. A new, empty file is sound.
Finding examine(sqlite3* db, std::chrono::milliseconds budget);

// The store's file (with its write-ahead log) renamed beside itself as
// "{file}.endommage-{YYYYMMDD-HHMMSS}", never over an existing file. The new
// name, or an empty text with the French reason in error.
std::string setAside(const std::string& file, std::string& error);

}  // namespace norvel::store_integrity
