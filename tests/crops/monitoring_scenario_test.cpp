/*
 * Exercises the crop monitoring page as a user would: open it, search, record observations, read a
 * cycle's history and delete from it. The fixture owns a temporary directory and an app; a test
 * first seeds the plots, cycles and observations, which restarts the app, and then opens the page.
 * Checks look at the lines of the screen, at the last reply where structure matters, and at the
 * stored register where the exact record matters. Ages, delays and limits all depend on the
 * scenario's fixed day, so the dates in the seed and the expected texts must change together.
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
class MonitoringPage : public ::testing::Test {
 protected:
  // Declared before the app, which is built from its path: members are constructed in this order
  // and destroyed in reverse, so the directory outlives the app using it.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Builds a cycle on plot p1. The expected harvest on the screen is surface times target yield,
  // for instance 100 m² at 4 kg/m² for 400 kg.
  static Json cycle(std::string_view id, std::string_view code, std::string_view name, std::string_view species,
                    std::string_view planted, std::string_view harvest, double surface, double target,
                    std::string_view status = "En cours") {
    return Json::object({{"nom", name}, {"espece", species}, {"variete", ""}, {"parcelleId", "p1"},
                         {"dateMiseEnPlace", planted}, {"surface", surface}, {"nombrePlants", 0},
                         {"rendementObjectif", target}, {"dateRecoltePrevue", harvest}, {"statut", status},
                         {"id", id}, {"code", code}});
  }
  // Tomato planted ten days ago, onion eleven days ago (harvested first), a cycle ended.
  void seed(Json observations = Json::array()) {
    // A failed ASSERT leaves seed() only; the calling test would go on with what was written.
    ASSERT_TRUE(app.store().writeValue(
        keys::parcelles, Json::array({Json::object({{"nom", "Planches A"}, {"statut", "Actif"}, {"surface", 500},
                                                    {"id", "p1"}, {"code", "PAR-0001"}})})));
    // The onion stands second here but is harvested first, so a page that kept the register's
    // order would fail the order check.
    ASSERT_TRUE(app.store().writeValue(
        keys::cultures,
        Json::array({cycle("c1", "CUL-0001", "Tomate saison", "Tomate", "2026-02-28", "2026-05-20", 100, 4),
                     cycle("c2", "CUL-0002", "Oignon", "Oignon", "2026-02-27", "2026-04-30", 50, 3),
                     cycle("c3", "CUL-0003", "Chou", "Chou", "2026-01-01", "2026-02-20", 20, 3, "Terminée")})));
    ASSERT_TRUE(app.store().writeValue(keys::observations, observations));
    // The registers were written straight into the store, so the app starts again on them.
    app.restart();
  }
  std::string open() { return app.run({R"j({"open":"Suivi des cultures"})j"}); }
};

TEST_F(MonitoringPage, RowsFiguresAndTheTenDays) {
  seed();
  std::string screen = open();
  EXPECT_TRUE(hasLine(screen, "CUL-0002 · Oignon · Oignon | Planches A | 11 j | Jamais observée | Non observé | — | "
                              "3 kg/m² · ≈ 150 kg | 30/04/2026 · dans 51 j | [Observer] · [Historique] (désactivé)"))
      << screen;
  EXPECT_TRUE(hasLine(screen, "CUL-0001 · Tomate saison · Tomate | Planches A | 10 j | Jamais observée | Non observé | — | "
                              "4 kg/m² · ≈ 400 kg | 20/05/2026 · dans 71 j | [Observer] · [Historique] (désactivé)"));
  EXPECT_LT(screen.find("CUL-0002 ·"), screen.find("CUL-0001 ·")) << "by expected harvest";
  EXPECT_EQ(screen.find("CUL-0003"), std::string::npos) << "ended cycles are not listed";
  // Figures: Observations, Récolte attendue, Vigueur faible, À observer (planted 11 days ago only).
  EXPECT_NE(screen.find("Observations\n0\n0 culture(s) suivies\nRécolte attendue\n550 kg\ncultures en cours\n"
                        "Vigueur faible\n0\nculture(s) notées 1 ou 2\nÀ observer\n1\n"),
            std::string::npos)
      << screen;

  // The figures follow the rows shown: the onion, planted eleven days ago, is to observe; the tomato, ten days, not.
  for (const auto& [query, overdue] : {std::pair{"oignon", "1"}, std::pair{"tomate", "0"}}) {
    screen = app.run({std::string(R"j({"fill":{"Rechercher une culture":")j") + query + "\"}}"});
    EXPECT_NE(screen.find(std::string("À observer\n") + overdue + "\naucun tour de champ depuis 10 jours"), std::string::npos)
        << query << "\n" << screen;
  }
  screen = app.run({R"j({"fill":{"Rechercher une culture":"  PLANCHES a "}})j"});
  EXPECT_NE(screen.find("CUL-0001 ·"), std::string::npos) << "the plot's name, trimmed and lower-cased";
  screen = app.run({R"j({"fill":{"Rechercher une culture":"carotte"}})j"});
  EXPECT_TRUE(hasLine(screen, "Aucune culture en cours"));
  // With no row left the figures fall to zero rather than keeping the totals of the whole
  // register.
  EXPECT_NE(screen.find("Récolte attendue\n0 kg\ncultures en cours\nVigueur faible\n0\nculture(s) notées 1 ou 2\n"
                        "À observer\n0\n"),
            std::string::npos)
      << screen;
}

TEST_F(MonitoringPage, AnObservationIsCheckedAndRecomputesTheExpectedHarvest) {
  seed();
  std::string screen = open();
  screen = app.run({R"j({"click":"Observer","row":"CUL-0001 · Tomate saison"})j"});
  // The form opened from a row already has its cycle chosen, with a stage and a vigour proposed
  // for a cycle never observed.
  EXPECT_TRUE(hasLine(screen, "Culture: CUL-0001 · Tomate saison · Tomate"));
  EXPECT_TRUE(hasLine(screen, "Stade: Croissance végétative"));
  EXPECT_TRUE(hasLine(screen, "Vigueur: 4 · bonne"));

  struct Step {
    const char* fill;
    const char* message;
  };
  // The first date is tomorrow, the second is the day before the tomato was planted, and 50.5 is
  // just above the 50 accepted further down. The last step sets the date back to today, so that
  // the estimate alone is at fault.
  for (const Step& s : {Step{R"j({"fill":{"Date":"2026-03-11"}})j", "Date d’observation invalide."},
                        Step{R"j({"fill":{"Date":"2026-02-27"}})j", "Date d’observation invalide."},
                        Step{R"j({"fill":{"Date":"2026-03-10","Rendement estimé (kg/m², facultatif)":"50.5"}})j",
                             "Rendement estimé invalide (kg/m²)."}}) {
    screen = app.run({s.fill, R"j({"click":"Enregistrer"})j"});
    EXPECT_TRUE(hasLine(screen, s.message)) << s.fill << "\n" << screen;
    EXPECT_TRUE(hasLine(screen, "Nouvelle observation")) << "the form stays open";
  }
  // An empty estimate is no estimate: the target yield stays.
  screen = app.run({R"j({"fill":{"Rendement estimé (kg/m², facultatif)":"","Observations":" fleurs "}})j",
                    R"j({"select":{"Stade":"Floraison","Vigueur":"2 · faible"}})j", R"j({"click":"Enregistrer"})j"});
  // 400 kg is still 100 m² times the target of 4.
  EXPECT_TRUE(hasLine(screen, "Observation OBS-0001 enregistrée · floraison · récolte attendue ≈ 400 kg.")) << screen;
  Json o = app.store().readList(keys::observations)[0];
  // The id and creation time are taken out so that the rest can be compared as text. That
  // comparison also fixes the order of the fields, the trimmed note, the vigour as a number and
  // the empty estimate stored as 0.
  o.remove("id");
  o.remove("createdAt");
  EXPECT_EQ(o.stringify(), R"j({"code":"OBS-0001","cultureId":"c1","date":"2026-03-10","stade":"Floraison",)j"
                           R"j("vigueur":2,"rendementEstime":0,"observations":"fleurs"})j");
  EXPECT_TRUE(hasLine(screen, "⚠️ Vigueur faible : CUL-0001 · Tomate saison (2/5). Vérifiez l’arrosage, la fertilisation "
                              "et la présence de ravageurs."));

  // Same cycle and date, another stage: refused.
  screen = app.run({R"j({"click":"Observer","row":"CUL-0001 · Tomate saison"})j"});
  EXPECT_TRUE(hasLine(screen, "Stade: Floraison")) << "the latest stage when opened from the row";
  // Only the stage differs from the saved observation, so the refusal rests on cycle and date. The
  // form stays open and the next step merely changes its date.
  screen = app.run({R"j({"select":{"Stade":"Nouaison / formation"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Une observation existe déjà pour cette culture à cette date."));

  // 50 kg/m² is accepted and replaces the target.
  screen = app.run({R"j({"fill":{"Date":"2026-03-09","Rendement estimé (kg/m², facultatif)":"50"}})j",
                    R"j({"click":"Enregistrer"})j"});
  // 100 m² times 50 kg/m²; the thousands are parted by a narrow no-break space, which the expected
  // text must contain.
  EXPECT_TRUE(hasLine(screen, "Observation OBS-0002 enregistrée · nouaison / formation · récolte attendue ≈ "
                              "5\u202F000 kg."))
      << screen;
  // The latest visit (today) gives stage and vigour; the estimate of the day before counts.
  EXPECT_TRUE(hasLine(screen, "CUL-0001 · Tomate saison · Tomate | Planches A | 10 j | 10/03/2026 | Floraison | 2/5 | "
                              "50 kg/m² · ≈ 5\u202F000 kg | 20/05/2026 · dans 71 j | [Observer] · [Historique]"))
      << screen;

  // The crop-cycle indicators follow.
  screen = app.run({R"j({"open":"Cultures"})j"});
  // The crop page has to show the same latest stage, vigour and expected harvest from the
  // observations just saved.
  EXPECT_NE(screen.find("| Floraison · vigueur 2/5 |"), std::string::npos) << screen;
  EXPECT_NE(screen.find("sur ≈ 5\u202F000 kg"), std::string::npos);

  // A refused write closes the form and keeps the store.
  const std::string before = app.store().readText(keys::observations).value();
  // The fault is set before the form is saved, so the write fails although the entry is valid.
  screen = app.run({R"j({"open":"Suivi des cultures"})j", R"j({"storeFault":{"full":true}})j",
                    R"j({"click":"Observer","row":"CUL-0002 · Oignon"})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Erreur : impossible de sauvegarder."));
  EXPECT_FALSE(hasLine(screen, "Nouvelle observation"));
  // Compared as raw text, so even a partial or reordered write would show.
  EXPECT_EQ(app.store().readText(keys::observations).value(), before);
}

TEST_F(MonitoringPage, HistoryCurveAndDeletion) {
  // Observations of the onion cycle that differ only in id, date, vigour and estimate.
  const auto obs = [](std::string_view id, std::string_view date, double vigour, double estimate) {
    return Json::object({{"id", id}, {"code", std::string("OBS-") + std::string(id)}, {"cultureId", "c2"},
                         {"date", date}, {"stade", "Levée / reprise"}, {"vigueur", vigour},
                         {"rendementEstime", estimate}, {"observations", ""}});
  };
  // The estimate 2.456 is to be shown rounded as 2,46, and 0 as a dash, since it stands for no
  // estimate.
  seed(Json::array({obs("0002", "2026-03-08", 4, 2.456), obs("0001", "2026-03-01", 4, 0)}));
  std::string screen = open();
  EXPECT_NE(screen.find("2\n1 culture(s) suivies"), std::string::npos) << screen;
  screen = app.run({R"j({"click":"Historique","row":"CUL-0002 · Oignon"})j"});
  EXPECT_TRUE(hasLine(screen, "HISTORIQUE DU SUIVI"));
  EXPECT_TRUE(hasLine(screen, "OBS-0002 | 08/03/2026 | Levée / reprise | 4/5 | 2,46 kg/m² | — | [Supprimer]"));
  EXPECT_TRUE(hasLine(screen, "OBS-0001 | 01/03/2026 | Levée / reprise | 4/5 | — | — | [Supprimer]"));
  // A reference into the last reply, reached by its place in the dialog: it must be read before
  // the next run, and a new element ahead of the chart would shift it.
  const Json& chart = app.lastReply()["screen"]["dialog"]["children"][1];
  ASSERT_EQ(chart["points"].size(), 2u) << chart.stringify();
  EXPECT_EQ(chart["points"][0].num("y"), chart["points"][1].num("y")) << "equal vigour, one height";
  EXPECT_EQ(chart["points"][0].str("value"), "4 /5");

  screen = app.run({R"j({"click":"Supprimer","row":"OBS-0002"})j"});
  // The click only asks; the observation goes once the confirmation is sent.
  EXPECT_EQ(app.lastReply()["effects"][0].str("text"), "Supprimer l’observation OBS-0002 du 08/03/2026 ?");
  screen = app.run({R"j({"confirm":true})j"});
  EXPECT_TRUE(hasLine(screen, "Observation supprimée."));
  // One observation remains, too few for a curve, so a sentence takes the chart's place.
  EXPECT_TRUE(hasLine(screen, "Au moins deux mesures sont nécessaires pour tracer la courbe de croissance."));
  EXPECT_EQ(app.store().readList(keys::observations).size(), 1u);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// The navigation badge follows a save of any register the alerts read, here
// an observation of weak vigour, without waiting for a change of module.
TEST_F(MonitoringPage, AWeakVigourSavedCountsInTheBadgeAtOnce) {
  seed();
  open();
  // Reads the badge by its position in the navigation. An entry without a badge counts as 0, so
  // the test works whether or not the seed already raises alerts.
  const auto badge = [&] {
    const Json& b = app.lastReply()["screen"]["shell"]["nav"]["items"][1]["badge"];
    return b.isObject() ? std::stoi(std::string(b.str("text"))) : 0;
  };
  const int before = badge();
  app.run({R"j({"click":"Observer","row":"CUL-0001 · Tomate saison"})j"});
  // Only the vigour is changed, from the proposed 4 to 2; the rest of the form is saved as it
  // opened.
  app.run({R"j({"select":{"Vigueur":"2 · faible"}})j", R"j({"click":"Enregistrer"})j"});
  // Compared with the earlier count, so alerts already raised by the seed do not matter. The page
  // is not opened again between the two readings.
  EXPECT_EQ(badge(), before + 1);
}

}  // namespace
}  // namespace norvel
