/*
 * Runs the loopback server until the process is told to stop, and hands its address to the user's
 * browser. SIGINT and SIGTERM are blocked first, so threads created later inherit the mask and the
 * signals stay pending until a watcher thread collects them. The watcher calls stop(), which lets
 * run() return on the calling thread, and is then joined. The browser runs as a separate child
 * with its own signal state.
 */
#include "server/serve.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

extern char** environ;

namespace norvel::server {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

bool hasDisplay() {
  // A variable set to an empty string counts as no display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

void blockStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void serveUntilSignalled(LoopbackServer& server) {
  std::atomic<bool> finished{false};
  // A thread waits for the signals, so stopping runs outside a signal handler.
  std::thread watcher([&] {
    const sigset_t set = stopSignals();
    const timespec tick{0, 200'000'000};
    bool stopping = false;
    while (!finished.load()) {
      // Gives up with -1 after 200 ms, so the loop notices finished even when no signal comes.
      const int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig < 0) continue;  // timeout or interruption
      // Skips destructors and requests in progress; the status is 130 for SIGINT (128 + 2).
      if (stopping) _exit(128 + sig);
      stopping = true;
      std::cerr << "Arrêt de NORVEL Maraîchage Pro…" << std::endl;
      server.stop();
    }
  });
  server.run();
  finished = true;
  watcher.join();
}

BrowserLaunch openInBrowser(const std::string& url) {
  if (!hasDisplay()) return BrowserLaunch::NoDisplay;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return BrowserLaunch::Failed;
  // The child starts clean: no blocked or ignored signals inherited from the
  // server, and its own process group so that Ctrl+C here spares the browser.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::string program = "xdg-open", target = url;
  std::vector<char*> argv{program.data(), target.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return BrowserLaunch::Failed;
  // Reaps the child so that it leaves no zombie, without holding up the caller; pid is copied
  // because this function may return first.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return BrowserLaunch::Launched;
}

}  // namespace norvel::server
