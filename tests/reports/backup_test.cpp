/*
 * Checks backups from the envelope's text up to the settings page that makes and restores them.
 * The first tests feed hand-made files to the reader and pin its digests and messages. The page
 * tests run a scenario against the desktop host with HOME pointed at a temporary folder, so real
 * files are written and can be listed, read back and chosen again. Restores are judged by
 * comparing the store's texts before and after, setting aside the date of the last backup, which
 * making a backup changes. The last test kills a process during a restore and looks at what the
 * store file holds.
 */
#include "reports/backup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/saved_records.h"
#include "host/os_error.h"
#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using reports::readBackupFile;
using testing::Scenario;
namespace fs = std::filesystem;

// Spelled out here so that a change to the wording shown to users fails a test.
constexpr const char* kIntegrity =
    "Sauvegarde endommagée ou modifiée : le contrôle d'intégrité a échoué. Rien n'a été restauré.";

// For literals known to be valid: the result is dereferenced without a check.
Json parsed(std::string_view text) { return *Json::parse(text); }

// An envelope around a donnees text, with the digest given or computed.
std::string envelope(const std::string& donnees, std::string controle = "", const std::string& produit =
                                                                                 R"({"id":"maraichage","nom":"NORVEL Maraîchage Pro","version":"1.0.4"})") {
  // The digest covers the donnees text exactly as given, so a computed one matches when that text
  // is already in the form the digest is taken over. Passing a digest of other data makes a
  // damaged file.
  if (controle.empty()) controle = reports::sha256Hex(donnees);
  // The header says 0 records whatever donnees holds. The reader accepts that and reports its own
  // count, as the 2 records of the next test show.
  return R"({"format":"norvel-sauvegarde","versionFormat":1,"produit":)" + produit +
         R"(,"creeLe":"2025-01-31T13:05:00.000Z","enregistrements":0,"controle":")" + controle + R"(","donnees":)" +
         donnees + "}";
}

// Digests are written as constants because files already saved carry them: a change in how the
// data is serialised would turn sound backups into damaged ones.
TEST(BackupDigest, EarlierBackupsKeepVerifying) {
  EXPECT_EQ(reports::donneesDigest(parsed("{}")), "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  EXPECT_EQ(reports::donneesDigest(parsed(R"({"norvel-mar-utilisateurs-v1":"[]"})")),
            "68f60299e2033314c552883343f318f416512d5afff4f14ee5bfb19c426996c5");
  // A lone surrogate stays escaped, "é" and U+2028 and "/" are written as themselves
  // (digest of these exact bytes, taken by sha256sum).
  const std::string donnees = "{\"k\":\"a\\ud800b \xC3\xA9 \xE2\x80\xA8 /\"}";
  // The input escapes the lone surrogate and holds the other characters raw, and the digest is
  // taken over that same form. Escaping "é" or "/" would give another digest.
  EXPECT_EQ(reports::donneesDigest(parsed(donnees)), "25bb8aeb19ff80102c1a2e86bc682e53f40f3d844a91c9b5e1320aef060605d5");
  const auto r = readBackupFile(envelope(donnees));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.keys, 1u);
}

