// Where the user's records live.
#pragma once

#include <optional>
#include <string>

namespace norvel {

inline constexpr const char* kDataDirVariable = "NORVEL_DATA_DIR";
inline constexpr const char* kStoreFileName = "norvel-maraichage.sqlite3";

// --data-dir when given, else $NORVEL_DATA_DIR, else $XDG_DATA_HOME/norvel-maraichage,
// else ~/.local/share/norvel-maraichage.
std::string resolveDataDir(const std::optional<std::string>& commandLine);

// Creates the folder (private to the user) when missing. False with a French
// explanation when it cannot be made.
bool ensureDataDir(const std::string& dir, std::string* error);

}  // namespace norvel
