/*
 * Keeps memory behind the store: a working copy changes only after its write is accepted. Both
 * registries are function-local statics built on first call, so other files can add steps during
 * static initialisation in whatever order it runs.
 */
#include "view/working_copies.h"

#include "view/start_steps.h"

namespace norvel {

JournalReplays& journalReplays() {
  static JournalReplays replays;
  return replays;
}

std::vector<std::function<void(AppContext&)>>& afterStartSteps() {
  static std::vector<std::function<void(AppContext&)>> steps;
  return steps;
}

bool writeCopy(RecordStore& store, std::string_view key, Json& copy, Json next, bool whole) {
  if (!(whole ? store.writeList(key, next) : store.writeCollection(key, next))) return false;
  copy = std::move(next);
  return true;
}

bool writeCopies(RecordStore& store, std::vector<CopyWrite> writes) {
  std::vector<KeyWrite> keyWrites;
  keyWrites.reserve(writes.size());
  for (const auto& w : writes) keyWrites.push_back({std::string(w.key), w.next, w.whole});
  if (!store.groupedWrite(keyWrites)) return false;
  // Reached only once the whole group is accepted, so no copy runs ahead of the store.
  for (auto& w : writes)
    if (w.copy) *w.copy = std::move(w.next);
  return true;
}

}  // namespace norvel
