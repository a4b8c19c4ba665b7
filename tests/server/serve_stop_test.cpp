// The program's --serve front door stops on SIGTERM and SIGINT as asked: the
// request in progress answered, the stop said, exit status 0.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. It is passed on below so that the server runs with
// the test's own environment.
extern char** environ;

namespace norvel {
namespace {

// A started server and all it has printed so far. Nothing is released on destruction: whoever
// starts one waits for the process and closes out.
struct Served {
  pid_t pid = -1;
  int out = -1;
  std::string printed;

  // Reads what the program prints until text shows or the time is up.
  bool readUntil(std::string_view text, int ms = 20000) {
    // The end is fixed once, so output that comes in small pieces cannot stretch the total wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Text left over from an earlier call counts too: one read may bring more than was asked for.
    while (printed.find(text) == std::string::npos) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      // A bare read could block past the deadline, so poll waits first, for no longer than the
      // time left.
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return printed.find(text) != std::string::npos;
      printed.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
};

Served serve(const std::string& dir) {
  Served s;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return s;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error share one pipe, so a message is found whichever of them
  // carries it.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string program = NORVEL_APP_BINARY, a1 = "--serve", a2 = "--data-dir";
  std::string d = dir;
  char* argv[] = {program.data(), a1.data(), a2.data(), d.data(), nullptr};
  // posix_spawn returns its error instead of setting errno, and the pid cannot be relied on after
  // a failure, so it is set back to -1.
  if (posix_spawn(&s.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) s.pid = -1;
  // The parent's copy of the writing end is closed next: read reports the end only once no process
  // holds one.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  s.out = pipeFds[0];
  return s;
}

TEST(ServeStop, EndsWithStatusZeroOnTerminateAndInterrupt) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    testing::TempDir dir;
    Served s = serve(dir.path() + "/donnees");
    ASSERT_GT(s.pid, 0);
    // The signal must not reach a program that is still starting.
    ASSERT_TRUE(s.readUntil("?token=")) << s.printed;
    ::kill(s.pid, sig);
    EXPECT_TRUE(s.readUntil("serveur local arrêté.")) << s.printed;
    int status = 0;
    ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid);
    ::close(s.out);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // The exit status has a meaning only after a normal exit, not after death by a signal.
    if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(s.printed.find("Arrêt de NORVEL Maraîchage Pro…"), std::string::npos) << s.printed;

    // The folder is free again: a second server starts on it, and a third is turned away meanwhile.
    Served again = serve(dir.path() + "/donnees");
    // The second server must be up, and so hold the folder, before the third tries it.
    ASSERT_TRUE(again.readUntil("?token=")) << again.printed;
    Served third = serve(dir.path() + "/donnees");
    EXPECT_TRUE(third.readUntil("est déjà utilisé par le serveur local de NORVEL Maraîchage Pro (--serve) (processus " +
                                std::to_string(again.pid) + ")"))
        << third.printed;
    // No signal is sent to the third: it must end by itself, with status 1.
    ASSERT_EQ(::waitpid(third.pid, &status, 0), third.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    ::kill(again.pid, SIGTERM);
    ASSERT_EQ(::waitpid(again.pid, &status, 0), again.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(again.out);
    ::close(third.out);
  }
}

}  // namespace
}  // namespace norvel
