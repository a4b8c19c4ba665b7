// The host commands on a temporary HOME, with a recorder standing in for the
// desktop's opener.
#include "host/host_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "host/linux/opener.h"
#include "host/linux/user_folders.h"
#include "host/os_error.h"
#include "support/temp_dir.h"

namespace norvel::host {
namespace {

namespace fs = std::filesystem;

// Nanoseconds since 1970. The number ends up in the expected file names, and tests add 1 to get a
// name not used yet.
constexpr std::int64_t kNow = 1773144000123456789;  // 2026-03-10T12:00:00.123456789Z
const std::string kEnvelope = R"({"format":"norvel-sauvegarde","version":1,"donnees":{}})";
// "%PDF-1.4" followed by filler: 120 bytes once decoded.
std::string pdfBytes(std::size_t size) {
  // The header is nine bytes, so pdfBytes(99) holds 90 bytes of filler; the final substr matters
  // only for sizes below nine.
  std::string s = "%PDF-1.4\n";
  while (s.size() < size) s.push_back('x');
  return s.substr(0, size);
}
std::string base64(const std::string& in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Takes three bytes at a time as one 24-bit number and cuts it into four 6-bit symbols. n is the
  // count of real bytes left; missing ones count as zero and their symbols become "=". For "A", n
  // is 1 and v is 0x410000: the first two symbols are both 16, the letter Q, which gives "QQ==".
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(in[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

std::string readFile(const fs::path& p) {
  // A missing file reads as empty text, so a comparison with real content fails without a separate
  // check.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the content is complete before
  // the caller reads the file or runs it as a script.
  std::ofstream(p, std::ios::binary) << text;
}

// Every file and folder under root, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  // Directory iteration has no fixed order, so two listings can be compared only once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

mode_t modeOf(const fs::path& p) {
  struct stat st;
  // Zero stands for a file that cannot be examined, which matches none of the modes expected
  // below.
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class HostCommandsTest : public ::testing::Test {
 protected:
  // Only the home and the opener are prepared. Documents and Downloads are left out because
  // several tests depend on their absence.
  void SetUp() override {
    fs::create_directories(home_);
    env_["HOME"] = home_.string();
    setOpener(0);
  }

  // The opener records its argument and exits with this status.
  void setOpener(int status) {
    // The script appends, so successive calls leave their arguments in the order they were made.
    // Nothing removes the log, so changing the exit status within a test keeps the earlier lines.
    writeFile(tools_ / "opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (tools_ / "opened.log").string() +
                                     "'\nexit " + std::to_string(status) + "\n");
    // Without the execute permission the script could not be started.
    fs::permissions(tools_ / "opener", fs::perms::owner_all);
    opener_ = LinuxOpener((tools_ / "opener").string());
  }
  // What the opener was given; open_backup_folder and save_report_csv do
  // not wait for it, so this waits for the expected count to show up.
  std::vector<std::string> opened(std::size_t expected = 0) {
    std::vector<std::string> lines;
    // Up to 300 tries of 10 ms, so about three seconds before giving up and returning what is
    // there. With the default of zero the first try ends the loop, so an empty result means only
    // that nothing has been logged so far.
    for (int i = 0; i < 300; ++i) {
      // Each try reads the log from its start, so lines from the previous try must go.
      lines.clear();
      std::ifstream in(tools_ / "opened.log");
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.size() >= expected) break;
      ::usleep(10000);
    }
    return lines;
  }

  HostCommands commands() {
    return HostCommands(HostServices{.folders = &folders_,
                                     .opener = &opener_,
                                     .nowNanos = [this] { return now_; },
                                     .pid = 4242,
                                     .freeBytes = [this](const std::string&) { return free_; }});
  }
  CommandResult run(const std::string& name, const Json& args) { return commands().invoke(name, args); }

  std::optional<std::uint64_t> free_;  // unknown unless a test says
  // Comes first because home_ and tools_ are built from its path.
  testing::TempDir dir_;
  fs::path home_ = fs::path(dir_.path()) / "home";
  fs::path tools_ = fs::path(dir_.path()) / "tools";
  std::map<std::string, std::string> env_;
  LinuxUserFolders folders_{[this](const std::string& name) -> std::optional<std::string> {
    // Looked up at each call, so erasing or changing an entry takes effect at once. The process's
    // own environment is not consulted.
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }};
  LinuxOpener opener_{""};
  std::int64_t now_ = kNow;
};

// --- Refusals: each checked before anything is written -----------------------

struct Refusal {
  // Printed when a check fails, to tell which row it was.
  const char* what;
  const char* command;
  Json args;
  const char* error;
};

TEST_F(HostCommandsTest, RefusesBadInputBeforeTouchingTheDisk) {
  // Both folders exist, so a refusal can come only from the input and not from a missing folder.
  fs::create_directories(home_ / "Downloads");
  fs::create_directories(home_ / "Documents");
  // One byte short of the 100-byte PDF that a later test saves.
  const std::string pdf99 = base64(pdfBytes(99));
  const std::string html = "<!doctype html><p>x</p>";
  // Some rows fix the order of the checks. With contents, timestamp and type all wrong, the
  // contents are reported; a CSV name given with a PDF that is too short is refused for its name.
  // The oversized rows go just past the limit constants. The lone surrogate parses as JSON but has
  // no valid UTF-8 form, so it is reported like an argument that is not a text.
  const std::vector<Refusal> cases = {
      {"capital M", "save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10"}, {"motif", "Manuelle"}}),
       "Type de sauvegarde inconnu"},
      {"slashes", "save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2025/01/31"}, {"motif", "auto"}}),
       "Horodatage invalide"},
      {"21 characters", "save_backup",
       Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10-120000-000"}, {"motif", "auto"}}), "Horodatage invalide"},
      {"empty timestamp", "save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", ""}, {"motif", "auto"}}),
       "Horodatage invalide"},
      {"spaced envelope", "save_backup",
       Json::object({{"contenu", R"({"format": "norvel-sauvegarde","x":1})"}, {"horodatage", "2026-03-10"}, {"motif", "auto"}}),
       "Contenu de sauvegarde invalide"},
      {"envelope start only, 28 bytes", "save_backup",
       Json::object({{"contenu", R"({"format":"norvel-sauvegarde)"}, {"horodatage", "2026-03-10"}, {"motif", "auto"}}),
       "Contenu de sauvegarde invalide"},
      {"the first fault answers", "save_backup", Json::object({{"contenu", "{}"}, {"horodatage", "x"}, {"motif", "x"}}),
       "Contenu de sauvegarde invalide"},
      {"doubled extension", "save_report_csv", Json::object({{"filename", "recoltes-maraichage.csv.csv"}, {"content", "a"}}),
       "Nom de CSV invalide ou contenu trop volumineux"},
      {"capital R", "save_report_csv", Json::object({{"filename", "Recoltes-maraichage.csv"}, {"content", "a"}}),
       "Nom de CSV invalide ou contenu trop volumineux"},
      {"unknown report", "save_report_csv", Json::object({{"filename", "meteo-maraichage.csv"}, {"content", "a"}}),
       "Nom de CSV invalide ou contenu trop volumineux"},
      {"CSV too large", "save_report_csv",
       Json::object({{"filename", "ventes-maraichage.csv"}, {"content", std::string(kCsvMax + 1, 'a')}}),
       "Nom de CSV invalide ou contenu trop volumineux"},
      {"PDF name for CSV", "save_report_pdf", Json::object({{"filename", "ventes-maraichage.csv"}, {"contentB64", pdf99}}),
       "Nom de PDF invalide ou contenu trop volumineux"},
      {"99-byte PDF", "save_report_pdf", Json::object({{"filename", "ventes-maraichage.pdf"}, {"contentB64", pdf99}}),
       "Fichier PDF invalide"},
      {"not a PDF", "save_report_pdf",
       Json::object({{"filename", "ventes-maraichage.pdf"}, {"contentB64", base64(std::string(200, 'x'))}}),
       "Fichier PDF invalide"},
      {"bad Base64", "save_report_pdf", Json::object({{"filename", "ventes-maraichage.pdf"}, {"contentB64", "JVBE Ri0="}}),
       "Décodage du PDF : Invalid symbol 32, offset 4."},
      {"upper-case doctype", "open_report_document", Json::object({{"html", "<!DOCTYPE html><p>x</p>"}}),
       "Rapport HTML invalide ou trop volumineux"},
      {"report too large", "open_report_document",
       Json::object({{"html", "<!doctype html>" + std::string(kReportHtmlMax, 'x')}}), "Rapport HTML invalide ou trop volumineux"},
      {"document too large", "open_commercial_document",
       Json::object({{"html", "<!doctype html>" + std::string(kDocumentHtmlMax, 'x')}, {"reference", "VTE-0001"}, {"kind", "Facture"}}),
       "Document HTML invalide ou trop volumineux"},
      {"lower-case prefix", "open_commercial_document",
       Json::object({{"html", html}, {"reference", "vte-0001"}, {"kind", "Facture"}}), "Reference de document invalide"},
      {"space", "open_commercial_document", Json::object({{"html", html}, {"reference", "VTE 0001"}, {"kind", "Facture"}}),
       "Reference de document invalide"},
      {"prefix alone without dash", "open_commercial_document",
       Json::object({{"html", html}, {"reference", "VTE"}, {"kind", "Facture"}}), "Reference de document invalide"},
      {"path in reference", "open_commercial_document",
       Json::object({{"html", html}, {"reference", "VTE-../../x"}, {"kind", "Facture"}}), "Reference de document invalide"},
      {"no cedilla", "open_commercial_document", Json::object({{"html", html}, {"reference", "VTE-0001"}, {"kind", "Recu"}}),
       "Type de document invalide"},
      {"missing argument", "save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10"}}),
       "Argument « motif » manquant ou invalide pour « save_backup » : un texte est attendu."},
      {"number for a text", "save_report_csv", Json::object({{"filename", "ventes-maraichage.csv"}, {"content", 12}}),
       "Argument « content » manquant ou invalide pour « save_report_csv » : un texte est attendu."},
      {"lone surrogate", "save_report_csv",
       *Json::parse(R"({"filename":"ventes-maraichage.csv","content":"\ud800"})"),
       "Argument « content » manquant ou invalide pour « save_report_csv » : un texte est attendu."},
      {"unknown command", "delete_everything", Json::object(), "Commande inconnue : « delete_everything »"},
  };
  // Taken after the two folders are made, so the comparison after the loop would show any new
  // file, temporary file or folder.
  const auto before = tree(home_);
  for (const auto& c : cases) {
    const auto r = run(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  EXPECT_EQ(tree(home_), before);
  EXPECT_TRUE(opened().empty());
}

TEST_F(HostCommandsTest, WithoutHomeEveryFolderCommandRefuses) {
  env_.erase("HOME");
  // The arguments are acceptable, so only the missing home can explain the refusals.
  for (auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10"}, {"motif", "auto"}})},
           {"open_backup_folder", Json()},
           {"save_report_csv", Json::object({{"filename", "ventes-maraichage.csv"}, {"content", "a"}})},
           {"save_report_pdf", Json::object({{"filename", "ventes-maraichage.pdf"}, {"contentB64", base64(pdfBytes(120))}})}}) {
    EXPECT_EQ(run(name, args).error, "Dossier utilisateur introuvable") << name;
  }
  // A relative home is treated as no home, so the result cannot depend on the current directory.
  env_["HOME"] = "relative/home";
  EXPECT_EQ(run("open_backup_folder", Json()).error, "Dossier utilisateur introuvable");
}

