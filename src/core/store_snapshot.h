// A read-only, consistent view of the record store on its own connection, for
// work that reads everything (a backup) without holding the session's writes:
// the engine's write-ahead log lets the store write on while this reads the
// state of the moment it was opened. A key's text comes in pieces (a list's
// elements one by one), so no value is ever built whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace norvel {

class StoreSnapshot {
 public:
  // Nothing when the file cannot be opened for reading.
  static std::unique_ptr<StoreSnapshot> open(const std::string& file);
  ~StoreSnapshot();
  StoreSnapshot(const StoreSnapshot&) = delete;
  StoreSnapshot& operator=(const StoreSnapshot&) = delete;

  // Every key, in ascending byte order.
  std::vector<std::string> keys();
  // The number of elements of a list held as rows; nothing for a whole value.
  std::optional<std::int64_t> rowCount(std::string_view key);
  // The stored text of a whole value (small texts: objects, settings, damage).
  std::optional<std::string> wholeText(std::string_view key);
  // The key's exact stored text, piece by piece: "[", the elements with ","
  // between them, "]" for a list held as rows, else the whole text. False
  // when the key is missing or the engine fails.
  bool streamText(std::string_view key, const std::function<void(std::string_view)>& piece);
  // The bytes of every stored text: a floor for the size of a backup.
  std::uint64_t storedBytes();

 private:
  explicit StoreSnapshot(sqlite3* db) : db_(db) {}
  sqlite3_stmt* prepare(const char* sql);
  std::int64_t collectionOf(std::string_view key);

  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace norvel