TEST(BackupFile, ChecksInTheirOrderWithTheirTexts) {
  // An object and a list of two records: two keys, but two records in all, since only the list's
  // items count.
  const std::string good = R"({"norvel-mar-structure":"{\"nom\":\"A\"}","norvel-mar-stocks-v1":"[{\"id\":\"1\"},{}]"})";
  // Kept apart so that one case can pair altered data with the digest of the data before the
  // change.
  const std::string goodDigest = reports::sha256Hex(good);
  const struct {
    std::string text;
    // Empty when the file is accepted; otherwise the exact message for the user.
    std::string error;
  } cases[] = {
      {envelope(good), ""},
      {std::string(60'000'001, ' '), "Ce fichier n'est pas une sauvegarde NORVEL (format illisible)."},
      {"{\"format\":", "Ce fichier n'est pas une sauvegarde NORVEL (format illisible)."},
      {"[1]", "Ce fichier n'est pas une sauvegarde NORVEL."},
      {R"({"format":"autre","donnees":{}})", "Ce fichier n'est pas une sauvegarde NORVEL."},
      {R"({"format":"norvel-sauvegarde","donnees":"{}"})", "Ce fichier n'est pas une sauvegarde NORVEL."},
      {envelope(good, "", R"({"id":"elevage","nom":"NORVEL Élevage Pro"})"),
       "Cette sauvegarde vient de NORVEL Élevage Pro : elle ne peut pas être restaurée dans NORVEL Maraîchage Pro."},
      {envelope(good, "", R"({"id":"elevage"})"),
       "Cette sauvegarde vient de un autre logiciel : elle ne peut pas être restaurée dans NORVEL Maraîchage Pro."},
      {envelope(R"({"a":["x"]})"), "Sauvegarde endommagée : contenu inattendu."},
      // A value edited by hand, then the digest edited by hand.
      {envelope(R"({"norvel-mar-structure":"{\"nom\":\"B\"}","norvel-mar-stocks-v1":"[{\"id\":\"1\"},{}]"})", goodDigest),
       kIntegrity},
      {envelope(good, std::string(64, '0')), kIntegrity},
  };
  // The failure text is cut at 200 characters because one of the cases is 60 MB long.
  for (const auto& c : cases) EXPECT_EQ(readBackupFile(c.text).error, c.error) << c.text.substr(0, 200);
  const auto r = readBackupFile(envelope(good));
  EXPECT_EQ(r.keys, 2u);
  EXPECT_EQ(r.records, 2);  // the structure object counts 0
}

// Pages reach the real host commands on a HOME of their own.
class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, since the pointer from getenv may no longer hold once setenv
    // runs.
    if (const char* h = getenv("HOME")) oldHome_ = h;
    setenv("HOME", home.path().c_str(), 1);
    // Only Documents is made here. The folders below it are left to the backup, and their absence
    // is a normal state for the helpers.
    fs::create_directories(fs::path(home.path()) / "Documents");
  }
  // HOME belongs to the whole process, so tests that run later would otherwise write into a
  // deleted folder.
  void TearDown() override { setenv("HOME", oldHome_.c_str(), 1); }

  fs::path folder() const { return fs::path(home.path()) / "Documents" / "NORVEL Sauvegardes" / "Maraichage"; }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    // Before the first backup the folder does not exist, and iterating over it would throw; the
    // answer is then an empty list.
    if (fs::exists(folder()))
      for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
    // A directory is read in no fixed order, and the tests compare the names as a list.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string slurp(const fs::path& p) {
    // Binary, so that the bytes compared are those on disk.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Takes bookkeeping keys too, so a test that has made a backup must drop the date of the last
  // one before comparing.
  static std::map<std::string, std::string> contents(RecordStore& store) {
    std::map<std::string, std::string> out;
    for (const auto& k : store.listKeys()) out[k] = store.readText(k).value_or("<absent>");
    return out;
  }
  void seed(RecordStore& store) {
    store.writeText(std::string(keys::sauvegardeAutoActive), "non");  // no automatic backup at start here
    store.writeText(std::string(keys::structure), R"({"nom":"Coop Niamey","type":"ONG"})");
    // 1.50 is not the shortest way to write the number: a restore that parsed and rewrote the list
    // would turn it into 1.5 and be caught.
    store.writeText(std::string(keys::stocks), R"([{"id":"s1","produit":"Tomate","quantite":1.50},{"id":"s2"}])");
    // Exact texts kept: a lone surrogate, non-ASCII, U+2028, "/" and a key foreign to the application.
    store.writeText("autre-cle", "\"a\xED\xA0\x80 é \xE2\x80\xA8 /\"");
    // A value that is not JSON must come through unchanged. It counts as a register but adds no
    // records.
    store.writeText(std::string(keys::maraichers), "pas du JSON");
  }
  // Sends what the renderer sends once a file is chosen, here with its whole text. The wait lets
  // the check finish, so the screen returned shows its result.
  std::string pick(Scenario& app, const std::string& text) {
    return app.run({Json::object({{"action", "parametres.fileChosen"},
                                  {"args", Json::object({{"name", "s.json"}, {"text", text}})}})
                        .stringify(),
                    R"({"wait":true})"});
  }

  testing::TempDir home;
  // Shared by all scenarios of one test, so a second one opened on this path finds the data of the
  // first.
  testing::TempDir data;
  std::string oldHome_;
};

