/*
 * Checks the national figures from name matching up to the page: fold and unitLabel make
 * differently typed names and units comparable, loadNational reads the store once, and
 * computeNational counts that data under sector and territory filters. Cycles and harvests in the
 * fixture hold no region, so they are placed through the grower or farm they refer to. The filters
 * do not reach everything: the regional table keeps its rows, and stocks are not split by
 * territory.
 */
#include <gtest/gtest.h>

#include "core/french.h"
#include "core/store_keys.h"
#include "decision/national.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

TEST(NationalNames, FoldingAndUnitLabels) {
  // Accents, case, outer spaces, runs of spaces and both kinds of apostrophe are evened out, so
  // the two spellings of Birni N’Gaouré meet in one key.
  const std::pair<const char*, const char*> folds[] = {
      {" Tillabéri ", "tillaberi"}, {"TILLABERI", "tillaberi"}, {"Birni  N’Gaouré", "birni n gaoure"},
      {"Birni N'Gaouré", "birni n gaoure"}, {"", ""}};
  for (const auto& [in, out] : folds) EXPECT_EQ(french::fold(in), out) << in;
  const std::pair<const char*, const char*> units[] = {
      {"t", "tonnes"}, {"Tonne", "tonnes"}, {"tonnes", "tonnes"}, {"sac", "sacs"}, {" KG ", "kg"},
      {" caisses ", "caisses"}, {"  ", "unité non renseignée"}};
  for (const auto& [in, out] : units) EXPECT_EQ(decision::unitLabel(in), out) << in;
  // A byte comparison would fail both lines: É is encoded above O, and lower-case o comes after T.
  EXPECT_LT(french::compare("Échalote", "Oignon"), 0);
  EXPECT_LT(french::compare("oignon", "Tomate"), 0);
}

class National : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};
  void put(std::string_view key, std::string_view json) { ASSERT_TRUE(app.store().writeText(key, json)); }

  // Spellings and fields differ between linked records: g2 has "tillaberi" where f2 has
  // "Tillabéri", and g1 has no department while f1, in the same region and commune, has one.
  void fixture() {
    put(keys::maraichers,
        R"([{"id":"g1","region":"Dosso","commune":"Gaya"},)"
        R"({"id":"g2","region":"tillaberi","commune":"Kollo"},{"id":"g3","region":"Dosso","commune":"Loga"}])");
    put(keys::exploitations,
        R"([{"id":"f1","region":"Dosso","departement":"Gaya","commune":"Gaya","superficie":"1,5"},)"
        R"({"id":"f2","region":"Tillabéri","departement":"Kollo","commune":"Kollo","superficie":-3}])");
    // c1 is placed by its grower and c2 by its farm. c3 is finished, so its 50 stays out of the
    // cultivated area: 200 + 300 = 500, the second being read from text.
    put(keys::cultures,
        R"([{"id":"c1","espece":"Oignon","statut":"En cours","surface":200,"maraicherId":"g1"},)"
        R"({"id":"c2","espece":"Tomate","statut":"En cours","surface":"300","exploitationId":"f2"},)"
        R"({"id":"c3","espece":"Carotte","statut":"Terminée","surface":50,"exploitationId":"f1"}])");
    // The onion harvest reaches Dosso through g1 alone; the three tomato ones reach Tillabéri
    // through f2.
    put(keys::production,
        R"([{"cultureId":"c2","produit":"Tomate","quantite":10,"unite":"kg","exploitationId":"f2"},)"
        R"({"produit":"Tomate","quantite":2,"unite":"t","exploitationId":"f2"},)"
        R"({"produit":"tomate","quantite":3,"unite":"kg","exploitationId":"f2"},)"
        R"({"produit":"Oignon","quantite":5,"unite":"sac","maraicherId":"g1"}])");
    // 3 is under the threshold of 5 and raises an alert; 9 is above it and does not.
    put(keys::stocks, R"([{"id":"s1","produit":"Riz","quantite":3,"unite":"sac","seuilAlerte":5},)"
                      R"({"id":"s2","produit":"Mil","quantite":9,"unite":"kg","seuilAlerte":5}])");
  }
};

