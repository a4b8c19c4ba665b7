/*
 * Takes an update through its stages, from comparing version numbers and choosing an offer in the
 * manifest to checking the signature, reading the archive and switching the installed program. The
 * early tests feed strings straight to the parsing and verifying functions. The installation tests
 * build a small prefix in a temporary folder, run the installed entry program and compare its
 * folder before and after. Refusals are mostly checked by their exact French text, so rewording a
 * message means changing it here too. Several expected texts also fix the installed version at
 * 1.0.4, which the signature checks are not passed as an argument.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "core/base64_encode.h"
#include "host/base64.h"
#include "host/linux/update_installer.h"
#include "host/minisign.h"
#include "host/update_archive.h"
#include "host/update_service.h"
#include "support/release.h"
#include "support/temp_dir.h"

namespace norvel::host {
namespace {

namespace fs = std::filesystem;
using testing::TestKey;

// Binary mode keeps archive and signature bytes as they are. A file that can't be opened gives an
// empty string, not an error, so a missing file shows up as a mismatch with the expected content.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every path under the folder with what it holds (a link's target, a file's bytes).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Sorted by path, so two snapshots compare equal whatever order the directory is walked in.
  // Permissions are not recorded: a change of mode alone would go unnoticed.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // Asked before is_regular_file, which follows links: in the other order a link to a file would
    // be recorded as that file's bytes, and a program replaced by a link to an identical copy
    // would look unchanged.
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      out[rel] = readFile(e.path());
    else
      out[rel] = "/";
  }
  return out;
}

TEST(UpdateVersions, ComparedAsThreePartVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // The parts compare as numbers: as text 1.0.10 would come before 1.0.9. A suffix such as -beta
  // ranks below the plain version, and a leading v doesn't count.
  for (const Case& c : std::vector<Case>{{"1.0.4", "1.0.4", 0},
                                         {"1.0.5", "1.0.4", 1},
                                         {"1.0.3", "1.0.4", -1},
                                         {"1.0.10", "1.0.9", 1},
                                         {"2.0.0", "1.99.99", 1},
                                         {"1.1.0-beta", "1.1.0", -1},
                                         {"v1.0.5", "1.0.4", 1}})
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  for (const char* bad : {"1.0", "1.0.x", "", "1..0.4", "1.0.4.1"})
    EXPECT_FALSE(compareVersions(bad, "1.0.4")) << bad;
}

TEST(UpdateManifest, OffersOnlyANewerVersionWithThisPlatformsEntry) {
  // Two platforms with different values, so that an entry picked by position or for the wrong
  // platform would show in the url and signature checked below.
  const std::string platforms =
      R"("platforms":{"linux-x86_64":{"url":"https://h/a.tar.gz","signature":"c2ln"},"darwin-x86_64":{"url":"x","signature":"y"}})";
  // Same version, lower last part, lower first part. 0.9.12 has the largest last number and is
  // still older, since the first part decides. No offer is an empty url with no error; a caller
  // has to look at both.
  for (const char* older : {"1.0.4", "1.0.3", "0.9.12"}) {
    const auto e = readManifest(std::string(R"({"version":")") + older + "\"," + platforms + "}", "linux-x86_64", "1.0.4");
    EXPECT_TRUE(e.error.empty()) << older;
    EXPECT_TRUE(e.url.empty()) << older << " is no offer";
  }
  auto e = readManifest(R"({"version":"1.0.5","notes":"Corrections.","pub_date":"2026-12-01T10:00:00Z",)" + platforms + "}",
                        "linux-x86_64", "1.0.4");
  EXPECT_EQ(e.error, "");
  EXPECT_EQ(e.version, "1.0.5");
  EXPECT_EQ(e.notes, "Corrections.");
  EXPECT_EQ(e.url, "https://h/a.tar.gz");
  EXPECT_EQ(e.signature, "c2ln");

  // A newer version without an entry for this platform is an error, unlike an older version, which
  // is quietly no offer.
  e = readManifest(R"({"version":"1.0.5","platforms":{"darwin-x86_64":{"url":"x","signature":"y"}}})", "linux-x86_64",
                   "1.0.4");
  EXPECT_EQ(e.error, "aucune version publiée pour cette plateforme (linux-x86_64)");
  // In turn: no text, a list instead of an object, no platforms, a version that isn't one, and
  // JSON cut short.
  for (const char* bad : {"", "[]", R"({"version":"1.0.5"})", R"({"version":"demain","platforms":{}})", "{"})
    EXPECT_FALSE(readManifest(bad, "linux-x86_64", "1.0.4").error.empty()) << bad;
}

TEST(UpdateSignature, MinisignSignaturesOfThePublishersKeyOnly) {
  TestKey key, other;
  minisign::PublicKey pk;
  std::string error;
  ASSERT_TRUE(minisign::readPublicKey(key.publicKeySetting(), pk, error)) << error;
  // Each line is 56 characters and a newline, so 114 bytes for the two; base64 turns every 3 bytes
  // into 4 characters, and 114 / 3 * 4 = 152.
  EXPECT_EQ(key.publicKeySetting().size(), 152u) << "two lines of 56 characters";

  const std::string archive = testing::releaseOf("1.0.5");
  EXPECT_EQ(minisign::verify(pk, key.sign(archive), archive), "");
  EXPECT_EQ(minisign::verify(pk, key.sign(archive, false), archive), "") << "legacy, unhashed signatures";
  // Flipping one bit in the middle keeps the length and is sure to change the content, so it is
  // the signature that has to catch it.
  std::string altered = archive;
  altered[altered.size() / 2] ^= 1;
  EXPECT_EQ(minisign::verify(pk, key.sign(archive), altered), "signature de la mise à jour invalide");
  EXPECT_EQ(minisign::verify(pk, other.sign(archive), archive), "la mise à jour n’est pas signée par la clé de l’éditeur");
  EXPECT_EQ(minisign::verify(pk, "pas une signature", archive), "signature de la mise à jour illisible");

  // A trusted comment changed after signing is refused.
  std::string file, sig = key.sign(archive);
  // The signature travels as base64 of the whole minisign file, so it is decoded, edited and
  // encoded again. The archive and its own signature stay untouched: just the second signature,
  // which covers the trusted comment, can fail.
  std::string fault;
  ASSERT_TRUE(decodeBase64(sig, file, fault));
  const auto at = file.find("timestamp:");
  // Replaces the 10 characters of the label with the label and a 9, which puts one more digit in
  // front of the time. Were the label absent, replace would throw for a position past the end.
  file.replace(at, 10, "timestamp:9");
  EXPECT_EQ(minisign::verify(pk, encodeBase64(file), archive), "commentaire de confiance de la signature invalide");

  EXPECT_FALSE(minisign::readPublicKey("", pk, error));
  EXPECT_EQ(error, "aucune clé publique de vérification n’est configurée");
  // The key line is valid base64 but holds only two bytes, where a minisign public key has 42.
  EXPECT_FALSE(minisign::readPublicKey(encodeBase64("untrusted comment: x\nRWQ=\n"), pk, error));
}

// The minisign tool itself as the independent judge of the format.
TEST(UpdateSignature, AcceptsWhatTheMinisignToolSigns) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign absent";
  testing::TempDir dir;
  const std::string d = dir.path();
  // The temporary stream is closed at the end of this statement, so the archive is complete on
  // disk before minisign reads it.
  std::ofstream(d + "/archive.tar.gz", std::ios::binary) << testing::releaseOf("1.0.5");
  // -W makes a key pair without a password, so nothing waits for input. -t sets the trusted
  // comment, from which verifySignedRelease takes the version further down.
  const std::string cmd = "cd '" + d + "' && minisign -G -W -p cle.pub -s cle.sec >/dev/null 2>&1 && " +
                          "minisign -S -s cle.sec -m archive.tar.gz -t 'norvel-maraichage 1.0.5 " +
                          std::string(platformName()) + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  minisign::PublicKey pk;
  std::string error;
  ASSERT_TRUE(minisign::readPublicKey(encodeBase64(readFile(d + "/cle.pub")), pk, error)) << error;
  const std::string archive = readFile(d + "/archive.tar.gz");
  const std::string signature = encodeBase64(readFile(d + "/archive.tar.gz.minisig"));
  EXPECT_EQ(minisign::verify(pk, signature, archive), "");
  EXPECT_EQ(minisign::verify(pk, signature, archive + "x"), "signature de la mise à jour invalide");
  std::string version;
  EXPECT_EQ(verifySignedRelease(encodeBase64(readFile(d + "/cle.pub")), signature, archive, &version), "");
  EXPECT_EQ(version, "1.0.5") << "the trusted comment scripts/release-archive gives";
}

// The signature vouches for the version and the platform, not only the
// bytes: the publisher's signed 1.0.3 cannot pass for a newer release.
TEST(UpdateSignature, TheTrustedCommentNamesOneVersionOfThisPlatform) {
  const std::string platform(platformName());
  struct Case {
    std::string comment;
    std::optional<std::string> version;
  };
  // The whole comment must match: name, three-part version, platform and nothing after, not even a
  // space. The version also begins the name of the folder installed into, so ../1.0.5 must not get
  // through.
  for (const Case& c : std::vector<Case>{{"norvel-maraichage 1.0.5 " + platform, "1.0.5"},
                                         {"norvel-maraichage 1.0.5 linux-other", std::nullopt},
                                         {"norvel-maraichage 1.0.5 " + platform + " ", std::nullopt},
                                         {"norvel-maraichage 1.0.5", std::nullopt},
                                         {"norvel-maraichage ../1.0.5 " + platform, std::nullopt},
                                         {"norvel-maraichage 1.0 " + platform, std::nullopt},
                                         {"autre-logiciel 1.0.5 " + platform, std::nullopt},
                                         {"timestamp:1765800000\tfile:norvel-maraichage.tar.gz", std::nullopt}})
    EXPECT_EQ(signedReleaseVersion(c.comment, platform), c.version) << c.comment;

  TestKey key;
  const std::string archive = testing::releaseOf("1.0.5");
  struct Signed {
    std::string signature;
    std::string error;
  };
  // The same key signs the same 1.0.5 archive five times; only the comment differs. The second
  // case shows that the signed 1.0.3 decides, not what the archive contains, and the third that an
  // equal version is no update.
  for (const Signed& c : std::vector<Signed>{
           {key.signRelease(archive, "1.0.5"), ""},
           {key.signRelease(archive, "1.0.3"), "la version 1.0.3 n’est pas plus récente que la version installée 1.0.4"},
           {key.signRelease(archive, "1.0.4"), "la version 1.0.4 n’est pas plus récente que la version installée 1.0.4"},
           {key.signRelease(archive, "1.0.5", "linux-other"),
            "la signature ne désigne pas une version pour cette plateforme (" + platform + ")"},
           {key.sign(archive), "la signature ne désigne pas une version pour cette plateforme (" + platform + ")"}}) {
    std::string version;
    EXPECT_EQ(verifySignedRelease(key.publicKeySetting(), c.signature, archive, &version), c.error);
    // On a refusal the version stays empty, even when the comment named one that could be read.
    EXPECT_EQ(version, c.error.empty() ? "1.0.5" : "");
  }
}

TEST(UpdateArchive, OnlyPlainFilesAndFoldersUnderRelativePaths) {
  std::vector<ArchiveEntry> entries;
  std::string error;
  ASSERT_TRUE(readReleaseArchive(testing::releaseOf("1.0.5"), entries, error)) << error;
  ASSERT_EQ(entries.size(), 6u);
  // Entries keep the archive's order, so this index depends on the layout releaseOf gives.
  EXPECT_EQ(entries[2].path, "usr/bin/norvel-maraichage");
  EXPECT_EQ(entries[2].data, testing::programOf("1.0.5"));
  EXPECT_EQ(entries[2].mode, 0755u);

  using testing::gzipOf;
  using testing::tarOf;
  struct Case {
    std::string archive;
    std::string error;
  };
  // The first three archives are well formed with one forbidden entry; type '2' is a symbolic link
  // in tar. The last two are cut at different layers: 200 bytes of the gzip stream fail to
  // decompress, while a tar cut at 700 bytes decompresses well but ends 188 bytes into the
  // 512-byte block after the header.
  for (const Case& c : std::vector<Case>{
           {gzipOf(tarOf({{"usr/../../etc/cron.d/x", "x"}})),
            "archive de mise à jour refusée : chemin interdit « usr/../../etc/cron.d/x »"},
           {gzipOf(tarOf({{"/usr/bin/norvel-maraichage", "x"}})),
            "archive de mise à jour refusée : chemin interdit « /usr/bin/norvel-maraichage »"},
           {gzipOf(tarOf({{"usr/bin/norvel-maraichage", "", '2'}})),
            "archive de mise à jour refusée : « usr/bin/norvel-maraichage » n’est ni un fichier ni un dossier"},
           {testing::releaseOf("1.0.5").substr(0, 200), "archive de mise à jour endommagée (décompression)"},
           {gzipOf(tarOf({{"usr/bin/a", "abc"}}).substr(0, 700)), "archive de mise à jour endommagée"},
       }) {
    entries.clear();
    EXPECT_FALSE(readReleaseArchive(c.archive, entries, error));
    EXPECT_EQ(error, c.error);
  }
}

// An installation of 1.0.4 as the package lays it out, in a temporary prefix.
struct Installed {
  // Declared before prefix, whose initialiser uses it: members are initialised in order of
  // declaration.
  testing::TempDir dir;
  fs::path prefix = fs::path(dir.path()) / "usr";
  Installed() {
    fs::create_directories(prefix / "bin");
    std::ofstream(prefix / "bin/norvel-maraichage") << testing::programOf("1.0.4");
    std::ofstream(prefix / "bin/norvel-maraichage-window") << testing::programOf("1.0.4 fenêtre");
    // A file written through a stream has no execute permission, and run() starts this one through
    // the shell.
    fs::permissions(prefix / "bin/norvel-maraichage", fs::perms(0755));
  }
  std::vector<ArchiveEntry> release(std::string_view version) {
    std::vector<ArchiveEntry> entries;
    std::string error;
    // EXPECT, since gtest's ASSERT macros return without a value and can't be used in a function
    // that returns one.
    EXPECT_TRUE(readReleaseArchive(testing::releaseOf(version), entries, error)) << error;
    return entries;
  }
  // What the installed entry program says it is.
  std::string run() {
    // The program writes its version and arguments to the file named in NORVEL_TEST_MARK. It is
    // started by its path in bin, so the answer tells which version that path leads to now.
    const std::string mark = dir.path() + "/mark";
    const std::string cmd = "NORVEL_TEST_MARK='" + mark + "' '" + (prefix / "bin/norvel-maraichage").string() + "' --today 2026-12-15";
    if (std::system(cmd.c_str()) != 0) return "échec";
    return readFile(mark);
  }
};

TEST(UpdateInstall, NewVersionBesideTheOldThenOneSwitch) {
  Installed app;
  ASSERT_EQ(app.run(), "1.0.4 --today 2026-12-15\n");
  EXPECT_TRUE(ownInstallation(app.prefix.string()));
  ASSERT_EQ(installRelease(app.prefix.string(), "1.0.5", app.release("1.0.5")), "");
  EXPECT_EQ(app.run(), "1.0.5 --today 2026-12-15\n");
  // The real path inside the version's folder, not the link in bin. It is kept for the check after
  // the next installation: the link would still exist then, this path must not.
  const fs::path entry = fs::canonical(app.prefix / "bin/norvel-maraichage");
  EXPECT_EQ(installationPrefix(entry.string()), fs::canonical(app.prefix).string());
  EXPECT_EQ(readFile(entry.parent_path() / "norvel-maraichage-window"), testing::programOf("1.0.5 fenêtre"))
      << "the window program is beside the entry program, of the same version";
  EXPECT_EQ(readFile(app.prefix / "share/applications/norvel-maraichage.desktop"), "[Desktop Entry]\nName=NORVEL\n");

  // The next one replaces it; the older version's folder goes.
  ASSERT_EQ(installRelease(app.prefix.string(), "1.0.6", app.release("1.0.6")), "");
  EXPECT_EQ(app.run(), "1.0.6 --today 2026-12-15\n");
  EXPECT_FALSE(fs::exists(entry));
  int folders = 0;
  for (const auto& e : fs::directory_iterator(app.prefix / "lib/norvel-maraichage/versions")) {
    // rfind from position 0 can match only at the start, so this tests the prefix: the version and
    // a dash, whatever follows.
    EXPECT_EQ(e.path().filename().string().rfind("1.0.6-", 0), 0u) << e.path();
    ++folders;
  }
  // Needed beside the loop, which would pass without checking anything if the folder were empty.
  EXPECT_EQ(folders, 1);
}

TEST(UpdateInstall, AFailureLeavesTheInstalledVersionAsItWas) {
  Installed app;
  const auto before = snapshot(app.prefix / "bin");

  // No entry program in the archive.
  std::vector<ArchiveEntry> partial = app.release("1.0.5");
  std::erase_if(partial, [](const ArchiveEntry& e) { return e.path == "usr/bin/norvel-maraichage"; });
  EXPECT_EQ(installRelease(app.prefix.string(), "1.0.5", partial),
            "archive de mise à jour incomplète : le programme « norvel-maraichage » manque");
  // Files outside the application.
  std::vector<ArchiveEntry> outside = app.release("1.0.5");
  outside.push_back({"etc/profile.d/x.sh", false, 0644, "x"});
  EXPECT_EQ(installRelease(app.prefix.string(), "1.0.5", outside),
            "archive de mise à jour refusée : « etc/profile.d/x.sh » est en dehors de l’application");
  // The entries are good here; the version alone is refused, as it would lead out of the versions
  // folder.
  EXPECT_EQ(installRelease(app.prefix.string(), "../1.0.5", app.release("1.0.5")),
            "numéro de version invalide « ../1.0.5 »");
  EXPECT_EQ(snapshot(app.prefix / "bin"), before);
  EXPECT_EQ(app.run(), "1.0.4 --today 2026-12-15\n");
  // The switch itself refused: the new version's folder is taken back.
  fs::remove(app.prefix / "bin/norvel-maraichage");
  // A folder with something in it can't be replaced by renaming a file or link over it, even as
  // administrator, so the switch fails whoever runs the tests. This comes last because it destroys
  // the installed program.
  fs::create_directories(app.prefix / "bin/norvel-maraichage/occupé");
  const auto blocked = snapshot(app.prefix / "bin");
  EXPECT_EQ(installRelease(app.prefix.string(), "1.0.5", app.release("1.0.5")).rfind(
                "remplacement du programme installé impossible : ", 0),
            0u);
  EXPECT_EQ(snapshot(app.prefix / "bin"), blocked);
  // The versions folder itself has to remain: is_empty throws on a path that doesn't exist.
  EXPECT_TRUE(fs::is_empty(app.prefix / "lib/norvel-maraichage/versions"));
}

// The privileged installation takes the version from the signed comment:
// there is no version to pass, and a signed older release is refused.
TEST(UpdateInstall, TheVersionInstalledIsTheOneSigned) {
  Installed app;
  TestKey key;
  const std::string older = testing::releaseOf("1.0.3");
  const auto before = snapshot(app.prefix / "bin");
  EXPECT_EQ(installSignedRelease(app.prefix.string(), older, key.signRelease(older, "1.0.3"), key.publicKeySetting()),
            "la version 1.0.3 n’est pas plus récente que la version installée 1.0.4");
  EXPECT_EQ(snapshot(app.prefix / "bin"), before);

  // 1.0.6 is given only to the archive and the signature, never to installSignedRelease, so the
  // folder name checked below must come from the signed comment.
  const std::string archive = testing::releaseOf("1.0.6");
  ASSERT_EQ(installSignedRelease(app.prefix.string(), archive, key.signRelease(archive, "1.0.6"),
                                 key.publicKeySetting()),
            "");
  EXPECT_EQ(app.run(), "1.0.6 --today 2026-12-15\n");
  const auto folder = fs::canonical(app.prefix / "bin/norvel-maraichage").parent_path().filename().string();
  EXPECT_EQ(folder.rfind("1.0.6-", 0), 0u) << folder;
}

// The half that pkexec runs as administrator takes no key from its caller:
// an archive signed by any other key than the built-in one is refused.
TEST(UpdateInstall, PrivilegedHalfTrustsOnlyTheBuiltInKey) {
  testing::TempDir dir;
  const fs::path prefix = fs::path(dir.path()) / "usr";
  fs::create_directories(prefix / "bin");
  // The real application, not a stub from programOf, since the key under test is the one built
  // into it.
  fs::copy_file(NORVEL_APP_BINARY, prefix / "bin/norvel-maraichage");
  const auto size = fs::file_size(prefix / "bin/norvel-maraichage");
  TestKey key;
  const std::string archive = testing::releaseOf("1.0.5");
  std::ofstream(dir.path() + "/archive.tar.gz", std::ios::binary) << archive;
  // The environment offers the very key that signed the archive, and the comment names a newer
  // version for this platform: were that key accepted, nothing else here should stop the
  // installation.
  const std::string cmd = "NORVEL_UPDATE_PUBLIC_KEY='" + key.publicKeySetting() + "' '" +
                          (prefix / "bin/norvel-maraichage").string() + "' --install-update '" + dir.path() +
                          "/archive.tar.gz' '" + key.signRelease(archive, "1.0.5") + "' 2>'" + dir.path() + "/err'";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(readFile(dir.path() + "/err").empty());
  EXPECT_FALSE(fs::is_symlink(prefix / "bin/norvel-maraichage"));
  EXPECT_EQ(fs::file_size(prefix / "bin/norvel-maraichage"), size);
  // The folder may have been created or not, but must hold nothing. exists comes first because
  // is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(prefix / "lib/norvel-maraichage/versions") &&
               !fs::is_empty(prefix / "lib/norvel-maraichage/versions"));
}

}  // namespace
}  // namespace norvel::host

namespace norvel::host {
namespace {
// Run directly too, the test program never asks the publisher's site.
const bool kOfflineUpdates = [] {
  // Runs while the program's globals are initialised, before gtest starts a test, and holds for
  // every test linked into the same program. The loopback address keeps any manifest request on
  // this machine.
  UpdateSettings offline;
  offline.manifestUrls = {"http://127.0.0.1:9/mises-a-jour/maraichage.json"};
  setUpdateSettings(offline);
  return true;
}();
}  // namespace
}  // namespace norvel::host
