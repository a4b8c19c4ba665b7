// The real program in headless text mode as a child process, for the tests
// that kill it in the middle of a save and start it again.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace norvel::testing {

class HeadlessProgram {
 public:
  // On dir at 2026-03-20 in Niamey. pauseVariable set to pauseMarker asks the
  // program to stop (and create that file) once a journal is durable.
  HeadlessProgram(const std::string& dir, std::string_view pauseVariable = {}, const std::string& pauseMarker = {});
  ~HeadlessProgram();
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Driver steps, one JSON object a line.
  bool send(std::string_view lines);
  // Waits (30 s at most) for the pause marker, then kills the program with
  // SIGKILL. True when it had paused and died of the signal.
  bool killOncePaused(const std::string& pauseMarker);
  // Closes its input and reads all it prints until it exits; exitedCleanly
  // tells whether it ended with status 0.
  std::string finish(bool* exitedCleanly);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

}  // namespace norvel::testing
