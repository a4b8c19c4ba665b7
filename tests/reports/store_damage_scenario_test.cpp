/*
 * Takes a real SQLite store, drops one of its tables and checks what the application then shows,
 * driving it through scripted JSON steps and reading back the screen text. The fixture saves one
 * grower and makes a backup in a Scenario that ends with SetUp, so each test opens its own on the
 * same data directory. One test loses the table before the application starts and goes through the
 * whole restore. The other loses it while the application runs and finds out through the check on
 * request.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/data_dir.h"
#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using testing::hasLine;
using testing::Scenario;

// Matches anywhere in the text, for messages whose end varies, such as the name given to the file
// kept aside.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A grower saved and backed up through the window's host, on a HOME of its own.
class StoreDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old HOME is copied into a string, because setenv may invalidate the pointer that getenv
    // returned.
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    ::setenv("HOME", home.path().c_str(), 1);
    fs::create_directories(fs::path(home.path()) / "Documents");
    Scenario app(data.path());
    app.useDesktopHost();
    app.store().writeText(std::string(keys::sauvegardeAutoActive), "non");
    app.run({R"({"open":"Maraîchers"})", R"({"click":"+ Ajouter un maraîcher"})",
             R"({"fill":{"Prénom":"Aïcha","Nom":"Issa"}})", R"({"click":"Créer le maraîcher"})",
             R"({"open":"Paramètres"})", R"({"click":"💾 Sauvegarder maintenant"})", R"({"wait":true})"});
    // A fatal failure in SetUp makes GoogleTest skip the test body. This single grower is also the
    // "1 enregistrement(s) dans 1 registre(s)" expected on the restore screen.
    ASSERT_EQ(app.store().readList(keys::maraichers).size(), 1u);
  }
  void TearDown() override { ::setenv("HOME", oldHome_.c_str(), 1); }
  std::string file() const { return data.path() + "/" + kStoreFileName; }
  // Works through a second SQLite connection, so an application already running is not told of the
  // change. An ASSERT that fails here leaves only this helper, and the calling test carries on.
  void dropTable(const char* table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, (std::string("DROP TABLE ") + table).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  testing::TempDir home, data;
  std::string oldHome_;
};

// With the rows table gone the registers no longer look empty: the damage
// is told above every page, saves are refused, and the last backup comes
// back into a new file while the damaged one is kept aside untouched.
TEST_F(StoreDamage, ToldThenRestoredFromTheLastBackupIntoANewFile) {
  dropTable("elements");
  // Read after the drop and before the application opens the store, so the comparison at the end
  // covers the opening, the refused save and the restore.
  const std::string damaged = bytesOf(file());
  Scenario app(data.path());
  app.useDesktopHost();
  std::string screen = app.run({R"({"open":"Maraîchers"})"});
  EXPECT_TRUE(hasLine(screen, "⚠️ Données locales endommagées : la table « elements » a disparu.")) << screen;
  EXPECT_TRUE(hasLine(screen, "[♻️ Restaurer la dernière sauvegarde…]"));

  screen = app.run({R"({"click":"♻️ Restaurer la dernière sauvegarde…"})"});
  EXPECT_TRUE(hasLine(screen, "Le fichier des données est endommagé : la table « elements » a disparu.")) << screen;
  screen = app.run({R"({"click":"💾 Sauvegarder maintenant"})"});
  EXPECT_TRUE(hasLine(screen, "Sauvegarde refusée : les données locales sont endommagées. Restaurez d'abord la "
                              "dernière sauvegarde."))
      << screen;
  screen = app.run({R"({"click":"♻️ Restaurer la dernière sauvegarde"})", R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "Restaurer cette sauvegarde ?")) << screen;
  EXPECT_TRUE(hasLine(screen, "Contenu : 1 enregistrement(s) dans 1 registre(s)")) << screen;
  EXPECT_TRUE(contains(screen, "leur fichier est mis de côté sous un autre nom, sans rien écrire dessus")) << screen;
  screen = app.run({R"({"click":"Remplacer mes données par cette sauvegarde"})", R"({"wait":true})"});
  EXPECT_TRUE(contains(screen, "Restauration terminée. Le fichier endommagé est conservé sous « " + file() +
                                   ".endommage-"))
      << screen;
  // Checked before restart(): the running application must already be working on the restored
  // data.
  EXPECT_EQ(app.store().damage(), "");
  EXPECT_EQ(app.store().readList(keys::maraichers)[0].str("nom"), "Issa");

  // Looks for the file set aside, leaving out its "-wal" companion, which is SQLite's write-ahead
  // log and not the store itself.
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(data.path()))
    if (e.path().filename().string().find(".endommage-") != std::string::npos &&
        e.path().extension() != ".sqlite3-wal" && e.path().string().find("-wal") == std::string::npos)
      aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(bytesOf(aside[0]), damaged);

  screen = app.run({R"({"screen":true})"});
  EXPECT_FALSE(contains(screen, "Données locales endommagées")) << screen;
  // A new start has to open the restored file as well, not just the session that made it.
  app.restart();
  screen = app.run({R"({"open":"Maraîchers"})"});
  EXPECT_TRUE(contains(screen, "Aïcha")) << screen;
  EXPECT_FALSE(contains(screen, "Données locales endommagées"));
}

// The check on request: a sound store says so; a table lost while the
// application runs is found and the store stops taking saves.
TEST_F(StoreDamage, CheckedOnRequestFromTheSettingsPage) {
  Scenario app(data.path());
  std::string screen = app.run({R"({"open":"Paramètres"})", R"({"click":"🩺 Vérifier l'intégrité des données"})",
                                R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "✓ Contrôle d'intégrité réussi : les données locales sont intactes.")) << screen;

  dropTable("collections");
  screen = app.run({R"({"click":"🩺 Vérifier l'intégrité des données"})", R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "Contrôle d'intégrité : la table « collections » a disparu.")) << screen;
  EXPECT_TRUE(hasLine(screen, "⚠️ Données locales endommagées : la table « collections » a disparu.")) << screen;
  // The refusal must come from the store itself: a direct write returns false, without going
  // through any page.
  EXPECT_FALSE(app.store().writeText(std::string(keys::structure), "{}"));
}

}  // namespace
}  // namespace norvel
