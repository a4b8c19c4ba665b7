#include "core/record_rows.h"

#include <limits>
#include <unordered_map>

namespace norvel::record_rows {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Positions stay far from the ends of the range, so arithmetic never overflows.
constexpr std::int64_t kLow = -(std::int64_t{1} << 61), kHigh = std::int64_t{1} << 61;

}  // namespace

std::vector<std::int64_t> freshPositions(std::size_t count) {
  std::vector<std::int64_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int64_t>(i) * kStep;
  return out;
}

Plan plan(const Json& old, std::span<const std::int64_t> oldPos, const Json& next) {
  Plan p;
  const auto o = old.items();
  const auto n = next.items();
  const std::size_t on = o.size(), nn = n.size();
  p.positions.assign(nn, 0);

  // What did not move at either end is kept as it is: the usual edit (one
  // record inserted, replaced or removed) leaves a small middle.
  std::size_t head = 0;
  while (head < on && head < nn && sameElement(o[head], n[head])) {
    p.positions[head] = oldPos[head];
    ++head;
  }
  std::size_t tail = 0;
  while (tail < on - head && tail < nn - head && sameElement(o[on - 1 - tail], n[nn - 1 - tail])) {
    p.positions[nn - 1 - tail] = oldPos[on - 1 - tail];
    ++tail;
  }
  const std::size_t oEnd = on - tail, nEnd = nn - tail;

  // In the middle, each new element stands for an old one with the same
  // node, else for the first old record not taken with the same id.
  std::vector<std::size_t> source(nEnd > head ? nEnd - head : 0, kNone);
  std::vector<bool> taken(oEnd > head ? oEnd - head : 0, false);
  if (!source.empty() && !taken.empty()) {
    std::unordered_map<const void*, std::size_t> byNode;
    std::unordered_map<std::string_view, std::vector<std::size_t>> byId;
    for (std::size_t i = oEnd; i-- > head;) {
      if (const void* node = o[i].identity()) byNode[node] = i;
      if (auto id = idOf(o[i])) byId[*id].push_back(i);
    }
    for (std::size_t j = head; j < nEnd; ++j) {
      const void* node = n[j].identity();
      if (!node) continue;
      auto it = byNode.find(node);
      if (it != byNode.end() && !taken[it->second - head]) {
        source[j - head] = it->second;
        taken[it->second - head] = true;
      }
    }
    for (std::size_t j = head; j < nEnd; ++j) {
      if (source[j - head] != kNone) continue;
      auto id = idOf(n[j]);
      if (!id) continue;
      auto it = byId.find(*id);
      if (it == byId.end()) continue;
      auto& candidates = it->second;  // the back is the first in stored order
      while (!candidates.empty() && taken[candidates.back() - head]) candidates.pop_back();
      if (candidates.empty()) continue;
      source[j - head] = candidates.back();
      taken[candidates.back() - head] = true;
      candidates.pop_back();
    }
  }

  // A matched row keeps its position while positions still rise; the others
  // are removed, and new rows take positions in the gaps.
  std::vector<bool> kept(taken.size(), false);
  std::int64_t last = head > 0 ? oldPos[head - 1] : std::numeric_limits<std::int64_t>::min();
  const std::int64_t upperEnd = tail > 0 ? oldPos[on - tail] : std::numeric_limits<std::int64_t>::max();
  std::vector<std::size_t> pending;  // new rows waiting for the next kept position
  auto place = [&](std::int64_t upper) {
    if (pending.empty()) return;
    const auto count = static_cast<std::int64_t>(pending.size());
    const bool noLower = last == std::numeric_limits<std::int64_t>::min();
    const bool noUpper = upper == std::numeric_limits<std::int64_t>::max();
    std::int64_t first = 0, step = kStep;
    if (noLower && noUpper) {
      first = 0;
    } else if (noLower) {
      first = upper - count * kStep;
    } else if (noUpper) {
      first = last + kStep;
    } else {
      const std::int64_t gap = upper - last;
      if (gap <= count) {
        p.renumber = true;
        return;
      }
      step = std::min(kStep, gap / (count + 1));
      first = last + step;
    }
    if (first < kLow || first + (count - 1) * step > kHigh) {
      p.renumber = true;
      return;
    }
    for (std::int64_t k = 0; k < count; ++k) {
      const std::size_t j = pending[static_cast<std::size_t>(k)];
      p.positions[j] = first + k * step;
      p.inserted.push_back({j, p.positions[j]});
    }
    last = p.positions[pending.back()];
    pending.clear();
  };
  for (std::size_t j = head; j < nEnd; ++j) {
    const std::size_t s = source[j - head];
    bool fits = s != kNone && oldPos[s] > last;
    if (fits && !pending.empty() && last != std::numeric_limits<std::int64_t>::min())
      fits = oldPos[s] - last > static_cast<std::int64_t>(pending.size());
    if (fits) {
      place(oldPos[s]);
      if (p.renumber) break;
      kept[s - head] = true;
      p.positions[j] = oldPos[s];
      if (!sameElement(o[s], n[j])) p.replaced.push_back({j, oldPos[s]});
      last = oldPos[s];
    } else {
      pending.push_back(j);
    }
  }
  if (!p.renumber) place(upperEnd);
  if (p.renumber) {
    p.removed.clear();
    p.replaced.clear();
    p.inserted.clear();
    p.positions = freshPositions(nn);
    return p;
  }
  for (std::size_t i = head; i < oEnd; ++i)
    if (!kept[i - head]) p.removed.push_back(oldPos[i]);
  return p;
}

}  // namespace norvel::record_rows
