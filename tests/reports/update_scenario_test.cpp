/*
 * Runs the whole update path against a small HTTP server in the same process: the manifest is
 * fetched, the archive downloaded, its signature and version checked, the program replaced and the
 * restart requested. The fixture installs a 1.0.4 program in a temporary prefix and points the
 * update settings, which are shared by the whole process, at that server. A test calls offer() to
 * publish a release, then open() to start the application and let its automatic check run, and
 * then clicks through the screens. The server can hold a download halfway, which lets a test look
 * at the progress before letting it finish.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store_keys.h"
#include "host/update_service.h"
#include "shell/update_center.h"
#include "support/release.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using testing::hasLine;
using testing::Scenario;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Returns the bytes unchanged, which the before and after comparisons of the installed program
// need. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The publisher's site on 127.0.0.1: the manifest and the archive. The
// archive can be sent without its size, held after its first chunk until
// the test lets it go.
class PublisherStub {
 public:
  PublisherStub() {
    server_.Get("/mises-a-jour/maraichage.json", [this](const httplib::Request&, httplib::Response& res) {
      // Handlers run on the server's threads while the test may be calling offer(), so the
      // manifest is read under the lock.
      std::lock_guard lock(mutex_);
      res.status = manifestStatus;
      res.set_content(manifest, "application/json");
    });
    server_.Get("/norvel-maraichage.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (!holdAfterFirstChunk) {
        res.set_content(archive, "application/gzip");  // with its Content-Length
        return;
      }
      // Half, then the rest once the test lets it go.
      auto provide = [this](size_t offset, httplib::DataSink& sink) {
        // The library calls this provider after the handler has returned and its lock is gone, so
        // the mutex can be taken again here. Copying the archive keeps the lock from being held
        // during the writes to the socket.
        const std::string bytes = [this] {
          std::lock_guard lock(mutex_);
          return archive;
        }();
        // The offset counts the bytes already sent, so the first call has offset 0 and the next
        // one starts at half. For 1001 bytes, the first call sends 500 and the second the other
        // 501.
        const size_t half = bytes.size() / 2;
        if (offset == 0) {
          sink.write(bytes.data(), half);
          std::lock_guard lock(mutex_);
          firstChunkSent_ = true;
          return true;
        }
        std::unique_lock lock(mutex_);
        // The condition also covers a letGo() that came before this wait: release_ is already true
        // and the call goes straight through.
        released_.wait(lock, [this] { return release_; });
        lock.unlock();
        sink.write(bytes.data() + half, bytes.size() - half);
        // A chunked answer has no length, so done() has to mark its end. With an announced size
        // the library stops by itself once that many bytes are sent.
        if (!announceSize) sink.done();
        return true;
      };
      if (announceSize)
        res.set_content_provider(archive.size(), "application/gzip",
                                 [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
      else
        res.set_chunked_content_provider("application/gzip", provide);
    });
    // Binding comes before the thread starts, so the port is known and url() is usable as soon as
    // the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PublisherStub() {
    // Has to come first: a provider still waiting for the release would keep a server thread busy,
    // and the join below would never return.
    letGo();
    server_.stop();
    thread_.join();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Replaces the archive and the manifest under one lock, so no request reads either of them half
  // changed. The notes go through Json to be escaped and are left out when empty; the version and
  // signature are inserted as they are. Only the linux-x86_64 entry leads to the archive, so a
  // client that picked the other platform would have no usable address.
  void offer(std::string_view version, const std::string& bytes, const std::string& signature,
             std::string_view notes = {}) {
    std::lock_guard lock(mutex_);
    archive = bytes;
    manifest = R"({"version":")" + std::string(version) + "\"," +
               (notes.empty() ? std::string() : "\"notes\":" + Json(notes).stringify() + ",") +
               R"("pub_date":"2026-12-01T10:00:00Z","platforms":{"darwin-x86_64":{"url":"x","signature":"y"},)"
               R"("linux-x86_64":{"url":")" + url("/norvel-maraichage.tar.gz") + R"(","signature":")" + signature + "\"}}}";
  }
  bool firstChunkSent() {
    std::lock_guard lock(mutex_);
    return firstChunkSent_;
  }
  // Opens the gate for good: release_ is never set back, so later downloads from this stub are not
  // held. Calling it twice does no harm, which the destructor relies on.
  void letGo() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

  // Plain fields read by the handlers; the tests set them before the open() whose requests they
  // are meant to affect.
  int manifestStatus = 200;
  bool holdAfterFirstChunk = false;
  bool announceSize = false;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::string manifest = "{}";
  std::string archive;
  bool firstChunkSent_ = false;
  bool release_ = false;
};

// Sets an environment variable for the lifetime of the object, then puts back what was there. A
// variable that was not set is removed again, while one that was set but empty becomes empty
// again; the optional keeps the two cases apart. Only the pointer to the name is stored, so the
// name must outlive the object, as a literal does.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The application installed as 1.0.4 in a temporary prefix, its updates
// announced by the stub (after a first address where nothing answers), its
// backups in a HOME of its own; the restart is recorded, not carried out.
class UpdateScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix = fs::path(root.path()) / "usr";
    fs::create_directories(prefix / "bin");
    // The temporary stream closes the file at the end of this statement, so the program is
    // complete on disk before it is made executable.
    std::ofstream(prefix / "bin/norvel-maraichage") << testing::programOf("1.0.4");
    fs::permissions(prefix / "bin/norvel-maraichage", fs::perms(0755));
    host::UpdateSettings s;
    // Nothing is expected to answer at the first address, so every offer seen in these tests also
    // shows that the search goes on to the second.
    s.manifestUrls = {"http://127.0.0.1:9/mises-a-jour/maraichage.json", stub.url("/mises-a-jour/maraichage.json")};
    s.publicKey = key.publicKeySetting();
    s.prefix = prefix.string();
    // This callback captures the fixture while the settings outlive it, which is why TearDown must
    // install others.
    s.restart = [this](const std::string& program) { restarted.push_back(program); };
    host::setUpdateSettings(s);
    // automaticDelay() gives access to a value shared by the whole process. At zero the check need
    // not be waited for; TearDown puts 4000 ms back for the tests that follow.
    shell::UpdateCenter::automaticDelay() = std::chrono::milliseconds(0);
  }
  void TearDown() override {
    shell::UpdateCenter::automaticDelay() = std::chrono::milliseconds(4000);
    host::UpdateSettings offline;
    offline.manifestUrls = {"http://127.0.0.1:9/mises-a-jour/maraichage.json"};
    host::setUpdateSettings(offline);
  }
  // The application with the desktop host, after its automatic check.
  std::unique_ptr<Scenario> open(bool desktopHost = true) {
    auto app = std::make_unique<Scenario>(data.path(), "2026-12-15");
    if (desktopHost) app->useDesktopHost();
    app->run({R"({"screen":true})"});
    // The check runs on its own thread: the banner comes with a later screen.
    for (int i = 0; i < 200 && app->text().find("Nouvelle version") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // When no banner is expected, the loop gives up at i = 51, after 52 pauses of 10 ms, about
      // half a second in which an unwanted banner could still show up. Otherwise it tries up to
      // 200 times, at least two seconds, and leaves it to the test to report a missing banner.
      if (i > 50 && !expectBanner) break;
      app->run({R"({"screen":true})"});
    }
    return app;
  }
  // What the installed program says it is.
  std::string installedVersion(const std::string& program) {
    const std::string mark = root.path() + "/mark";
    // A mark left by an earlier run would otherwise pass for the answer of this one.
    fs::remove(mark);
    const std::string cmd = "NORVEL_TEST_MARK='" + mark + "' '" + program + "'";
    // The program is really executed and its version read from the mark file; an exit status other
    // than zero gives "échec", which matches no version.
    return std::system(cmd.c_str()) == 0 ? readFile(mark) : "échec";
  }

  // The order of declaration matters: home must exist before the two variables that use its path,
  // and since members are destroyed in reverse, the environment is restored before that directory
  // goes. The variables are set when the fixture is built, so before SetUp and any Scenario.
  testing::TempDir root, data, home;
  ScopedEnv homeVar{"HOME", home.path()};
  ScopedEnv config{"XDG_CONFIG_HOME", home.path() + "/.config"};
  fs::path prefix;
  testing::TestKey key;
  PublisherStub stub;
  std::vector<std::string> restarted;
  bool expectBanner = true;
};

// The parameter says whether the server announces the size of the archive.
class UpdateDownload : public UpdateScenario, public ::testing::WithParamInterface<bool> {};

TEST_F(UpdateScenario, CurrentOrOlderReleaseIsNoOffer) {
  expectBanner = false;
  for (const char* version : {"1.0.4", "1.0.3"}) {
    const std::string archive = testing::releaseOf(version);
    // The signature matches the archive, so the version alone can explain why nothing is offered.
    // 1.0.4 covers the equal version and 1.0.3 the older one.
    stub.offer(version, archive, key.sign(archive));
    auto app = open();
    std::string screen = app->run({R"({"open":"Paramètres"})"});
    EXPECT_FALSE(contains(screen, "Nouvelle version")) << screen;
    EXPECT_TRUE(hasLine(screen, "Le logiciel vérifie automatiquement les mises à jour au démarrage lorsqu'Internet est "
                                "disponible."));
    // Without a "wait" step the screen is taken while the search is still running, which is the
    // moment the button is disabled.
    screen = app->run({R"({"click":"🔄 Rechercher les mises à jour"})"});
    EXPECT_TRUE(hasLine(screen, "[Recherche…] (désactivé)")) << screen;
    screen = app->run({R"({"wait":true})"});
    EXPECT_TRUE(hasLine(screen, "✓ Vous utilisez la dernière version.")) << version << "\n" << screen;
    EXPECT_TRUE(hasLine(screen, "[🔄 Rechercher les mises à jour]"));
  }

  // No address answers with a manifest: the search says why, the banner never does.
  stub.manifestStatus = 404;
  auto app = open();
  std::string screen = app->run({R"({"open":"Paramètres"})", R"({"click":"🔄 Rechercher les mises à jour"})",
                                 R"({"wait":true})"});
  // The status reported is that of the second address, since the first one has no server to send
  // any.
  EXPECT_TRUE(hasLine(screen, "Vérification impossible : serveur de mise à jour indisponible (HTTP 404). Une "
                              "connexion Internet est nécessaire."))
      << screen;
  EXPECT_FALSE(contains(screen, "Nouvelle version"));
}

TEST_F(UpdateScenario, OutsideTheDesktopHostNoBannerAndNoSearch) {
  expectBanner = false;
  const std::string archive = testing::releaseOf("1.0.5");
  // A newer and correctly signed release is on offer, so the missing banner and button can only be
  // due to the host.
  stub.offer("1.0.5", archive, key.sign(archive));
  auto app = open(false);
  const std::string screen = app->run({R"({"open":"Paramètres"})"});
  EXPECT_FALSE(contains(screen, "Nouvelle version")) << screen;
  EXPECT_FALSE(contains(screen, "Rechercher les mises à jour")) << screen;
  EXPECT_TRUE(hasLine(screen, "v1.0.4"));
}

TEST_F(UpdateScenario, WrongSignatureIsRefusedAndNothingInstalled) {
  const std::string archive = testing::releaseOf("1.0.5");
  std::string other = testing::releaseOf("1.0.6");
  stub.offer("1.0.5", archive, key.sign(other));  // the publisher's key, not this archive
  const auto before = readFile(prefix / "bin/norvel-maraichage");
  auto app = open();
  std::string screen = app->text();
  // The banner relies on the manifest alone; the bad signature comes to light only when the
  // installation is asked for.
  EXPECT_TRUE(hasLine(screen, "Nouvelle version 1.0.5 disponible")) << screen;
  EXPECT_TRUE(hasLine(screen, "Améliorations et corrections. Vos données sont conservées."));
  screen = app->run({R"({"click":"Installer maintenant"})", R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "Installation impossible : signature de la mise à jour invalide. Vérifiez la connexion "
                              "Internet et réessayez."))
      << screen;
  EXPECT_TRUE(hasLine(screen, "[Installer maintenant]")) << "the buttons come back";
  EXPECT_EQ(readFile(prefix / "bin/norvel-maraichage"), before);
  // The prefix was created with bin only, so a lib directory would be the trace of a release
  // partly unpacked.
  EXPECT_FALSE(fs::exists(prefix / "lib"));
  EXPECT_TRUE(restarted.empty());
  // The backup was made first all the same.
  const auto lastBackup = app->store().readText(keys::sauvegardeDerniere);
  EXPECT_TRUE(lastBackup && !lastBackup->empty());

  // "Plus tard" hides the banner until the next start.
  screen = app->run({R"({"click":"Plus tard"})"});
  EXPECT_FALSE(contains(screen, "Nouvelle version")) << screen;
}

// The manifest is not signed: a version it announces must be the one the
// signature names, so the publisher's own older release cannot come back as
// a new one.
TEST_F(UpdateScenario, OnlyTheSignedVersionIsInstalled) {
  const std::string older = testing::releaseOf("1.0.3");
  const std::string newer = testing::releaseOf("1.0.5");
  struct Case {
    std::string announced;
    // A reference to one of the two archives above, which outlive the list of cases.
    const std::string& archive;
    std::string signature;
    std::string error;
  };
  // In the first case the signed 1.0.3 differs from the announced 9.9.9 and is also older than the
  // installed 1.0.4; the message expected is the one about age. In the second, 1.0.5 is newer than
  // 1.0.4, so only the mismatch with the announced 1.0.6 is left to refuse it.
  for (const Case& c : std::vector<Case>{
           {"9.9.9", older, key.signRelease(older, "1.0.3"),
            "la version 1.0.3 n’est pas plus récente que la version installée 1.0.4"},
           {"1.0.6", newer, key.signRelease(newer, "1.0.5"),
            "la signature désigne la version 1.0.5 et non la version annoncée 1.0.6"}}) {
    stub.offer(c.announced, c.archive, c.signature);
    const auto before = readFile(prefix / "bin/norvel-maraichage");
    auto app = open();
    std::string screen = app->text();
    EXPECT_TRUE(hasLine(screen, "Nouvelle version " + c.announced + " disponible")) << screen;
    screen = app->run({R"({"click":"Installer maintenant"})", R"({"wait":true})"});
    EXPECT_TRUE(hasLine(screen, "Installation impossible : " + c.error +
                                    ". Vérifiez la connexion Internet et réessayez."))
        << screen;
    EXPECT_EQ(readFile(prefix / "bin/norvel-maraichage"), before);
    EXPECT_FALSE(fs::exists(prefix / "lib"));
    EXPECT_TRUE(restarted.empty());
  }
}

// An address whose text starts with the loopback host but names another
// (user information before "@") is not a local test server: refused, never
// fetched in plain text.
TEST_F(UpdateScenario, PlainHttpOnlyToTheLoopbackHostItself) {
  expectBanner = false;
  httplib::Server elsewhere;
  int asked = 0;
  elsewhere.Get("/mises-a-jour/maraichage.json", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(R"({"version":"1.0.5","platforms":{"linux-x86_64":{"url":"http://127.0.0.2/a","signature":"x"}}})",
                    "application/json");
  });
  const int port = elsewhere.bind_to_any_port("127.0.0.2");
  // Checked before the thread starts, because returning from the test with a thread not yet joined
  // would end the whole process. For the same reason the checks after it are EXPECT and not
  // ASSERT.
  ASSERT_GT(port, 0);
  std::thread serving([&] { elsewhere.listen_after_bind(); });
  while (!elsewhere.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // stop() before listening is lost
  const std::string url = "http://127.0.0.1:1@127.0.0.2:" + std::to_string(port) + "/mises-a-jour/maraichage.json";
  // Starts from the fixture's settings, so the key, the prefix and the recorded restart stay in
  // place and only the address changes.
  host::UpdateSettings s = host::updateSettings();
  s.manifestUrls = {url};
  host::setUpdateSettings(s);
  auto app = open();
  std::string screen = app->run({R"({"open":"Paramètres"})", R"({"click":"🔄 Rechercher les mises à jour"})",
                                 R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "Vérification impossible : adresse de mise à jour refusée (HTTPS obligatoire) : " + url +
                                  ". Une connexion Internet est nécessaire."))
      << screen;
  EXPECT_FALSE(contains(screen, "Nouvelle version"));
  // The message alone would not prove that nothing was sent; the server's own count does.
  EXPECT_EQ(asked, 0);
  elsewhere.stop();
  serving.join();
}

// The download's progress: 0 % until the end when the size is not
// announced, the share received when it is; the restart starts the new version.
TEST_P(UpdateDownload, ProgressThenInstallationAndRestart) {
  // A release is on offer, but this test goes through the settings page, so open() need not insist
  // on the banner.
  expectBanner = false;
  const std::string archive = testing::releaseOf("1.0.5");
  stub.offer("1.0.5", archive, key.signRelease(archive, "1.0.5"), "Nouveau tableau des ventes.");
  stub.holdAfterFirstChunk = true;
  stub.announceSize = GetParam();
  // Uses the same whole division as the stub, then rounds: for 1001 bytes, 500 received make
  // 49.95, shown as 50 %. Without an announced size there is nothing to divide by, and the share
  // stays at 0.
  const int midway = GetParam() ? static_cast<int>(std::lround((archive.size() / 2) * 100.0 / archive.size())) : 0;
  auto app = open();
  std::string screen = app->run({R"({"open":"Paramètres"})", R"({"click":"🔄 Rechercher les mises à jour"})",
                                 R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "Nouvelle version 1.0.5 disponible. Nouveau tableau des ventes. Une sauvegarde de vos "
                              "données est faite avant l'installation."))
      << screen;
  EXPECT_FALSE(contains(screen, "Rechercher les mises à jour"));

  // No "wait" step here: the download cannot finish before letGo().
  screen = app->run({R"({"click":"⬆️ Installer la version 1.0.5"})"});
  EXPECT_TRUE(hasLine(screen, "Téléchargement… 0 %")) << screen;
  for (int i = 0; i < 500 && !stub.firstChunkSent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stub.firstChunkSent());
  const std::string expected = "Téléchargement… " + std::to_string(midway) + " %";
  for (int i = 0; i < 100; ++i) {  // the half reaches the client
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = app->run({R"({"screen":true})"});
    // At least three rounds are made before a match counts. When the size is not announced, the
    // expected "0 %" is already on the screen before any byte arrives, and an immediate match
    // would prove nothing.
    if (i >= 2 && hasLine(screen, expected)) break;
  }
  EXPECT_TRUE(hasLine(screen, expected)) << "half received\n" << screen;
  EXPECT_TRUE(restarted.empty());

  stub.letGo();
  screen = app->run({R"({"wait":true})"});
  EXPECT_TRUE(hasLine(screen, "Installation… le logiciel va redémarrer.")) << screen;
  // Exactly one restart, of the program at its installed path. It is an ASSERT because the next
  // line reads the first element.
  ASSERT_EQ(restarted, std::vector<std::string>{(prefix / "bin/norvel-maraichage").string()});
  // Runs the file at the path where 1.0.4 was installed, which shows that the program itself was
  // replaced and can still be executed.
  EXPECT_EQ(installedVersion(restarted[0]), "1.0.5 \n") << "the restart starts the new version";
}

// Runs the test twice, first without the size and then with it.
INSTANTIATE_TEST_SUITE_P(SizeAnnounced, UpdateDownload, ::testing::Bool());

}  // namespace
}  // namespace norvel
