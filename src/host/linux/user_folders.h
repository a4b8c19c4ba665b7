// The user's folders on a Linux desktop: $HOME, the XDG user directories
// (so a French desktop's "Téléchargements" is found) and a private cache
// folder for printable documents.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/platform.h"

namespace norvel::host {

// Reads one environment variable; the process environment unless a test
// gives its own.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment processEnvironment();

class LinuxUserFolders final : public UserFolders {
 public:
  explicit LinuxUserFolders(Environment env = processEnvironment()) : env_(std::move(env)) {}

  std::optional<std::string> home() const override;
  std::string documents(const std::string& home) const override;
  std::string downloads(const std::string& home) const override;
  std::optional<std::string> privateDocuments() const override;

 private:
  // XDG_<key>_DIR of user-dirs.dirs, or nothing when unset or disabled.
  std::optional<std::string> userDir(const std::string& home, const std::string& key) const;
  Environment env_;
};

// The value of XDG_<key>_DIR in the text of a user-dirs.dirs file: "$HOME/…"
// or an absolute path; nothing when absent, relative or the home itself.
std::optional<std::string> parseUserDir(const std::string& text, const std::string& key, const std::string& home);

}  // namespace norvel::host