TEST_F(Backups, ManualBackupThenRestoreIntoAnEmptiedStoreGivesBackEveryValueByteForByte) {
  Scenario app(data.path());
  app.useDesktopHost();
  seed(app.store());
  // Taken before the backup, so it does not yet hold the date that the backup will record.
  const auto before = contents(app.store());
  std::string screen = app.run({R"({"open":"Paramètres"})"});
  EXPECT_NE(screen.find("Aucune sauvegarde"), std::string::npos);
  EXPECT_NE(screen.find("2 enregistrement(s)"), std::string::npos);
  screen = app.run({R"({"click":"💾 Sauvegarder maintenant"})", R"({"wait":true})"});
  // The file name uses local time, 12:00, while the stored date and the header use UTC, 11:00.
  ASSERT_EQ(files(), std::vector<std::string>{"sauvegarde-2026-03-10-120000.json"}) << screen;
  const fs::path file = folder() / "sauvegarde-2026-03-10-120000.json";
  EXPECT_NE(screen.find("Sauvegarde terminée : 2 enregistrement(s) dans « " + file.string() + " »."), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("10 mars 2026 à 12:00"), std::string::npos);
  EXPECT_EQ(app.store().readText(keys::sauvegardeDerniere), "2026-03-10T11:00:00.000Z");

  const std::string text = slurp(file);
  // A search limited to position 0 is a "starts with" test. It fixes the bytes and the order of
  // the header's fields up to the digest.
  EXPECT_EQ(text.rfind(R"({"format":"norvel-sauvegarde","versionFormat":1,"produit":{"id":"maraichage","nom":"NORVEL Maraîchage Pro","version":"1.0.4"},"creeLe":"2026-03-10T11:00:00.000Z","enregistrements":2,"controle":")", 0), 0u) << text.substr(0, 300);
  EXPECT_EQ(text.find("sauvegarde-derniere"), std::string::npos);

  // Emptied store (the bookkeeping stays), then the restore: no safety copy of an empty store.
  for (const auto& k : app.store().listKeys())
    if (!reports::isBookkeepingKey(k)) app.store().remove(k);
  screen = pick(app, text);
  // The 4 registers are the structure, the stocks, the foreign key and the growers. The automatic
  // backup switch is bookkeeping and is left out.
  for (const char* line : {"Restaurer cette sauvegarde ?", "Logiciel : NORVEL Maraîchage Pro (version 1.0.4)",
                           "Créée le : 10 mars 2026 à 12:00", "Contenu : 2 enregistrement(s) dans 4 registre(s)",
                           "Contrôle d'intégrité : ✓ fichier complet et non modifié"})
    EXPECT_TRUE(testing::hasLine(screen, line)) << line << "\n" << screen;
  screen = app.run({R"({"click":"Remplacer mes données par cette sauvegarde"})", R"({"wait":true})"});
  EXPECT_NE(screen.find("Restauration terminée. Le logiciel redémarre avec les données de la sauvegarde…"),
            std::string::npos)
      << screen;
  EXPECT_EQ(files().size(), 1u);  // no "avant-restauration" copy
  auto after = contents(app.store());
  after.erase(std::string(keys::sauvegardeDerniere));  // the bookkeeping of the backup stays
  // The session must have dropped what it held in memory: the name comes from the restored
  // structure.
  EXPECT_EQ(after, before);
  // The session starts again from the restored store.
  EXPECT_EQ(app.session().structure().str("nom"), "Coop Niamey");
  // Plays the restart announced by the message above, which leads to the dashboard.
  screen = app.run({R"({"action":"start"})"});
  EXPECT_EQ(app.session().currentModule(), "dashboard");
}

TEST_F(Backups, RestoreReplacesEveryKeyKeepsTheBookkeepingAndMakesASafetyCopyFirst) {
  Scenario app(data.path());
  app.useDesktopHost();
  // The file tries to switch automatic backups on and has no clients. The store has clients and
  // the switch off, so each rule of the restore has something to act on.
  const std::string donnees = R"({"norvel-mar-stocks-v1":"[{\"id\":\"n1\"}]","norvel-mar-sauvegarde-auto-active":"oui"})";
  app.store().writeText(std::string(keys::clients), R"([{"id":"c1"}])");
  app.store().writeText(std::string(keys::sauvegardeAutoActive), "non");
  app.run({R"({"open":"Paramètres"})"});
  pick(app, envelope(donnees));
  const std::string screen =
      app.run({R"({"click":"Remplacer mes données par cette sauvegarde"})", R"({"wait":true})"});
  // A key missing from the file is removed: a restore replaces the store and does not merge into
  // it.
  EXPECT_FALSE(app.store().has(keys::clients)) << screen;
  EXPECT_EQ(app.store().readText(keys::stocks), R"([{"id":"n1"}])");
  // Bookkeeping found in a file is ignored, and the store's own value stays.
  EXPECT_EQ(app.store().readText(keys::sauvegardeAutoActive), "non");
  // The safety copy has its own prefix, which tells it apart from a backup the user asked for.
  ASSERT_EQ(files(), std::vector<std::string>{"avant-restauration-2026-03-10-120000.json"});
  // Making the safety copy counts as a backup and sets this date.
  EXPECT_EQ(app.store().readText(keys::sauvegardeDerniere), "2026-03-10T11:00:00.000Z");
  const std::string safetyText = slurp(folder() / files()[0]);
  EXPECT_EQ(readBackupFile(safetyText).error, "");
  // The copy holds the clients as they were, so it was written before the restore removed them.
  EXPECT_EQ((*Json::parse(safetyText))["donnees"].str(keys::clients), R"([{"id":"c1"}])");
}

TEST_F(Backups, RefusedFilesAndARestoreRefusedHalfWayLeaveTheStoreAsItWas) {
  Scenario app(data.path());
  app.useDesktopHost();
  seed(app.store());
  const auto before = contents(app.store());
  app.run({R"({"open":"Paramètres"})"});
  const std::string donnees = R"({"norvel-mar-stocks-v1":"[]","norvel-mar-clients-v1":"[]","norvel-mar-ventes-v1":"[]"})";
  // The digest belongs to other data, so the check fails and the button that would start the
  // restore is not offered.
  std::string screen = pick(app, envelope(R"({"norvel-mar-stocks-v1":"[1]"})", reports::sha256Hex(donnees)));
  EXPECT_NE(screen.find(kIntegrity), std::string::npos);
  EXPECT_EQ(screen.find("Remplacer mes données"), std::string::npos);

  pick(app, envelope(donnees));
  // The fault is set after the file was checked, so it strikes the restore itself. The file holds
  // three values, which leaves room for writes to go through before the refusal.
  screen = app.run({R"({"storeFault":{"failAtWrite":3}})", R"({"click":"Remplacer mes données par cette sauvegarde"})",
                    R"({"wait":true})"});
  EXPECT_NE(screen.find(std::string(reports::kStoreFullRestore)), std::string::npos) << screen;
  auto after = contents(app.store());
  after.erase(std::string(keys::sauvegardeDerniere));  // the safety copy was made
  EXPECT_EQ(after, before);
  // The buttons are back.
  app.run({R"({"storeFault":{"clear":true}})", R"({"click":"Remplacer mes données par cette sauvegarde"})",
           R"({"wait":true})"});
  EXPECT_EQ(app.store().readText(keys::ventes), "[]");
}

TEST_F(Backups, OneAutomaticBackupADayWhenSwitchedOnAndTheStoreHoldsRecords) {
  {
    // The inner scope closes this scenario before another one opens the same data folder.
    Scenario empty(data.path());
    empty.useDesktopHost();
    empty.store().writeText(std::string(keys::structure), R"({"nom":"A"})");  // an object: 0 records
    // The structure is there but holds no records, so there is nothing worth an automatic backup.
    empty.run({R"({"screen":true})", R"({"wait":true})"});
    EXPECT_TRUE(files().empty());
  }
  Scenario app(data.path());
  app.useDesktopHost();
  app.store().writeText(std::string(keys::stocks), R"([{"id":"s1"}])");
  // The automatic backup belongs to the start of the app, so the records written above need a new
  // start to be seen.
  app.restart();
  app.run({R"({"screen":true})", R"({"wait":true})"});
  ASSERT_EQ(files(), std::vector<std::string>{"sauvegarde-auto-2026-03-10.json"});
  EXPECT_EQ(app.store().readText(keys::sauvegardeDerniereAuto), "2026-03-10");
  // With the file gone, its absence after the next start shows that the recorded day decides, and
  // not a look into the folder.
  fs::remove(folder() / files()[0]);
  app.restart();
  app.run({R"({"screen":true})", R"({"wait":true})"});
  EXPECT_TRUE(files().empty());  // once a day

  // Clears the recorded day, so that the switch alone can hold the next backup back.
  app.store().remove(keys::sauvegardeDerniereAuto);
  app.run({R"({"open":"Paramètres"})", R"({"fill":{"Sauvegarde automatique":"false"}})"});
  EXPECT_EQ(app.store().readText(keys::sauvegardeAutoActive), "non");
  app.restart();
  app.run({R"({"screen":true})", R"({"wait":true})"});
  EXPECT_TRUE(files().empty());  // switched off
}

TEST_F(Backups, AFailedAutomaticBackupIsShownOnTheDashboardAndTheSettingsUntilOneSucceeds) {
  // A file where the backups folder goes: every automatic backup fails.
  std::ofstream(fs::path(home.path()) / "Documents" / "NORVEL Sauvegardes") << "x";
  Scenario app(data.path());
  app.useDesktopHost();
  app.store().writeText(std::string(keys::stocks), R"([{"id":"s1"}])");
  // 09:30 UTC is displayed as 10:30 local time in the warning and in the settings.
  app.store().writeText(std::string(keys::sauvegardeDerniere), "2026-02-20T09:30:00.000Z");  // the last good one
  app.restart();
  std::string screen = app.run({R"({"screen":true})", R"({"wait":true})"});
  // The reason comes from the system's own text for ENOTDIR, since a plain file stands where a
  // folder is needed. It is asked for here and not spelled out, because that wording is the
  // platform's.
  const std::string warning =
      "La sauvegarde automatique a échoué le 10 mars 2026 à 12:00 : Creation du dossier de sauvegarde : " +
      host::osError(ENOTDIR) +
      ". Dernière sauvegarde réussie : 20 février 2026 à 10:30. Faites une sauvegarde depuis Paramètres › Données et "
      "sauvegardes.";
  EXPECT_TRUE(testing::hasLine(screen, warning)) << screen;
  screen = app.run({R"({"open":"Paramètres"})"});
  EXPECT_TRUE(testing::hasLine(screen, warning)) << screen;
  EXPECT_TRUE(testing::hasLine(screen, "20 février 2026 à 10:30")) << screen;
  EXPECT_EQ(app.store().readText(keys::sauvegardeDerniere), "2026-02-20T09:30:00.000Z") << "the last good one stays";
  // Never saved in a backup, never restored.
  EXPECT_TRUE(reports::isBookkeepingKey(keys::sauvegardeEchecAuto));

  // The next start, with the way cleared: the warning goes.
  fs::remove(fs::path(home.path()) / "Documents" / "NORVEL Sauvegardes");
  app.restart();
  screen = app.run({R"({"screen":true})", R"({"wait":true})", R"({"open":"Tableau de bord"})"});
  // Still the same day: a failed attempt does not use up the one automatic backup, otherwise none
  // would be made here.
  EXPECT_EQ(files(), std::vector<std::string>{"sauvegarde-auto-2026-03-10.json"});
  EXPECT_EQ(screen.find("La sauvegarde automatique a échoué"), std::string::npos) << screen;
  // The stored failure is removed on success, which is what makes the warning disappear for good.
  EXPECT_FALSE(app.store().has(keys::sauvegardeEchecAuto));
}

TEST_F(Backups, InTheWindowTheChosenFileIsReadWhereItLies) {
  Scenario app(data.path());
  app.useDesktopHost();
  seed(app.store());
  app.run({R"({"open":"Paramètres"})", R"({"click":"💾 Sauvegarder maintenant"})", R"({"wait":true})"});
  ASSERT_EQ(files().size(), 1u);
  const std::string path = (folder() / files()[0]).string();
  const auto before = contents(app.store());
  // Changes the store after the backup with a key the file does not hold, so a restore that did
  // nothing would be noticed.
  app.store().writeText(std::string(keys::clients), R"([{"id":"après"}])");
  // Gives a path in place of the text, so the content does not pass through the message.
  std::string screen = app.run({Json::object({{"action", "parametres.fileChosen"},
                                              {"args", Json::object({{"name", "s.json"}, {"path", path}})}})
                                    .stringify(),
                                R"({"wait":true})"});
  EXPECT_TRUE(testing::hasLine(screen, "Contrôle d'intégrité : ✓ fichier complet et non modifié")) << screen;
  screen = app.run({R"({"click":"Remplacer mes données par cette sauvegarde"})", R"({"wait":true})"});
  auto after = contents(app.store());
  after.erase(std::string(keys::sauvegardeDerniere));
  auto expected = before;
  // Left out on both sides, since the safety copy made during the restore writes this key again.
  expected.erase(std::string(keys::sauvegardeDerniere));
  EXPECT_EQ(after, expected) << screen;
  EXPECT_EQ(files().size(), 2u) << "the safety copy";
}

// The renderer hands a chosen file over piece by piece, as the session asks:
// a file of any size, in the browser as in the window.
TEST_F(Backups, AChosenFileComesPieceByPieceAndIsRestoredWhole) {
  Scenario app(data.path());
  app.useDesktopHost();
  seed(app.store());
  Json list = Json::array();
  // The 200 letters alone make 8,000,000 bytes, and the rest of each record takes the file past
  // the 8,388,608 asked for below. The accented names let a piece end in the middle of a
  // character.
  for (int i = 0; i < 40000; ++i)
    list.push_back(Json::object({{"id", "m" + std::to_string(i)}, {"nom", "Aïssa « Kollo » " + std::string(200, 'e')}}));
  ASSERT_TRUE(app.store().writeList(keys::production, list));
  app.run({R"({"open":"Paramètres"})", R"({"click":"💾 Sauvegarder maintenant"})", R"({"wait":true})"});
  ASSERT_EQ(files().size(), 1u);
  const std::string text = slurp(folder() / files()[0]);
  ASSERT_GT(text.size(), 8u << 20) << "more than one piece";
  const auto before = contents(app.store());
  // Removes the large list, so the pieces must bring it back for the final comparison to hold.
  app.store().remove(keys::production);

  app.run({R"({"click":"♻️ Restaurer une sauvegarde…"})"});
  EXPECT_EQ(app.lastReply()["effects"][0].str("type"), "pickFile");
  // Asks the renderer to keep the file and hand over parts on request, instead of sending the text
  // in one go.
  EXPECT_TRUE(app.lastReply()["effects"][0]["chunked"].asBool());
  // Announces the size and a name for the transfer, "f1", but no content. The session answers with
  // its first request to read.
  std::string screen = app.run({Json::object({{"action", "parametres.fileChosen"},
                                              {"args", Json::object({{"name", "s.json"},
                                                                     {"size", static_cast<double>(text.size())},
                                                                     {"upload", "f1"}})}})
                                    .stringify()});
  EXPECT_TRUE(testing::hasLine(screen, "Lecture du fichier choisi.")) << screen;
  // As the renderer's text decoder does: a character cut at the end of a piece waits for the next.
  std::size_t pieces = 0, sent = 0;
  for (;;) {
    const Json effects = app.lastReply()["effects"];
    // Each reply asks for one piece, and a reply without such a request ends the loop.
    if (effects.size() != 1 || effects[0].str("type") != "readFile") break;
    // Offset and length are counted in bytes of the file, not in characters.
    const auto offset = static_cast<std::size_t>(effects[0].num("offset"));
    const auto end = offset + static_cast<std::size_t>(effects[0].num("length"));
    std::size_t cut = end;
    while (cut < text.size() && cut > sent && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Starts where the last piece really stopped, which may lie a few bytes before the offset
    // asked for.
    const std::string piece = text.substr(sent, cut - sent);
    sent = cut;
    ++pieces;
    // The request names the action that takes the answer. The offset is sent back as asked, even
    // when the text begins a little earlier.
    screen = app.run({Json::object({{"action", effects[0].str("action")},
                                    {"args", Json::object({{"upload", "f1"},
                                                           {"offset", static_cast<double>(offset)},
                                                           {"text", piece}})}})
                          .stringify()});
  }
  EXPECT_GE(pieces, 2u);
  screen = app.run({R"({"wait":true})"});
  EXPECT_TRUE(testing::hasLine(screen, "Contrôle d'intégrité : ✓ fichier complet et non modifié")) << screen;
  screen = app.run({R"({"click":"Remplacer mes données par cette sauvegarde"})", R"({"wait":true})"});
  auto after = contents(app.store());
  after.erase(std::string(keys::sauvegardeDerniere));
  auto expected = before;
  expected.erase(std::string(keys::sauvegardeDerniere));
  // A plain comparison, because printing both maps on a failure would write out megabytes.
  EXPECT_TRUE(after == expected) << screen;
  EXPECT_FALSE(fs::exists(fs::path(data.path()) / "sauvegarde-recue.json.part")) << "the copy received goes";
}

// A restore killed at any moment leaves the old store or the new one, never a mix.
TEST(BackupRestore, AKillDuringTheRestoreLeavesTheOldOrTheNewStore) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/store.db";
  // Makes each value about 10 kB, so that 200 of them take long enough to write for a kill to land
  // in between.
  std::string big(10'000, 'x');
  std::map<std::string, std::string> oldStore, newStore;
  Json donnees = Json::object();
  // The old store has k0 to k199 and the new one k100 to k299. A restore must remove 100 keys,
  // replace 100 and add 100, so a half-done one matches neither map.
  for (int i = 0; i < 200; ++i) {
    oldStore["k" + std::to_string(i)] = "\"old" + big + "\"";
    newStore["k" + std::to_string(i + 100)] = "\"new" + big + "\"";
  }
  for (const auto& [k, v] : newStore) donnees.set(k, v);
  Json env = Json::object({{"donnees", donnees}});
  for (int attempt = 0; attempt < 5; ++attempt) {
    {
      // Each attempt starts from a fresh old store, whatever the one before left behind.
      fs::remove(file);
      auto store = RecordStore::open(file);
      ASSERT_TRUE(store);
      for (const auto& [k, v] : oldStore) store->writeText(k, v);
    }
    // The store was closed at the end of the block above: an SQLite connection must not be carried
    // across a fork, so the child opens its own.
    const pid_t child = fork();
    if (child == 0) {
      auto store = RecordStore::open(file);
      // Views into env, which stays unchanged in the child until the call is over.
      std::vector<std::pair<std::string_view, std::string_view>> texts;
      for (const auto& m : env["donnees"].members()) texts.emplace_back(m.name(), m.value.asString());
      store->replaceAllTexts(texts, reports::isBookkeepingKey);
      // Leaves without running destructors or exit handlers, which belong to the test process the
      // child was copied from.
      _exit(0);
    }
    // Waits 2, 10, 18, 26 and 34 ms over the five attempts, to strike at different points: before,
    // during or after the replacement.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + attempt * 8));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that it no longer holds the file when the store is
    // opened again.
    waitpid(child, &status, 0);
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store);
    std::map<std::string, std::string> now;
    for (const auto& k : store->listKeys()) now[k] = *store->readText(k);
    // Either outcome is right, since the kill may come before or after the commit. Comparing whole
    // maps matters because both stores have 200 keys, so a count alone could not tell them apart.
    EXPECT_TRUE(now == oldStore || now == newStore) << "attempt " << attempt << ": " << now.size() << " keys";
  }
}

}  // namespace
}  // namespace norvel
