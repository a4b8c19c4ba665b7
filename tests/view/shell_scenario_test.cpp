/*
 * Plays a user's steps through the shell: the sidebar, the structure dialog and the navigation.
 * Each test starts on an empty directory, sends JSON steps to a Scenario and looks for exact lines
 * in the screen text. What is displayed and what is stored are checked separately, because edits
 * show at once but reach the store only on a successful save; a restart tells the two apart.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class ShellScenario : public ::testing::Test {
 protected:
  // Declared before app, which opens its store in this directory. Members are destroyed in
  // reverse, so the store is closed before the directory is removed.
  testing::TempDir dir;
  Scenario app{dir.path()};
};

TEST_F(ShellScenario, FirstStartShowsTheDefaultsAndWritesNothing) {
  const std::string screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "Coopérative maraîchère pilote"));
  EXPECT_TRUE(hasLine(screen, "Bonjour, Administrateur"));
  EXPECT_TRUE(hasLine(screen, "Coopérative maraîchère pilote · votre espace NORVEL Maraîchage est prêt."));
  EXPECT_TRUE(hasLine(screen, "⌂ Tableau de bord — Vue générale des parcelles et des cultures (actif)"));
  EXPECT_TRUE(hasLine(screen, "[Configurer la structure]"));
  EXPECT_TRUE(hasLine(screen, "v1.0.4"));
  const auto& items = app.lastReply()["screen"]["shell"]["nav"]["items"];
  // An assertion that stops the test, since the next line reads the last of the 31 entries by
  // index.
  ASSERT_EQ(items.size(), 31u);
  EXPECT_EQ(items[30].str("label"), "Paramètres");
  // The defaults are only displayed; looking at the first screen must not save them.
  EXPECT_TRUE(app.store().listKeys().empty());
}

TEST_F(ShellScenario, StructureFollowsTheTypingAndIsFoundAgainAfterARestart) {
  // Emptying the name changes the sidebar before anything is saved.
  std::string screen = app.run({R"({"click":"Configurer la structure"})", R"({"fill":{"Nom de la structure":""}})"});
  EXPECT_TRUE(hasLine(screen, "À configurer")) << "the sidebar follows the typing";

  screen = app.run({R"({"click":"Enregistrer"})"});
  // The dialog's title still on screen means that the dialog stayed open.
  EXPECT_TRUE(hasLine(screen, "Votre structure")) << "an empty name is not saved";
  EXPECT_TRUE(hasLine(screen, "Veuillez renseigner le nom de la structure."));
  EXPECT_FALSE(app.store().has(keys::structure));

  // The first two raw literals join into a single fill step; the comma after them starts the next
  // step.
  screen = app.run({R"({"fill":{"Nom de la structure":"Coopérative de Kollo","Région":"Tillabéri",)"
                    R"("Commune":"Kollo","Responsable principal":"Mariama Issoufou"}})",
                    R"({"select":{"Type":"Groupement de maraîchers"}})", R"({"click":"Enregistrer"})"});
  EXPECT_FALSE(hasLine(screen, "Votre structure"));
  EXPECT_TRUE(hasLine(screen, "✓ Configuration de la structure enregistrée"));
  EXPECT_TRUE(hasLine(screen, "Bonjour, Mariama Issoufou"));
  // The stored text is compared whole, so key order and the absence of spaces count too: type
  // comes second although it was chosen last.
  EXPECT_EQ(*app.store().readText(keys::structure),
            R"({"nom":"Coopérative de Kollo","type":"Groupement de maraîchers","region":"Tillabéri",)"
            R"("commune":"Kollo","responsable":"Mariama Issoufou"})");

  // The new session has only the store to read from, so the lines below prove that the save was
  // complete.
  app.restart();
  screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "Coopérative de Kollo"));
  EXPECT_TRUE(hasLine(screen, "Bonjour, Mariama Issoufou"));
}

// Cancelling closes the dialog without undoing what was typed: the name stays on the screen in
// memory, the store has no structure key, and the next start is back to the default.
TEST_F(ShellScenario, CancelledEditsStayDisplayedUntilTheNextStart) {
  std::string screen = app.run({R"({"click":"Configurer la structure"})",
                                R"({"fill":{"Responsable principal":"Issa Moussa"}})", R"({"click":"Annuler"})"});
  EXPECT_TRUE(hasLine(screen, "Bonjour, Issa Moussa"));
  EXPECT_FALSE(app.store().has(keys::structure));
  app.restart();
  EXPECT_TRUE(hasLine(app.run({R"({"screen":true})"}), "Bonjour, Administrateur"));
}

TEST_F(ShellScenario, RefusedWriteKeepsTheDialogOpenWithoutNotice) {
  // The fault comes first so that it is in force when the save is clicked. The write then fails,
  // and the dialog must stay open without announcing a success.
  std::string screen = app.run({R"({"storeFault":{"full":true}})", R"({"click":"Configurer la structure"})",
                                R"({"fill":{"Nom de la structure":"GIE Tarna"}})", R"({"click":"Enregistrer"})"});
  EXPECT_TRUE(hasLine(screen, "Votre structure"));
  EXPECT_FALSE(hasLine(screen, "✓ Configuration de la structure enregistrée"));
  EXPECT_FALSE(app.store().has(keys::structure));
}

TEST_F(ShellScenario, DamagedStructureReadsAsDefaultsAndStaysAsStored) {
  // JSON cut off in the middle of an object, written straight to the store; the restart makes a
  // new session read it.
  ASSERT_TRUE(app.store().writeText(keys::structure, "{\"nom\":"));
  app.restart();
  EXPECT_TRUE(hasLine(app.run({R"({"screen":true})"}), "Coopérative maraîchère pilote"));
  // Falling back to the defaults must not overwrite the damaged text, which is still there to be
  // recovered.
  EXPECT_EQ(*app.store().readText(keys::structure), "{\"nom\":");
}

TEST_F(ShellScenario, NavigationHighlightsTheModuleAndFallsBackToTheDashboard) {
  std::string screen = app.run({R"({"open":"Maraîchers"})"});
  EXPECT_TRUE(hasLine(screen, "🧑🏾 Maraîchers — Registre des maraîchers (actif)"));
  // Sends the navigation event directly, with an id that no module has; starting from another
  // module shows that the dashboard is really selected again and not just left in place.
  screen = app.run({R"({"action":"nav.open","args":{"id":"inconnu"}})"});
  EXPECT_TRUE(hasLine(screen, "⌂ Tableau de bord — Vue générale des parcelles et des cultures (actif)"));
  EXPECT_TRUE(hasLine(screen, "Pilotez vos parcelles et vos cultures maraîchères"));
}

TEST_F(ShellScenario, DriverNamesTheCandidatesOfAnUnknownLabel) {
  app.run({R"({"screen":true})"});
  // No button has this label. The message has to quote it and also name a button that is on the
  // screen, so that a mistyped step can be corrected from the error alone.
  const std::string error = app.refused(R"({"click":"Sauvegarder"})");
  EXPECT_NE(error.find("Bouton introuvable : « Sauvegarder »"), std::string::npos) << error;
  EXPECT_NE(error.find("« Configurer la structure »"), std::string::npos) << error;
}

}  // namespace
}  // namespace norvel
