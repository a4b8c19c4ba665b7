// norvel-maraichage: the application's entry point.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/dates.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "core/store_snapshot.h"
#include "decision/consolidation.h"
#include "decision/consolidation_folder.h"
#include "decision/weather_http.h"
#include "host/host_commands.h"
#include "host/identity.h"
#include "host/platform.h"
#include "host/linux/data_lock.h"
#include "host/linux/update_installer.h"
#include "host/update_service.h"
#ifdef NORVEL_WITH_WINDOW
#include "host/bridge.h"
#else
#include <filesystem>
#endif
#include "server/loopback_server.h"
#include "server/serve.h"
#include "driver/headless.h"
#include "shell/start_snapshot.h"
#include "shell/session.h"

namespace {

const std::string_view kVersion = norvel::host::identity().version;

struct Options {
  std::optional<std::string> dataDir;
  std::optional<std::string> today, now, tz;
  bool headless = false;
  bool text = false;
  bool desktopHost = false;
  bool serve = false;
  bool open = false;
  bool automation = false;
  std::optional<std::string> port;
  std::optional<std::string> weatherUrl, geocodingUrl;  // the weather services (tests use a local stub)
  std::vector<std::string> updateUrls;  // the release manifest's addresses, in order
  std::optional<std::string> updateKey;
  std::optional<std::string> importFolder;  // backups to consolidate, then exit
};

int usage(std::ostream& out, int code) {
  out << "NORVEL Maraîchage Pro " << kVersion << "\n"
      << "Utilisation :\n"
      << "  norvel-maraichage [--data-dir DOSSIER] [--today AAAA-MM-JJ] [--now INSTANT] [--tz ZONE] [--weather-url URL] [--geocoding-url URL] [--update-url URL]… [--update-key CLÉ]   (fenêtre de l’application)\n"
      << "  norvel-maraichage --headless [--text] [--desktop-host] [--data-dir DOSSIER] [--today AAAA-MM-JJ] [--now INSTANT] [--tz ZONE]\n"
      << "  norvel-maraichage --serve [--port N] [--open] [--data-dir DOSSIER] [--today AAAA-MM-JJ] [--now INSTANT] [--tz ZONE]\n"
      << "  norvel-maraichage --import-backups DOSSIER [--data-dir DOSSIER]   (consolidation des sauvegardes d’autres structures)\n"
      << "  norvel-maraichage --version\n";
  return code;
}

// The clock the session reads: fixed when a scenario asks for a day or an instant.
std::unique_ptr<norvel::Clock> makeClock(const Options& o, const norvel::TimeZone& zone, std::string& error) {
  // An exact instant wins over --today when both are given. A null result means that error has
  // been filled in.
  if (o.now) {
    auto ms = norvel::parseIsoInstant(*o.now);
    if (!ms) {
      error = "Instant invalide pour --now : " + *o.now;
      return nullptr;
    }
    return std::make_unique<norvel::FixedClock>(*ms);
  }
  if (o.today) {
    // Checked before any parsing: the cuts at positions 0, 5 and 8 assume the AAAA-MM-JJ form, and
    // stoi throws when it finds no digits.
    if (!norvel::dates::hasDateForm(*o.today)) {
      error = "Date invalide pour --today : " + *o.today;
      return nullptr;
    }
    const int y = std::stoi(o.today->substr(0, 4)), m = std::stoi(o.today->substr(5, 2)),
              d = std::stoi(o.today->substr(8, 2));
    // Noon of that day counted as if the zone were UTC; the next line takes the zone's offset away
    // to get the true instant. For 2026-03-10 in a zone one hour ahead, 1773144000000 becomes
    // 1773140400000, which is 11:00 UTC. Noon also keeps the instant well away from either end of
    // the day.
    const std::int64_t localNoon = norvel::daysFromCivil(y, m, d) * 86400000LL + 12 * 3600000LL;
    return std::make_unique<norvel::FixedClock>(localNoon - zone.offsetAtLocal(localNoon));
  }
  return std::make_unique<norvel::SystemClock>();
}

// Accepts plain decimal digits only, without sign or space, and writes port only on success. The
// limit of five characters bounds n at 99999, so the sum can't overflow before the range test:
// 65535 passes, 65536 and 0 don't.
bool parsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return false;
  port = n;
  return true;
}

