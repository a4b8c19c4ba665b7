// The first screen as the last run left it. Written beside the store once the
// store is closed, with the identity of the store's files at that moment; read
// at the next start only when the files are exactly as they were (same inode,
// size and modification time, no log left), so it always shows what the
// records would give. The day is part of it: figures read "today".
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace norvel::shell {

struct StartSnapshot {
  std::string day;  // YYYY-MM-DD the page was drawn for
  Json page;        // the dashboard as drawn
  int badge = 0;    // the navigation badge
};

// Nothing when there is none, when it cannot be read, or when the store's
// files changed since it was written. Call it before opening the store.
std::optional<StartSnapshot> readStartSnapshot(const std::string& storeFile);
// After the store was closed. False when it could not be written (it is a
// cache: the next start then computes its first screen).
bool writeStartSnapshot(const std::string& storeFile, const StartSnapshot& snapshot);
// Removes it (the store is about to change behind the program's back).
void dropStartSnapshot(const std::string& storeFile);

}  // namespace norvel::shell
