// norvel-bench-consolidation [--small N] [--large N] [--engines sqlite,postgresql] [--rounds N] [--dir DIR]
//
// Consolidation of generated cooperatives' backups, on each engine:
//  * import of N × S (different seeds) and of N × L, in records per second,
//    beside a plain bulk load of the same records (one row each, their JSON
//    text, one transaction: prepared inserts on SQLite, COPY on PostgreSQL);
//  * the national dashboard and business intelligence over the S structures
//    (every structure together, then one): opened, then filtered by sector,
//    region, department and species, as p50 / p95 of the engine's queries.
// Pinned to processors 12 and 13 when the machine has them (the server
// started for PostgreSQL inherits it).
//
// Measured (2 cores, PostgreSQL 15 on a local socket, fsync off for the
// server of the benchmark; records/s, beside the plain load of the same records):
//   SQLite      50 × S  35 700 (×5.3 slower than 189 000)   5 × L  59 500 (×4.1, 241 000)
//   PostgreSQL  50 × S  31 600 (×5.9 slower than 185 500)   5 × L  53 800 (×3.4, 181 000)
// Pages, p50 / p95 (opened includes a new connection):
//   50 × S  SQLite  opened 15.4 / 17.3 ms, filtered 5.5 / 15.4 ms, BI 1.1 / 1.2 ms
//           Pg      opened 16.5 / 18.9 ms, filtered 6.1 / 16.5 ms, BI 0.9 / 1.0 ms
//   5 × L   SQLite  opened 14.1 / 24.3 ms, filtered 5.4 / 10.5 ms;  Pg 24.0 / 36.7, 8.2 / 15.0 ms
#include <libpq-fe.h>
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/postgres_server.h"
#include "core/clock.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "decision/consolidation.h"
#include "reports/backup.h"

namespace {

using namespace norvel;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

struct Backup {
  std::string path;
  std::int64_t records = 0;
  std::vector<std::string> rows;  // every record's JSON text, for the bulk load
};

// A generated cooperative under a name of its own, and its backup file.
Backup makeBackup(const std::string& dir, bench::Size size, std::uint64_t seed) {
  const std::string name = std::string(bench::sizeName(size)) + "-" + std::to_string(seed);
  const std::string storeFile = dir + "/" + name + ".sqlite3";
  Backup b;
  b.path = dir + "/" + name + ".json";
  std::error_code ec;
  auto store = RecordStore::open(storeFile);
  if (!store || !bench::generate(*store, size, seed).ok) {
    std::fprintf(stderr, "génération impossible : %s\n", name.c_str());
    std::exit(1);
  }
  Json structure = store->readObject(keys::structure, Json::object());
  structure.set("nom", "Coopérative " + name);
  store->writeValue(keys::structure, structure);
  const auto built = reports::buildBackup(*store, 1'767'225'600'000 + static_cast<std::int64_t>(seed));
  std::ofstream(b.path, std::ios::binary) << built.text;
  b.records = built.records;
  for (const auto& key : store->listKeys())
    for (const Json& r : store->readList(key).items()) b.rows.push_back(r.stringify());
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(storeFile + suffix, ec);
  return b;
}

struct Engine {
  std::string name;
  std::string conninfo;  // PostgreSQL
  std::string file;      // SQLite
  std::unique_ptr<decision::Consolidation> open(const std::string& dir) const {
    std::string error;
    auto c = conninfo.empty() ? decision::Consolidation::open(file, &error)
                              : decision::Consolidation::openPostgres(conninfo, dir, &error);
    if (!c) {
      std::fprintf(stderr, "%s : %s\n", name.c_str(), error.c_str());
      std::exit(1);
    }
    return c;
  }
};

// One row per record, one transaction, no index: what any import must at least write.
double bulkLoad(const Engine& e, const std::vector<Backup>& backups, const std::string& dir) {
  const auto t = Steady::now();
  if (e.conninfo.empty()) {
    const std::string file = dir + "/bulk.sqlite3";
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "CREATE TABLE records(source BIGINT, pos BIGINT, body TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records VALUES (?1, ?2, ?3)", -1, &s, nullptr);
    for (std::size_t i = 0; i < backups.size(); ++i)
      for (std::size_t j = 0; j < backups[i].rows.size(); ++j) {
        sqlite3_bind_int64(s, 1, static_cast<std::int64_t>(i));
        sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(j));
        sqlite3_bind_text(s, 3, backups[i].rows[j].data(), static_cast<int>(backups[i].rows[j].size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
      }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::filesystem::remove(file);
    return msSince(t);
  }
  PGconn* c = PQconnectdb(e.conninfo.c_str());
  PQclear(PQexec(c, "SET client_min_messages = warning; DROP TABLE IF EXISTS bulk_records; CREATE TABLE bulk_records(source BIGINT, pos BIGINT, body TEXT)"));
  PQclear(PQexec(c, "BEGIN"));
  PQclear(PQexec(c, "COPY bulk_records FROM STDIN WITH (FORMAT csv)"));
  std::string buf;
  auto quoted = [&](const std::string& text) {
    buf += '"';
    for (char ch : text) {
      if (ch == '"') buf += '"';
      buf += ch;
    }
    buf += '"';
  };
  for (std::size_t i = 0; i < backups.size(); ++i)
    for (std::size_t j = 0; j < backups[i].rows.size(); ++j) {
      buf += std::to_string(i) + "," + std::to_string(j) + ",";
      quoted(backups[i].rows[j]);
      buf += '\n';
      if (buf.size() > (1 << 20)) {
        PQputCopyData(c, buf.data(), static_cast<int>(buf.size()));
        buf.clear();
      }
    }
  PQputCopyData(c, buf.data(), static_cast<int>(buf.size()));
  PQputCopyEnd(c, nullptr);
  PQclear(PQgetResult(c));
  PQclear(PQexec(c, "COMMIT"));
  const double ms = msSince(t);
  PQclear(PQexec(c, "DROP TABLE bulk_records"));
  PQfinish(c);
  return ms;
}

void importAll(const Engine& e, const std::vector<Backup>& backups, const std::string& dir, const char* label) {
  if (backups.empty()) return;
  auto db = e.open(dir);
  static const FixedClock clock(1'767'225'600'000);
  const TimeContext time{&clock, TimeZone::utc()};
  std::int64_t records = 0;
  const auto t = Steady::now();
  for (const auto& b : backups) {
    const auto o = db->importBackup(b.path, time);
    if (!o.error.empty()) std::fprintf(stderr, "%s : %s\n", b.path.c_str(), o.error.c_str());
    records += o.records;
  }
  const double ms = msSince(t);
  const double bulk = bulkLoad(e, backups, dir);
  std::printf("%-10s import %2zu × %s : %9lld enregistrements en %8.0f ms = %8.0f enr./s · chargement brut des "
              "mêmes lignes %7.0f ms = %9.0f enr./s (×%.1f)\n",
              e.name.c_str(), backups.size(), label, static_cast<long long>(records), ms, records / ms * 1000, bulk,
              records / bulk * 1000, ms / bulk);
  std::fflush(stdout);
}

void percentiles(const char* what, const std::string& engine, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
  std::printf("%-10s %-46s p50 %6.1f ms · p95 %6.1f ms (%zu mesures)%s\n", engine.c_str(), what, at(0.5), at(0.95),
              ms.size(), at(0.95) <= 100 ? "" : "  ← au-delà de 100 ms");
}

void pages(const Engine& e, const std::string& dir, int rounds) {
  std::vector<double> opened, filtered, bi;
  for (int r = 0; r < rounds; ++r) {
    for (std::int64_t source : {std::int64_t{0}, std::int64_t{1}}) {
      auto t = Steady::now();
      auto db = e.open(dir);  // each opening of a page reads the sources and its figures
      db->sources();
      decision::NationalFilters f;
      db->nationalExtras(source, f);
      db->national(source, f);
      opened.push_back(msSince(t));
      const std::vector<decision::NationalFilters> steps = {
          {"bulbes", "", "", "", ""},          {"toutes", "Tillabéri", "", "", ""},
          {"toutes", "Tillabéri", "Kollo", "", ""}, {"fruits", "Niamey", "", "", "Tomate"},
          {"feuilles", "", "", "", ""}};
      for (const auto& s : steps) {
        t = Steady::now();
        db->nationalExtras(source, s);
        db->national(source, s);
        filtered.push_back(msSince(t));
      }
      t = Steady::now();
      db->bi(source);
      bi.push_back(msSince(t));
    }
  }
  percentiles("tableau national ouvert", e.name, opened);
  percentiles("tableau national filtré (filière, territoire, espèce)", e.name, filtered);
  percentiles("business intelligence", e.name, bi);
}

}  // namespace