// The loopback server until SIGINT or SIGTERM (blocked by main before any thread started).
int serve(norvel::Session& session, int port, bool open) {
  namespace srv = norvel::server;
  std::unique_ptr<srv::LoopbackServer> server;
  try {
    server = std::make_unique<srv::LoopbackServer>(session, srv::ServerOptions{.port = port});
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cout << "NORVEL Maraîchage Pro : ouvrez " << server->url() << std::endl;
  if (open) {
    switch (srv::openInBrowser(server->url())) {
      case srv::BrowserLaunch::Launched:
        break;
      case srv::BrowserLaunch::NoDisplay:
        std::cerr << "Aucun affichage graphique détecté : ouvrez l’adresse ci-dessus dans un navigateur.\n";
        break;
      case srv::BrowserLaunch::Failed:
        std::cerr << "Impossible de lancer xdg-open : ouvrez l’adresse ci-dessus dans un navigateur.\n";
        break;
    }
  }
  srv::serveUntilSignalled(*server);
  // Work the last requests started (an export, a backup) ends before the store closes.
  session.waitForWorkers();
  std::cout << "NORVEL Maraîchage Pro : serveur local arrêté." << std::endl;
  return 0;
}

// A large store is read into millions of small allocations at start. Huge
// pages for the heap, grown 64 MiB at a time (either alone gains nothing),
// pay there; measured pinned to two cores, with against without (medians):
//   headless run to exit   L 1.19 / 1.57 s, 2L 2.37 / 2.99 s (processor ×0.76, ×0.79)
//   headless peak          S 33 / 29 MiB, L 471 / 464 MiB, 2L 893 / 881 MiB
//   window (before the kept first screen): dashboard visible L 3.3 / 4.1 s,
//   2L 5.6 / 6.7 s; UI peak empty 197 / 170 MiB, L 946 / 909 MiB; tree PSS the same
// (norvel-bench-desktop --env GLIBC_TUNABLES=glibc.malloc.hugetlb=0 measures
// without). glibc takes the setting only when a program starts, so the
// program starts itself once more with it; children (browser, opener, web
// views) do not inherit it.
constexpr const char* kHeapMark = "NORVEL_HEAP_TUNED";
constexpr const char* kHeapTunables = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";

// Runs twice in a normal start. The first pass sets both variables and replaces the process; the
// second finds the mark, clears both and carries on.
void startWithHugePages(char** argv) {
  // Tested before GLIBC_TUNABLES because the second pass has both set. In the other order it would
  // take our own setting for the user's and leave both variables to every child. Clearing them now
  // loses nothing, as glibc has already read them.
  if (std::getenv(kHeapMark)) {
    unsetenv(kHeapMark);
    unsetenv("GLIBC_TUNABLES");
    return;
  }
  if (std::getenv("GLIBC_TUNABLES")) return;  // the user's own settings stand
  setenv(kHeapMark, "1", 1);
  setenv("GLIBC_TUNABLES", kHeapTunables, 1);
  // Keeps the process id and the arguments, and returns only on failure. The /proc link finds this
  // program even when argv[0] is a bare name.
  execv("/proc/self/exe", argv);
  unsetenv(kHeapMark);  // could not start again: go on as is
  unsetenv("GLIBC_TUNABLES");
}

}  // namespace

int main(int argc, char** argv) {
  // The privileged half of an update, started by pkexec: nothing else runs.
  if (argc == 4 && std::string_view(argv[1]) == "--install-update")
    return norvel::host::runPrivilegedInstall(argv[2], argv[3]);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::optional<std::string>& slot) {
      if (i + 1 >= argc) return false;
      slot = argv[++i];
      return true;
    };
    if (a == "--version") {
      std::cout << kVersion << "\n";
      return 0;
    }
    if (a == "--help") return usage(std::cout, 0);
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--desktop-host") {
      o.desktopHost = true;
    } else if (a == "--serve") {
      o.serve = true;
    } else if (a == "--open") {
      o.open = true;
    } else if (a == "--automation") {
      o.automation = true;
    } else if (a == "--data-dir" ? value(o.dataDir)
               : a == "--today" ? value(o.today)
               : a == "--now"   ? value(o.now)
               : a == "--tz"    ? value(o.tz)
               : a == "--port"  ? value(o.port)
               : a == "--weather-url"   ? value(o.weatherUrl)
               : a == "--geocoding-url" ? value(o.geocodingUrl)
               : a == "--update-key"    ? value(o.updateKey)
               : a == "--import-backups" ? value(o.importFolder)
                                : false) {
    } else if (a == "--update-url" && i + 1 < argc) {
      o.updateUrls.push_back(argv[++i]);
    } else {
      std::cerr << "Option inconnue ou incomplète : " << a << "\n";
      return usage(std::cerr, 2);
    }
  }
#ifndef NORVEL_WITH_WINDOW
  // The window program is started tuned at once, below: one start less.
  if (o.serve || o.headless) startWithHugePages(argv);
#else
  startWithHugePages(argv);
