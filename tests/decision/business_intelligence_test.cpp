/*
 * Checks the indicators at two levels over the same records: computeBi reads the store directly
 * and its fields are compared, then the page is opened and the figures are looked for in its text.
 * Sources are addressed by position in counts and unreadable, 9 for harvests and 12 for equipment,
 * so these indexes depend on the order of the source list.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "decision/business_intelligence.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class BusinessIntelligence : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  void put(std::string_view key, std::string_view json) { ASSERT_TRUE(app.store().writeText(key, json)); }
  std::string open() { return app.run({R"({"open":"Business Intelligence"})"}); }
};

// The yield shows a dash, not 0 %, because having no measurable lot differs from having lots that
// yield nothing.
TEST_F(BusinessIntelligence, EmptyStoreShowsZerosAndNoYield) {
  const std::string screen = open();
  for (const char* line :
       {"PILOTAGE & ANALYSE", "Business Intelligence", "[↻ Actualiser les indicateurs]", "Enregistrements analysés",
        "0 / 18", "Modules détectés", "0 culture(s) terminée(s) · 0 kg récoltés", "0 livraison(s) au total",
        "0 opération(s) au total", "—", "Domaine: Toutes",
        "Maraîchers | Production maraîchère | 0 | Aucune donnée",
        "Transformation | Opérations | 0 | Aucune donnée"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  EXPECT_EQ(screen.find("Attention : "), std::string::npos);
}

TEST_F(BusinessIntelligence, FiguresFollowTheStoredRecords) {
  // 1.5 tonnes + 200 kg = 1700 kg; crates and the unreadable quantity add no weight. The record
  // with "abc" still counts as a record, while null and [1] do not, hence 4.
  put(keys::production,
      R"([{"quantite":"1,5","unite":"tonnes"},{"quantite":200,"unite":"kg"},{"quantite":9,"unite":"caisses"},)"
      R"({"quantite":"abc","unite":"kg"},null,[1]])");
  // Statuses are compared as written: "en cours" is not "En cours", so it joins the 3 other
  // cycles. In the same way a trailing space keeps "Livrée " out of the deliveries done.
  put(keys::cultures, R"([{"statut":"En cours"},{"statut":"Terminée"},{"statut":"Perdue"},{"statut":"en cours"}])");
  put(keys::protection, R"([{"statut":"Planifié","plantsPerdus":"3"},{"statut":"Réalisé","plantsPerdus":4}])");
  put(keys::logistique, R"([{"statut":"Livrée"},{"statut":"Planifiée"},{"statut":"En cours"},{"statut":"Livrée "}])");
  put(keys::qualite, R"([{"resultat":"Non conforme"},{"resultat":"À vérifier"},{"resultat":"Conforme"}])");
  put(keys::pepiniere, R"([{"statut":"En pépinière"},{"statut":"Transplanté"}])");
  // The measurable lots yield 25 % and 75 %, mean 50 %. An input of 0 or a blank unit leaves a lot
  // out of the mean but not out of the 3 finished lots.
  put(keys::transformation,
      R"([{"statut":"Terminée","quantiteEntree":100,"quantiteSortie":25,"unite":"kg"},)"
      R"({"statut":"En cours","quantiteEntree":"100","quantiteSortie":"75","unite":"kg"},)"
      R"({"statut":"Terminée","quantiteEntree":0,"quantiteSortie":5,"unite":"kg"},)"
      R"({"statut":"Terminée","quantiteEntree":10,"quantiteSortie":5,"unite":"  "}])");
  // Valid JSON but not a list: it is flagged unreadable, holds 0 records and is not a detected
  // module, so the nine lists stored around it give 9 / 18.
  put(keys::equipements, R"({"id":"not a list"})");
  put(keys::personnel, R"([{"id":"a"},{"id":"b"}])");
  put(keys::formations, R"([{"id":"a"}])");

  const decision::BiFigures f = decision::computeBi(app.store());
  EXPECT_DOUBLE_EQ(f.harvestedKg, 1700);
  EXPECT_EQ(f.counts[9], 4u);  // objects only
  EXPECT_EQ(f.cyclesRunning, 1u);
  EXPECT_EQ(f.cyclesOther, 3u);
  EXPECT_EQ(f.deliveriesDone, 1u);
  EXPECT_EQ(f.lotsDone, 3u);
  EXPECT_EQ(f.measurableLots, 2u);
  ASSERT_TRUE(f.meanYield);
  EXPECT_DOUBLE_EQ(*f.meanYield, 50);
  EXPECT_TRUE(f.unreadable[12]);
  EXPECT_EQ(f.counts[12], 0u);
  // The 7 is the sum of plants lost, "3" as text plus 4, over a planned and a completed treatment.
  const std::vector<double> expected = {1, 1, 7, 1, 1, 1, 1, 1};
  ASSERT_EQ(f.indicators.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(f.indicators[i].value, expected[i]) << f.indicators[i].label;

  std::string screen = open();
  for (const char* line :
       {"3 culture(s) terminée(s) · 1\u202F700 kg récoltés", "50 %", "2 opération(s) avec quantités entrante et sortante "
                                                                   "valides · moyenne des rendements individuels (ex. "
                                                                   "tomate fraîche → séchée), à unité identique",
        "Équipements | Organisation | 0 | Format à vérifier", "Récoltes | Opérations | 4 | Données disponibles",
        "Attention : Équipements — format de stockage non reconnu. Ces sources sont exclues des calculs.",
        "9 / 18"})
    EXPECT_TRUE(hasLine(screen, line)) << line;

  // Organisation lists only its three sources; the refresh reads the store again.
  screen = app.run({R"({"select":{"Domaine":"Organisation"}})"});
  EXPECT_TRUE(hasLine(screen, "Ressources humaines"));
  EXPECT_FALSE(hasLine(screen, "Parcelles & planches"));
  put(keys::equipements, R"([{"id":"e"}])");
  screen = app.run({R"({"click":"↻ Actualiser les indicateurs"})"});
  EXPECT_TRUE(hasLine(screen, "Équipements | Organisation | 1 | Données disponibles"));
  // The refresh reads the store again but keeps the selected domain.
  EXPECT_TRUE(hasLine(screen, "Domaine: Organisation"));
}

}  // namespace
}  // namespace norvel
