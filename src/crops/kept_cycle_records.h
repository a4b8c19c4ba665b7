// What the protection, monitoring and harvest registers say of each cycle,
// kept from what changed: a save touches the figures of the cycles its records
// name, never a pass over the registers. The session keeps one (derived
// state) for its working copies; the result is exactly CycleRecords' over the
// same lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/tracked_list.h"
#include "crops/crop_cycles.h"
#include "view/app_context.h"

namespace norvel::crops {

class KeptCycleRecords {
 public:
  // The records gathered from these lists (the session's copies of the
  // protection, monitoring and harvest registers).
  const CycleRecords& of(const Json& protection, const Json& observations, const Json& harvests);

 private:
  using Member = std::pair<std::int64_t, Json>;
  using Group = std::array<std::vector<Member>, 3>;  // by source, in stored order

  void rebuild();
  void place(int source, std::int64_t key, const Json& record, bool add);
  void recompute(const std::string& cycle);

  std::array<TrackedList, 3> lists_;
  std::unordered_map<std::string, Group> groups_;
  std::unordered_set<std::string> dirty_;
  CycleRecords records_;
};

// The session's: gathered from its working copies of the three registers.
const CycleRecords& cycleRecordsOf(AppContext& app);

}  // namespace norvel::crops
