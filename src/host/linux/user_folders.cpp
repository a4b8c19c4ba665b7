/*
 * Finds the user's home, Documents, Downloads and a private cache folder. Variables are read
 * through the env_ function, so a test can replace the whole environment, and a path taken from
 * one counts only when absolute. documents() and downloads() look their key up in user-dirs.dirs
 * through userDir() and parseUserDir(), and fall back to the English folder name under the home
 * they are given.
 */
#include "host/linux/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace norvel::host {

namespace {

bool isAbsolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

// "/home/a//" becomes "/home/a", while "/" alone is kept.
std::string withoutTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    // Unset and empty stay distinct here; the callers reject an empty value through isAbsolute().
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

// With home "/home/a", the line XDG_DOWNLOAD_DIR="$HOME/Docs/" gives "/home/a/Docs". A line that
// does not fit is skipped and leaves an earlier value in place.
std::optional<std::string> parseUserDir(const std::string& text, const std::string& key, const std::string& home) {
  const std::string name = "XDG_" + key + "_DIR";
  std::optional<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    if (line.compare(i, name.size(), name) != 0) continue;
    i = line.find_first_not_of(" \t", i + name.size());
    // This also turns away longer names: after XDG_DOWNLOAD_DIR, a "2" is not "=".
    if (i == std::string::npos || line[i] != '=') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      // A backslash takes the next character as it is, so \" does not end the value.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    std::string path;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // 5 is the length of "$HOME"; what follows is empty or starts with a slash.
      path = home + value.substr(5);
    } else if (isAbsolute(value)) {
      path = value;
    } else {
      continue;
    }
    found = withoutTrailingSlashes(path);  // the last line wins, as with a shell
  }
  // A folder set to the home itself means "disabled" for XDG.
  if (found && *found == withoutTrailingSlashes(home)) return std::nullopt;
  return found;
}

std::optional<std::string> LinuxUserFolders::home() const {
  auto home = env_("HOME");
  // An empty or relative value would put the user's files under the current
  // folder, wherever the program was started.
  if (!home || !isAbsolute(*home)) return std::nullopt;
  return home;
}

std::optional<std::string> LinuxUserFolders::userDir(const std::string& home, const std::string& key) const {
  auto config = env_("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
  const std::string base = config && isAbsolute(*config) ? *config : home + "/.config";
  std::ifstream in(base + "/user-dirs.dirs", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseUserDir(text, key, home);
}

std::string LinuxUserFolders::documents(const std::string& home) const {
  return userDir(home, "DOCUMENTS").value_or(home + "/Documents");
}

std::string LinuxUserFolders::downloads(const std::string& home) const {
  return userDir(home, "DOWNLOAD").value_or(home + "/Downloads");
}

std::optional<std::string> LinuxUserFolders::privateDocuments() const {
  if (auto cache = env_("XDG_CACHE_HOME"); cache && isAbsolute(*cache)) return *cache + "/norvel-maraichage";
  if (auto h = home()) return *h + "/.cache/norvel-maraichage";
  // The password database is the last resort, when HOME is unusable. Its record lives in static
  // storage, so the path is copied at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && isAbsolute(pw->pw_dir))
    return std::string(pw->pw_dir) + "/.cache/norvel-maraichage";
  return std::nullopt;
}

std::unique_ptr<UserFolders> makeUserFolders() { return std::make_unique<LinuxUserFolders>(); }

}  // namespace norvel::host
