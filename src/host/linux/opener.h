// The desktop's opener: xdg-open, or the program named by $NORVEL_OPENER
// (tests put a recorder there to watch what is opened).
#pragma once

#include <string>

#include "host/platform.h"

namespace norvel::host {

inline constexpr const char* kOpenerVariable = "NORVEL_OPENER";

class LinuxOpener final : public Opener {
 public:
  explicit LinuxOpener(std::string program) : program_(std::move(program)) {}
  // xdg-open unless $NORVEL_OPENER names another program.
  static std::string configuredProgram();

  int launch(const std::string& path) override;
  OpenOutcome run(const std::string& path) override;

 private:
  // Starts the program with path as its single argument; 0 or errno.
  int spawn(const std::string& path, int& pid);
  std::string program_;
};

}  // namespace norvel::host
