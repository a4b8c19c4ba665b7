/*
 * Runs the app in a child process, with pipes on its standard input and output. After sending
 * lines, a test either lets the program finish and collects its output, or kills it once a marker
 * file shows that it has paused. Both ways wait for the child and clear pid_, so the destructor
 * does not signal or wait for it again.
 */
#include "support/headless_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace norvel::testing {

HeadlessProgram::HeadlessProgram(const std::string& dir, std::string_view pauseVariable, const std::string& pauseMarker) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]), close(in[1]);
    return;
  }
  const std::string variable(pauseVariable);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // A write end of the input pipe left open in the child would keep it from ever seeing the end
    // of its input.
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    if (!variable.empty()) {
      if (pauseMarker.empty()) unsetenv(variable.c_str());
      else setenv(variable.c_str(), pauseMarker.c_str(), 1);
    }
    execl(NORVEL_APP_BINARY, NORVEL_APP_BINARY, "--headless", "--text", "--data-dir", dir.c_str(), "--today",
          "2026-03-20", "--tz", "Africa/Niamey", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]), close(out[0]);
    return;
  }
  pid_ = pid;
  in_ = in[1];
  out_ = out[0];
}

HeadlessProgram::~HeadlessProgram() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool HeadlessProgram::send(std::string_view lines) {
  return in_ >= 0 && write(in_, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
}

bool HeadlessProgram::killOncePaused(const std::string& pauseMarker) {
  struct stat st {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stat(pauseMarker.c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Looked up again because the loop also ends at the deadline.
  const bool paused = stat(pauseMarker.c_str(), &st) == 0;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return paused && WIFSIGNALED(status);
}

std::string HeadlessProgram::finish(bool* exitedCleanly) {
  // The end of input lets the child finish. Its output is read before the wait, as a child blocked
  // on a full pipe would never exit.
  close(in_);
  in_ = -1;
  std::string all;
  char buf[65536];
  ssize_t n;
  while ((n = read(out_, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  *exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return all;
}

}  // namespace norvel::testing
