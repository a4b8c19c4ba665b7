// The command line imports a folder of backups in one run, saying what became
// of each file, and leaves the user's store alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/data_dir.h"
#include "core/store_keys.h"
#include "decision/consolidation.h"
#include "reports/backup.h"
#include "bench/postgres_server.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// 1 January 2026, 00:00 UTC, in milliseconds; 86'400'000 added or taken away below is one day.
constexpr std::int64_t kJan2026 = 1'767'225'600'000;

// Runs a shell command and returns what it printed. Status receives the exit code, or -1 when the
// command did not exit normally; it is left untouched if the command could not be started.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Closing waits for the command to end. The output is read to its end first, so a long one
  // cannot block the command on a full pipe.
  const int s = pclose(p);
  *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

TEST(ConsolidationCommand, ImportsAFolderOfBackupsInOneRun) {
  // The source stores are built in work, apart from folder, so that the import finds only the
  // files meant for it.
  testing::TempDir data, folder, work;
  // Writes one backup: a store holding the structure's name and the given number of growers,
  // exported as if made at the given time. Those growers are the record counts in the expected
  // lines.
  auto backup = [&](std::string_view name, std::string_view file, std::int64_t at, int growers) {
    auto store = RecordStore::open(work.path() + "/" + std::string(file) + ".sqlite3");
    ASSERT_TRUE(store);
    store->writeText(keys::structure, R"({"nom":")" + std::string(name) + R"("})");
    Json list = Json::array();
    for (int i = 0; i < growers; ++i) list.push_back(Json::object({{"id", "g" + std::to_string(i)}, {"region", "Zinder"}}));
    store->writeList(keys::maraichers, list);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the command reads it.
    std::ofstream(folder.path() + "/" + std::string(file) + ".json", std::ios::binary)
        << reports::buildBackup(*store, at).text;
  };
  // The leading letters fix the order of import, and the result depends on it: c updates what a
  // brought in, then d is refused as older.
  backup("Union de Zinder", "a-zinder", kJan2026, 3);
  backup("Groupement de Mirriah", "b-mirriah", kJan2026, 2);
  backup("Union de Zinder", "c-zinder", kJan2026 + 86'400'000, 5);  // newer: replaces a-zinder
  backup("Union de Zinder", "d-zinder", kJan2026 - 86'400'000, 1);  // older: refused
  // Valid JSON but not a backup, so it counts among the five files and is refused. The text file
  // below is not counted at all.
  std::ofstream(folder.path() + "/e-notes.json") << "[]";
  std::ofstream(folder.path() + "/lisez-moi.txt") << "pas une sauvegarde";

  int status = 0;
  const std::string out = run(std::string(NORVEL_APP_BINARY) + " --import-backups '" + folder.path() +
                                  "' --data-dir '" + data.path() + "' --tz UTC 2>&1",
                              &status);
  // 1 tells that some files were refused although the others were imported; a folder that cannot
  // be read gives 2.
  EXPECT_EQ(status, 1) << out;
  const char* lines[] = {
      "[1/5] a-zinder.json : Union de Zinder importée (3 enregistrements)",
      "[2/5] b-mirriah.json : Groupement de Mirriah importée (2 enregistrements)",
      "[3/5] c-zinder.json : Union de Zinder mise à jour (5 enregistrements)",
      "[4/5] d-zinder.json : refusée — Sauvegarde refusée : « Union de Zinder » a déjà une sauvegarde plus récente",
      "[5/5] e-notes.json : refusée — Ce fichier n'est pas une sauvegarde NORVEL.",
      "3 sauvegarde(s) importée(s) (10 enregistrements), 2 refusée(s).",
  };
  for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

  auto db = decision::Consolidation::open(decision::Consolidation::fileBeside(data.path() + "/" + kStoreFileName));
  ASSERT_TRUE(db);
  EXPECT_EQ(db->sources().size(), 2u);
  // The newer backup replaces the older one instead of adding to it: 5 growers for Zinder + 2 for
  // Mirriah = 7, whereas the command's total of 10 also counts the 3 replaced.
  EXPECT_EQ(db->national(0, {}).growers, 7u);
  EXPECT_FALSE(std::filesystem::exists(data.path() + "/" + kStoreFileName));


  // The engine chosen on the pages is the command's too.
  auto& server = bench::PostgresServer::shared();
  ASSERT_TRUE(server.running()) << server.failure();
  decision::ConsolidationSetting onServer{true, server.newDatabase()};
  {
    // The inner block closes the store before the command is started on the same directory.
    auto store = RecordStore::open(data.path() + "/" + kStoreFileName);
    ASSERT_TRUE(store && store->writeText(keys::consolidation, onServer.text()));
  }
  const std::string served = run(std::string(NORVEL_APP_BINARY) + " --import-backups '" + folder.path() +
                                     "' --data-dir '" + data.path() + "' 2>&1",
                                 &status);
  // The server database is new, so the same folder gives the same outcome, two refusals included.
  EXPECT_EQ(status, 1) << served;
  EXPECT_NE(served.find("Base de consolidation : serveur PostgreSQL (" + onServer.connection + ")"), std::string::npos)
      << served;
  auto pg = decision::Consolidation::openPostgres(onServer.connection, data.path());
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->national(0, {}).growers, 7u);

  const std::string missing =
      run(std::string(NORVEL_APP_BINARY) + " --import-backups '" + folder.path() + "/absent' --data-dir '" +
              data.path() + "' 2>&1",
          &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(missing.find("Dossier illisible : "), std::string::npos) << missing;
}

}  // namespace
}  // namespace norvel
