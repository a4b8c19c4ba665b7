// The national dashboard and business intelligence over consolidated
// structures, through the headless driver as a person uses them: backups
// chosen in the window's chooser, the structure picked, the same figures as on
// that structure's own installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef NORVEL_WITH_GENERATOR
#include "bench/generator.h"
#endif
#include "core/data_dir.h"
#include "core/store_keys.h"
#include "reports/backup.h"
#include "bench/postgres_server.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// 1 January 2026, 00:00 UTC, in milliseconds. The pages show it as 01:00, one hour ahead of UTC.
constexpr std::int64_t kJan2026 = 1'767'225'600'000;

// The screen between two lines (both excluded).
std::string between(const std::string& screen, std::string_view from, std::string_view to) {
  // If either marker is absent, the result carries the whole screen behind "<absent>", so a failed
  // comparison shows what was displayed instead.
  const auto a = screen.find(from);
  const auto b = screen.find(to, a == std::string::npos ? 0 : a);
  if (a == std::string::npos || b == std::string::npos) return "<absent> " + screen;
  return screen.substr(a + from.size(), b - a - from.size());
}

// The parameter names the consolidation engine. Home and own belong to the application that
// imports; gaya and kollo are the installations the backups come from, and files receives those
// backups.
class ConsolidationPages : public ::testing::TestWithParam<std::string> {
 protected:
  testing::TempDir home, own, gaya, kollo, files;
  std::string oldHome_;
  void SetUp() override {
    // The environment is shared by the whole process, so the old value is kept for TearDown. An
    // unset variable is remembered as an empty string, since a std::string cannot be built from a
    // null pointer.
    oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
  }
  void TearDown() override { setenv("HOME", oldHome_.c_str(), 1); }

  // A structure's installation and its backup file.
  std::string installation(const std::string& dir, std::string_view name, bool generated) {
    auto store = RecordStore::open(dir + "/" + kStoreFileName);
    // EXPECT and not ASSERT: GoogleTest's fatal assertions need a function returning void, and
    // this one returns the path.
    EXPECT_TRUE(store);
#ifdef NORVEL_WITH_GENERATOR
    // The large data set needs the generator to be compiled in; without it, a generated
    // installation holds just the two settings written below.
    if (generated) EXPECT_TRUE(bench::generate(*store, bench::Size::S, 5).ok);
#endif
    if (!generated) {
      // One grower, one farm, one cycle and one harvest: these are the 4 records shown in the list
      // of structures. The harvest is given in tonnes, as text with a decimal comma.
      store->writeText(keys::maraichers, R"([{"id":"g1","region":"Dosso","commune":"Gaya"}])");
      store->writeText(keys::exploitations,
                       R"([{"id":"f1","region":"Dosso","departement":"Gaya","commune":"Gaya","superficie":2}])");
      store->writeText(keys::cultures,
                       R"([{"id":"c1","espece":"Oignon","statut":"En cours","surface":400,"exploitationId":"f1"}])");
      store->writeText(keys::production, R"([{"cultureId":"c1","produit":"Oignon","quantite":"1,5","unite":"t"}])");
    }
    // Written after the data, so that this is the name the backup carries. The pages then use it
    // to pick the structure.
    store->writeText(keys::structure, R"({"nom":")" + std::string(name) + R"("})");
    store->writeText(keys::sauvegardeAutoActive, "non");
    const std::string path = files.path() + "/" + std::string(name) + ".json";
    std::ofstream(path, std::ios::binary) << reports::buildBackup(*store, kJan2026).text;
    return path;
  }
};