int main(int argc, char** argv) {
  int small = 50, large = 5, rounds = 20;
  std::string engines = "sqlite,postgresql", dir = "build/bench/consolidation";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--small") small = std::atoi(argv[i + 1]);
    else if (a == "--large") large = std::atoi(argv[i + 1]);
    else if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--engines") engines = argv[i + 1];
    else if (a == "--dir") dir = argv[i + 1];
    else {
      std::fprintf(stderr, "usage : norvel-bench-consolidation [--small N] [--large N] [--engines sqlite,postgresql] "
                           "[--rounds N] [--dir DOSSIER]\n");
      return 2;
    }
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(12, &cpus);
  CPU_SET(13, &cpus);
  if (sched_setaffinity(0, sizeof cpus, &cpus) == 0) std::printf("processeurs 12 et 13\n");
  std::filesystem::create_directories(dir);

  auto t = Steady::now();
  std::vector<Backup> smalls, larges;
  for (int i = 0; i < small; ++i) smalls.push_back(makeBackup(dir, bench::Size::S, 100 + static_cast<unsigned>(i)));
  std::printf("sauvegardes : %d × S en %.0f ms\n", small, msSince(t));
  std::fflush(stdout);
  t = Steady::now();
  for (int i = 0; i < large; ++i) larges.push_back(makeBackup(dir, bench::Size::L, 200 + static_cast<unsigned>(i)));
  if (large) std::printf("sauvegardes : %d × L en %.0f ms\n", large, msSince(t));

  std::vector<Engine> list;
  if (engines.find("sqlite") != std::string::npos) list.push_back({"sqlite", "", dir + "/consolidation-S.sqlite3"});
  if (engines.find("postgresql") != std::string::npos) {
    auto& server = bench::PostgresServer::shared();
    if (!server.running()) {
      std::fprintf(stderr, "%s\n", server.failure().c_str());
      return 1;
    }
    list.push_back({"postgresql", server.newDatabase(), ""});
  }
  for (auto& e : list) {
    std::filesystem::remove(e.file);
    importAll(e, smalls, dir, "S");
    if (!smalls.empty()) pages(e, dir, rounds);
    // The large ones in a database of their own.
    Engine big = e;
    if (e.conninfo.empty()) {
      big.file = dir + "/consolidation-L.sqlite3";
      std::filesystem::remove(big.file);
    } else {
      big.conninfo = bench::PostgresServer::shared().newDatabase();
    }
    importAll(big, larges, dir, "L");
    if (!larges.empty()) pages(big, dir, std::max(1, rounds / 4));
  }
  for (const auto& b : smalls) std::filesystem::remove(b.path);
  for (const auto& b : larges) std::filesystem::remove(b.path);
  return 0;
}
