// norvel-bench-backup --store DIR [--work DIR]
//
// A backup, its check and its restore on a generated store
// (norvel-bench-generate --size L --data-dir DIR), through the host's own
// file writing, beside the floors measured in the same run on the same bytes:
// `sha256sum` and `cp` of the store's file and of the backup file. Peak memory
// (VmHWM, reset before each step) is given above the idle program's. The
// restore commits one durable transaction, so `cp` + `sync` is given too.
// 2L is the generator's L at twice its history (--size L --scale 2). Run it
// pinned to two cores: taskset -c 0,1 norvel-bench-backup --store DIR
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/clock.h"
#include "core/record_store.h"
#include "host/host_commands.h"
#include "host/linux/opener.h"
#include "host/linux/user_folders.h"
#include "reports/backup.h"

using namespace norvel;
namespace fs = std::filesystem;

namespace {

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
  return 0;
}

// Resets the peak to the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Step {
  double ms = 0;
  long peakKb = 0;
};

template <class F>
Step measured(F&& f) {
  resetPeak();
  const auto t = std::chrono::steady_clock::now();
  f();
  return {msSince(t), statusKb("VmHWM:")};
}

double shell(const std::string& command) {
  const auto t = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return msSince(t);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path storeDir, work = fs::temp_directory_path() / ("norvel-bench-backup-" + std::to_string(getpid()));
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--store") storeDir = argv[i + 1];
    if (std::string(argv[i]) == "--work") work = argv[i + 1];
  }
  if (storeDir.empty()) {
    std::fprintf(stderr, "usage : norvel-bench-backup --store DOSSIER [--work DOSSIER]\n");
    return 2;
  }
  const fs::path storeFile = storeDir / "norvel-maraichage.sqlite3";
  fs::create_directories(work / "home" / "Documents");
  setenv("HOME", (work / "home").c_str(), 1);
  FixedClock clock(1'773'140'400'000);
  const TimeContext time{&clock, TimeZone::utc()};
  host::LinuxUserFolders folders;
  host::LinuxOpener opener("true");
  host::HostCommands commands(host::processServices(folders, opener));

  auto store = RecordStore::open(storeFile.string());
  if (!store) return 1;
  const long idleKb = statusKb("VmRSS:");

  reports::BackupOutcome backup;
  const Step make = measured([&] { backup = reports::makeBackup(*store, time, &commands, reports::BackupKind::Manual); });
  if (!backup.ok) {
    std::printf("backup failed: %s\n", backup.error.c_str());
    return 1;
  }
  const fs::path file = backup.chemin;
  const auto fileBytes = fs::file_size(file);

  const double shaStore = shell("sha256sum '" + storeFile.string() + "' > /dev/null");
  const double shaFile = shell("sha256sum '" + file.string() + "' > /dev/null");
  const double cpStore = shell("cp '" + storeFile.string() + "' '" + (work / "copie.sqlite3").string() + "'");
  const double cpFile = shell("cp '" + file.string() + "' '" + (work / "copie.json").string() + "'");
  fs::remove(work / "copie.json");
  // The restore ends with its data on the disk: a copy that waits for the disk too.
  const double cpSyncFile = shell("cp '" + file.string() + "' '" + (work / "copie.json").string() + "' && sync '" +
                                  (work / "copie.json").string() + "'");
  fs::remove(work / "copie.sqlite3");
  fs::remove(work / "copie.json");

  reports::ReadBackup checked;
  const Step check = measured([&] {
    reports::ByteReader in(file.string());
    checked = reports::checkBackup(in);
  });
  if (!checked.error.empty()) {
    std::printf("check failed: %s\n", checked.error.c_str());
    return 1;
  }

  // Into another folder: a fresh store, so no safety copy is timed with it.
  auto target = RecordStore::open((work / "restore.sqlite3").string());
  reports::RestoreOutcome restored;
  const Step restore = measured([&] {
    reports::ByteReader in(file.string());
    restored = reports::restoreBackup(*target, time, &commands, checked, in);
  });
  if (!restored.error.empty()) {
    std::printf("restore failed: %s\n", restored.error.c_str());
    return 1;
  }
  std::size_t differing = 0, keys = 0;
  for (const auto& key : store->listKeys()) {
    if (reports::isBookkeepingKey(key)) continue;
    ++keys;
    if (store->readText(key) != target->readText(key)) ++differing;
  }

  std::printf("store %s: %.1f MB ; backup %.1f MB, %lld records, %zu keys (%zu differ after the restore)\n",
              storeFile.c_str(), fs::file_size(storeFile) / 1e6, fileBytes / 1e6,
              static_cast<long long>(checked.records), keys, differing);
  std::printf("idle program: %.1f MiB resident\n\n", idleKb / 1024.0);
  std::printf("%-34s %9s %10s %10s %14s\n", "step", "ms", "x store", "x file", "peak-idle MiB");
  std::printf("%-34s %9.1f\n", "floor: sha256sum of the store", shaStore);
  std::printf("%-34s %9.1f\n", "floor: sha256sum of the backup", shaFile);
  std::printf("%-34s %9.1f\n", "floor: cp of the store", cpStore);
  std::printf("%-34s %9.1f\n", "floor: cp of the backup", cpFile);
  std::printf("%-34s %9.1f\n", "floor: cp + sync of the backup", cpSyncFile);
  auto line = [&](const char* name, const Step& s, double storeFloor, double fileFloor) {
    std::printf("%-34s %9.1f %10.2f %10.2f %14.1f\n", name, s.ms, s.ms / storeFloor, s.ms / fileFloor,
                (s.peakKb - idleKb) / 1024.0);
  };
  line("backup (vs sha256sum)", make, shaStore, shaFile);
  line("check (vs sha256sum)", check, shaStore, shaFile);
  line("restore (vs cp)", restore, cpStore, cpFile);
  std::printf("%-34s %9s %10s %10.2f\n", "restore (vs cp + sync of the backup)", "", "", restore.ms / cpSyncFile);
  target.reset();
  fs::remove_all(work);
  return differing == 0 ? 0 : 1;
}