// --- Backups -----------------------------------------------------------------

TEST_F(HostCommandsTest, BackupIsWrittenWholeInTheDocumentsFolder) {
  fs::create_directories(home_ / "Documents");
  const auto r = run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10"}, {"motif", "manuelle"}}));
  ASSERT_TRUE(r.ok) << r.error;
  const fs::path folder = home_ / "Documents" / "NORVEL Sauvegardes" / "Maraichage";
  EXPECT_EQ(r.value.stringify(), Json::object({{"path", (folder / "sauvegarde-2026-03-10.json").string()},
                                               {"dossier", folder.string()}})
                                     .stringify());
  EXPECT_EQ(readFile(folder / "sauvegarde-2026-03-10.json"), kEnvelope);
  EXPECT_EQ(tree(folder), std::vector<std::string>{"sauvegarde-2026-03-10.json"}) << "no temporary file stays";
  // Every grower's name and phone: the user's alone, whatever the umask.
  EXPECT_EQ(fs::status(folder / "sauvegarde-2026-03-10.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

  // The same name again replaces the file.
  const std::string second = kEnvelope + " ";
  ASSERT_TRUE(run("save_backup", Json::object({{"contenu", second}, {"horodatage", "2026-03-10"}, {"motif", "manuelle"}})).ok);
  EXPECT_EQ(readFile(folder / "sauvegarde-2026-03-10.json"), second);
}

// The newest backup by its time of writing, whatever its kind; a link or a
// folder under a backup's name is never read.
TEST_F(HostCommandsTest, LatestBackupIsTheNewestFileOfTheFolder) {
  const fs::path folder = home_ / "Documents/NORVEL Sauvegardes/Maraichage";
  fs::create_directories(folder);
  EXPECT_EQ(run("read_latest_backup", Json::object()).error, "Aucune sauvegarde dans « " + folder.string() + " »");
  const auto at = fs::file_time_type::clock::now();
  struct Made {
    const char* name;
    int minutesAgo;
  };
  for (const Made& m : {Made{"sauvegarde-2026-03-10-101500.json", 30}, Made{"sauvegarde-auto-2026-03-09.json", 60},
                        Made{"avant-restauration-2026-03-10-093000.json", 10}}) {
    writeFile(folder / m.name, kEnvelope + " " + m.name);
    fs::last_write_time(folder / m.name, at - std::chrono::minutes(m.minutesAgo));
  }
  fs::create_symlink("/etc/passwd", folder / "sauvegarde-9999.json");
  fs::create_directories(folder / "sauvegarde-dossier.json");
  const auto r = run("read_latest_backup", Json::object());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.str("name"), "avant-restauration-2026-03-10-093000.json");
  EXPECT_EQ(r.value.str("path"), (folder / "avant-restauration-2026-03-10-093000.json").string());
}

TEST_F(HostCommandsTest, BackupFolderAndPrefixFollowHomeAndMotif) {
  // No Documents folder: the backups go beside it in the home.
  auto r = run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10-0930"}, {"motif", "avant-restauration"}}));
  ASSERT_TRUE(r.ok) << r.error;
  // The motif picks the prefix: "manuelle" gives "sauvegarde-", "auto" gives "sauvegarde-auto-"
  // and "avant-restauration" keeps its own name.
  EXPECT_EQ(r.value.str("path"), (home_ / "NORVEL Sauvegardes/Maraichage/avant-restauration-2026-03-10-0930.json").string());
  EXPECT_FALSE(fs::exists(home_ / "Documents")) << "Documents is not created";

  // The desktop's own Documents folder, named in French.
  writeFile(home_ / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");
  // The configured folder has to exist, as Documents itself did above; $HOME in the setting is
  // replaced by the test's home.
  fs::create_directories(home_ / "Mes documents");
  r = run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-11"}, {"motif", "auto"}}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.str("path"), (home_ / "Mes documents/NORVEL Sauvegardes/Maraichage/sauvegarde-auto-2026-03-11.json").string());
}

TEST_F(HostCommandsTest, AutomaticBackupKeepsTheFourteenNewestAndNothingElseMoves) {
  const fs::path folder = home_ / "Documents/NORVEL Sauvegardes/Maraichage";
  std::vector<std::string> autos;
  for (int day = 1; day <= 20; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "sauvegarde-auto-2026-02-%02d.json", day);
    autos.push_back(name);
    writeFile(folder / name, kEnvelope);
  }
  const std::vector<std::string> others = {"sauvegarde-2026-01-05-1200.json", "avant-restauration-2026-01-06-0800.json",
                                           "notes.txt"};
  for (const auto& o : others) writeFile(folder / o, "x");
  writeFile(folder / "sauvegarde-auto-2026-01-01.json.tmp", "x");  // left by a backup that was killed

  // A manual backup prunes nothing, but removes what a killed backup left.
  ASSERT_TRUE(run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-01-1000"}, {"motif", "manuelle"}})).ok);
  EXPECT_EQ(tree(folder).size(), 20u + others.size() + 1);
  EXPECT_FALSE(fs::exists(folder / "sauvegarde-auto-2026-01-01.json.tmp"));

  const auto r = run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10"}, {"motif", "auto"}}));
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> expected(autos.begin() + 7, autos.end());  // the 13 newest of the old ones
  expected.push_back("sauvegarde-auto-2026-03-10.json");
  expected.push_back("sauvegarde-2026-03-01-1000.json");
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(folder), expected);

  // The same day again replaces, and still 14 remain.
  ASSERT_TRUE(run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10"}, {"motif", "auto"}})).ok);
  EXPECT_EQ(tree(folder), expected);
}

TEST_F(HostCommandsTest, BackupFailuresNameTheStepThatFailed) {
  const fs::path folder = home_ / "Documents/NORVEL Sauvegardes/Maraichage";
  fs::create_directories(folder / "sauvegarde-2026-03-10.json.tmp");  // the temporary file cannot be created
  fs::create_directories(folder / "sauvegarde-2026-03-11.json/x");    // a full folder where the backup goes
  const Json args = Json::object({{"contenu", kEnvelope}, {"motif", "manuelle"}});
  auto with = [&](const char* stamp) {
    Json a = args;
    a.set("horodatage", stamp);
    return run("save_backup", a).error;
  };
  EXPECT_EQ(with("2026-03-10"), "Ecriture de la sauvegarde : " + osError(EISDIR));
  EXPECT_EQ(with("2026-03-11"), "Enregistrement de la sauvegarde : " + osError(EISDIR));
  EXPECT_FALSE(fs::exists(folder / "sauvegarde-2026-03-11.json.tmp")) << "a failed rename leaves no temporary file";

  // A file where the backups folder should be.
  fs::remove_all(home_ / "Documents");
  writeFile(home_ / "NORVEL Sauvegardes", "x");
  EXPECT_EQ(with("2026-03-12"), "Creation du dossier de sauvegarde : " + osError(ENOTDIR));
}

TEST_F(HostCommandsTest, BackupHasNoSizeLimitButTheDiskCheckedBeforeWriting) {
  fs::create_directories(home_ / "Documents");
  const fs::path folder = home_ / "Documents/NORVEL Sauvegardes/Maraichage";
  // Beyond the 60 MB that the interface used to be held to.
  const std::string large = R"({"format":"norvel-sauvegarde","donnees":{"k":")" + std::string(61'000'000, 'x') + "\"}}";
  auto r = run("save_backup", Json::object({{"contenu", large}, {"horodatage", "2026-03-10"}, {"motif", "manuelle"}}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(fs::file_size(folder / "sauvegarde-2026-03-10.json"), large.size());

  // Too little room: refused before a byte is written, with what is needed.
  free_ = 20'000'000;
  r = run("save_backup", Json::object({{"contenu", large}, {"horodatage", "2026-03-11"}, {"motif", "manuelle"}}));
  EXPECT_EQ(r.error,
            "Espace disque insuffisant : la sauvegarde demande au moins 77 Mo, il reste 20 Mo libres sur le disque du "
            "dossier des sauvegardes. Libérez de la place sur ce disque (ou copiez d'anciennes sauvegardes sur une clé "
            "USB, puis retirez-les du dossier), puis recommencez.");
  EXPECT_EQ(tree(folder), std::vector<std::string>{"sauvegarde-2026-03-10.json"});

  // The disk filling up midway: the unfinished file goes, the error says why.
  free_.reset();
  HostCommands host = commands();
  r = host.writeBackup("2026-03-12", "manuelle", 0, [](int fd) { return ::write(fd, "{", 1) == 1 ? ENOSPC : errno; });
  EXPECT_EQ(r.error.rfind("Espace disque insuffisant : la sauvegarde n'a pas pu être écrite entière", 0), 0u) << r.error;
  // Data that could not be read makes no file either.
  r = host.writeBackup("2026-03-13", "manuelle", 0, [](int) { return -1; });
  EXPECT_EQ(r.error, "Lecture des données impossible : aucune sauvegarde n'a été écrite.");
  EXPECT_EQ(tree(folder), std::vector<std::string>{"sauvegarde-2026-03-10.json"});
}

TEST_F(HostCommandsTest, ReportsMadeInTheProcessGoStraightToTheirFileOfAnySize) {
  HostCommands host = commands();
  const std::string large(9'000'000, 'x');  // beyond the 8 MB a CSV call carries
  auto writeLarge = [&](int fd) { return ::write(fd, large.data(), large.size()) == static_cast<ssize_t>(large.size()) ? 0 : errno; };
  EXPECT_EQ(host.writeReport("ventes-maraichage.csv", 0, writeLarge).error, "Dossier Telechargements introuvable");
  EXPECT_EQ(host.writeReport("ventes-maraichage.pdf", 0, writeLarge).error, "Dossier Téléchargements introuvable");
  fs::create_directories(home_ / "Downloads");
  EXPECT_EQ(host.writeReport("Ventes-maraichage.csv", 0, writeLarge).error, "Nom de CSV invalide ou contenu trop volumineux");
  EXPECT_EQ(host.writeReport("ventes-maraichage.pdf.pdf", 0, writeLarge).error,
            "Nom de PDF invalide ou contenu trop volumineux");

  auto r = host.writeReport("ventes-maraichage.csv", 0, writeLarge);
  ASSERT_TRUE(r.ok) << r.error;
  const fs::path csv = std::string(r.value.asString());
  EXPECT_EQ(csv, home_ / "Downloads" / ("ventes-maraichage-" + std::to_string(now_) + ".csv"));
  EXPECT_EQ(fs::file_size(csv), large.size());
  EXPECT_EQ(fs::status(csv).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  ++now_;
  r = host.writeReport("finances-maraichage.pdf", large.size(), writeLarge);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value["opened"].isBool());
  EXPECT_EQ(fs::file_size(std::string(r.value.str("path"))), large.size());

  // The disk: too small before, or full midway, and nothing stays.
  ++now_;
  free_ = 1'000'000;
  EXPECT_EQ(host.writeReport("finances-maraichage.pdf", large.size(), writeLarge).error,
            "Espace disque insuffisant : le PDF demande 25 Mo, il reste 1 Mo libres dans Téléchargements. Libérez de la "
            "place sur ce disque, puis recommencez.");
  r = host.writeReport("finances-maraichage.csv", 0, [](int fd) { return ::write(fd, "x", 1) == 1 ? ENOSPC : errno; });
  EXPECT_EQ(r.error.rfind("Espace disque insuffisant : le CSV n'a pas pu être écrit entier", 0), 0u) << r.error;
  EXPECT_EQ(tree(home_ / "Downloads").size(), 2u);
}

TEST_F(HostCommandsTest, EarlierBackupsAreClosedToOthersAndOnlyAbandonedTemporaryFilesGo) {
  const fs::path folder = home_ / "Documents/NORVEL Sauvegardes/Maraichage";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  writeFile(folder / "sauvegarde-2025-01-01-1200.json", kEnvelope);
  fs::permissions(folder / "sauvegarde-2025-01-01-1200.json", fs::perms::owner_read | fs::perms::owner_write |
                                                                  fs::perms::group_read | fs::perms::others_read);
  writeFile(folder / "sauvegarde-auto-2025-01-02.json.tmp", "{");
  // A backup still being written (another window on other data) holds its lock.
  writeFile(folder / "sauvegarde-2025-01-03-0900.json.tmp", "{");
  const int busy = ::open((folder / "sauvegarde-2025-01-03-0900.json.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  commands().removeLeftoverBackups();
  ::close(busy);
  EXPECT_EQ(tree(folder), (std::vector<std::string>{"sauvegarde-2025-01-01-1200.json", "sauvegarde-2025-01-03-0900.json.tmp"}));
  EXPECT_EQ(fs::status(folder / "sauvegarde-2025-01-01-1200.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(run("open_backup_folder", Json()).ok);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
}

TEST_F(HostCommandsTest, BackupReplacesWhatLiesAtItsTemporaryNameWithoutFollowingLinks) {
  const fs::path folder = home_ / "Documents/NORVEL Sauvegardes/Maraichage";
  fs::create_directories(folder);
  writeFile(home_ / "precieux.txt", "PRECIEUX");
  // Three leftovers at the temporary name: a link to an existing file, a link to nothing, and a
  // plain file. Writing through the first link would destroy its target, and through the second
  // would create one.
  fs::create_symlink(home_ / "precieux.txt", folder / "sauvegarde-2026-03-10.json.tmp");
  fs::create_symlink(home_ / "absent.txt", folder / "sauvegarde-2026-03-11.json.tmp");
  // Longer than the new content, so a write that did not start from an empty file would leave a
  // tail behind.
  writeFile(folder / "sauvegarde-2026-03-12.json.tmp", kEnvelope + " reste d'une écriture interrompue, plus long");
  for (const char* stamp : {"2026-03-10", "2026-03-11", "2026-03-12"}) {
    const auto r = run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", stamp}, {"motif", "manuelle"}}));
    ASSERT_TRUE(r.ok) << stamp << ": " << r.error;
    const fs::path written = folder / ("sauvegarde-" + std::string(stamp) + ".json");
    // symlink_status looks at the entry itself. A plain status would follow a link and report its
    // target as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << stamp;
    EXPECT_EQ(readFile(written), kEnvelope) << stamp;
    // Asked without following links too, since a link to nothing would otherwise count as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(written.string() + ".tmp"))) << stamp;
  }
  EXPECT_EQ(readFile(home_ / "precieux.txt"), "PRECIEUX") << "the file a link pointed to is untouched";
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / "absent.txt"))) << "nothing is created where a link pointed";
}

TEST_F(HostCommandsTest, OpenBackupFolderCreatesItAndHandsItToTheOpener) {
  const auto r = run("open_backup_folder", Json::object());
  ASSERT_TRUE(r.ok) << r.error;
  const std::string folder = (home_ / "NORVEL Sauvegardes/Maraichage").string();
  EXPECT_EQ(r.value.asString(), folder);
  EXPECT_TRUE(fs::is_directory(folder));
  // The command returns without waiting for the opener, so the log is awaited for one line.
  EXPECT_EQ(opened(1), std::vector<std::string>{folder});

  // A program that does not exist fails at the start itself, and that does reach the caller,
  // unlike an exit status nobody waits for.
  opener_ = LinuxOpener((tools_ / "absent").string());
  EXPECT_EQ(run("open_backup_folder", Json()).error, "Ouverture du dossier impossible : " + osError(ENOENT));
}

// --- Reports in Downloads ----------------------------------------------------

TEST_F(HostCommandsTest, CsvIsCreatedUnderANanosecondNameAndOpened) {
  fs::create_directories(home_ / "Downloads");
  // A byte order mark and a CRLF line end, to show that the content is written byte for byte.
  const std::string content = "\xEF\xBB\xBF\"Code\";\"Nom\"\r\n";
  auto r = run("save_report_csv", Json::object({{"filename", "recoltes-maraichage.csv"}, {"content", content}}));
  ASSERT_TRUE(r.ok) << r.error;
  const std::string path = (home_ / "Downloads/recoltes-maraichage-1773144000123456789.csv").string();
  EXPECT_EQ(r.value.asString(), path);
  EXPECT_EQ(readFile(path), content);
  // A new file normally gets 0666 less the umask. The umask can be read only by setting it, so the
  // lambda sets zero and puts the old value straight back.
  EXPECT_EQ(modeOf(path), 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
  EXPECT_EQ(opened(1), std::vector<std::string>{path});

  // The same instant twice: the second never overwrites the first.
  r = run("save_report_csv", Json::object({{"filename", "recoltes-maraichage.csv"}, {"content", "autre"}}));
  // The clock has not moved, so the name is the same, and creation fails on the existing file
  // before its content is touched.
  EXPECT_EQ(r.error, "Creation du CSV : " + osError(EEXIST));
  EXPECT_EQ(readFile(path), content);
  // One nanosecond is enough for a new name.
  now_ += 1;
  EXPECT_TRUE(run("save_report_csv", Json::object({{"filename", "recoltes-maraichage.csv"}, {"content", "autre"}})).ok);

  // An opener that fails changes nothing for the CSV.
  setOpener(4);
  now_ += 1;
  // The empty content is accepted as well, so an empty report still gives a file.
  EXPECT_TRUE(run("save_report_csv", Json::object({{"filename", "rapport-general-maraichage.csv"}, {"content", ""}})).ok);
}

TEST_F(HostCommandsTest, MissingDownloadsFolderIsReportedAndNotCreated) {
  const Json csv = Json::object({{"filename", "stocks-maraichage.csv"}, {"content", "a"}});
  const Json pdf = Json::object({{"filename", "stocks-maraichage.pdf"}, {"contentB64", base64(pdfBytes(120))}});
  // The two commands spell the folder differently, without accents for CSV and with them for PDF,
  // and the texts are compared exactly.
  EXPECT_EQ(run("save_report_csv", csv).error, "Dossier Telechargements introuvable");
  EXPECT_EQ(run("save_report_pdf", pdf).error, "Dossier Téléchargements introuvable");
  EXPECT_FALSE(fs::exists(home_ / "Downloads"));

  // A French desktop names it otherwise; $HOME/Downloads is then not looked at.
  writeFile(home_ / ".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  fs::create_directories(home_ / "Downloads");
  // Downloads now exists, but the configured folder does not, and the setting wins.
  EXPECT_EQ(run("save_report_csv", csv).error, "Dossier Telechargements introuvable");
  fs::create_directories(home_ / "Téléchargements");
  const auto r = run("save_report_csv", csv);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(fs::path(std::string(r.value.asString())).parent_path(), home_ / "Téléchargements");
}

TEST_F(HostCommandsTest, UnwritableDownloadsFolderGivesTheSystemError) {
  // Root writes anywhere its mode bits say no: take a folder no one may write.
  fs::path folder = home_ / "Downloads";
  // Permission bits do not stop root, so it is sent to a folder of the kernel's own file system
  // instead, and the test is skipped where that folder is missing.
  if (::geteuid() == 0) {
    folder = "/sys/kernel";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no folder that root cannot write";
    writeFile(home_ / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder.string() + "\"\n");
  } else {
    fs::create_directories(folder);
    // Readable and searchable but not writable, so the folder is found and only creating a file in
    // it fails.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  // The cause differs between the two folders, so a direct attempt to create a file finds out
  // which error to expect.
  const int probe = ::open((folder / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_LT(probe, 0) << "the folder is writable after all";
  // Copied at once, because the commands run next can change errno.
  const int expected = errno;
  EXPECT_EQ(run("save_report_csv", Json::object({{"filename", "ventes-maraichage.csv"}, {"content", "a"}})).error,
            "Creation du CSV : " + osError(expected));
  EXPECT_EQ(run("save_report_pdf", Json::object({{"filename", "ventes-maraichage.pdf"}, {"contentB64", base64(pdfBytes(120))}})).error,
            "Création du PDF : " + osError(expected));
  EXPECT_TRUE(opened().empty());
}

TEST_F(HostCommandsTest, PdfIsDecodedWrittenAndOpenedWithItsOutcome) {
  fs::create_directories(home_ / "Downloads");
  // Exactly 100 bytes, accepted where 99 are refused.
  const std::string bytes = pdfBytes(100);
  struct Case {
    int openerStatus;
    bool opened;
  };
  // A failing opener does not fail the command: the PDF is saved in both cases and only "opened"
  // changes. The command has to wait for the opener to know this, unlike the CSV one.
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    setOpener(c.openerStatus);
    // Each pass needs a new instant, or the second would ask for the name of the first.
    now_ += 1;
    const auto r = run("save_report_pdf", Json::object({{"filename", "finances-maraichage.pdf"}, {"contentB64", base64(bytes)}}));
    ASSERT_TRUE(r.ok) << r.error;
    const std::string path = (home_ / ("Downloads/finances-maraichage-" + std::to_string(now_) + ".pdf")).string();
    EXPECT_EQ(r.value.stringify(), Json::object({{"path", path}, {"opened", c.opened}}).stringify());
    EXPECT_EQ(readFile(path), bytes);
  }
  opener_ = LinuxOpener((tools_ / "absent").string());
  now_ += 1;
  const auto r = run("save_report_pdf", Json::object({{"filename", "finances-maraichage.pdf"}, {"contentB64", base64(bytes)}}));
  ASSERT_TRUE(r.ok) << r.error;
  // An opener that cannot be started counts like one that fails.
  EXPECT_FALSE(r.value["opened"].asBool());
}

TEST_F(HostCommandsTest, ClockBefore1970StopsTheWrite) {
  fs::create_directories(home_ / "Downloads");
  // File names need a time counted from 1970, so a negative one must stop the command before it
  // creates anything in Downloads.
  now_ = -5;
  EXPECT_EQ(run("save_report_csv", Json::object({{"filename", "suivi-maraichage.csv"}, {"content", "a"}})).error,
            "second time provided was later than self");
  EXPECT_EQ(run("open_report_document", Json::object({{"html", "<!doctype html>"}})).error,
            "second time provided was later than self");
  EXPECT_TRUE(fs::is_empty(home_ / "Downloads"));
}

TEST_F(HostCommandsTest, ReturnedPathsAreTextEvenForOddBytes) {
  // A lone E9 byte is not valid UTF-8. The file is written under the real bytes, but the returned
  // text carries U+FFFD in that place, so it no longer names the file exactly.
  home_ = fs::path(dir_.path()) / "caf\xE9";  // Latin-1, not UTF-8
  fs::create_directories(home_ / "Downloads");
  // The commands find the home through env_, so changing home_ alone would leave them on the old
  // one.
  env_["HOME"] = home_.string();
  const auto r = run("save_report_csv", Json::object({{"filename", "suivi-maraichage.csv"}, {"content", "a"}}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.asString(), dir_.path() + "/caf\uFFFD/Downloads/suivi-maraichage-1773144000123456789.csv");

  const auto b = run("save_backup", Json::object({{"contenu", kEnvelope}, {"horodatage", "2026-03-10"}, {"motif", "auto"}}));
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.value.str("dossier"), dir_.path() + "/caf\uFFFD/NORVEL Sauvegardes/Maraichage");
  // Read through the original bytes, which shows that the replacement touches the answer and not
  // the disk.
  EXPECT_EQ(readFile(home_ / "NORVEL Sauvegardes/Maraichage/sauvegarde-auto-2026-03-10.json"), kEnvelope);
}

// --- Printable documents -------------------------------------------------------

TEST_F(HostCommandsTest, PrintableDocumentsGoToAPrivateFolderAndWaitForTheOpener) {
  const std::string html = "<!doctype html><html lang=\"fr\"><p>Facture</p></html>";
  auto r = run("open_commercial_document", Json::object({{"html", html}, {"reference", "REC-0042"}, {"kind", "Bon d'achat"}}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.isNull());
  const fs::path documents = home_ / ".cache/norvel-maraichage/norvel-mar-documents-commerciaux";
  // The name joins kind, reference, process number and time. The space and the apostrophe of "Bon
  // d'achat" are dropped, while the ç of "Reçu" further down stays.
  const fs::path invoice = documents / "Bondachat-REC-0042-4242-1773144000123456789.html";
  EXPECT_EQ(readFile(invoice), html);
  // Only the owner may enter the folder or read the document, unlike the CSV, whose mode follows
  // the umask.
  EXPECT_EQ(modeOf(documents), 0700u);
  EXPECT_EQ(modeOf(invoice), 0600u);

  now_ += 1;
  ASSERT_TRUE(run("open_commercial_document", Json::object({{"html", html}, {"reference", "VTE-0001"}, {"kind", "Reçu"}})).ok);
  EXPECT_TRUE(fs::exists(documents / "Reçu-VTE-0001-4242-1773144000123456790.html"));

  // Once set, this replaces .cache in the home. The clock does not need to move, since the report
  // goes to another folder.
  env_["XDG_CACHE_HOME"] = (fs::path(dir_.path()) / "cache").string();
  ASSERT_TRUE(run("open_report_document", Json::object({{"html", "<!doctype html>"}})).ok);
  const fs::path report = fs::path(dir_.path()) / "cache/norvel-maraichage/norvel-mar-rapports/rapport-4242-1773144000123456790.html";
  EXPECT_EQ(readFile(report), "<!doctype html>");
  EXPECT_EQ(modeOf(report.parent_path()), 0700u);
  // These commands wait for the opener to end, so the log holds the three files in the order of
  // the calls.
  EXPECT_EQ(opened(3), (std::vector<std::string>{invoice.string(),
                                                (documents / "Reçu-VTE-0001-4242-1773144000123456790.html").string(),
                                                report.string()}));
}

TEST_F(HostCommandsTest, PrintableDocumentFailuresAreReported) {
  const Json report = Json::object({{"html", "<!doctype html>"}});
  const Json invoice = Json::object({{"html", "<!doctype html>"}, {"reference", "VTE-0001"}, {"kind", "Facture"}});
  setOpener(3);
  // Here the opener's failure fails the command, whereas a PDF report answers with success and
  // "opened" false. The exit status is part of the message.
  EXPECT_EQ(run("open_report_document", report).error, "Ouverture du rapport echouee : exit status: 3");
  EXPECT_EQ(run("open_commercial_document", invoice).error, "Ouverture du document echouee : exit status: 3");
  opener_ = LinuxOpener((tools_ / "absent").string());
  now_ += 1;
  // A program that cannot be started gets its own text, with the system error in place of an exit
  // status.
  EXPECT_EQ(run("open_report_document", report).error, "Navigateur indisponible : " + osError(ENOENT));
  EXPECT_EQ(run("open_commercial_document", invoice).error, "Navigateur indisponible : " + osError(ENOENT));

  // A folder that is someone else's way in is refused; a loose one is tightened.
  const fs::path base = home_ / ".cache/norvel-maraichage";
  fs::remove_all(base / "norvel-mar-rapports");
  // The link leads to a real folder, so creating the path would succeed; ELOOP shows that the link
  // itself is refused and not followed.
  fs::create_directory_symlink(dir_.path(), base / "norvel-mar-rapports");
  EXPECT_EQ(run("open_report_document", report).error, "Dossier de rapports : " + osError(ELOOP));
  // Opened to everyone on purpose. The next command must bring the existing folder back to 0700
  // and still succeed.
  fs::permissions(base / "norvel-mar-documents-commerciaux", fs::perms::all);
  setOpener(0);
  now_ += 1;
  EXPECT_TRUE(run("open_commercial_document", invoice).ok);
  EXPECT_EQ(modeOf(base / "norvel-mar-documents-commerciaux"), 0700u);
}

}  // namespace
}  // namespace norvel::host

namespace norvel::host {
namespace {

// The files of the host's own choosers: a chosen file read as text within the
// bound of a backup, "Enregistrer sous…" over the file the user agreed to replace.
TEST_F(HostCommandsTest, ChosenFilesAreReadAndWrittenWithFrenchErrors) {
  const fs::path chosen = home_ / "sauvegarde.json";
  writeFile(chosen, R"({"format":"norvel-sauvegarde"} é)");
  CommandResult r = commands().readChosenFile(chosen.string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.asString(), R"({"format":"norvel-sauvegarde"} é)");

  r = commands().readChosenFile((home_ / "absent.json").string());
  EXPECT_EQ(r.error, "Lecture du fichier : No such file or directory (os error 2)");
  writeFile(home_ / "binaire.json", std::string("\xff\xfe\x00", 3));
  EXPECT_EQ(commands().readChosenFile((home_ / "binaire.json").string()).error,
            "Le fichier choisi n’est pas un fichier texte (UTF-8).");
  {
    std::ofstream big(home_ / "gros.json", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kChosenTextMax));
    big.put('x');
  }
  EXPECT_EQ(commands().readChosenFile((home_ / "gros.json").string()).error, "Fichier trop volumineux : 60 Mo au plus.");

  const fs::path usb = home_ / "cle-usb";
  fs::create_directories(usb);
  writeFile(usb / "Rapport général 2025-06-27.pdf", "ancien");
  r = commands().writeChosenFile((usb / "Rapport général 2025-06-27.pdf").string(), "%PDF-nouveau");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.asString(), (usb / "Rapport général 2025-06-27.pdf").string());
  std::ifstream in(usb / "Rapport général 2025-06-27.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-nouveau");
  EXPECT_EQ(std::distance(fs::directory_iterator(usb), fs::directory_iterator()), 1) << "no temporary file left";
  EXPECT_EQ(commands().writeChosenFile((home_ / "absent" / "r.pdf").string(), "x").error,
            "Enregistrement du fichier : No such file or directory (os error 2)");

  fs::create_directories(home_ / "Downloads");
  EXPECT_EQ(commands().downloadsFolder(), (home_ / "Downloads").string());
}

// In the window, documents go to its print dialog, after the same checks,
// and nothing is written or opened.
TEST_F(HostCommandsTest, TheWindowPrintsDocumentsAfterTheSameChecks) {
  std::vector<std::string> printed;
  HostCommands window(HostServices{.folders = &folders_,
                                   .opener = &opener_,
                                   .nowNanos = [this] { return now_; },
                                   .pid = 4242,
                                   .print = [&](std::string html) { printed.push_back(std::move(html)); }});
  const std::string html = "<!doctype html><p>Facture</p>";
  CommandResult r = window.invoke("open_commercial_document",
                                  Json::object({{"html", html}, {"reference", "VTE-0001"}, {"kind", "Facture"}}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value["imprime"].asBool());
  r = window.invoke("open_report_document", Json::object({{"html", html}}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(printed, (std::vector<std::string>{html, html}));
  EXPECT_EQ(window.invoke("open_commercial_document",
                          Json::object({{"html", html}, {"reference", "vte-0001"}, {"kind", "Facture"}}))
                .error,
            "Reference de document invalide");
  EXPECT_EQ(window.invoke("open_report_document", Json::object({{"html", "<html>"}})).error,
            "Rapport HTML invalide ou trop volumineux");
  EXPECT_EQ(printed.size(), 2u);
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(fs::exists(home_ / ".cache"));
}

}  // namespace
}  // namespace norvel::host