TEST_F(National, FiguresFollowSectorAndTerritory) {
  fixture();
  const decision::NationalData d = decision::loadNational(app.store());
  struct Case {
    const char* sector;
    const char* region;
    const char* departement;
    std::size_t growers, farms, cycles, harvests;
    double cultivated;
  };
  // The sector narrows cycles, harvests and area but leaves 3 growers and 2 farms; the region
  // narrows all five. With Dosso and Gaya, g1 takes its department from f1, while g3 in Loga has
  // no matching farm and drops out.
  const Case cases[] = {
      {"toutes", "", "", 3, 2, 2, 4, 500},
      {"bulbes", "", "", 3, 2, 1, 1, 200},  // the Oignon harvest counts through its product
      {"fruits", "", "", 3, 2, 1, 3, 300},
      {"toutes", "Dosso", "", 2, 1, 1, 1, 200},
      // A grower without department takes the one of a farm of its region and commune.
      {"toutes", "Dosso", "Gaya", 1, 1, 1, 1, 200},
      {"toutes", "Tillabéri", "", 1, 1, 1, 3, 300},
  };
  for (const Case& c : cases) {
    decision::NationalFilters f;
    f.sector = c.sector;
    f.region = c.region;
    f.departement = c.departement;
    const decision::NationalFigures r = decision::computeNational(d, f);
    const std::string at = std::string(c.sector) + "/" + c.region + "/" + c.departement;
    EXPECT_EQ(r.growers, c.growers) << at;
    EXPECT_EQ(r.farms, c.farms) << at;
    EXPECT_EQ(r.cycles, c.cycles) << at;
    EXPECT_EQ(r.harvests, c.harvests) << at;
    EXPECT_DOUBLE_EQ(r.cultivated, c.cultivated) << at;
    // The regional table ignores department and commune.
    EXPECT_EQ(r.regions[2].growers, 2u) << at;  // Dosso
    EXPECT_EQ(r.regions[6].growers, 1u) << at;  // "tillaberi" under Tillabéri
  }
  EXPECT_EQ(decision::communeChoices(d, "Dosso", "Gaya"), std::vector<std::string>{"Gaya"});
  // Loga comes from a grower alone, with no farm there, and Gaya, held by both a grower and a
  // farm, is listed once.
  EXPECT_EQ(decision::communeChoices(d, "Dosso", ""), (std::vector<std::string>{"Gaya", "Loga"}));
  // Finished cycles supply choices too: Carotte appears only in c3.
  EXPECT_EQ(decision::speciesChoices(d, "bulbes"), (std::vector<std::string>{"Carotte", "Oignon"}));
  const decision::NationalFigures all = decision::computeNational(d, {});
  // Grouped by exact product and unit label, largest first.
  const std::vector<std::pair<std::string, double>> products = {
      {"Tomate · kg", 10}, {"Oignon · sacs", 5}, {"tomate · kg", 3}, {"Tomate · tonnes", 2}};
  // Ranking uses the bare number across units, so 2 tonnes come after 3 kg. Product names are not
  // folded here, which keeps "tomate" apart from "Tomate".
  EXPECT_EQ(all.byProduct, products);
  EXPECT_EQ(d.alerts, std::vector<std::string>{"⚠️ Riz — 3 sacs · Seuil : 5 sacs"});
}

TEST_F(National, EmptyStoreAndTerritorialFilters) {
  std::string screen = app.run({R"({"open":"Tableau national"})"});
  for (const char* line : {"🇳🇪 Tableau national du Niger", "Agadez | 0 | 0 | 0 | Non renseigné",
                           "Zinder | 0 | 0 | 0 | Non renseigné", "0 ligne(s) de stock · 0 alerte(s) au regard des seuils "
                                                                  "enregistrés.",
                           "Aucune alerte détectée selon les seuils enregistrés.",
                           "Aucune récolte correspondant à la sélection."})
    EXPECT_TRUE(hasLine(screen, line)) << line;

  // The records arrive while the page is open, so the session refreshes before it filters.
  fixture();
  screen = app.run({R"({"click":"↻ Actualiser / Réinitialiser"})", R"({"select":{"Région":"Dosso"}})"});
  EXPECT_TRUE(hasLine(screen, "Non ventilables par territoire"));
  // Dosso is selected, yet the Tillabéri row keeps its figures.
  EXPECT_TRUE(hasLine(screen, "Tillabéri | 1 | 1 | 300 | Données locales")) << screen;
  screen = app.run({R"({"select":{"Département":"Gaya"}})"});
  EXPECT_TRUE(hasLine(screen, "Commune: Toutes les communes"));
  EXPECT_TRUE(hasLine(screen, "Personnes enregistrées"));
  EXPECT_TRUE(hasLine(screen, "Oignon · sacs")) << screen;

  screen = app.run({R"({"click":"🏭 Transformation — Séchage, conserves, purées"})"});
  EXPECT_TRUE(hasLine(screen, "0 opération(s) de transformation présentes dans le registre local (non ventilés "
                              "géographiquement)."));
  EXPECT_FALSE(hasLine(screen, "Synthèse par région"));
}

}  // namespace
}  // namespace norvel
