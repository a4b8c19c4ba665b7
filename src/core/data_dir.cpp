/*
 * Chooses the directory for the application's data and creates it when needed. The choice goes
 * from the command line to the dedicated variable, then to the XDG location or its default under
 * the home directory, with empty values passed over.
 */
#include "core/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace norvel {

namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string homeDir() {
  std::string home = envOr("HOME");
  if (!home.empty()) return home;
  // The user database is consulted only when HOME is unset or empty.
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/";
}

}  // namespace

std::string resolveDataDir(const std::optional<std::string>& commandLine) {
  if (commandLine && !commandLine->empty()) return *commandLine;
  if (std::string v = envOr(kDataDirVariable); !v.empty()) return v;
  std::string base = envOr("XDG_DATA_HOME");
  // XDG asks to ignore a relative path here.
  if (base.empty() || base[0] != '/') base = homeDir() + "/.local/share";
  return base + "/norvel-maraichage";
}

bool ensureDataDir(const std::string& dir, std::string* error) {
  std::error_code ec;
  // An existing directory is accepted as it is, and its permissions are left alone. Only one
  // created below is set to owner-only access.
  if (std::filesystem::is_directory(dir, ec)) return true;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "Impossible de créer le dossier des données " + dir + " : " + ec.message();
    return false;
  }
  ::chmod(dir.c_str(), 0700);
  return true;
}

}  // namespace norvel
