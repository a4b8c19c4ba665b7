/*
 * Keeps entries sorted by text and turns them into list positions. Each call first hands the list
 * to the tracker, whose answer selects a full re-sort, the previous positions, or single removals
 * and insertions by binary search. Positions are then recomputed from the entries' keys.
 */
#include "core/kept_order.h"

#include <algorithm>

namespace norvel {

bool KeptOrder::before(const Entry& a, const Entry& b) const {
  if (a.text != b.text) return descending_ ? a.text > b.text : a.text < b.text;
  // Ties go by ascending key even when descending, so entries with distinct keys never compare
  // equal and a search can land on one exact entry.
  return a.key < b.key;
}

void KeptOrder::rebuild() {
  const auto items = list_.list().items();
  const auto& keys = list_.keys();
  sorted_.clear();
  sorted_.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) sorted_.push_back({items[i], items[i].str(field_), keys[i]});
  std::stable_sort(sorted_.begin(), sorted_.end(), [&](const Entry& a, const Entry& b) { return before(a, b); });
}

const std::vector<std::size_t>& KeptOrder::of(const Json& list) {
  const std::size_t known = sorted_.size();
  ListChange change = list_.update(list);
  if (change.wholesale) {
    rebuild();
  } else if (change.removed.empty() && change.added.empty() && positions_.size() == known) {
    return positions_;
  } else {
    const auto cmp = [&](const Entry& a, const Entry& b) { return before(a, b); };
    for (const auto& [key, record] : change.removed) {
      // The probe needs the removed record's old text, since the entry was sorted under it.
      const Entry probe{record, record.str(field_), key};
      const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), probe, cmp);
      if (at != sorted_.end() && at->key == key) sorted_.erase(at);
    }
    for (const auto& [key, record] : change.added) {
      Entry e{record, record.str(field_), key};
      sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), e, cmp), std::move(e));
    }
  }
  // Keys sort as the list does: a key's position is found by halving.
  const auto& keys = list_.keys();
  positions_.resize(sorted_.size());
  // With keys 10, 20, 30 and entries sorted as 30, 10, 20, the positions are 2, 0, 1.
  for (std::size_t i = 0; i < sorted_.size(); ++i)
    positions_[i] = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), sorted_[i].key) - keys.begin());
  return positions_;
}

}  // namespace norvel
