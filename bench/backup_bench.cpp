// norvel-bench-backup [--dir DIR]
//
// Times a backup (building the envelope and its digest), the check of the
// file before a restore, and the restore itself, on a store just under the
// 60,000,000-byte limit made from the L data set cut to size. Floors measured
// in the same run on the same bytes: `sha256sum` of the file and a plain copy
// of it (cp). Then the L store itself, beyond the limit: the refusal text,
// and no file written.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/generator.h"
#include "core/clock.h"
#include "core/record_store.h"
#include "reports/backup.h"

using namespace norvel;
namespace fs = std::filesystem;

namespace {

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

template <class F>
double timed(F&& f) {
  const auto t = std::chrono::steady_clock::now();
  f();
  return msSince(t);
}

// Writes the collections, each list cut to its first share of records.
void fill(RecordStore& store, const std::vector<bench::Collection>& all, double share) {
  for (const auto& c : all) {
    if (!c.list) {
      store.writeValue(c.key, c.value);
      continue;
    }
    Json cut = Json::array();
    const auto n = static_cast<std::size_t>(static_cast<double>(c.value.size()) * share);
    for (std::size_t i = 0; i < n && i < c.value.size(); ++i) cut.push_back(c.value[i]);
    store.writeList(c.key, cut);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / ("norvel-bench-backup-" + std::to_string(getpid()));
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--dir") dir = argv[i + 1];
  fs::create_directories(dir);
  FixedClock clock(1'773'140'400'000);
  const TimeContext time{&clock, TimeZone::utc()};

  std::printf("Generating L…\n");
  const auto all = bench::generateCollections(bench::Size::L, bench::kDefaultSeed);

  // L itself: beyond the limit, refused before anything is written.
  {
    auto store = RecordStore::open((dir / "l.db").string());
    fill(*store, all, 1.0);
    const auto built = reports::buildBackup(*store, clock.nowMs());
    std::printf("L: envelope %.1f MB\n", built.text.size() / 1e6);
    const auto out = reports::makeBackup(*store, time, nullptr, reports::BackupKind::Manual);
    std::printf("L: %s%s ; download prepared: %s\n", out.ok ? "accepted" : "refused: Sauvegarde impossible : ",
                out.error.c_str(), out.downloadName.empty() ? "no" : "YES");
    if (out.ok) return 1;
  }

  // Just under the limit: the share of L whose envelope is about 58 MB.
  double share = 1.0;
  std::unique_ptr<RecordStore> store;
  for (int round = 0; round < 4; ++round) {
    fs::remove(dir / "m.db");
    fs::remove(dir / "m.db-wal");
    store = RecordStore::open((dir / "m.db").string());
    fill(*store, all, share);
    const auto size = reports::buildBackup(*store, clock.nowMs()).text.size();
    if (size <= reports::kBackupMaxBytes && size > 55'000'000) break;
    share *= 58'000'000.0 / static_cast<double>(size);
  }

  reports::BuiltBackup built;
  const double makeMs = timed([&] { built = reports::buildBackup(*store, clock.nowMs()); });
  const fs::path file = dir / "sauvegarde.json";
  {
    std::ofstream out(file, std::ios::binary);
    out << built.text;
  }
  std::printf("Store: %lld records, envelope %.1f MB (share %.2f of L)\n", static_cast<long long>(built.records),
              built.text.size() / 1e6, share);
  std::string().swap(built.text);

  const double readFileMs = timed([&] {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
  });
  const double shaMs = timed([&] { std::system(("sha256sum '" + file.string() + "' > /dev/null").c_str()); });
  const double copyMs = timed([&] { std::system(("cp '" + file.string() + "' '" + (dir / "copie.json").string() + "'").c_str()); });

  reports::ReadBackup checked;
  const double checkMs = timed([&] {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    checked = reports::readBackupFile(ss.str());
  });
  if (!checked.error.empty()) {
    std::printf("check failed: %s\n", checked.error.c_str());
    return 1;
  }

  auto target = RecordStore::open((dir / "restore.db").string());
  target->writeText("norvel-mar-clients-v1", "[]");
  reports::RestoreOutcome restored;
  // Without a host the safety copy is prepared as a download (built, digested and encoded).
  const double restoreMs = timed([&] { restored = reports::restoreBackup(*target, time, nullptr, checked.envelope); });
  if (!restored.error.empty()) {
    std::printf("restore failed: %s\n", restored.error.c_str());
    return 1;
  }

  std::printf("\n%-44s %10s %8s\n", "step", "ms", "x floor");
  auto line = [&](const char* name, double ms, double floor) { std::printf("%-44s %10.1f %8.2f\n", name, ms, ms / floor); };
  line("floor: sha256sum of the file", shaMs, shaMs);
  line("floor: cp of the file", copyMs, copyMs);
  line("floor: reading the file", readFileMs, readFileMs);
  line("make backup (envelope + digest), x sha256sum", makeMs, shaMs);
  line("check file (read + parse + digest), x sha256sum", checkMs, shaMs);
  line("restore (one transaction), x cp", restoreMs, copyMs);
  fs::remove_all(dir);
  return 0;
}
