/*
 * Drives the dashboard through a scripted session over a store in a temporary folder, on a fixed
 * day, and checks the replies. The tests mostly write registers straight into the store, restart
 * the session so that it reads them, then ask for the screen. Clicks, fills and actions are JSON
 * steps given to run, which returns the screen as text; lastReply gives the same screen as a
 * component tree, for icons, badges and disabled buttons. The store is read back where a test must
 * know what was saved or left alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class DashboardScenario : public ::testing::Test {
 protected:
  // Declared before app, which is built from its path: members are constructed in this order and
  // destroyed in reverse, so the folder outlives the session.
  testing::TempDir dir;
  Scenario app{dir.path()};  // today 2026-03-10

  // Goes past the session, so a running one may still hold the former register; callers restart it
  // to have the new one read. The text must be valid JSON, as the parse result is dereferenced
  // unchecked.
  void write(std::string_view key, const std::string& json) {
    ASSERT_TRUE(app.store().writeValue(key, *Json::parse(json)));
  }
  // One harvest in 2025 and one in 2026, the years before and of the fixed day, both in kilograms
  // so that their quantities can be compared.
  std::string harvests(double lastYear, double thisYear) {
    return R"([{"id":"h1","dateProduction":"2025-06-01","quantite":)" + Json(lastYear).stringify() +
           R"(,"unite":"kg","produit":"Tomate"},{"id":"h2","dateProduction":"2026-02-01","quantite":)" +
           Json(thisYear).stringify() + R"(,"unite":"kg","produit":"Tomate"}])";
  }
};

TEST_F(DashboardScenario, FirstStartShowsEveryInvitation) {
  const std::string screen = app.run({R"({"screen":true})"});
  for (const char* line : {"Aucune récolte", "à saisir dans Récoltes", "Ajoutez des données sur deux années",
                           "aucune mise en place cette année", "Aucune alerte urgente", "Aucune culture enregistrée",
                           "Aucun maraîcher enregistré", "0 femme(s) · 0 jeune(s)", "0 à suivre"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // With nothing recorded, the species panel and the button to the alerts are left out instead of
  // being shown empty or with a zero.
  EXPECT_FALSE(hasLine(screen, "Cultures en place par espèce"));
  EXPECT_FALSE(hasLine(screen, "Voir toutes les alertes (0)"));
  EXPECT_TRUE(app.store().listKeys().empty()) << "drawing writes nothing";
}

TEST_F(DashboardScenario, CountsAreGroupedAsTheOtherFigures) {
  std::string growers = "[";
  // 1234 growers are enough for the count to need a thousands separator. All are women with no age
  // category, hence 0 young.
  for (int i = 0; i < 1234; ++i)
    growers += std::string(i ? "," : "") + R"({"id":"g)" + std::to_string(i) + R"(","nom":"N","sexe":"Femme"})";
  write(keys::maraichers, growers + "]");
  app.restart();
  const std::string screen = app.run({R"({"screen":true})"});
  // Digits held by a narrow no-break space, as in "14 379 218 kg".
  EXPECT_TRUE(hasLine(screen, "1\u202f234")) << screen;
  EXPECT_TRUE(hasLine(screen, "1\u202f234 femme(s) · 0 jeune(s)"));
  // The plain form must appear on no line, so a count that misses the grouping is caught wherever
  // it is drawn.
  EXPECT_FALSE(hasLine(screen, "1234"));
}

TEST_F(DashboardScenario, YearlyChangeWithOneDecimalAndADecimalPoint) {
  // The change is measured against last year: 1500 / 1200 is 1.25, so +25.0; 1000 / 1200 is
  // 0.8333, so -16.7 once rounded. No change still carries a plus sign.
  struct Case {
    double lastYear, thisYear;
    const char* line;
  } cases[] = {{1200, 1500, "évolution +25.0 %"}, {1200, 1000, "évolution -16.7 %"}, {1200, 1200, "évolution +0.0 %"}};
  for (const Case& c : cases) {
    // Each case replaces the whole register, and the restart makes the session read it anew.
    write(keys::production, harvests(c.lastYear, c.thisYear));
    app.restart();
    EXPECT_TRUE(hasLine(app.run({R"({"screen":true})"}), c.line)) << c.line;
  }
}

// Crates have no weight here, so the total stays at 0 kg, yet the harvest is counted and valued: 3
// crates at 2500 make 7 500 FCFA.
TEST_F(DashboardScenario, AHarvestInCratesCountsWithoutKilograms) {
  write(keys::production, R"([{"id":"h1","dateProduction":"2026-03-01","quantite":3,"unite":"caisses",)"
                          R"("produit":"Tomate","prixUnitaire":2500}])");
  app.restart();
  const std::string screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "0 kg"));
  EXPECT_TRUE(hasLine(screen, "1 récolte(s) · 7\u202F500 FCFA"));
}

TEST_F(DashboardScenario, CropsActivityAndGrowersLeadToTheirModules) {
  write(keys::maraichers, R"([{"id":"g1","code":"MAR-0001","prenom":"Aïcha","nom":"Moussa","sexe":"Femme",)"
                          R"("categorieAge":"Jeune","commune":"","region":"Tillabéri","statut":"Actif"}])");
  write(keys::parcelles, R"([{"id":"p1","nom":"Planche Nord","statut":"Actif","surface":200,"irrigation":"Pluvial"}])");
  write(keys::cultures, R"([{"id":"c1","code":"CUL-0001","nom":"Tomate","espece":"Tomate","variete":"Mongal F1",)"
                        R"("mode":"Repiquage","statut":"En cours","parcelleId":"p1","dateMiseEnPlace":"2026-03-01",)"
                        R"("nombrePlants":400,"surface":120,"rendementObjectif":3,"dateRecoltePrevue":"2026-05-20"}])");
  write(keys::protection, R"([{"id":"t1","type":"Traitement biologique","date":"2026-03-05","cultureId":"c1",)"
                          R"("statut":"Réalisé","motif":"","produit":"Neem","plantsPerdus":0},)"
                          R"({"id":"t2","type":"Pertes de plants","date":"2026-03-05","cultureId":"c1",)"
                          R"("statut":"Réalisé","motif":"Coup de chaleur","plantsPerdus":12}])");
  write(keys::fertilisations, R"([{"id":"f1","cultureId":"c1"}])");
  app.restart();
  std::string screen = app.run({R"({"screen":true})"});
  // The same grower counts in both figures, once by sexe and once by categorieAge.
  EXPECT_TRUE(hasLine(screen, "1 femme(s) · 1 jeune(s)"));
  // The area is the plot's 200 m², not the 120 m² the crop takes up on it.
  EXPECT_TRUE(hasLine(screen, "1 en culture · 200 m²"));
  // The expected yield is reduced by the plants lost: 120 m² at 3 per m² give 360 kg, and 12 lost
  // of 400 leave 97 %, that is 349.2, shown as 349.
  EXPECT_TRUE(hasLine(screen, "1 culture(s) · ≈ 349 kg attendus"));
  // The treatment has an empty motif and shows its product; the loss below shows its motif and the
  // number of plants.
  EXPECT_NE(screen.find("05/03/2026 · Neem"), std::string::npos);
  EXPECT_NE(screen.find("05/03/2026 · Coup de chaleur · 12 plant(s) perdu(s)"), std::string::npos);
  // The plot's name is not in the crop's record: it is found through parcelleId.
  EXPECT_NE(screen.find("01/03/2026 · Tomate Mongal F1 · 120 m² · Planche Nord"), std::string::npos);
  // With an empty commune, the region is shown after the code.
  EXPECT_NE(screen.find("MAR-0001 · Tillabéri"), std::string::npos);
  // 12 plants lost out of the 400 set up this year.
  EXPECT_TRUE(hasLine(screen, "3.0 % des plants de l’année"));
  // Equal dates keep the merged order: the treatment before the losses.
  EXPECT_LT(screen.find("Traitement biologique · CUL-0001"), screen.find("Pertes de plants · CUL-0001"));

  app.run({R"({"action":"dashboard.editGrower","args":{"id":"g1"}})"});
  EXPECT_EQ(app.session().currentModule(), "maraichers");
  EXPECT_TRUE(hasLine(app.text(), "Modifier le maraîcher"));
}

TEST_F(DashboardScenario, TreatmentsShowTheirIconAndTheEmptyStateOpensTheGrowerFormInPlace) {
  write(keys::cultures, R"([{"id":"c1","code":"CUL-0001","espece":"Tomate","mode":"Repiquage","statut":"En cours",)"
                        R"("dateMiseEnPlace":"2026-01-01","surface":10}])");
  write(keys::protection,
        R"([{"id":"t1","type":"Traitement phytosanitaire","date":"2026-03-05","cultureId":"c1","statut":"Réalisé",)"
        R"("produit":"Deltaméthrine","plantsPerdus":0},)"
        R"({"id":"t2","type":"Traitement biologique","date":"2026-03-04","cultureId":"c1","statut":"Réalisé",)"
        R"("produit":"Neem","plantsPerdus":0},)"
        R"({"id":"t3","type":"Ravageur","date":"2026-03-03","cultureId":"c1","statut":"Réalisé","motif":"Pucerons",)"
        R"("plantsPerdus":0}])");
  app.restart();
  app.run({R"({"screen":true})"});
  // Both kinds of treatment share one icon; the pest has its own.
  struct Case {
    const char* text;
    const char* icon;
  } cases[] = {{"Traitement phytosanitaire · CUL-0001", "🧴"},
               {"Traitement biologique · CUL-0001", "🧴"},
               {"Ravageur · CUL-0001", "🐛"}};
  for (const Case& c : cases) {
    // The entry's face: the icon, then the text in bold.
    const std::string screen = app.lastReply()["screen"].stringify();
    const auto at = screen.find(c.text);
    ASSERT_NE(at, std::string::npos) << c.text;
    // Searching backwards from the text finds the nearest icon before it, the one of the same
    // entry. Only the stretch between the two is then examined, so another entry's icon cannot
    // satisfy the check.
    const auto icon = screen.rfind("\"t\":\"icon\"", at);
    ASSERT_NE(icon, std::string::npos);
    EXPECT_NE(screen.substr(icon, at - icon).find(c.icon), std::string::npos) << c.text;
  }

  // The empty grower panel opens the new grower form over the dashboard.
  std::string screen = app.run({R"({"click":"Ajouter un maraîcher"})"});
  // The form lies over the dashboard, so the current module does not change, neither now nor after
  // the save.
  EXPECT_EQ(app.session().currentModule(), "dashboard");
  EXPECT_TRUE(hasLine(screen, "Nouveau maraîcher")) << screen;
  screen = app.run({R"({"fill":{"Prénom":"Aïcha","Nom":"Moussa"}})", R"({"click":"Créer le maraîcher"})"});
  EXPECT_EQ(app.session().currentModule(), "dashboard");
  EXPECT_TRUE(hasLine(screen, "✓ Maraîcher enregistré")) << screen;
  EXPECT_FALSE(hasLine(screen, "Nouveau maraîcher"));
  EXPECT_FALSE(hasLine(screen, "Aucun maraîcher enregistré"));
  // Read from the store, as the notice alone would not prove that the grower was written.
  EXPECT_EQ(app.store().readList(keys::maraichers)[0].str("prenom"), "Aïcha");
  // Cancelled, nothing is written.
  write(keys::maraichers, "[]");
  // The session still knows the grower saved above; the restart makes it read the emptied
  // register, which brings the invitation back.
  app.restart();
  screen = app.run({R"({"click":"Ajouter un maraîcher"})", R"({"click":"Annuler"})"});
  EXPECT_FALSE(hasLine(screen, "Nouveau maraîcher"));
  EXPECT_EQ(app.store().readText(keys::maraichers), "[]");
}

TEST_F(DashboardScenario, OnlyInformationAlertsLeaveThePanelQuietButListable) {
  // The planting out is due on 2026-03-11, one day after the scenario's today: enough for an alert
  // in the list, but not for an urgent one.
  write(keys::pepiniere, R"([{"id":"b2","code":"PEP-0002","espece":"Tomate","statut":"En pépinière",)"
                         R"("dateRepiquagePrevue":"2026-03-11"}])");
  // Stored as plain text, not JSON, and dated the day before today.
  ASSERT_TRUE(app.store().writeText(keys::sauvegardeDerniere, "2026-03-09T10:00:00.000Z"));
  app.restart();
  const std::string screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "Aucune alerte urgente"));
  // The brackets belong to the way the text screen draws a button; the click below names the label
  // without them.
  EXPECT_TRUE(hasLine(screen, "[Voir toutes les alertes (1)]"));
  // The entry is taken by position, so this check depends on the order of the navigation. An alert
  // that is not urgent gives it no badge.
  EXPECT_TRUE(app.lastReply()["screen"]["shell"]["nav"]["items"][1]["badge"].isNull());
  app.run({"{\"click\":\"Voir toutes les alertes (1)\"}"});
  EXPECT_EQ(app.session().currentModule(), "alertes");
}

// The first steps on a new store, each open only once the one before it is done.
TEST_F(DashboardScenario, FirstStepsOpenInTheOrderTheFormsCanBeSaved) {
  using testing::findComponent;
  // The order is part of the test: a step's number is worked out from its place here.
  const std::vector<std::string> titles = {"Configurer la structure", "Ajouter un maraîcher",
                                            "Enregistrer une exploitation", "Créer une parcelle",
                                            "Mettre en place une culture"};
  // Gives a copy of the step's button, or null when it has none. The title must be on screen
  // either way. "Créer une parcelle" is at index 3, so its button is looked up as "Commencer
  // l’étape 4".
  auto step = [&](std::string_view title) -> Json {
    const auto n = std::find(titles.begin(), titles.end(), title) - titles.begin() + 1;
    EXPECT_TRUE(findComponent(app.lastReply()["screen"], "text", title)) << title;
    const Json* b = findComponent(app.lastReply()["screen"], "label", "Commencer l’étape " + std::to_string(n));
    return b ? *b : Json();
  };
  // A step to do has its button; a done one shows "✓ Fait" instead.
  auto enabled = [&](std::string_view title) {
    // False both for a step already done, which has no button, and for one still waiting, whose
    // button is disabled.
    const Json b = step(title);
    return !b.isNull() && !b["disabled"].asBool();
  };
  struct Expect {
    bool structure, grower, farm, plot, cycle;
  };
  // Checks all five steps at each stage, so a step that opens too early or stays open too long is
  // noticed; when names the stage in a failure.
  auto expectOpen = [&](const Expect& e, const char* when) {
    EXPECT_EQ(enabled("Configurer la structure"), e.structure) << when;
    EXPECT_EQ(enabled("Ajouter un maraîcher"), e.grower) << when;
    EXPECT_EQ(enabled("Enregistrer une exploitation"), e.farm) << when;
    EXPECT_EQ(enabled("Créer une parcelle"), e.plot) << when;
    EXPECT_EQ(enabled("Mettre en place une culture"), e.cycle) << when;
  };

  std::string screen = app.run({R"({"screen":true})"});
  ASSERT_TRUE(hasLine(screen, "PREMIERS PAS"));
  expectOpen({true, false, false, false, false}, "new store");
  EXPECT_FALSE(step("Mettre en place une culture").isNull()) << "a step waiting its turn is shown disabled";
  // A disabled step says what to do first, on screen and as its tooltip.
  EXPECT_TRUE(hasLine(screen, "Ajoutez d’abord un maraîcher."));
  EXPECT_EQ(step("Créer une parcelle").str("tooltip"), "Enregistrez d’abord une exploitation.");
  // The welcome button no longer opens a farm form that cannot be saved.
  const Json* farmButton = findComponent(app.lastReply()["screen"], "action", "dashboard.newFarm");
  ASSERT_NE(farmButton, nullptr);
  EXPECT_TRUE((*farmButton)["disabled"].asBool());
  EXPECT_NE(farmButton->str("tooltip").find("Ajoutez d’abord un maraîcher"), std::string_view::npos);
  // Sent directly, the action does not pass through the disabled button. It must be turned down as
  // well: no module opens and nothing is written.
  app.run({R"({"action":"dashboard.newFarm"})"});
  EXPECT_EQ(app.session().currentModule(), "dashboard");
  EXPECT_TRUE(app.store().listKeys().empty());

  // No restart here, unlike the later stages: the running session must show the saved structure at
  // the next screen.
  write(keys::structure, R"({"nom":"Coopérative de Kollo"})");
  app.run({R"({"screen":true})"});
  expectOpen({false, true, false, false, false}, "structure saved");
  EXPECT_TRUE(findComponent(app.lastReply()["screen"], "text", "✓ Fait"));

  // The grower form opens over the dashboard; saving it opens the farm step.
  app.run({R"({"action":"dashboard.newGrower"})"});
  ASSERT_TRUE(hasLine(app.text(), "Nouveau maraîcher")) << app.text();
  // The grower is written to the store instead of through the open form; the restart drops that
  // form and reads the register.
  write(keys::maraichers, R"([{"id":"g1","code":"MAR-0001","prenom":"Awa","nom":"Issa","statut":"Actif"}])");
  app.restart();
  app.run({R"({"screen":true})"});
  expectOpen({false, false, true, false, false}, "grower saved");
  app.run({R"({"action":"dashboard.newFarm"})"});
  EXPECT_EQ(app.session().currentModule(), "exploitations");
  EXPECT_TRUE(hasLine(app.text(), "Nouvelle exploitation"));

  // Each record names the one before it: the farm its grower g1, the plot its farm e1, the crop
  // its plot p1.
  write(keys::exploitations, R"([{"id":"e1","code":"EXP-0001","nom":"Jardin","maraicherId":"g1","statut":"Actif"}])");
  app.restart();
  app.run({R"({"screen":true})"});
  expectOpen({false, false, false, true, false}, "farm saved");
  app.run({R"({"action":"dashboard.newPlot"})"});
  EXPECT_EQ(app.session().currentModule(), "parcelles");
  EXPECT_TRUE(hasLine(app.text(), "Nouvelle parcelle"));

  write(keys::parcelles, R"([{"id":"p1","nom":"Planche Nord","exploitationId":"e1","statut":"Actif","surface":200}])");
  app.restart();
  app.run({R"({"screen":true})"});
  expectOpen({false, false, false, false, true}, "plot saved");
  app.run({R"({"action":"dashboard.newCycle"})"});
  EXPECT_EQ(app.session().currentModule(), "cultures");
  EXPECT_TRUE(hasLine(app.text(), "Nouvelle culture"));

  // Once a cycle is set up, the steps give way to the dashboard itself.
  write(keys::cultures, R"([{"id":"c1","code":"CUL-0001","espece":"Tomate","statut":"En cours","parcelleId":"p1",)"
                        R"("dateMiseEnPlace":"2026-03-01","surface":10}])");
  app.restart();
  // The sowing is the last step, so with one crop recorded the whole panel goes, not just its
  // button.
  EXPECT_FALSE(hasLine(app.run({R"({"screen":true})"}), "PREMIERS PAS"));
}

}  // namespace
}  // namespace norvel
