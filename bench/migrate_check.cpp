// norvel-bench-migrate STORE_FILE
//
// Copies a store, opens the copy (which moves it to the current layout once)
// and checks that every key reads back byte for byte as the original file
// holds it. Prints the time of the move and of a second opening, then the
// store's own cost of saving one record in front of the largest collection.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/record_store.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One durable commit of one ~400-byte row (WAL, synchronous=FULL) in a file beside the copy.
std::vector<double> floorCommits(const std::string& file, int commits) {
  std::vector<double> v;
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return v;
  // With synchronous=FULL in WAL mode SQLite syncs the log at each commit, so the timings below
  // include the wait for the disk.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v TEXT);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t(k, v) VALUES(?1, ?2)", -1, &st, nullptr);
  const std::string row(400, 'r');
  for (int i = 0; i < commits; ++i) {
    const auto t0 = Clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Keys wrap at 64: the 60 commits main asks for use keys 0 to 59 and insert each time, while a
    // longer run would start replacing rows at its 65th commit.
    sqlite3_bind_int(st, 1, i % 64);
    sqlite3_bind_text(st, 2, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
    sqlite3_step(st);
    // SQLite rejects new bindings on a statement that was stepped but not reset, so the next turn
    // depends on this.
    sqlite3_reset(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    v.push_back(msSince(t0));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

// The original's texts are held in memory as the reference, and the store is only ever opened on
// the copy. Exit status 2 means wrong usage, 1 a refusal, a failed opening or a difference, 0 that
// the texts matched.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : norvel-bench-migrate FICHIER\n");
    return 2;
  }
  const std::string original = argv[1];
  std::map<std::string, std::string> texts;
  {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(original.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "Magasin illisible : %s (%s)\n", original.c_str(), sqlite3_errmsg(db));
      sqlite3_close(db);
      return 1;
    }
    // Only a store of the earlier layout (one text per key) has a move to measure.
    sqlite3_stmt* st = nullptr;
    int layout = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      layout = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    st = nullptr;
    // Preparing succeeds only if the table exists, so this tests the schema: no row is fetched,
    // and an empty collections table counts too.
    const bool rows = sqlite3_prepare_v2(db, "SELECT 1 FROM collections LIMIT 1", -1, &st, nullptr) == SQLITE_OK;
    sqlite3_finalize(st);
    st = nullptr;
    if (layout > 0 || rows) {
      std::fprintf(stderr,
                   "Refusé : %s est déjà au format par lignes (version %d) ; il n'y a rien à migrer. Donnez un "
                   "magasin de l'ancien format (une valeur par clé).\n",
                   original.c_str(), layout);
      sqlite3_close(db);
      return 1;
    }
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM records", -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "Refusé : %s n'est pas un magasin NORVEL (%s).\n", original.c_str(), sqlite3_errmsg(db));
      sqlite3_close(db);
      return 1;
    }
    // The value is built from its byte count, so a zero byte inside it does not cut the comparison
    // short.
    while (sqlite3_step(st) == SQLITE_ROW)
      texts[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                      static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  if (texts.empty()) {
    std::fprintf(stderr, "Refusé : %s ne contient aucune clé ; il n'y a rien à migrer.\n", original.c_str());
    return 1;
  }
  const std::string copy = std::filesystem::temp_directory_path() / "norvel-bench-migrate.sqlite3";
  // copy_file fails if its target exists, and SQLite would look at a leftover -wal beside the new
  // copy, so what an interrupted run left goes first.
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
    if (!now || *now != v) {
      ++differ;
      std::printf("  DIFFÉRENT : %s\n", k.c_str());
    }
  }
  // The loop above catches missing or changed keys; comparing the counts also catches keys that
  // the original did not have.
  if (store->listKeys().size() != texts.size()) {
    ++differ;
    std::printf("  liste des clés différente\n");
  }
  // The first store is let go before the clock restarts, so the second opening meets a file
  // already moved and its time leaves out the closing.
  store.reset();
  t0 = Clock::now();
  store = norvel::RecordStore::open(copy, &error);
  std::printf("seconde ouverture : %.0f ms\n", msSince(t0));
  std::string largest;
  // Largest means the most bytes of text, not the most records. On a tie the first key in map
  // order stays: with sizes 10, 40, 40 the second is kept.
  for (const auto& [k, v] : texts)
    if (largest.empty() || v.size() > texts[largest].size()) largest = k;
  t0 = Clock::now();
  norvel::Json list = store->readCollection(largest);
  std::printf("lecture de %s (%zu fiches) : %.0f ms\n", largest.c_str(), list.size(), msSince(t0));
  std::vector<double> saves;
  // Each turn puts one more record in front, a copy of the current first one under a new id, and
  // hands over the whole list. Building the list stays outside the timer, so only writeCollection
  // is measured.
  for (int i = 0; i < 30; ++i) {
    norvel::Json record = list.size() ? list[0] : norvel::Json::object();
    record.set("id", "bench-" + std::to_string(i));
    list.insert(0, record);
    t0 = Clock::now();
    store->writeCollection(largest, list);
    saves.push_back(msSince(t0));
  }
  std::sort(saves.begin(), saves.end());
  const std::vector<double> floor = floorCommits(copy + ".plancher", 60);
  // Both vectors are sorted, so an index is a percentile: of 60 commits, 30 is the median and 57
  // is 0.95 × 60; of 30 saves, 15 and 28 play the same parts. The factors divide by the floor: 6
  // ms over a floor of 2 ms prints ×3.0.
  std::printf("plancher (1 ligne, synchronous=FULL) : p50 %.2f ms, p95 %.2f ms\n", floor[30], floor[57]);
  std::printf("enregistrement d'une fiche (magasin seul) : p50 %.2f ms (×%.1f), p95 %.2f ms (×%.1f)\n", saves[15],
              saves[15] / floor[30], saves[28], saves[28] / floor[57]);
  std::printf(differ ? "%d textes différents\n" : "tous les textes identiques octet pour octet\n", differ);
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  return differ ? 1 : 0;
}
