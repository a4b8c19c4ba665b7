// norvel-bench-migrate STORE_FILE
//
// Copies a store, opens the copy (which moves it to the current layout once)
// and checks that every key reads back byte for byte as the original file
// holds it. Prints the time of the move and of a second opening.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/record_store.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : norvel-bench-migrate FICHIER\n");
    return 2;
  }
  const std::string original = argv[1];
  // Holds every key and value as read straight through SQLite, so the later comparison doesn't
  // depend on the store code under test.
  std::map<std::string, std::string> texts;
  {
    sqlite3* db = nullptr;
    // Read-only, so the original can't be altered by the check. The enclosing block closes this
    // connection before the file is copied.
    if (sqlite3_open_v2(original.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM records", -1, &st, nullptr);
    // Each value is built from its byte count rather than up to the first NUL, so a value with an
    // embedded NUL is compared over its full length.
    while (sqlite3_step(st) == SQLITE_ROW)
      texts[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                      static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  const std::string copy = std::filesystem::temp_directory_path() / "norvel-bench-migrate.sqlite3";
  // Leftovers of an earlier run go first: copy_file refuses an existing target, and SQLite could
  // take a stale -wal beside the copy for its own.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  std::filesystem::copy_file(original, copy);
  std::size_t bytes = 0;
  for (const auto& [k, v] : texts) bytes += v.size();
  std::printf("%zu clés, %.1f Mo de texte\n", texts.size(), bytes / 1e6);

  auto t0 = Clock::now();
  std::string error;
  auto store = norvel::RecordStore::open(copy, &error);
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("passage au nouveau format : %.0f ms\n", msSince(t0));
  int differ = 0;
  for (const auto& [k, v] : texts) {
    const auto now = store->readText(k);
    // A key that can't be read back counts as a difference, just like changed bytes.
    if (!now || *now != v) {
      ++differ;
      std::printf("  DIFFÉRENT : %s\n", k.c_str());
    }
  }
  // The loop above only visits keys of the original; comparing the counts also catches a key that
  // the move added.
  if (store->listKeys().size() != texts.size()) {
    ++differ;
    std::printf("  liste des clés différente\n");
  }
  store.reset();
  // Restarted after the first store is destroyed, so its closing isn't counted in the second
  // opening.
  t0 = Clock::now();
  store = norvel::RecordStore::open(copy, &error);
  std::printf("seconde ouverture : %.0f ms\n", msSince(t0));
  // When differ is 0 the chosen format has no conversion, and printf ignores the extra argument.
  std::printf(differ ? "%d textes différents\n" : "tous les textes identiques octet pour octet\n", differ);
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  return differ ? 1 : 0;
}
