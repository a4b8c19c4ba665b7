/*
 * Drives the application through scripted steps and reads the rendered screen back as text, to pin
 * down how alerts are counted, filtered, paged and refreshed. Records are written straight into
 * the store, then a restart or a click on the page brings them into view, so the order of write,
 * reload and check matters. The last test needs no application: it opens a store by itself and
 * checks which saved values count as records.
 */
#include <gtest/gtest.h>

#include "core/saved_records.h"
#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class AlertsScenario : public ::testing::Test {
 protected:
  // Declared before app, which is built from its path. Members are destroyed in reverse order, so
  // app is gone before the directory object is.
  testing::TempDir dir;
  Scenario app{dir.path()};  // today 2026-03-10

  // The text must be valid JSON, since the parse result is dereferenced unchecked. A failed
  // assertion here leaves only this helper; the calling test carries on.
  void write(std::string_view key, const char* json) { ASSERT_TRUE(app.store().writeValue(key, *Json::parse(json))); }
  // Reads the last reply, so a run must come first. The alerts entry is found by its position, 1,
  // in the navigation; reordering the menu breaks this.
  Json badge() { return app.lastReply()["screen"]["shell"]["nav"]["items"][1]["badge"]; }
};

TEST_F(AlertsScenario, TheBadgeCountsAllButInformationAndThePageFilters) {
  // Against today, 2026-03-10, b1 is nine days late (attention) and b2 is due tomorrow
  // (information). With the low stock below, that makes three alerts, two of them counted by the
  // badge.
  write(keys::pepiniere,
        R"([{"id":"b1","code":"PEP-0001","espece":"Oignon","statut":"En pépinière","dateRepiquagePrevue":"2026-03-01"},
            {"id":"b2","code":"PEP-0002","espece":"Tomate","statut":"En pépinière","dateRepiquagePrevue":"2026-03-11"}])");
  write(keys::stocks, R"([{"id":"a1","produit":"Urée","categorie":"Intrant","quantite":2,"unite":"sacs","seuilAlerte":5}])");
  ASSERT_TRUE(app.store().writeText(keys::sauvegardeDerniere, "2026-03-09T10:00:00.000Z"));
  app.restart();
  std::string screen = app.run({R"({"screen":true})"});
  EXPECT_EQ(badge().str("text"), "2");
  EXPECT_EQ(badge().str("label"), "2 alerte(s) à suivre");
  EXPECT_TRUE(hasLine(screen, "[Voir toutes les alertes (3)]"));

  screen = app.run({"{\"click\":\"Voir toutes les alertes (3)\"}"});
  EXPECT_TRUE(hasLine(screen, "ATTENTION · PÉPINIÈRE"));
  EXPECT_TRUE(hasLine(screen, "Repiquage en retard"));
  EXPECT_TRUE(hasLine(screen, "PEP-0001 · Oignon · prévu le 01/03/2026 : les plants s’étiolent"));
  EXPECT_TRUE(hasLine(screen, "INFORMATION · PÉPINIÈRE"));
  EXPECT_TRUE(hasLine(screen, "ATTENTION · FERTILISATION"));

  // The batches are transplanted: the page shows it after "↻ Actualiser" only.
  screen = app.run({R"({"select":{"Filtrer par domaine":"Pépinière"}})"});
  EXPECT_TRUE(hasLine(screen, "Repiquage en retard"));
  EXPECT_FALSE(hasLine(screen, "Urée : 2 sacs (seuil 5)"));
  write(keys::pepiniere, R"([{"id":"b1","code":"PEP-0001","statut":"Repiquée"},{"id":"b2","statut":"Repiquée"}])");
  EXPECT_TRUE(hasLine(app.run({R"({"screen":true})"}), "Repiquage en retard"));
  screen = app.run({R"({"click":"↻ Actualiser"})"});
  // The refresh keeps the domain filter: the stock alert still exists but belongs to another
  // domain, so the list is empty until the reset.
  EXPECT_TRUE(hasLine(screen, "Aucune alerte dans ce filtre"));
  EXPECT_TRUE(hasLine(screen, "Modifiez les filtres."));
  screen = app.run({R"({"click":"Réinitialiser"})"});
  EXPECT_TRUE(hasLine(screen, "Urée : 2 sacs (seuil 5)"));
  write(keys::pepiniere,
        R"([{"id":"b1","code":"PEP-0001","espece":"Oignon","statut":"En pépinière","dateRepiquagePrevue":"2026-03-01"},
            {"id":"b2","code":"PEP-0002","espece":"Tomate","statut":"En pépinière","dateRepiquagePrevue":"2026-03-11"}])");
  app.run({R"({"click":"↻ Actualiser"})"});
  screen = app.run({R"({"click":"Réinitialiser"})", R"({"select":{"Filtrer par priorité":"Information"}})"});
  EXPECT_TRUE(hasLine(screen, "Repiquage à préparer"));
  EXPECT_FALSE(hasLine(screen, "Repiquage en retard"));
  // Only b2's card passes the information filter, so this click can only mean the nursery module.
  screen = app.run({R"({"click":"Ouvrir le module"})"});
  EXPECT_EQ(app.session().currentModule(), "pepiniere");
}

