// The real program killed in the middle of a posting, then started again.
#include <gtest/gtest.h>

#include <string>

#include "core/data_dir.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "registers/harvests_posting.h"
#include "support/headless_program.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// One JSON command per line: open the page, press the posting button, accept the confirmation that
// follows.
constexpr const char* kSteps = "{\"open\":\"Récoltes\"}\n{\"click\":\"+ Entrer en stock\"}\n{\"confirm\":true}\n";

TEST(HarvestPostingCrash, KilledAfterItsJournalThePostingIsFinishedOnceAtTheNextStart) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/" + kStoreFileName;
  {
    // The block closes this store before the program opens the same file.
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->writeText(keys::maraichers, R"([{"nom":"Issa","prenom":"Aïcha","id":"g1","code":"MAR-0001"}])"));
    ASSERT_TRUE(store->writeText(keys::exploitations, R"([{"nom":"Jardin de Kollo","maraicherId":"g1","id":"f1","code":"EXP-0001"}])"));
    ASSERT_TRUE(store->writeText(keys::production, R"([{"maraicherId":"g1","exploitationId":"f1","produit":"Tomate",
      "cultureId":"","typeRecolte":"Hors culture","qualite":"1er choix","dateProduction":"2026-03-20","quantite":120,
      "unite":"caisses","prixUnitaire":2500,"observations":"","id":"h1","code":"REC-0001"}])"));
  }

  const std::string marker = dir.path() + "/paused";
  {
    // The variable carries the marker path that killOncePaused waits for, so the kill falls after
    // the journal is written and before its targets are.
    testing::HeadlessProgram program(dir.path(), harvests::kPauseAfterJournalVariable, marker);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.send(kSteps));
    ASSERT_TRUE(program.killOncePaused(marker)) << "the program never reached the pause after the journal";
  }
  {
    auto store = RecordStore::open(file);
    EXPECT_TRUE(store->has(keys::productionJournal));
    EXPECT_FALSE(store->has(keys::stocks)) << "killed before any target was written";
  }

  // Started again (twice): the replay finishes the posting, and only once.
  for (int run = 0; run < 2; ++run) {
    // No marker path is given here, so this run is expected to go through to a clean end.
    testing::HeadlessProgram again(dir.path(), harvests::kPauseAfterJournalVariable);
    ASSERT_TRUE(again.started());
    // The commands only open the page. Nothing asks for the posting again, so whatever completes
    // it happens at the start itself.
    ASSERT_TRUE(again.send("{\"open\":\"Récoltes\"}\n"));
    bool clean = false;
    const std::string screen = again.finish(&clean);
    ASSERT_TRUE(clean) << screen;
    EXPECT_NE(screen.find("| ✓ STK-0001 | [Modifier] (désactivé) · [Supprimer] (désactivé)"), std::string::npos) << screen;
  }
  auto store = RecordStore::open(file);
  EXPECT_FALSE(store->has(keys::productionJournal));
  const Json stocks = store->readList(keys::stocks), movements = store->readList(keys::mouvements),
             postings = store->readList(keys::productionEntrees);
  // Lists of exactly one entry after two starts show that the second start added nothing.
  ASSERT_EQ(stocks.size(), 1u);
  ASSERT_EQ(movements.size(), 1u);
  ASSERT_EQ(postings.size(), 1u);
  EXPECT_EQ(stocks[0]["quantite"], Json(120));
  // The records must point at each other: the posting names the movement, the movement names the
  // article, and the posting also names the harvest h1.
  EXPECT_EQ(movements[0].str("stockId"), stocks[0].str("id"));
  EXPECT_EQ(postings[0].str("movementId"), movements[0].str("id"));
  EXPECT_EQ(postings[0].str("productionId"), "h1");
}

}  // namespace
}  // namespace norvel
