// Base-map packs: a small database of its own beside the record store, so
// that packs of several megabytes never travel with the records' backups.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace norvel::packs {

inline constexpr const char* kFileName = "norvel-fonds-cartographiques.sqlite3";
inline constexpr std::string_view kHistoric = "principal";

struct Listed {
  std::string key;
  std::string name;
};

// The file beside the record store's file.
std::string fileBeside(const std::string& storeFile);

// Keys equal to "principal" or beginning with "pack:", in ascending key order.
// Nothing when the database cannot be read.
std::optional<std::vector<Listed>> list(const std::string& file);
// The pack {name, features}; a null Json when absent; nothing on failure.
std::optional<Json> read(const std::string& file, std::string_view key);
bool write(const std::string& file, std::string_view key, const Json& pack);
bool remove(const std::string& file, std::string_view key);

}  // namespace norvel::packs
