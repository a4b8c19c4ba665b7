/*
 * Drives the irrigation page through scripted user actions and checks the rendered screen, the
 * stored lists and the raw reply. Each test seeds plots, cycles and waterings into a store in a
 * temporary directory, restarts the application on it, then sends JSON steps such as open, click,
 * fill and confirm. The session carries over from one run to the next, so later steps depend on
 * the page, form or question left by earlier ones. Expected figures rest on one rule: a plot needs
 * 5 L per m² in crop per day, over seven days.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Today is 2026-03-10 in the scenario.
Json plot(std::string_view id, std::string_view code, std::string_view name, double surface,
          std::string_view irrigation = "Arrosoir / seau", std::string_view status = "Actif") {
  return Json::object({{"nom", name}, {"surface", surface}, {"irrigation", irrigation}, {"statut", status},
                       {"id", id}, {"code", code}});
}
// The status decides whether the surface counts: a cycle that is "Terminée" adds nothing to the
// plot's surface in crop.
Json cycle(std::string_view id, std::string_view plotId, double surface, std::string_view status = "En cours") {
  return Json::object({{"nom", "Tomate"}, {"parcelleId", plotId}, {"surface", surface}, {"statut", status},
                       {"dateMiseEnPlace", "2026-02-01"}, {"id", id}, {"code", "CUL-0001"}});
}
Json watering(std::string_view id, std::string_view plotId, std::string_view date, double volume,
              std::string_view time = "07:00") {
  // The id doubles as the code's suffix, so "0003" gives ARR-0003. A duration of 0 and empty
  // observations are shown as a dash in the history.
  return Json::object({{"id", id}, {"code", std::string("ARR-") + std::string(id)}, {"parcelleId", plotId},
                       {"date", date}, {"heure", time}, {"volume", volume}, {"duree", 0},
                       {"mode", "Arrosoir / seau"}, {"observations", ""}});
}

class IrrigationPage : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Built from dir's path, so dir must stay declared first; the application is then also destroyed
  // before its directory.
  Scenario app{dir.path()};

  // Replaces the three lists whole, which lets a loop seed again for each case. An ASSERT that
  // fails here only leaves this function, which must therefore return void; the calling test goes
  // on.
  void seed(Json plots, Json cycles, Json waterings) {
    ASSERT_TRUE(app.store().writeValue(keys::parcelles, plots));
    ASSERT_TRUE(app.store().writeValue(keys::cultures, cycles));
    ASSERT_TRUE(app.store().writeValue(keys::irrigation, waterings));
    // Comes after the writes so that the application starts with the seeded lists in place.
    app.restart();
  }
  std::string open() { return app.run({R"j({"open":"Irrigation"})j"}); }
};

TEST_F(IrrigationPage, StateAndCoverageOfAPlotAgainstItsNeed) {
  // 200 m² with 150 m² in crop: 150 × 5 × 7 = 5 250 L over seven days.
  struct Case {
    const char* name;
    Json waterings;
    const char* row;
  };
  // Coverage is the week's water over 5 250 L: 3 000 gives 57 % and a deficit, 3 200 gives 61 %
  // and a good state. The age of the last watering goes first: at three days the plot is to be
  // watered even at 171 %. In the last case 1 000 + 0.5 L gives 19 %; counting the 500 L of 3
  // March would give 29 %.
  const Case cases[] = {
      {"57 % two days after the last watering",
       Json::array({watering("1", "p1", "2026-03-08", 2000), watering("2", "p1", "2026-03-05", 1000)}),
       "Planches A · PAR-0001 · Arrosoir / seau | 150 m² | 08/03/2026 07:00 · il y a 2 j | 3 m³ | 5,25 m³ | 57 % | "
       "Déficit | [Arroser] · [Historique]"},
      {"61 %", Json::array({watering("1", "p1", "2026-03-10", 3200)}),
       "Planches A · PAR-0001 · Arrosoir / seau | 150 m² | 10/03/2026 07:00 · il y a 0 j | 3,2 m³ | 5,25 m³ | 61 % | "
       "Bon | [Arroser] · [Historique]"},
      {"three days without water whatever the volume", Json::array({watering("1", "p1", "2026-03-07", 9000)}),
       "Planches A · PAR-0001 · Arrosoir / seau | 150 m² | 07/03/2026 07:00 · il y a 3 j | 9 m³ | 5,25 m³ | 171 % | "
       "À arroser | [Arroser] · [Historique]"},
      {"never watered", Json::array(),
       "Planches A · PAR-0001 · Arrosoir / seau | 150 m² | Aucun | 0 m³ | 5,25 m³ | 0 % | À arroser | [Arroser] · "
       "[Historique] (désactivé)"},
      {"a watering of T − 6 counts, T − 7 does not",
       Json::array({watering("1", "p1", "2026-03-04", 1000), watering("2", "p1", "2026-03-03", 500),
                    watering("3", "p1", "2026-03-09", 0.5)}),
       "Planches A · PAR-0001 · Arrosoir / seau | 150 m² | 09/03/2026 07:00 · il y a 1 j | 1 m³ | 5,25 m³ | 19 % | "
       "Déficit | [Arroser] · [Historique]"},
  };
  for (const Case& c : cases) {
    seed(Json::array({plot("p1", "PAR-0001", "Planches A", 200)}), Json::array({cycle("c1", "p1", 150)}), c.waterings);
    // The case name and the whole screen are printed on failure, since a row that differs by one
    // character is otherwise hard to trace.
    EXPECT_TRUE(hasLine(open(), c.row)) << c.name << "\n" << app.text();
  }
  // The seven days' figure counts the waterings of T − 6 and after.
  EXPECT_TRUE(hasLine(app.text(), "1 m³"));
  // Reads the screen left by the last case: of its three waterings, the one of 3 March is outside
  // the window.
  EXPECT_TRUE(hasLine(app.text(), "2 arrosage(s)"));
}

TEST_F(IrrigationPage, RainFedAndUncroppedPlotsComeAfterThePlotsToWater) {
  // The plots are stored with the rain-fed and uncropped ones first, so the order checked below
  // can only come from the page's sorting. At 35 L per m² a week, the needs are 50 × 35 = 1 750 L,
  // 40 × 35 = 1 400 L and 100 × 35 = 3 500 L.
  seed(Json::array({plot("p1", "PAR-0001", "Sous pluie", 300, "Pluvial"), plot("p2", "PAR-0002", "Jachère", 100),
                    plot("p3", "PAR-0003", "Serre", 50), plot("p4", "PAR-0004", "Fermée", 80, "Arrosoir / seau", "Inactif"),
                    plot("p5", "PAR-0005", "Goutte", 40, "Goutte-à-goutte")}),
       Json::array({cycle("c1", "p1", 100), cycle("c2", "p3", 50), cycle("c3", "p2", 100, "Terminée"),
                    cycle("c5", "p5", 40)}),
       Json::array({watering("1", "p5", "2026-03-10", 1400)}));
  const std::string screen = open();
  const auto at = [&](std::string_view s) { return screen.find(s); };
  EXPECT_TRUE(hasLine(screen, "Serre · PAR-0003 · Arrosoir / seau | 50 m² | Aucun | 0 m³ | 1,75 m³ | 0 % | À arroser | "
                              "[Arroser] · [Historique] (désactivé)"));
  EXPECT_TRUE(hasLine(screen, "Goutte · PAR-0005 · Goutte-à-goutte | 40 m² | 10/03/2026 07:00 · il y a 0 j | 1,4 m³ | "
                              "1,4 m³ | 100 % | Bon | [Arroser] · [Historique]"));
  EXPECT_TRUE(hasLine(screen, "Sous pluie · PAR-0001 · Pluvial | 100 m² | Aucun | 0 m³ | 3,5 m³ | 0 % | Pluvial | "
                              "[Arroser] · [Historique] (désactivé)"));
  // The ended cycle leaves 0 m² in crop, hence no need and no percentage to compute, so both show
  // a dash.
  EXPECT_TRUE(hasLine(screen, "Jachère · PAR-0002 · Arrosoir / seau | 0 m² | Aucun | 0 m³ | — | — | Sans culture | "
                              "[Arroser] · [Historique] (désactivé)"));
  EXPECT_EQ(at("Fermée"), std::string::npos) << "inactive plots are not listed";
  // The row checks above must hold for these comparisons to mean anything: find returns npos, the
  // largest value, for a missing text, and that would pass on the right-hand side.
  EXPECT_LT(at("Serre ·"), at("Goutte ·"));
  EXPECT_LT(at("Goutte ·"), at("Sous pluie ·"));
  EXPECT_LT(at("Sous pluie ·"), at("Jachère ·"));
}

TEST_F(IrrigationPage, AWateringIsCheckedThenWrittenAndFeedsThePlotsPage) {
  // The need follows the 40 m² in crop and not the plot's 100 m²: 40 × 35 = 1 400 L, shown as 1,4
  // m³.
  seed(Json::array({plot("p1", "PAR-0001", "Planches A", 100, "Goutte-à-goutte"), plot("p2", "PAR-0002", "Serre", 60)}),
       Json::array({cycle("c1", "p1", 40)}), Json::array());
  std::string screen = app.run({R"j({"open":"Parcelles & planches"})j"});
  EXPECT_NE(screen.find("| — · besoin ≈ 1,4 m³ |"), std::string::npos) << screen;

  screen = app.run({R"j({"open":"Irrigation"})j", R"j({"click":"+ Nouvel arrosage"})j"});
  EXPECT_TRUE(hasLine(screen, "Parcelle: PAR-0001 · Planches A")) << "the first row's plot";
  EXPECT_TRUE(hasLine(screen, "Mode: Goutte-à-goutte"));
  // Changing the plot must also change the mode, which was preset from the first plot.
  screen = app.run({R"j({"select":{"Parcelle":"PAR-0002 · Serre"}})j"});
  EXPECT_TRUE(hasLine(screen, "Mode: Arrosoir / seau")) << "the chosen plot's system";

  // The form's own constraints pass; the page's checks run in order.
  struct Step {
    const char* step;
    // Null marks a step that only prepares the form for the next one.
    const char* message;
  };
  // Each step mends what the previous one broke and then spoils one field, so that a single check
  // can refuse the save. The date tried is one day after the scenario's today.
  for (const Step& s : {Step{R"j({"fill":{"Volume d’eau (litres)":"100"}})j", nullptr},
                        Step{R"j({"select":{"Parcelle":"Choisir une parcelle"}})j", "Choisissez une parcelle."},
                        Step{R"j({"select":{"Parcelle":"PAR-0001 · Planches A"}})j", nullptr},
                        Step{R"j({"fill":{"Date":"2026-03-11"}})j", "La date d’arrosage ne peut pas être dans le futur."},
                        Step{R"j({"fill":{"Date":"2026-03-10","Heure":"7h00"}})j", "Heure invalide."},
                        Step{R"j({"fill":{"Heure":"06:30","Volume d’eau (litres)":""}})j",
                             "Indiquez le volume d’eau apporté (litres)."}}) {
    // No save is tried here: the form is valid after these steps, so it would be written and
    // closed before the remaining refusals are seen.
    if (!s.message) {
      app.run({s.step});
      continue;
    }
    screen = app.run({s.step, R"j({"click":"Enregistrer l’arrosage"})j"});
    EXPECT_TRUE(hasLine(screen, s.message)) << s.step << "\n" << screen;
    EXPECT_TRUE(hasLine(screen, "Nouvel arrosage")) << "the form stays open";
  }
  // This refusal comes from the field's own minimum, unlike the page messages above.
  screen = app.run({R"j({"fill":{"Volume d’eau (litres)":"0.5"}})j", R"j({"click":"Enregistrer l’arrosage"})j"});
  EXPECT_TRUE(hasLine(screen, "La valeur doit être supérieure ou égale à 1.")) << "a litre at least";
  // Proves that none of the refused saves left a record behind.
  EXPECT_TRUE(app.store().readList(keys::irrigation).empty());

  // The two literals join into one JSON step. The spaces around the observation are there to be
  // trimmed, as the stored record below shows.
  screen = app.run({R"j({"fill":{"Heure":"06:30","Volume d’eau (litres)":"100","Durée (minutes)":"20",)j"
                    R"j("Observations":"  10 arrosoirs "}})j",
                    R"j({"click":"Enregistrer l’arrosage"})j"});
  // 100 L over the 40 m² in crop is 2.5 L/m²; the store was empty, so numbering starts at 1.
  EXPECT_TRUE(hasLine(screen, "Arrosage ARR-0001 enregistré · 100 L soit 2,5 L/m² cultivé.")) << screen;
  EXPECT_FALSE(hasLine(screen, "Nouvel arrosage"));
  // Takes a copy, so removing fields leaves the store alone. The id and creation time are checked
  // loosely and removed because the rest is compared as exact text, including the order of the
  // keys. Volume and duration must come out as numbers although they were typed as text.
  Json w = app.store().readList(keys::irrigation)[0];
  EXPECT_FALSE(w.str("id").empty());
  EXPECT_EQ(w.str("createdAt").substr(0, 10), "2026-03-10");
  w.remove("id");
  w.remove("createdAt");
  EXPECT_EQ(w.stringify(), R"j({"code":"ARR-0001","parcelleId":"p1","date":"2026-03-10","heure":"06:30","volume":100,)j"
                           R"j("duree":20,"mode":"Goutte-à-goutte","observations":"10 arrosoirs"})j");

  // No cultivated surface: no litres per m².
  screen = app.run({R"j({"click":"Arroser","row":"Serre"})j", R"j({"fill":{"Volume d’eau (litres)":"1200.4"}})j",
                    R"j({"click":"Enregistrer l’arrosage"})j"});
  // The missing L/m² also shows that the row's button chose Serre: the first plot has 40 m² in
  // crop and would have given a rate. The volume is rounded for display.
  EXPECT_TRUE(hasLine(screen, "Arrosage ARR-0002 enregistré · 1\u202F200 L.")) << screen;

  screen = app.run({R"j({"open":"Parcelles & planches"})j"});
  // Only the plot's own 100 L count here, not the 1 200 L given to Serre.
  EXPECT_NE(screen.find("| 0,1 m³ · besoin ≈ 1,4 m³ |"), std::string::npos) << "the seven days' water\n" << screen;

  // A refused write closes the form and changes nothing.
  const std::string before = app.store().readText(keys::irrigation).value();
  // The fault is set before the form is filled, so the save passes the form's checks and fails at
  // the write itself.
  screen = app.run({R"j({"open":"Irrigation"})j", R"j({"storeFault":{"full":true}})j", R"j({"click":"+ Nouvel arrosage"})j",
                    R"j({"fill":{"Volume d’eau (litres)":"50"}})j", R"j({"click":"Enregistrer l’arrosage"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Erreur : impossible de sauvegarder."));
  EXPECT_FALSE(hasLine(screen, "Nouvel arrosage"));
  EXPECT_EQ(app.store().readText(keys::irrigation).value(), before);
}

TEST_F(IrrigationPage, HistoryDrawsOnePointADateAndDeletesOnConfirmation) {
  // Two waterings share 9 March, which tells the list of waterings, one row each, from the chart,
  // one point a date.
  seed(Json::array({plot("p1", "PAR-0001", "Planches A", 100)}), Json::array({cycle("c1", "p1", 100)}),
       Json::array({watering("0002", "p1", "2026-03-09", 200), watering("0003", "p1", "2026-03-09", 300, "18:00"),
                    watering("0001", "p1", "2026-03-05", 400)}));
  std::string screen = app.run({R"j({"open":"Irrigation"})j"});
  EXPECT_NE(screen.find("| 09/03/2026 18:00 · il y a 1 j |"), std::string::npos) << "the latest time of the day";
  screen = app.run({R"j({"click":"Historique","row":"Planches A"})j"});
  EXPECT_TRUE(hasLine(screen, "HISTORIQUE DES ARROSAGES"));
  EXPECT_TRUE(hasLine(screen, "ARR-0003 | 09/03/2026 18:00 | 300 L | — | Arrosoir / seau | — | [Supprimer]"));
  // The history runs from newest to oldest, by time within a day, while the chart's points run
  // from oldest to newest.
  EXPECT_LT(screen.find("ARR-0003 |"), screen.find("ARR-0002 |"));
  EXPECT_LT(screen.find("ARR-0002 |"), screen.find("ARR-0001 |"));
  // Taken from the reply because the points are checked as data. These checks stay ahead of the
  // next run, which brings a new reply.
  const Json& chart = app.lastReply()["screen"]["dialog"]["children"][1];
  // Stops the test if the dialog's second child is not a curve, since the points read below would
  // then mean nothing.
  ASSERT_EQ(chart.str("kind"), "curve") << app.lastReply()["screen"]["dialog"].stringify();
  ASSERT_EQ(chart["points"].size(), 2u);
  EXPECT_EQ(chart["points"][0].str("value"), "400 L");
  // The waterings of one date are added up: 200 + 300 = 500 L.
  EXPECT_EQ(chart["points"][1].str("value"), "500 L");
  EXPECT_EQ(chart["points"][1].str("date"), "09/03/2026");
  EXPECT_EQ(chart.num("height"), 150);

  screen = app.run({R"j({"click":"Supprimer","row":"ARR-0001"})j"});
  // The click only asks the question; the list changes once the answer is yes.
  EXPECT_EQ(app.lastReply()["effects"][0].str("text"), "Supprimer l’arrosage ARR-0001 du 05/03/2026 ?");
  screen = app.run({R"j({"confirm":false})j"});
  EXPECT_EQ(app.store().readList(keys::irrigation).size(), 3u);
  screen = app.run({R"j({"click":"Supprimer","row":"ARR-0001"})j", R"j({"confirm":true})j"});
  EXPECT_TRUE(hasLine(screen, "Arrosage supprimé."));
  EXPECT_EQ(app.store().readList(keys::irrigation).size(), 2u);
  // Two waterings remain, but both are of 9 March, so the chart has a single point and gives way
  // to the text.
  EXPECT_TRUE(hasLine(screen, "Au moins deux mesures sont nécessaires pour tracer la courbe de croissance."))
      << "one date left";
}

}  // namespace
}  // namespace norvel
