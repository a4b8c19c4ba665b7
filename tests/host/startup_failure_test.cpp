// Without a display the application stops at once, says why, and leaves
// nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "support/temp_dir.h"

namespace norvel {
namespace {

// The status stays at -1 when the shell could not be started or the program did not exit by
// itself, so neither can pass for the expected 1.
struct Outcome {
  int status = -1;
  std::string output;
};

Outcome runApp(const std::string& env, const std::string& dataDir) {
  // The env text sits among the options of env, so it may remove a variable or set one. Error
  // output is merged because popen reads standard output only.
  const std::string command = "env -u WAYLAND_DISPLAY " + env + " '" NORVEL_APP_BINARY "' --data-dir '" + dataDir + "' 2>&1";
  Outcome r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(StartupFailure, NoDisplayIsReportedAndNothingIsCreated) {
  testing::TempDir dir;
  const std::string data = dir.path() + "/data";
  struct Case {
    const char* env;
    const char* cause;
  };
  for (const Case c : {Case{"-u DISPLAY", "aucun affichage graphique (ni DISPLAY ni WAYLAND_DISPLAY)"},
                       Case{"DISPLAY=:4321", "impossible d’ouvrir l’affichage graphique (DISPLAY=:4321, WAYLAND_DISPLAY=)."}}) {
    const Outcome r = runApp(c.env, data);
    EXPECT_EQ(r.status, 1) << c.env;
    EXPECT_TRUE(r.output.starts_with(std::string("Erreur pendant le démarrage de NORVEL Maraîchage Pro : ") + c.cause))
        << r.output;
    // Both cases use the same path, so a folder left by the first would fail the second too.
    EXPECT_FALSE(std::filesystem::exists(data)) << c.env;
  }
}

}  // namespace
}  // namespace norvel
