/*
 * Compares each new version of a list with the last and reports the middle that differs between an
 * unchanged head and tail. Kept elements retain their keys and new ones get keys that fit the
 * order. When no keys fit or too much changed, everything is renumbered and the change is marked
 * wholesale.
 */
#include "core/tracked_list.h"

#include <algorithm>

namespace norvel {

namespace {

// The wide step leaves gaps: one element put between keys 0 and 4294967296 gets 2147483648.
constexpr std::int64_t kStep = std::int64_t{1} << 32;
constexpr std::int64_t kLowest = -(std::int64_t{1} << 62);
constexpr std::int64_t kHighest = std::int64_t{1} << 62;

// Values are compared only when neither side has an identity.
bool same(const Json& a, const Json& b) {
  const void* ia = a.identity();
  return ia ? ia == b.identity() : !b.identity() && a == b;
}

}  // namespace

void TrackedList::reset() {
  known_ = false;
  list_ = Json::array();
  keys_.clear();
}

void TrackedList::renumber() {
  keys_.resize(list_.size());
  for (std::size_t i = 0; i < keys_.size(); ++i) keys_[i] = static_cast<std::int64_t>(i) * kStep;
}

ListChange TrackedList::update(const Json& next) {
  ListChange change;
  const Json fresh = next.isArray() ? next : Json::array();
  if (known_ && fresh.identity() == list_.identity() && fresh.size() == list_.size()) {
    change.head = fresh.size();
    return change;
  }
  const auto before = list_.items(), after = fresh.items();
  std::size_t head = 0;
  if (known_) {
    const std::size_t shorter = std::min(before.size(), after.size());
    while (head < shorter && same(before[head], after[head])) ++head;
    // The tail stops where the head ended, so no element counts twice: [a] to [a, a] gives head 1,
    // tail 0, one added.
    std::size_t tail = 0;
    while (tail < shorter - head && same(before[before.size() - 1 - tail], after[after.size() - 1 - tail])) ++tail;
    const std::size_t removed = before.size() - head - tail, added = after.size() - head - tail;
    // Keys for the new middle: stepped from an open end, else evenly between neighbours.
    const bool atStart = head == 0, atEnd = tail == 0;
    const std::int64_t lo = atStart ? kLowest : keys_[head - 1];
    const std::int64_t hi = atEnd ? kHighest : keys_[before.size() - tail];
    std::vector<std::int64_t> middle(added);
    bool room = true;
    if (added > 0) {
      if (atEnd && !atStart) {
        for (std::size_t i = 0; i < added; ++i) middle[i] = lo + static_cast<std::int64_t>(i + 1) * kStep;
        room = middle.back() < kHighest;
      } else if (atStart && !atEnd) {
        // Two elements placed before key 0 get minus two steps, then minus one.
        for (std::size_t i = 0; i < added; ++i) middle[i] = hi - static_cast<std::int64_t>(added - i) * kStep;
        room = middle.front() > kLowest;
      } else {
        // Both ends open (a whole new list) is rebuilt: kHighest - kLowest would overflow.
        const std::int64_t gap = atStart && atEnd ? 0 : (hi - lo) / static_cast<std::int64_t>(added + 1);
        // Neighbours with keys 4 and 5 leave a gap of 0, which forces renumbering.
        room = gap > 0;
        for (std::size_t i = 0; i < added; ++i) middle[i] = lo + static_cast<std::int64_t>(i + 1) * gap;
      }
    }
    // Most of the list changed: rebuilding is cheaper than following it.
    const bool most = (removed + added) * 4 > std::max<std::size_t>(before.size(), after.size()) + 64;
    // For 100 elements before and after, 41 removals and additions together are followed (164 is
    // not above 164), while 42 rebuild.
    if (room && !most) {
      change.head = head;
      change.tail = tail;
      // Old keys and elements are read here before keys_ and list_ are replaced below.
      for (std::size_t i = head; i < head + removed; ++i) change.removed.emplace_back(keys_[i], before[i]);
      for (std::size_t i = 0; i < added; ++i) change.added.emplace_back(middle[i], after[head + i]);
      std::vector<std::int64_t> keys;
      keys.reserve(after.size());
      keys.insert(keys.end(), keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(head));
      keys.insert(keys.end(), middle.begin(), middle.end());
      keys.insert(keys.end(), keys_.end() - static_cast<std::ptrdiff_t>(tail), keys_.end());
      keys_ = std::move(keys);
      list_ = fresh;
      return change;
    }
  }
  known_ = true;
  list_ = fresh;
  renumber();
  change.wholesale = true;
  return change;
}

}  // namespace norvel
