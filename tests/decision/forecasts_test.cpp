/*
 * Checks how records become forecast lines, first on the grouping functions alone and then on the
 * page. The functions get JSON written in the test; the page reads the same kinds of registers
 * from a store and is driven by scripted actions. In both, a reference quantity is multiplied by a
 * pessimistic and an optimistic factor. Steps of one scenario build on each other: the sliders
 * moved on one tab keep their values for the lines checked next.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/store_keys.h"
#include "decision/forecasts.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// The result is used without a check, so the text passed in must be valid JSON.
Json parse(std::string_view text) { return *Json::parse(text); }

TEST(ForecastGroups, NamesFoldCaseAndUnitsStaySeparate) {
  // Tomate in kg adds 100 and the text "50" to 150 over two records, as case and the trailing
  // space do not count. The record in "tonne", the negative quantity and the quantity "x" give no
  // line, so Oignon does not appear at all.
  const auto groups = decision::groupByProduct(
      parse(R"([{"produit":"Tomate","quantite":100,"unite":"kg"},{"produit":"tomate ","quantite":"50","unite":"kg"},)"
            R"({"produit":"Tomate","quantite":2,"unite":"caisses"},{"produit":"Tomate","quantite":3,"unite":"tonne"},)"
            R"({"produit":"Oignon","quantite":-1,"unite":"kg"},{"produit":"Oignon","quantite":"x","unite":"kg"},)"
            R"({"produit":"","quantite":"1,5","unite":"sacs"},{"produit":"Échalote","quantite":1,"unite":"kg"},)"
            R"({"produit":"Ail","quantite":1,"unite":"kg"}])"),
      "produit", false);
  struct Row {
    const char* name;
    const char* unit;
    double quantity;
    std::size_t records;
  };
  // Échalote comes right after Ail, where comparing bytes would put it last. Equal names are
  // ordered by unit, and an empty name becomes "Non renseigné".
  const Row expected[] = {{"Ail", "kg", 1, 1}, {"Échalote", "kg", 1, 1}, {"Non renseigné", "sacs", 1.5, 1},
                          {"Tomate", "caisses", 2, 1}, {"Tomate", "kg", 150, 2}};
  // Fatal on purpose: the loop indexes expected by the size of groups and would read past its end
  // if there were more groups.
  ASSERT_EQ(groups.size(), std::size(expected));
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].name, expected[i].name) << i;
    EXPECT_EQ(groups[i].unit, expected[i].unit) << i;
    EXPECT_DOUBLE_EQ(groups[i].quantity, expected[i].quantity) << i;
    EXPECT_EQ(groups[i].records, expected[i].records) << i;
  }
}

TEST(ForecastGroups, ProcessingKeepsMeasurableLotsAndItsHistoricYield) {
  // Both Purée lots are dropped, one for an input of 0 and one for a negative output, and so is
  // the lot in "kilo". The lot without a finished product takes the name of its raw material,
  // Oignon.
  const auto groups = decision::groupProcessing(parse(
      R"([{"produitFini":"Tomate séchée","matiere":"Tomate","quantiteEntree":100,"quantiteSortie":20,"unite":"kg"},)"
      R"({"produitFini":"tomate séchée","quantiteEntree":"100","quantiteSortie":"30","unite":"kg"},)"
      R"({"produitFini":"Purée","quantiteEntree":0,"quantiteSortie":3,"unite":"kg"},)"
      R"({"produitFini":"Purée","quantiteEntree":5,"quantiteSortie":-1,"unite":"kg"},)"
      R"({"matiere":"Oignon","quantiteEntree":10,"quantiteSortie":2,"unite":"sacs"},)"
      R"({"quantiteEntree":10,"quantiteSortie":2,"unite":"kilo"}])"));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "Oignon");
  EXPECT_EQ(groups[1].name, "Tomate séchée");
  EXPECT_EQ(groups[1].lots, 2u);
  // The two lots take in 200 kg and give 50 kg, so the yield is 50 / 200 = 0.25.
  EXPECT_DOUBLE_EQ(groups[1].yield(), 0.25);
  // 20 and 20 percent give factors of 0.8 and 1.2: 200 × 0.8 × 0.25 = 40 and 200 × 1.2 × 0.25 =
  // 60.
  const decision::Factors f = decision::factorsOf(20, 20);
  EXPECT_DOUBLE_EQ(groups[1].input * f.pessimistic * groups[1].yield(), 40);
  EXPECT_DOUBLE_EQ(groups[1].input * f.optimistic * groups[1].yield(), 60);
  // The two values differ, so exchanged arguments would show: a fall of 80 percent leaves 0.2, and
  // a rise of 100 percent gives 2.
  const decision::Factors extreme = decision::factorsOf(80, 100);
  EXPECT_DOUBLE_EQ(extreme.pessimistic, 0.2);
  EXPECT_DOUBLE_EQ(extreme.optimistic, 2);
}

class Forecasts : public ::testing::Test {
 protected:
  // Declared before app, which is built from its path and is destroyed before it.
  testing::TempDir dir;
  Scenario app{dir.path()};
  void put(std::string_view key, std::string_view json) { ASSERT_TRUE(app.store().writeText(key, json)); }
};

TEST_F(Forecasts, TabsSlidersAndStockAlerts) {
  put(keys::production,
      R"([{"produit":"Tomate","quantite":100,"unite":"kg"},{"produit":"tomate ","quantite":50,"unite":"kg"},)"
      R"({"produit":"Tomate","quantite":2,"unite":"caisses"}])");
  put(keys::stocks, R"([{"id":"s1","produit":"Riz","quantite":10,"unite":"sacs","seuilAlerte":9}])");
  put(keys::transformation,
      R"([{"produitFini":"Tomate séchée","quantiteEntree":100,"quantiteSortie":20,"unite":"kg"},)"
      R"({"produitFini":"Tomate séchée","quantiteEntree":100,"quantiteSortie":30,"unite":"kg"}])");
  // Text that is not JSON: the page must name this source as unreadable and still compute the
  // others.
  put(keys::cultures, "{broken");
  std::string screen = app.run({R"({"open":"Prévisions"})"});
  // At 20 percent each way, 2 caisses give 1,6 and 2,4, and 150 kg give 120 and 180.
  for (const char* line :
       {"📈 Prévisions et simulations maraîchères", "Récoltes enregistrés", "Cultures enregistrés",
        "Données illisibles pour : cultures. Ces sources sont ignorées.", "🔻 Pessimiste : baisse de 20 %: 20",
        "Produit | Unité | Référence | Pessimiste | Central | Optimiste", "Tomate | caisses | 2 | 1,6 | 2 | 2,4",
        "Tomate | kg | 150 | 120 | 150 | 180"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // The sliders' accessible names stay fixed while their visible labels follow the value.
  for (auto [name, accessible] : {std::pair{"baisse", "Baisse pessimiste"}, {"hausse", "Hausse optimiste"}}) {
    const Json* slider = testing::findComponent(app.lastReply()["screen"], "name", name);
    ASSERT_NE(slider, nullptr) << name;
    EXPECT_EQ(slider->str("ariaLabel"), accessible);
  }

  screen = app.run({R"({"click":"📦 Stocks"})"});
  // The mark is set per scenario: 10 × 0.8 = 8 falls below the threshold of 9, while 10 and 12 do
  // not.
  EXPECT_TRUE(hasLine(screen, "Riz · Seuil : 9 sacs | sacs | 10 | 8 ⚠️ | 10 | 12")) << screen;

  screen = app.run({R"({"click":"🏭 Transformation"})"});
  EXPECT_TRUE(hasLine(screen, "Produit | Unité | Rendement | Pessimiste | Central | Optimiste"));
  EXPECT_TRUE(hasLine(screen, "Tomate séchée · Entrée : 200 kg | kg | 25 % | 40 | 50 | 60")) << screen;

  // The visible labels contain the current value, so each slider is addressed by the text it shows
  // at that moment. The second still reads 20 because only the first has moved.
  screen = app.run({R"({"fill":{"🔻 Pessimiste : baisse de 20 %":"80"}})",
                    R"({"fill":{"🔺 Optimiste : hausse de 20 %":"100"}})"});
  // 200 × 0.2 × 0.25 = 10 and 200 × 2 × 0.25 = 100; the central 50 does not depend on the sliders.
  EXPECT_TRUE(hasLine(screen, "Tomate séchée · Entrée : 200 kg | kg | 25 % | 10 | 50 | 100")) << screen;

  screen = app.run({R"({"click":"🥬 Récoltes attendues"})"});
  // The register of cultures still holds the broken text, so the tab must explain that it has
  // nothing to simulate instead of showing an empty table.
  EXPECT_TRUE(hasLine(screen, "Aucune donnée exploitable pour cette simulation. Vérifiez les quantités et leurs "
                              "unités dans le module d'origine."));
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// Figures are kept for the session between visits, and a write of the store
// shows at the next visit.
TEST(ForecastsKept, AWriteOfTheStoreShowsAtTheNextVisit) {
  testing::TempDir dir;
  testing::Scenario app{dir.path()};
  ASSERT_TRUE(app.store().writeText(keys::production, R"([{"produit":"Tomate","quantite":100,"unite":"kg"}])"));
  EXPECT_TRUE(testing::hasLine(app.run({R"({"open":"Prévisions"})"}), "Tomate | kg | 100 | 80 | 100 | 120"));
  // Going to another page makes the next opening a new visit; the same figures must come back as
  // long as the store is unchanged.
  app.run({R"({"open":"Maraîchers"})"});
  EXPECT_TRUE(testing::hasLine(app.run({R"({"open":"Prévisions"})"}), "Tomate | kg | 100 | 80 | 100 | 120"));
  // Written straight to the store, not through a page, so the kept figures can only be renewed if
  // the write itself is noticed.
  ASSERT_TRUE(app.store().writeText(keys::production, R"([{"produit":"Tomate","quantite":40,"unite":"kg"}])"));
  app.run({R"({"open":"Maraîchers"})"});
  // 40 × 0.8 = 32 and 40 × 1.2 = 48; kept figures would still show 100.
  EXPECT_TRUE(testing::hasLine(app.run({R"({"open":"Prévisions"})"}), "Tomate | kg | 40 | 32 | 40 | 48"));
}

}  // namespace
}  // namespace norvel