TEST_F(AlertsScenario, ThePageShowsFiftyCardsAtATimeAndItsFiguresCountThemAll) {
  std::string stocks = "[";
  // Numbers run from 1001 to 1120, all four digits long, so text order and numeric order agree and
  // the fiftieth card is Article 1050.
  for (int i = 1; i <= 120; ++i)
    stocks += std::string(i > 1 ? "," : "") + R"({"id":"a)" + std::to_string(i) + R"(","produit":"Article )" +
              std::to_string(1000 + i) + R"(","categorie":"Intrant","quantite":2,"unite":"sacs","seuilAlerte":5})";
  write(keys::stocks, (stocks + "]").c_str());
  ASSERT_TRUE(app.store().writeText(keys::sauvegardeDerniere, "2026-03-09T10:00:00.000Z"));
  app.restart();
  // Counts cards by the threshold text, which each stock alert shows once.
  const auto cards = [](const std::string& screen) {
    std::size_t n = 0;
    for (std::size_t at = screen.find("(seuil 5)"); at != std::string::npos; at = screen.find("(seuil 5)", at + 1)) ++n;
    return n;
  };
  std::string screen = app.run({R"({"action":"nav.open","args":{"id":"alertes"}})"});
  EXPECT_EQ(cards(screen), 50u);
  EXPECT_TRUE(hasLine(screen, "50 premières alertes affichées sur 120.")) << screen;
  EXPECT_NE(screen.find("À surveiller\n120\n"), std::string::npos) << "the figures count every alert";
  EXPECT_TRUE(hasLine(screen, "Article 1050 : 2 sacs (seuil 5)"));
  EXPECT_FALSE(hasLine(screen, "Article 1051 : 2 sacs (seuil 5)"));
  screen = app.run({R"({"click":"Afficher les alertes suivantes"})"});
  EXPECT_EQ(cards(screen), 100u);
  EXPECT_TRUE(hasLine(screen, "100 premières alertes affichées sur 120."));
  screen = app.run({R"({"click":"Afficher les alertes suivantes"})"});
  EXPECT_EQ(cards(screen), 120u);
  EXPECT_FALSE(hasLine(screen, "[Afficher les alertes suivantes]"));
  // A new filter starts again from the first page.
  screen = app.run({R"({"select":{"Filtrer par priorité":"Attention"}})"});
  // All 120 alerts have this priority, so the drop from 120 cards to 50 comes from paging, not
  // from the filter.
  EXPECT_EQ(cards(screen), 50u);
  EXPECT_TRUE(hasLine(screen, "50 premières alertes affichées sur 120."));
}

TEST_F(AlertsScenario, DamagedOrMissingCollectionsCountAsEmpty) {
  // Text cut off in the middle of a record, written raw because writeValue takes only parsed JSON.
  for (auto key : {keys::pepiniere, keys::irrigation, keys::semences, keys::maintenances, keys::ventes, keys::stocks,
                   keys::cultures, keys::protection})
    ASSERT_TRUE(app.store().writeText(key, "[{\"id\":"));
  app.restart();
  const std::string screen = app.run({R"({"action":"nav.open","args":{"id":"alertes"}})"});
  EXPECT_TRUE(hasLine(screen, "Aucune alerte"));
  EXPECT_TRUE(hasLine(screen, "Les règles actuelles ne détectent aucun point de vigilance. L’absence d’alerte ne "
                              "garantit pas l’absence de risque."));
  EXPECT_EQ(saved::savedRecordCount(app.store()), 0u) << "damaged values hold no record";
  EXPECT_EQ(*app.store().readText(keys::pepiniere), "[{\"id\":") << "reading never repairs";
}

TEST(SavedRecords, CountsArraysOfEverySavedKeyButTheBookkeeping) {
  testing::TempDir dir;
  auto store = RecordStore::open(dir.path() + "/s.sqlite3");
  ASSERT_TRUE(store->writeValue(keys::maraichers, *Json::parse(R"([{"id":"a"},{"id":"b"},null])")));
  ASSERT_TRUE(store->writeValue(keys::structure, *Json::parse(R"({"nom":"x"})")));
  ASSERT_TRUE(store->writeText(keys::cultures, "[1,2"));
  ASSERT_TRUE(store->writeText(keys::sauvegardeDerniere, "[1,2,3]"));
  ASSERT_TRUE(store->writeValue(keys::ventes, *Json::parse("[4]")));
  // Three from the first array, its null included, plus one sale. The object, the unreadable text
  // and the backup key add nothing.
  EXPECT_EQ(saved::savedRecordCount(*store), 4u);
  // The limit is not applied inside an array: the first one counted gives all its 3 elements, and
  // the sale is then left out.
  EXPECT_EQ(saved::savedRecordCount(*store, 1), 3u) << "stops once enough is counted";
  const auto saved = saved::savedKeys(*store);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), std::string(keys::sauvegardeDerniere)), 0);
  EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
}

}  // namespace
}  // namespace norvel