#endif

  if (o.weatherUrl || o.geocodingUrl)
    norvel::weather::setServiceHosts(o.weatherUrl.value_or(""), o.geocodingUrl.value_or(""));
  if (!o.updateUrls.empty() || o.updateKey) {
    auto settings = norvel::host::updateSettings();
    if (!o.updateUrls.empty()) settings.manifestUrls = o.updateUrls;
    if (o.updateKey) settings.publicKey = *o.updateKey;
    norvel::host::setUpdateSettings(std::move(settings));
  }
  // A restart after an update starts the installed program with these.
  norvel::host::setRestartArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (o.serve && o.headless) {
    std::cerr << "--serve et --headless ne peuvent pas être utilisés ensemble.\n";
    return usage(std::cerr, 2);
  }
  if (!o.serve && (o.port || o.open)) {
    std::cerr << "--port et --open ne s’utilisent qu’avec --serve.\n";
    return usage(std::cerr, 2);
  }
  if (o.desktopHost && !o.headless) {
    std::cerr << "--desktop-host ne s’utilise qu’avec --headless.\n";
    return usage(std::cerr, 2);
  }
  if (o.automation && (o.serve || o.headless)) {
    std::cerr << "--automation ne s’utilise qu’avec la fenêtre de l’application.\n";
    return usage(std::cerr, 2);
  }
  int port = 0;
  if (o.port && !parsePort(*o.port, port)) {
    std::cerr << "Port invalide : " << *o.port << " (un nombre entre 1 et 65535).\n";
    return 2;
  }

  std::string error;
  norvel::TimeZone zone = norvel::TimeZone::local();
  if (o.tz) {
    auto named = norvel::TimeZone::named(*o.tz);
    if (!named) {
      std::cerr << "Fuseau horaire inconnu : " << *o.tz << "\n";
      return 2;
    }
    zone = *named;
  }
  auto clock = makeClock(o, zone, error);
  if (!clock) {
    std::cerr << error << "\n";
    return 2;
  }

  // The consolidation beside the store; the store itself is not opened, so
  // a window may stay open on it meanwhile.
  if (o.importFolder) {
    if (o.serve || o.headless) {
      std::cerr << "--import-backups ne s’utilise ni avec --serve ni avec --headless.\n";
      return usage(std::cerr, 2);
    }
    const std::string dir = norvel::resolveDataDir(o.dataDir);
    if (!norvel::ensureDataDir(dir, &error)) {
      std::cerr << error << "\n";
      return 2;
    }
    const norvel::TimeContext time{clock.get(), zone};
    const std::string storeFile = dir + "/" + norvel::kStoreFileName;
    // The engine chosen on the pages, read without writing to the store.
    norvel::decision::ConsolidationSetting setting;
    std::error_code ec;
    if (std::filesystem::exists(storeFile, ec))
      if (auto snapshot = norvel::StoreSnapshot::open(storeFile))
        setting = norvel::decision::ConsolidationSetting::read(snapshot->wholeText(norvel::keys::consolidation));
    return norvel::decision::importBackupFolder(storeFile, setting, *o.importFolder, time, std::cout, std::cerr,
                                                isatty(STDERR_FILENO) != 0);
  }

  // Without --serve or --headless: the application window. It needs a
  // display before anything else is touched.
  const bool desktop = !o.serve && !o.headless;
  const std::string startFailure =
      desktop ? "Erreur pendant le démarrage de " + std::string(norvel::host::identity().productName) + " : " : "";
#ifndef NORVEL_WITH_WINDOW
  if (desktop) {
    // The window program sits beside this one; it takes over this process.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string window = (ec ? std::filesystem::path(argv[0]) : self).parent_path() / NORVEL_WINDOW_PROGRAM;
    // The window program starts tuned at once (see startWithHugePages).
    if (!std::getenv("GLIBC_TUNABLES")) {
      setenv(kHeapMark, "1", 1);
      setenv("GLIBC_TUNABLES", kHeapTunables, 1);
    }
    execv(window.c_str(), argv);
    std::cerr << startFailure << "le programme de la fenêtre est introuvable (" << window << ") : " << std::strerror(errno)
              << "\n";
    return 1;
  }
#else
  std::unique_ptr<norvel::host::DesktopWindow> window;
#endif
  const std::string dir = norvel::resolveDataDir(o.dataDir);
#ifdef NORVEL_WITH_WINDOW
  if (desktop) {
    window = norvel::host::makeDesktopWindow({.automation = o.automation, .dataDir = dir});
    if (!window->openDisplay(&error)) {
      std::cerr << startFailure << error << "\n";
      return 1;
    }
  }

