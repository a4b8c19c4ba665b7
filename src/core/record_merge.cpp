/*
 * Rebuilds a full stored array from a list that covers only part of it. Listed elements are paired
 * with stored ones, then stored elements outside the view are grouped under the paired element
 * that follows them. The output walks the list, writing each group ahead of its element.
 */
#include "core/record_merge.h"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvel::records_merge {

bool allInView(const Json& list) {
  for (const Json& e : list.items())
    if (!inView(e)) return false;
  return true;
}

Json mergeView(const Json& stored, const Json& list) {
  // An empty list passes these tests: the view's elements go and the others stay.
  if (!list.isArray() || !allInView(list) || !stored.isArray() || allInView(stored)) return list;
  const auto s = stored.items();
  const auto l = list.items();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Which stored view element each listed element stands for.
  std::vector<std::size_t> claimOf(l.size(), kNone);
  std::vector<bool> claimed(s.size(), false);
  std::unordered_map<const void*, std::size_t> byNode;
  std::unordered_map<std::string_view, std::vector<std::size_t>> byId;
  for (std::size_t i = s.size(); i-- > 0;) {
    if (!inView(s[i])) continue;
    byNode[s[i].identity()] = i;  // first occurrence wins
    byId[s[i].str("id")].push_back(i);  // reversed: the back is the first
  }
  // Node matches are settled for the whole list first, so an id match cannot take an element whose
  // node a later entry shares.
  for (std::size_t j = 0; j < l.size(); ++j) {
    auto it = byNode.find(l[j].identity());
    if (it != byNode.end() && !claimed[it->second]) {
      claimOf[j] = it->second;
      claimed[it->second] = true;
    }
  }
  for (std::size_t j = 0; j < l.size(); ++j) {
    if (claimOf[j] != kNone) continue;
    auto it = byId.find(l[j].str("id"));
    if (it == byId.end()) continue;
    auto& candidates = it->second;
    while (!candidates.empty() && claimed[candidates.back()]) candidates.pop_back();
    if (candidates.empty()) continue;
    claimOf[j] = candidates.back();
    claimed[candidates.back()] = true;
    candidates.pop_back();
  }

  // Elements outside the view go with the next stored view element that
  // remains; those after the last one stay at the end.
  std::unordered_map<std::size_t, std::vector<std::size_t>> before;
  std::vector<std::size_t> atEnd, pending;
  // With stored [A, x, B, y], x and y outside the view, list [A] leaves B unclaimed, so x waits on
  // and the result is [A, x, y].
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!inView(s[i])) {
      pending.push_back(i);
    } else if (claimed[i] && !pending.empty()) {
      before[i] = std::move(pending);
      pending.clear();
    }
  }
  atEnd = std::move(pending);

  Json out = Json::array();
  out.reserve(s.size() + l.size());
  for (std::size_t j = 0; j < l.size(); ++j) {
    if (claimOf[j] != kNone) {
      // A stored index is claimed at most once, so its group is written once.
      auto it = before.find(claimOf[j]);
      if (it != before.end())
        for (std::size_t i : it->second) out.push_back(s[i]);
    }
    out.push_back(l[j]);
  }
  for (std::size_t i : atEnd) out.push_back(s[i]);
  return out;
}

}  // namespace norvel::records_merge
