// What the protection page shows of its register (signals to treat, passes
// due, planned interventions, costs, recent losses), kept from what changed:
// the records are grouped by cycle, since every figure of a record reads only
// its own cycle's records, and a save computes again the groups it touches.
// The result is exactly protection::overviewOf's over the same lists; it is
// rebuilt whole when the day changes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/text_map.h"
#include "core/tracked_list.h"
#include "crops/protection.h"

namespace norvel::protection {

class KeptOverview {
 public:
  // The overview of these lists (the records as the page lists them, the
  // crop cycles) on this day. The lists must outlive the next call: the
  // overview points into them.
  const Overview& of(const Json& records, const Json& cycles, std::string_view today, const TimeContext& time);

 private:
  // Keys of the ordered sets: (the date they sort by, the record's list key),
  // as a stable sort by date over the list gives them.
  using Dated = std::pair<std::string_view, std::int64_t>;
  struct Made {
    std::size_t signals = 0;
    double cost = 0;
    double lost = 0;
    std::vector<std::pair<Dated, bool>> passes;  // and late
    std::vector<Dated> planned;
  };
  struct Group {
    std::vector<std::pair<std::int64_t, Json>> records;  // in list order
    Made made;
  };

  void rebuild(const TimeContext& time);
  void place(std::int64_t key, const Json& record, bool add, std::vector<std::string>& touched);
  void take(Group& g, int sign);
  Made make(const Group& g) const;
  void lossesOf(const Json& cycles);
  void publish(const Json& cycles);

  TrackedList list_;
  std::string today_, weekAgo_, weekAhead_;
  TextMap<Group> groups_;
  std::map<Dated, bool> passes_;
  std::set<Dated> planned_;
  TextMap<double> lostOf_;  // cycles with losses in the last 7 days
  std::size_t signals_ = 0, late_ = 0;
  double cost_ = 0;
  Json lossesOf_;  // the cycles the losses point into (held: its node cannot come back)
  bool lossesStale_ = true;
  Overview overview_;
};

}  // namespace norvel::protection