#endif

  if (!norvel::ensureDataDir(dir, &error)) {
    std::cerr << startFailure << error << "\n";
    return 1;
  }
  // One program per data folder.
  const std::string program = desktop ? "la fenêtre de NORVEL Maraîchage Pro"
                              : o.serve ? "le serveur local de NORVEL Maraîchage Pro (--serve)"
                                        : "le pilote sans fenêtre de NORVEL Maraîchage Pro (--headless)";
  auto lock = norvel::host::DataLock::take(dir, program);
  if (!lock.held()) {
#ifdef NORVEL_WITH_WINDOW
    if (desktop && window->presentRunning()) {
      std::cout << norvel::host::identity().productName
                << " est déjà ouvert sur ces données : sa fenêtre passe au premier plan." << std::endl;
      return 0;
    }
#endif
    std::cerr << startFailure << lock.refusal(dir) << "\n";
    return 1;
  }
  // The server waits for its stop signals on a thread of its own: every
  // thread, the store's included, must have them blocked from its start.
  if (o.serve) norvel::server::blockStopSignals();
  const std::string storeFile = dir + "/" + norvel::kStoreFileName;
  std::unique_ptr<norvel::RecordStore> store;
  std::unique_ptr<norvel::Session> sessionOwned;
  const auto openSession = [&](std::string* failure) {
    // Read before the store opens: opening it touches its files.
    std::optional<norvel::shell::StartSnapshot> firstScreen = norvel::shell::readStartSnapshot(storeFile);
    norvel::shell::dropStartSnapshot(storeFile);
    store = norvel::RecordStore::open(storeFile, failure);
    if (!store) return false;
    sessionOwned = std::make_unique<norvel::Session>(*store, norvel::TimeContext{clock.get(), zone});
    if (firstScreen) sessionOwned->offerStartSnapshot(std::move(*firstScreen));
    return true;
  };
  // The next start shows this run's last dashboard at once: kept once the
  // session and the store are closed, with the store files as they are then.
  const auto keepFirstScreen = [&](std::optional<norvel::shell::StartSnapshot> next) {
    sessionOwned.reset();
    store.reset();
    if (next) norvel::shell::writeStartSnapshot(storeFile, *next);
  };

  if (!desktop) {
    if (!openSession(&error)) {
      std::cerr << error << "\n";
      return 1;
    }
    norvel::Session& session = *sessionOwned;
    if (o.headless) {
      bool ok;
      {
        norvel::HeadlessDriver driver(session, o.text);
        if (o.desktopHost) driver.useDesktopHost();
        ok = driver.run(std::cin, std::cout);
      }
      keepFirstScreen(session.startSnapshot());
      return ok ? 0 : 1;
    }
    const int status = serve(session, port, o.open);
    if (status == 0) keepFirstScreen(session.startSnapshot());
    return status;
  }

#ifdef NORVEL_WITH_WINDOW
  // The host outlives the session, which calls it until its very end.
  std::unique_ptr<norvel::host::UserFolders> folders = norvel::host::makeUserFolders();
  std::unique_ptr<norvel::host::Opener> opener = norvel::host::makeOpener();
  std::unique_ptr<norvel::UpdateService> updates = norvel::host::makeUpdateService();
  auto services = norvel::host::processServices(*folders, *opener);
  services.updates = updates.get();
  services.print = [w = window.get()](std::string html) { w->print(std::move(html)); };
  auto commands = std::make_unique<norvel::host::HostCommands>(services);
  std::optional<norvel::host::Bridge> bridge;
  norvel::host::setRestartQuit([&window] { window->quit(); });
  // The store opens on the session's thread while the window shows. run()
  // returns once that thread has ended: from here on the session is this
  // thread's again.
  int status = window->run([&](std::string* failure) -> norvel::host::Bridge* {
    if (!openSession(failure)) return nullptr;
    sessionOwned->setHost(commands.get());
    return &bridge.emplace(*sessionOwned, *commands);
  });
  norvel::host::setRestartQuit({});
  if (!sessionOwned) return status;  // the window said why, or another one shows these data
  norvel::Session& session = *sessionOwned;
  session.stopUpdates();
  session.waitForWorkers();
  std::optional<norvel::shell::StartSnapshot> next;
  if (status == 0) next = session.startSnapshot();
  session.setPushHandler({});
  session.setHost(nullptr);
  bridge.reset();
  if (auto program = norvel::host::takePendingRestart()) {
    window.reset();
    norvel::host::execRestart(*program);
    std::cerr << "Redémarrage impossible (" << *program << ") : " << std::strerror(errno) << "\n";
    return 1;
  }
  keepFirstScreen(std::move(next));
  return status;
#else
  return 1;  // not reached: the window program took over above
#endif
}
