// The real program killed in the middle of a payment, then started again.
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
#include "commerce/payments.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
};

// The program in headless text mode on dir; pauseMarker set asks it to stop
// after a payment's journal.
Child start(const std::string& dir, const std::string& pauseMarker) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    if (pauseMarker.empty()) unsetenv(payments::kPauseAfterJournalVariable);
    else setenv(payments::kPauseAfterJournalVariable, pauseMarker.c_str(), 1);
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

constexpr const char* kSteps =
    "{\"open\":\"Ventes & achats\"}\n{\"click\":\"+ Encaisser\",\"row\":\"VTE-0001\"}\n"
    "{\"fill\":{\"Montant réellement reçu (FCFA)\":\"4000\"}}\n{\"click\":\"Confirmer l’encaissement réel\"}\n";

TEST(PaymentCrash, KilledAfterItsJournalThePaymentAndItsIncomeExistOnceAfterRestart) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/" + kStoreFileName;
  {
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->writeText(keys::ventes, R"([{"id":"s1","code":"VTE-0001","date":"2026-03-20","client":"Awa",
      "nature":"Produit","stockId":"a1","stockCode":"STK-0001","produit":"Tomate","quantite":10,"unite":"kg",
      "prixUnitaire":1000,"total":10000,"paiement":"Espèces","createdAt":"2026-03-20T10:00:00.000Z"}])"));
    ASSERT_TRUE(store->writeText(keys::finances, R"([{"id":"m1","code":"FIN-0001","type":"Dépense","dateOperation":"2026-03-01",
      "libelle":"Carburant","categorie":"Irrigation","montant":1500,"modePaiement":"Espèces","observations":"",
      "createdAt":"2026-03-01T10:00:00.000Z"}])"));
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
    EXPECT_TRUE(store->has(keys::journalEncaissement));
    EXPECT_FALSE(store->has(keys::encaissements)) << "killed before any target was written";
    EXPECT_EQ(store->readList(keys::finances).size(), 1u);
  }

  // Started again (twice): the replay finishes the payment, and only once.
  for (int run = 0; run < 2; ++run) {
    Child again = start(dir.path(), "");
    ASSERT_GT(again.pid, 0);
    ASSERT_TRUE(send(again, "{\"open\":\"Ventes & achats\"}\n"));
    close(again.in);
    const std::string screen = readAll(again.out);
    close(again.out);
    waitpid(again.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_NE(screen.find("REC-0001 | VTE-0001 | 2026-03-20 | 4\u202F000 FCFA | Espèces"), std::string::npos) << screen;
    EXPECT_NE(screen.find("· Reste : 6\u202F000 FCFA · Partiellement payée"), std::string::npos) << screen;
  }
  auto store = RecordStore::open(file);
  EXPECT_FALSE(store->has(keys::journalEncaissement));
  const Json payments = store->readList(keys::encaissements), operations = store->readList(keys::finances);
  ASSERT_EQ(payments.size(), 1u);
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0].str("id"), payments[0].str("financeId"));
  EXPECT_EQ(operations[0].str("code"), "FIN-0002");
  EXPECT_EQ(operations[0].str("origine"), "Encaissement REC-0001");
  EXPECT_EQ(payments[0]["montant"], Json(4000));
}

}  // namespace
}  // namespace norvel