// Imports two backups, then opens the installations they came from side by side with the
// consolidating application and compares the same part of the screen under the same filters.
TEST_P(ConsolidationPages, ImportedStructuresShowTheFiguresOfTheirOwnInstallation) {
  const std::string gayaFile = installation(gaya.path(), "Groupement de Gaya", false);
  const std::string kolloFile = installation(kollo.path(), "Union de Kollo", true);

  Scenario app(own.path());
  // The file chooser belongs to the desktop window; without this, the import button answers with a
  // message, as the browser test at the end shows.
  app.useDesktopHost();
  std::string screen = app.run({R"({"open":"Tableau national"})"});
  // SQLite is used without any setting, so only the PostgreSQL run has to fill in the form.
  if (GetParam() == "postgresql") {
    auto& server = bench::PostgresServer::shared();
    ASSERT_TRUE(server.running()) << server.failure();
    const std::string conninfo = server.newDatabase();
    // A password typed in the connection is refused and never kept.
    app.run({R"({"select":{"Base de consolidation":"Serveur PostgreSQL"}})",
             Json::object({{"fill", Json::object({{"Connexion PostgreSQL", conninfo + " password=secret"}})}}).stringify()});
    screen = app.run({R"({"click":"Enregistrer la base de consolidation"})"});
    EXPECT_TRUE(hasLine(screen, "Le mot de passe ne s'écrit pas dans la connexion PostgreSQL : placez-le dans le "
                                "fichier ~/.pgpass (droits 0600) ou dans un service de ~/.pg_service.conf."))
        << screen;
    // The refused setting is not stored, not even without its password, and the screen no longer
    // shows what was typed.
    EXPECT_FALSE(app.store().has(keys::consolidation));
    EXPECT_EQ(screen.find("secret"), std::string::npos) << screen;
    // Only the connection is filled again; the engine chosen before the refusal is still selected.
    app.run({Json::object({{"fill", Json::object({{"Connexion PostgreSQL", conninfo}})}}).stringify()});
    screen = app.run({R"({"click":"Enregistrer la base de consolidation"})"});
    EXPECT_TRUE(hasLine(screen, "Consolidation sur le serveur PostgreSQL : " + conninfo + ".")) << screen;
  }
  EXPECT_TRUE(hasLine(screen, "Aucune structure consolidée pour l'instant.")) << screen;
  EXPECT_EQ(screen.find("Données affichées"), std::string::npos);
  app.run({R"({"click":"Importer des sauvegardes…"})"});
  bool asked = false;
  // The button does not import anything by itself: the reply asks the window for a chooser
  // accepting several files, and names the action that will bring the paths back.
  for (const Json& e : app.lastReply()["effects"].items())
    asked = asked || (e.str("type") == "pickFile" && e["multiple"].asBool() && e.str("action") == "national.backupsChosen");
  EXPECT_TRUE(asked) << app.lastReply().stringify();

  const std::string damaged = files.path() + "/abimee.json";
  // The closing brace is left out on purpose, so the file cannot be parsed.
  std::ofstream(damaged) << "{\"format\":\"norvel-sauvegarde\"";
  // Plays the window's part by sending the chosen paths, then waits so that the import is finished
  // when the screen is read.
  screen = app.run({Json::object({{"action", "national.backupsChosen"},
                                  {"args", Json::object({{"paths", Json::array({Json(gayaFile), Json(kolloFile),
                                                                                Json(damaged)})}})}})
                        .stringify(),
                    R"({"wait":true})"});
  // The damaged file is reported with its reason and does not prevent the other two from being
  // imported.
  EXPECT_TRUE(hasLine(screen, "2 sauvegarde(s) importée(s) : Groupement de Gaya, Union de Kollo. abimee.json : Ce "
                              "fichier n'est pas une sauvegarde NORVEL (format illisible)."))
      << screen;
  EXPECT_TRUE(hasLine(screen, "Groupement de Gaya | 1 janvier 2026 à 01:00 | 4 | Vérifiée | [Retirer]")) << screen;

  // Each structure, filtered or not, reads as on its own installation.
  const std::vector<std::vector<std::string>> filters = {
      {}, {R"({"select":{"Région":"Tillabéri"}})"}, {R"({"click":"🧅 Bulbes & racines — Oignon, carotte, pomme de terre"})"}};
  // Alone runs directly on the installation's directory, so its figures come from the original
  // store and not from the backup.
  for (const auto& [name, dir] : {std::pair{"Groupement de Gaya", gaya.path()}, std::pair{"Union de Kollo", kollo.path()}}) {
    Scenario alone(dir);
    alone.run({R"({"open":"Tableau national"})"});
    app.run({Json::object({{"select", Json::object({{"Données affichées", name}})}}).stringify()});
    EXPECT_TRUE(hasLine(app.text(), std::string("Données de « ") + name + " », d'après sa sauvegarde du 1 janvier 2026 à 01:00."));
    for (const auto& steps : filters) {
      // The first set of steps is empty and reads the page as it stands. The filters then follow
      // one another with no reset in between, identically in both applications.
      const std::string mine = steps.empty() ? app.text() : app.run(steps);
      const std::string theirs = steps.empty() ? alone.text() : alone.run(steps);
      // The comparison starts after the header and stops before the list of structures, since
      // those parts differ between the two applications.
      EXPECT_EQ(between(mine, "reste visible.", "Structures consolidées"),
                between(theirs, "reste visible.", "Structures consolidées"))
          << name;
    }
    // Both are reset so that no filter is left for the next page or the next structure.
    app.run({R"({"click":"↻ Actualiser / Réinitialiser"})"});
    alone.run({R"({"click":"↻ Actualiser / Réinitialiser"})"});

    alone.run({R"({"open":"Business Intelligence"})"});
    app.run({R"({"open":"Business Intelligence"})",
             Json::object({{"select", Json::object({{"Données affichées", name}})}}).stringify()});
    EXPECT_EQ(between(app.text(), "Enregistrements analysés", "Structures consolidées"),
              between(alone.text(), "Enregistrements analysés", "Structures consolidées"))
        << name;
    // The next round chooses its structure on this page, and so do the steps after the loop.
    app.run({R"({"open":"Tableau national"})"});
  }

  // Every structure together; then one removed after its confirmation.
  screen = app.run({R"({"select":{"Données affichées":"Toutes les structures"}})"});
  EXPECT_TRUE(hasLine(screen, "Données consolidées de 2 structure(s), d'après leurs sauvegardes importées.")) << screen;
  app.run({R"({"click":"Retirer Groupement de Gaya"})"});
  screen = app.run({R"({"confirm":true})"});
  EXPECT_TRUE(hasLine(screen, "« Groupement de Gaya » a été retirée de la consolidation.")) << screen;
  // The trailing bar limits the search to the table row; the message just checked also contains
  // the name.
  EXPECT_EQ(screen.find("Groupement de Gaya |"), std::string::npos) << screen;

  // The user's own store was never touched; the file beside it is SQLite's alone.
  EXPECT_FALSE(app.store().has(keys::maraichers));
  // With PostgreSQL the consolidated data lives on the server, so no database file may appear next
  // to the user's store.
  EXPECT_EQ(std::filesystem::exists(own.path() + "/norvel-maraichage-consolidation.sqlite3"), GetParam() == "sqlite");
}

// The engine's name becomes the end of the test's name, which GoogleTest allows only with letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, ConsolidationPages, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// No desktop host is set here, so the scenario stands for a page open in a browser.
TEST(ConsolidationPagesInBrowser, WithoutTheWindowTheImportSaysWhereItIsDone) {
  testing::TempDir own;
  Scenario app(own.path());
  const std::string screen = app.run({R"({"open":"Business Intelligence"})", R"({"click":"Importer des sauvegardes…"})"});
  EXPECT_TRUE(hasLine(screen, "L'importation de sauvegardes se fait dans la fenêtre du logiciel, ou en ligne de "
                              "commande (norvel-maraichage --import-backups DOSSIER)."))
      << screen;
  // A path sent by a browser page is never read.
  app.run({Json::object({{"action", "decision.backupsChosen"},
                         {"args", Json::object({{"paths", Json::array({Json("/etc/passwd")})}})}})
               .stringify()});
  // The action was sent directly, without the chooser; the list of structures must still be empty.
  EXPECT_TRUE(hasLine(app.text(), "Aucune structure consolidée pour l'instant."));
}

}  // namespace
}  // namespace norvel
