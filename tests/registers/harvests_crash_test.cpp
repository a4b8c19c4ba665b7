// The real program killed in the middle of a posting, then started again.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/data_dir.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "registers/harvests_posting.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
};

// The program in headless text mode on dir; pauseMarker set asks it to stop
// after a posting's journal.
Child start(const std::string& dir, const std::string& pauseMarker) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    if (pauseMarker.empty()) unsetenv(harvests::kPauseAfterJournalVariable);
    else setenv(harvests::kPauseAfterJournalVariable, pauseMarker.c_str(), 1);
    execl(NORVEL_APP_BINARY, NORVEL_APP_BINARY, "--headless", "--text", "--data-dir", dir.c_str(), "--today",
          "2026-03-20", "--tz", "Africa/Niamey", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  return {pid, in[1], out[0]};
}

bool send(const Child& c, const std::string& lines) {
  return write(c.in, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
}

// Everything the child printed until it closed its output.
std::string readAll(int fd) {
  std::string all;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  return all;
}

constexpr const char* kSteps = "{\"open\":\"Récoltes\"}\n{\"click\":\"+ Entrer en stock\"}\n{\"confirm\":true}\n";

TEST(HarvestPostingCrash, KilledAfterItsJournalThePostingIsFinishedOnceAtTheNextStart) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/" + kStoreFileName;
  {
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->writeText(keys::maraichers, R"([{"nom":"Issa","prenom":"Aïcha","id":"g1","code":"MAR-0001"}])"));
    ASSERT_TRUE(store->writeText(keys::exploitations, R"([{"nom":"Jardin de Kollo","maraicherId":"g1","id":"f1","code":"EXP-0001"}])"));
    ASSERT_TRUE(store->writeText(keys::production, R"([{"maraicherId":"g1","exploitationId":"f1","produit":"Tomate",
      "cultureId":"","typeRecolte":"Hors culture","qualite":"1er choix","dateProduction":"2026-03-20","quantite":120,
      "unite":"caisses","prixUnitaire":2500,"observations":"","id":"h1","code":"REC-0001"}])"));
  }

  const std::string marker = dir.path() + "/paused";
  Child c = start(dir.path(), marker);
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(send(c, kSteps));
  struct stat st {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stat(marker.c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool paused = stat(marker.c_str(), &st) == 0;
  kill(c.pid, SIGKILL);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.in);
  close(c.out);
  ASSERT_TRUE(paused) << "the program never reached the pause after the journal";
  ASSERT_TRUE(WIFSIGNALED(status));
  {
    auto store = RecordStore::open(file);
    EXPECT_TRUE(store->has(keys::productionJournal));
    EXPECT_FALSE(store->has(keys::stocks)) << "killed before any target was written";
  }

  // Started again (twice): the replay finishes the posting, and only once.
  for (int run = 0; run < 2; ++run) {
    Child again = start(dir.path(), "");
    ASSERT_GT(again.pid, 0);
    ASSERT_TRUE(send(again, "{\"open\":\"Récoltes\"}\n"));
    close(again.in);
    const std::string screen = readAll(again.out);
    close(again.out);
    waitpid(again.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_NE(screen.find("| ✓ STK-0001 | [Modifier] (désactivé) · [Supprimer] (désactivé)"), std::string::npos) << screen;
  }
  auto store = RecordStore::open(file);
  EXPECT_FALSE(store->has(keys::productionJournal));
  const Json stocks = store->readList(keys::stocks), movements = store->readList(keys::mouvements),
             postings = store->readList(keys::productionEntrees);
  ASSERT_EQ(stocks.size(), 1u);
  ASSERT_EQ(movements.size(), 1u);
  ASSERT_EQ(postings.size(), 1u);
  EXPECT_EQ(stocks[0]["quantite"], Json(120));
  EXPECT_EQ(movements[0].str("stockId"), stocks[0].str("id"));
  EXPECT_EQ(postings[0].str("movementId"), movements[0].str("id"));
  EXPECT_EQ(postings[0].str("productionId"), "h1");
}

}  // namespace
}  // namespace norvel
