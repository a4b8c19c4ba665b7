/*
 * Drives the settings page through a scripted application and checks the screen text it returns.
 * Each test has a temporary store of its own, and one scenario carries state from one run to the
 * next: a saved name shows on reopening, and a started backup ends in a later run.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

TEST(SettingsPage, ShowsTheStructureDefaultsAndChangesNothingUntilAsked) {
  testing::TempDir dir;
  Scenario app(dir.path());
  std::string screen = app.run({R"({"open":"Paramètres"})"});
  for (const char* line :
       {"CONFIGURATION · NORVEL MARAÎCHAGE PRO", "Paramètres", "01 · ORGANISATION", "Nom de la structure",
        "Coopérative maraîchère pilote", "Type de structure", "Coopérative", "Responsable principal", "Non renseigné",
        "02 · PRÉFÉRENCES", "Configuration prévue pour une prochaine étape. Aucun réglage existant n'est modifié.",
        "03 · PROTECTION", "Aucune sauvegarde", "0 enregistrement(s)", "Sauvegarde automatique: oui",
        "04 · APPLICATION", "NORVEL Maraîchage Pro", "v1.0.4"})
    EXPECT_TRUE(hasLine(screen, line)) << line << "\n" << screen;
  // Opening the page leaves the store without a single key: the default name and type are shown,
  // not saved.
  EXPECT_TRUE(app.store().listKeys().empty());

  screen = app.run({R"({"click":"Modifier ma structure"})", R"({"fill":{"Nom de la structure":"GIE Koira"}})",
                    R"({"click":"Enregistrer"})", R"({"open":"Paramètres"})"});
  EXPECT_TRUE(hasLine(screen, "GIE Koira")) << screen;
}

// Without the desktop host (a browser), the backup is a download.
TEST(SettingsPage, BackupInTheBrowserIsADownload) {
  testing::TempDir dir;
  Scenario app(dir.path());
  app.store().writeText(std::string(keys::stocks), R"([{"id":"a"},{"id":"b"},{"id":"c"}])");
  std::string screen = app.run({R"({"open":"Paramètres"})", R"({"click":"💾 Sauvegarder maintenant"})"});
  // The click returns while the backup is still running, so the end result needs a second run with
  // wait.
  EXPECT_TRUE(hasLine(screen, "Sauvegarde en cours…")) << screen;
  screen = app.run({R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "Sauvegarde terminée : 3 enregistrement(s) dans « Téléchargements du navigateur / "
                              "sauvegarde-maraichage-2026-03-10-120000.json »."))
      << screen;
  const Json& effects = app.lastReply()["effects"];
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].str("type"), "download");
  EXPECT_EQ(effects[0].str("name"), "sauvegarde-maraichage-2026-03-10-120000.json");
  // The file name carries local time and the store UTC: 12:00:00 in the name is 11:00:00Z here,
  // one hour apart.
  EXPECT_EQ(app.store().readText(keys::sauvegardeDerniere), "2026-03-10T11:00:00.000Z");
}

}  // namespace
}  // namespace norvel
