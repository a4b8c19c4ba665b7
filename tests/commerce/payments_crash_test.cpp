// The real program killed in the middle of a payment, then started again.
#include <gtest/gtest.h>

#include <string>

#include "core/data_dir.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "commerce/payments.h"
#include "support/headless_program.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// Each command is one JSON object ended by a newline, the last one included. Together they open
// the payment form of VTE-0001, enter 4000 and confirm.
constexpr const char* kSteps =
    "{\"open\":\"Ventes & achats\"}\n{\"click\":\"+ Encaisser\",\"row\":\"VTE-0001\"}\n"
    "{\"fill\":{\"Montant réellement reçu (FCFA)\":\"4000\"}}\n{\"click\":\"Confirmer l’encaissement réel\"}\n";

// The journal has to carry the payment across the kill: the test seeds a store, kills the program,
// inspects what is left, restarts twice and compares both registers.
TEST(PaymentCrash, KilledAfterItsJournalThePaymentAndItsIncomeExistOnceAfterRestart) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/" + kStoreFileName;
  {
    // The enclosing block ends this store's life before the program opens the same file.
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store);
    // With a total of 10000, a payment of 4000 must leave 6000 to pay.
    ASSERT_TRUE(store->writeText(keys::ventes, R"([{"id":"s1","code":"VTE-0001","date":"2026-03-20","client":"Awa",
      "nature":"Produit","stockId":"a1","stockCode":"STK-0001","produit":"Tomate","quantite":10,"unite":"kg",
      "prixUnitaire":1000,"total":10000,"paiement":"Espèces","createdAt":"2026-03-20T10:00:00.000Z"}])"));
    ASSERT_TRUE(store->writeText(keys::finances, R"([{"id":"m1","code":"FIN-0001","type":"Dépense","dateOperation":"2026-03-01",
      "libelle":"Carburant","categorie":"Irrigation","montant":1500,"modePaiement":"Espèces","observations":"",
      "createdAt":"2026-03-01T10:00:00.000Z"}])"));
  }

  const std::string marker = dir.path() + "/paused";
  {
    testing::HeadlessProgram program(dir.path(), payments::kPauseAfterJournalVariable, marker);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.send(kSteps));
    ASSERT_TRUE(program.killOncePaused(marker)) << "the program never reached the pause after the journal";
  }
  {
    auto store = RecordStore::open(file);
    // The journal exists but neither target has changed, so the restart has only the journal to
    // finish the payment from.
    EXPECT_TRUE(store->has(keys::journalEncaissement));
    EXPECT_FALSE(store->has(keys::encaissements)) << "killed before any target was written";
    EXPECT_EQ(store->readList(keys::finances).size(), 1u);
  }

  // Started again (twice): the replay finishes the payment, and only once.
  for (int run = 0; run < 2; ++run) {
    // No marker path is passed this time, and the run must reach a clean finish. The second pass
    // would expose a replay that adds the payment again.
    testing::HeadlessProgram again(dir.path(), payments::kPauseAfterJournalVariable);
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(again.send("{\"open\":\"Ventes & achats\"}\n"));
    bool clean = false;
    const std::string screen = again.finish(&clean);
    ASSERT_TRUE(clean) << screen;
    EXPECT_NE(screen.find("REC-0001 | VTE-0001 | 2026-03-20 | 4\u202F000 FCFA | Espèces"), std::string::npos) << screen;
    EXPECT_NE(screen.find("· Reste : 6\u202F000 FCFA · Partiellement payée"), std::string::npos) << screen;
  }
  auto store = RecordStore::open(file);
  EXPECT_FALSE(store->has(keys::journalEncaissement));
  // One payment and two operations are expected: the seeded expense FIN-0001 and the new income.
  // The income sits in front as FIN-0002, and its id must equal the payment's financeId.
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
