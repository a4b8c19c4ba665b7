/*
 * Checks period filtering at two levels: the period functions alone, then the pages that use them.
 * The page tests write records straight into the store, restart the application to load them,
 * choose a period through driver steps and read the codes left in the table. The expected codes
 * are worked out in the test by comparing ISO dates as text, which sorts them by day.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/period.h"
#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"
#include "view/register_page.h"

namespace norvel {
namespace {

using testing::Scenario;

// Bounds, labels and the one rule every page and report applies.
TEST(Period, BoundsLabelsAndTheDateRule) {
  // Both bounds are inclusive, and an empty one leaves that side open. February 2028 ends on the
  // 29th, and a dry season runs over into the next year.
  const struct {
    period::Period p;
    std::string from, to, label;
  } cases[] = {
      {period::month(2028, 2), "2028-02-01", "2028-02-29", "février 2028"},
      {period::month(2026, 12), "2026-12-01", "2026-12-31", "décembre 2026"},
      {period::year(2025), "2025-01-01", "2025-12-31", "année 2025"},
      {period::season(period::Season::Dry, 2025), "2025-11-01", "2026-05-31",
       "saison sèche 2025-2026 (novembre 2025 – mai 2026)"},
      {period::season(period::Season::Rainy, 2026), "2026-06-01", "2026-10-31", "hivernage 2026 (juin – octobre 2026)"},
      {period::between("2026-03-01", ""), "2026-03-01", "", "depuis le 01/03/2026"},
      {period::between("", "2026-03-01"), "", "2026-03-01", "jusqu’au 01/03/2026"},
  };
  // A span open on one side still counts as a restriction, so whole stays false for it.
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.from, c.from) << c.label;
    EXPECT_EQ(c.p.to, c.to) << c.label;
    EXPECT_EQ(c.p.label, c.label);
    EXPECT_FALSE(c.p.whole);
  }
  const period::Period feb = period::month(2026, 2);
  // A timestamp counts by its day: compared as full text, "2026-02-28T23:59:00.000Z" would fall
  // after the bound "2026-02-28" and be lost. An empty date, another format or a bare month
  // belongs to no bounded period.
  const struct {
    std::string date;
    bool in;
  } dates[] = {{"2026-02-01", true},  {"2026-02-28", true},  {"2026-02-28T23:59:00.000Z", true},
               {"2026-01-31", false}, {"2026-03-01", false}, {"", false},
               {"28/02/2026", false}, {"2026-02", false}};
  for (const auto& d : dates) EXPECT_EQ(feb.contains(d.date), d.in) << d.date;
  // The whole history holds every record, undated ones too.
  for (const auto& d : dates) EXPECT_TRUE(period::all().contains(d.date)) << d.date;
  EXPECT_FALSE(period::between("2026-03-02", "2026-03-01").contains("2026-03-01")) << "a reversed span holds no day";
  EXPECT_TRUE(period::between("", "").whole);
  // The season of a day: a dry season is named by the year it starts in.
  EXPECT_EQ(period::seasonOf("2026-03-10"), std::make_pair(period::Season::Dry, 2025));
  // The first day of the dry season already takes the new year's name, while 2026-03-10 above
  // still belongs to the season begun in 2025.
  EXPECT_EQ(period::seasonOf("2026-11-01"), std::make_pair(period::Season::Dry, 2026));
  EXPECT_EQ(period::seasonOf("2026-06-01"), std::make_pair(period::Season::Rainy, 2026));
  // Different periods, different keys (a kept listing is made again).
  EXPECT_NE(period::month(2026, 2).key(), period::year(2026).key());
  // Two empty bounds amount to the whole history, so both ways of asking for it must share one
  // key.
  EXPECT_EQ(period::all().key(), period::between("", "").key());
}

class PeriodScenario : public ::testing::Test {
 protected:
  // Declared before app, so that it is destroyed after it: the directory outlives the store opened
  // inside it.
  testing::TempDir dir;
  Scenario app{dir.path()};  // today is 2026-03-10

  // One column (the code) of the rows of the page's first table, sorted.
  std::vector<std::string> codes(std::size_t column = 0) {
    // The search takes the first table on the screen. A screen without one gives an empty list,
    // the same answer as a table without rows.
    const Json* table = testing::findComponent(app.lastReply()["screen"], "t", "table");
    std::vector<std::string> out;
    if (!table) return out;
    for (const Json& r : (*table)["rows"].items()) out.push_back(reg::cellText(r["cells"][column]));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Each dated register lists the records of the chosen period, as its dates
// filtered by hand give them; "Réinitialiser" brings back the whole history.
TEST_F(PeriodScenario, DatedRegistersListTheRecordsOfThePeriod) {
  // The days sit on both sides of the rainy season's edges: 31 May and 1 June, 31 October and 1
  // November 2025. The other days are one in February 2026, today, and an undated record that no
  // bounded period may list.
  const std::vector<std::string> days = {"2025-05-31", "2025-06-01", "2025-10-31", "2025-11-01",
                                         "2026-02-14", "2026-03-10", ""};
  // codeField is the record member that receives the test code and codeColumn the table column
  // that shows it; they differ between registers. extra holds the other members the record is
  // given.
  const struct {
    std::string_view key, module, dateField, extra;
    std::string_view codeField = "code";
    std::size_t codeColumn = 0;
    bool periodOnly = false;  // no search row: its "Réinitialiser" is not there
  } registers[] = {
      {keys::production, "Récoltes", "dateProduction", R"("produit":"Tomate","quantite":1,"unite":"kg")"},
      {keys::finances, "Finances", "dateOperation", R"("type":"Recette","libelle":"Vente","montant":100)"},
      {keys::protection, "Protection des cultures", "date", R"("type":"Ravageur observé","statut":"Réalisé")"},
      {keys::cultures, "Cultures", "dateMiseEnPlace", R"("nom":"Tomate","statut":"En cours","surface":10)"},
      {keys::ventes, "Ventes & achats", "date", R"("client":"Marché","produit":"Tomate","quantite":1,"total":500)",
       "code", 0, true},
      {keys::qualite, "Qualité", "date", R"("resultat":"Conforme","observations":"")", "produitLot", 1, true},
      {keys::logistique, "Logistique", "date",
       R"("statut":"Livrée","produit":"Tomate","quantite":"1","origine":"A","destination":"B","transporteur":"C","observations":"")",
       "reference", 1, true},
      {keys::transformation, "Transformation", "date", R"("matiere":"Tomate","produitFini":"Purée","statut":"Terminé")",
       "reference", 1, true},
  };
  // Each entry pairs the steps that choose a period with the inclusive bounds expected from them.
  // The steps run one after the other on the same page, so each entry also replaces the choice
  // before it. "9999" sorts after all the dates used here and stands for an open end.
  const struct {
    std::vector<std::string> steps;
    std::string from, to;
  } periods[] = {
      {{R"j({"select":{"Période":"Saison"}})j", R"j({"select":{"Saison":"Hivernage 2025"}})j"}, "2025-06-01",
       "2025-10-31"},
      {{R"j({"select":{"Période":"Mois"}})j"}, "2026-03-01", "2026-03-31"},  // today's month first
      {{R"j({"select":{"Période":"Année"}})j", R"j({"select":{"Année":"2025"}})j"}, "2025-01-01", "2025-12-31"},
      {{R"j({"select":{"Période":"Entre deux dates"}})j", R"j({"fill":{"Du":"2025-10-31"}})j"}, "2025-10-31",
       "9999"},
  };
  for (const auto& r : registers) {
    std::string list = "[";
    std::vector<std::string> all;
    for (std::size_t i = 0; i < days.size(); ++i) {
      // Codes run from C-10 to C-16, always two digits, so their text order is the order of days
      // and matches the sorted result of codes().
      const std::string code = "C-" + std::to_string(10 + i);
      all.push_back(code);
      list += std::string(i ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(",")" + std::string(r.codeField) + R"(":")" + code + R"(",")" +
              std::string(r.dateField) + R"(":")" + days[i] + R"(",)" + std::string(r.extra) + "}";
    }
    // Written behind the session's back, hence the restart before the page is opened.
    ASSERT_TRUE(app.store().writeValue(r.key, *Json::parse(list + "]"))) << r.module;
    app.restart();
    app.run({R"j({"open":")j" + std::string(r.module) + "\"}"});
    // Fatal, because the filtered comparisons mean nothing if the unfiltered list is already
    // wrong.
    ASSERT_EQ(codes(r.codeColumn), all) << r.module << ": the whole history by default\n" << app.text();
    for (const auto& p : periods) {
      app.run(p.steps);
      std::vector<std::string> expected;
      // Season "Hivernage 2025" keeps indices 1 and 2 (C-11, C-12), March 2026 keeps C-15, the
      // year 2025 keeps C-10 to C-13, and a start on 2025-10-31 keeps C-12 to C-15.
      for (std::size_t i = 0; i < days.size(); ++i)
        if (!days[i].empty() && days[i] >= p.from && days[i] <= p.to) expected.push_back(all[i]);
      EXPECT_EQ(codes(r.codeColumn), expected) << r.module << " · " << p.from << " → " << p.to;
    }
    // Both ways back must also bring the undated record into view again.
    app.run({r.periodOnly ? R"j({"select":{"Période":"Toute la période"}})j" : R"j({"click":"Réinitialiser"})j"});
    EXPECT_EQ(codes(r.codeColumn), all) << r.module;
  }
}

// Two dates the wrong way round: said on the field, and nothing listed.
TEST_F(PeriodScenario, AnEndBeforeTheStartIsSaid) {
  // The record's date, 2026-01-02, lies between the two dates entered below, so a page that
  // quietly swapped them would list it.
  ASSERT_TRUE(app.store().writeValue(
      keys::production,
      *Json::parse(R"([{"id":"a","code":"REC-A","produit":"Tomate","dateProduction":"2026-01-02","quantite":1,"unite":"kg"}])")));
  app.restart();
  const std::string screen = app.run({R"j({"open":"Récoltes"})j", R"j({"select":{"Période":"Entre deux dates"}})j",
                                      R"j({"fill":{"Du":"2026-02-01","Au":"2026-01-01"}})j"});
  EXPECT_TRUE(testing::hasLine(screen, "La date de fin précède la date de début.")) << screen;
  EXPECT_TRUE(codes().empty());
}

}  // namespace
}  // namespace norvel
