/*
 * Starts the desktop's opener program on a path and tells how that went. Both entry points go
 * through spawn(), which yields either a child pid or an errno value. launch() then leaves the pid
 * to a detached thread that reaps it, while run() waits in the calling thread and turns the wait
 * status into an OpenOutcome.
 */
#include "host/linux/opener.h"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace norvel::host {

std::string OpenOutcome::statusText() const {
  if (exited) return "exit status: " + std::to_string(code);
  std::string text = "signal: " + std::to_string(code);
  // sigabbrev_np gives the name without "SIG", so 15 reads "signal: 15 (SIGTERM)"; it gives null
  // for an unknown number, which then stands alone.
  if (const char* abbrev = ::sigabbrev_np(code)) text += std::string(" (SIG") + abbrev + ")";
  return text;
}

std::string LinuxOpener::configuredProgram() {
  const char* v = std::getenv(kOpenerVariable);
  // A variable set to the empty string counts as unset.
  return v && *v ? std::string(v) : std::string("xdg-open");
}

int LinuxOpener::spawn(const std::string& path, int& pid) {
  posix_spawnattr_t attr;
  if (int e = ::posix_spawnattr_init(&attr)) return e;
  // The opener starts with a clean signal state, whatever this process blocks.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  // argv needs writable char pointers, hence these copies, which must live until posix_spawnp
  // returns.
  std::string program = program_;
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  // glibc reports a failed exec here rather than in the child.
  const int e = ::posix_spawnp(&child, program.c_str(), &files, &attr, argv, environ);
  ::posix_spawn_file_actions_destroy(&files);
  ::posix_spawnattr_destroy(&attr);
  if (e == 0) pid = child;
  return e;
}

int LinuxOpener::launch(const std::string& path) {
  int pid = -1;
  if (int e = spawn(path, pid)) return e;
  // Nobody waits for it in the caller: reap it when it ends.
  std::thread([pid] {
    int status = 0;
    // An interrupted wait is retried, otherwise the ended child would stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

OpenOutcome LinuxOpener::run(const std::string& path) {
  OpenOutcome out;
  int pid = -1;
  if (int e = spawn(path, pid)) {
    out.error = e;
    return out;
  }
  out.launched = true;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r < 0) {
    // Reaped elsewhere: the outcome is unknown, count it as a failure.
    out.exited = true;
    out.code = -1;
    return out;
  }
  if (WIFEXITED(status)) {
    out.exited = true;
    out.code = WEXITSTATUS(status);
  } else {
    // Without WUNTRACED, waitpid reports only ended children, so one that did not exit was killed
    // by a signal.
    out.code = WTERMSIG(status);
  }
  return out;
}

std::unique_ptr<Opener> makeOpener() { return std::make_unique<LinuxOpener>(LinuxOpener::configuredProgram()); }

}  // namespace norvel::host
