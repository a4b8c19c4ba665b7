/*
 * Drives the advice page end to end: records are written as JSON into a store in a temporary
 * directory, a scripted session opens the page, selects and clicks, and the returned screen text
 * is searched for lines, counts and positions. Calls to run within a test continue one session, so
 * the selected filter, the page length and the registers already read carry over. The order of the
 * steps therefore matters: a write shows at the next draw or only after a refresh, depending on
 * the register.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class AdvisorScenario : public ::testing::Test {
 protected:
  // Has to stay above app: members are built in declaration order and destroyed in reverse, and
  // app takes its path from here.
  testing::TempDir dir;
  Scenario app{dir.path()};  // today 2026-03-10

  // A failed ASSERT leaves only this helper, not the calling test, which runs on with the failure
  // recorded.
  void put(std::string_view key, std::string_view json) { ASSERT_TRUE(app.store().writeText(key, json)); }
};

TEST_F(AdvisorScenario, AdviceCardsTilesFilterAndSources) {
  // Only q1 counts: trimmed and lower-cased it reads "non conforme", while the hyphen of q2 makes
  // another text, hence one check out of two.
  put(keys::qualite, R"([{"id":"q1","resultat":"  NON CONFORME "},{"id":"q2","resultat":"Non-conforme"}])");
  put(keys::logistique, R"({"statut":"Planifiée"})");
  // Emergence is (40 + 70) / (100 + 100) = 55 %, under the 60 % limit.
  put(keys::pepiniere, R"([{"id":"a","grainesSemees":100,"plantsLeves":40},{"id":"b","grainesSemees":100,"plantsLeves":70}])");
  put(keys::cultures, R"([{"id":"c1","code":"CUL-0001","nom":"Oignon","statut":"Terminée","nombrePlants":1000}])");
  // 151 lost out of the 1000 plants of c1 is 15.1 %, just above the 15 % limit.
  put(keys::protection, R"([{"id":"p1","statut":"Réalisé","date":"2025-01-05","cultureId":"c1","plantsPerdus":151}])");
  app.restart();

  std::string screen = app.run({R"({"open":"Conseiller Intelligent"})"});
  for (const char* line :
       {"AIDE À LA DÉCISION EN MARAÎCHAGE", "Conseiller Intelligent", "100 % hors ligne · Lecture seule",
        "[↻ Actualiser les conseils]", "Enregistrements analysés", "cultures et modules opérationnels",
        "URGENT · Qualité", "1 contrôle(s) non conforme(s)",
        "Le champ « résultat » indique « Non conforme » pour 1 contrôle(s).", "ATTENTION · Pépinière",
        "Taux de levée en pépinière : 55 %", "ATTENTION · Protection", "Pertes cumulées : 15,1 % des plants mis en place",
        "151 plant(s) perdu(s) pour 1\u202F000 plant(s) mis en place.", "ATTENTION · Sauvegarde",
        "Aucune sauvegarde des données", "Examiner la situation dans le module concerné.", "Constat :", "Conseil :",
        "Format de stockage non reconnu : Logistique. Ces données sont exclues des conseils. Aucun enregistrement "
        "n'a été modifié.",
        "Qualité :", "2 enregistrement(s)", "Logistique :", "· format à vérifier", "Priorité: Toutes"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // Three records analysed: two quality checks and one crop cycle.
  EXPECT_NE(screen.find("Enregistrements analysés\n3\n"), std::string::npos);
  EXPECT_NE(screen.find("Urgent\n1\nrecommandation(s)\nAttention\n3\nrecommandation(s)\nInformation\n0\n"),
            std::string::npos);
  // Urgent first, then the attention advice in their order of production.
  const auto at = [&](const char* text) { return screen.find(text); };
  EXPECT_LT(at("1 contrôle(s) non conforme(s)"), at("Aucune sauvegarde des données"));
  // The backup advice comes from an alert, and alerts are produced ahead of the emergence and loss
  // rules.
  EXPECT_LT(at("Aucune sauvegarde des données"), at("Taux de levée en pépinière"));
  EXPECT_LT(at("Taux de levée en pépinière"), at("Pertes cumulées"));

  screen = app.run({R"({"select":{"Priorité":"Information"}})"});
  EXPECT_TRUE(hasLine(screen, "Aucun conseil pour ce niveau de priorité."));
  EXPECT_NE(screen.find("Urgent\n1\nrecommandation(s)\nAttention\n3\n"), std::string::npos)
      << "the tiles count whatever the filter";
  screen = app.run({R"({"select":{"Priorité":"Urgent"}})"});
  EXPECT_TRUE(hasLine(screen, "1 contrôle(s) non conforme(s)"));
  EXPECT_FALSE(hasLine(screen, "Taux de levée en pépinière : 55 %"));

  // The farm registers and the alerts are read again at each draw.
  put(keys::pepiniere, R"([{"id":"a","grainesSemees":100,"plantsLeves":60},{"id":"b","grainesSemees":100,"plantsLeves":70}])");
  // Emergence becomes (60 + 70) / 200 = 65 % and its advice goes. The filter is still Urgent, so
  // the Attention tile falling from 3 to 2 is what shows it.
  screen = app.run({R"({"screen":true})"});
  EXPECT_FALSE(hasLine(screen, "Taux de levée en pépinière : 55 %"));
  EXPECT_NE(screen.find("Urgent\n1\nrecommandation(s)\nAttention\n2\n"), std::string::npos);

  // The operations registers are read again on "↻ Actualiser les conseils" only.
  put(keys::logistique, R"([{"id":"l1","statut":"en cours"}])");
  put(keys::qualite, "[]");
  // Changing the filter redraws from the registers read earlier, so the emptied quality list still
  // gives its card. Choosing Toutes also lets the Information card appear after the refresh below.
  screen = app.run({R"({"select":{"Priorité":"Toutes"}})"});
  EXPECT_TRUE(hasLine(screen, "1 contrôle(s) non conforme(s)"));
  screen = app.run({R"({"click":"↻ Actualiser les conseils"})"});
  EXPECT_FALSE(hasLine(screen, "1 contrôle(s) non conforme(s)"));
  EXPECT_TRUE(hasLine(screen, "INFORMATION · Logistique"));
  EXPECT_TRUE(hasLine(screen, "1 livraison(s) en cours"));
  EXPECT_FALSE(hasLine(screen, "· format à vérifier"));
  EXPECT_EQ(*app.store().readText(keys::cultures),
            R"([{"id":"c1","code":"CUL-0001","nom":"Oignon","statut":"Terminée","nombrePlants":1000}])")
      << "the page writes nothing";
}

TEST_F(AdvisorScenario, ManyAdviceComeFiftyAtATime) {
  // Codes run from PEP-1001 to PEP-1060, so the number in a code gives the rank of its card:
  // PEP-1050 ends the first page and PEP-1051 starts the second.
  std::string batches = "[";
  for (int i = 1; i <= 60; ++i)
    batches += std::string(i > 1 ? "," : "") + R"({"id":"b)" + std::to_string(i) + R"(","code":"PEP-)" +
               std::to_string(1000 + i) + R"(","espece":"Oignon","statut":"En pépinière","dateRepiquagePrevue":"2026-02-01"})";
  put(keys::pepiniere, batches + "]");
  // A backup dated today keeps the missing backup alert away, which would otherwise bring the
  // Attention tile to 61.
  ASSERT_TRUE(app.store().writeText(keys::sauvegardeDerniere, "2026-03-10T08:00:00.000Z"));
  const auto cards = [](const std::string& screen) {
    std::size_t n = 0;
    // The newlines make the title match as a whole line, and restarting at + 1 keeps a match from
    // being found twice.
    for (std::size_t at = screen.find("\nRepiquage en retard\n"); at != std::string::npos;
         at = screen.find("\nRepiquage en retard\n", at + 1))
      ++n;
    return n;
  };
  std::string screen = app.run({R"({"open":"Conseiller Intelligent"})"});
  EXPECT_EQ(cards(screen), 50u);
  EXPECT_TRUE(hasLine(screen, "50 premiers conseils affichés sur 60."));
  EXPECT_NE(screen.find("Attention\n60\nrecommandation(s)"), std::string::npos);
  EXPECT_TRUE(hasLine(screen, "PEP-1050 · Oignon · prévu le 01/02/2026 : les plants s’étiolent"));
  EXPECT_FALSE(hasLine(screen, "PEP-1051 · Oignon · prévu le 01/02/2026 : les plants s’étiolent"));

  // The next page is added to the first, 50 + 10 = 60, and the button goes once nothing is left.
  screen = app.run({R"({"click":"Afficher les conseils suivants"})"});
  EXPECT_EQ(cards(screen), 60u);
  EXPECT_FALSE(hasLine(screen, "[Afficher les conseils suivants]"));
  // Another filter starts again from the first page.
  screen = app.run({R"({"select":{"Priorité":"Urgent"}})", R"({"select":{"Priorité":"Attention"}})"});
  EXPECT_EQ(cards(screen), 50u);
}

// No backup exists here either, yet no advice mentions it: that alert needs records to protect.
TEST_F(AdvisorScenario, AnEmptyInstallationGetsOnlyTheNoDataAdvice) {
  const std::string screen = app.run({R"({"open":"Conseiller Intelligent"})"});
  for (const char* line :
       {"INFORMATION · Données", "Aucune donnée opérationnelle à analyser",
        "Les sources Qualité, Logistique et Transformation ne contiennent aucun enregistrement exploitable.",
        "Enregistrer des contrôles, livraisons ou lots dans les modules concernés, puis actualiser les conseils.",
        "Moteur de règles local, sans IA générative ni appel réseau. Les conseils sont indicatifs et ne remplacent "
        "pas un diagnostic phytosanitaire, un contrôle qualité ou une décision professionnelle."})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  EXPECT_EQ(screen.find("Constat :"), screen.rfind("Constat :")) << "a single card";
  EXPECT_EQ(screen.find("Format de stockage non reconnu"), std::string::npos);
}

}  // namespace
}  // namespace norvel
