/*
 * Brings a protection register's totals up to date from the list's changes: the groups a change
 * touches leave the totals, take in their new records, are worked out afresh and go back in, and
 * publish() then turns the totals into the overview's rows. A new day or a wholesale change starts
 * over through rebuild(). The totals hold text views into the records, so a group has to leave
 * them before its records are edited. Losses are tracked apart per cycle and listed again when one
 * of them, or the cycle list, has changed.
 */
#include "crops/kept_protection_overview.h"

#include <algorithm>

#include "core/dates.h"
#include "core/numbers.h"

namespace norvel::protection {

namespace {

bool done(const Json& r) { return r.str("statut") == kDone; }

}  // namespace

// The figures of one cycle's records, the rules of overviewOf applied to them.
KeptOverview::Made KeptOverview::make(const Group& g) const {
  Made m;
  std::string_view treated;
  std::unordered_map<std::string_view, std::string_view> latest;  // by type
  // This pass has to finish before the next one starts: whether a signal is still open or a visit
  // still due depends on the latest treatment and the latest record of the type, which may come
  // later in the list.
  for (const auto& [key, r] : g.records) {
    if (!done(r)) continue;
    const std::string_view date = r.str("date"), type = r.str("type");
    m.cost += numbers::numberOrZero(r["cout"]);
    if (isTreatment(type) && date > treated) treated = date;
    auto& l = latest[type];
    if (date > l) l = date;
    if (date >= weekAgo_) m.lost += numbers::numberOrZero(r["plantsPerdus"]);
  }
  for (const auto& [key, r] : g.records) {
    if (!done(r)) {
      if (r.str("statut") == kPlanned) m.planned.push_back({r.str("date"), key});
      continue;
    }
    const std::string_view date = r.str("date");
    // A treatment on the signal's own day settles it: a signal of the 10th counts if the last
    // treatment was on the 9th, not if it was on the 10th.
    if (isSignal(r.str("type")) && date >= weekAgo_ && treated < date) ++m.signals;
    const std::string_view next = r.str("prochainPassage");
    if (next.empty() || next > weekAhead_) continue;
    // A later done record of the same type supersedes this one's next visit; two records on the
    // same latest date both keep theirs.
    if (latest[r.str("type")] > date) continue;
    m.passes.push_back({{next, key}, next < today_});
  }
  return m;
}

// Adds (sign 1) or takes away (sign -1) what a group put in the totals.
void KeptOverview::take(Group& g, int sign) {
  const Made& m = g.made;
  if (sign > 0) {
    signals_ += m.signals;
    cost_ += m.cost;
    for (const auto& [d, late] : m.passes) {
      passes_.emplace(d, late);
      late_ += late ? 1 : 0;
    }
    planned_.insert(m.planned.begin(), m.planned.end());
  } else {
    signals_ -= m.signals;
    cost_ -= m.cost;
    for (const auto& [d, late] : m.passes) {
      passes_.erase(d);
      late_ -= late ? 1 : 0;
    }
    for (const Dated& d : m.planned) planned_.erase(d);
  }
}

void KeptOverview::place(std::int64_t key, const Json& record, bool add, std::vector<std::string>& touched) {
  std::string cycle(record.str("cultureId"));
  Group& g = groups_[cycle];
  if (std::find(touched.begin(), touched.end(), cycle) == touched.end()) {
    take(g, -1);  // before its records change: the totals point into them
    g.made = {};
    touched.push_back(cycle);
  }
  auto& members = g.records;
  // Keys stay ascending in a group. With keys 3, 7 and 9, key 12 goes straight to the end, while 8
  // is searched for and lands before 9.
  auto at = members.empty() || members.back().first < key
                ? members.end()
                : std::lower_bound(members.begin(), members.end(), key,
                                   [](const auto& m, std::int64_t k) { return m.first < k; });
  if (add)
    members.insert(at, {key, record});
  else if (at != members.end() && at->first == key)
    members.erase(at);
}

void KeptOverview::rebuild(const TimeContext& time) {
  groups_.clear();
  passes_.clear();
  planned_.clear();
  signals_ = late_ = 0;
  cost_ = 0;
  weekAgo_ = dates::addDays(time, today_, -7);
  weekAhead_ = dates::addDays(time, today_, 7);
  const auto items = list_.list().items();
  const auto& keys = list_.keys();
  for (std::size_t i = 0; i < items.size(); ++i)
    groups_[std::string(items[i].str("cultureId"))].records.push_back({keys[i], items[i]});
  lostOf_.clear();
  for (auto& [cycle, g] : groups_) {
    g.made = make(g);
    take(g, 1);
    if (g.made.lost != 0) lostOf_[cycle] = g.made.lost;
  }
  lossesStale_ = true;
}

// The cycles in progress with losses, highest rate first, in the cycles' order otherwise.
void KeptOverview::lossesOf(const Json& cycles) {
  overview_.losses.clear();
  if (!lostOf_.empty())
    for (const Json& c : cycles.items()) {
      if (c.str("statut") != "En cours") continue;
      const auto l = lostOf_.find(c.str("id"));
      if (l == lostOf_.end() || !(l->second > 0)) continue;
      const double planted = numbers::numberOrZero(c["nombrePlants"]);
      // The floor of 1 avoids dividing by zero: 5 lost of 200 planted gives 2.5, while 5 lost with
      // a planted count of 0 gives 500.
      overview_.losses.push_back({&c, l->second, l->second / std::max(1.0, planted) * 100});
    }
  std::stable_sort(overview_.losses.begin(), overview_.losses.end(),
                   [](const Losses& a, const Losses& b) { return a.rate > b.rate; });
  lossesOf_ = cycles;
  lossesStale_ = false;
}

void KeptOverview::publish(const Json& cycles) {
  const auto& keys = list_.keys();
  const auto indexOf = [&](std::int64_t key) {
    // List keys ascend, so a key's position is its row: with keys 3, 7 and 9, key 9 gives index 2.
    return static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
  };
  overview_.signalsToTreat = signals_;
  overview_.late = late_;
  overview_.doneCost = cost_;
  overview_.passes.clear();
  for (const auto& [d, late] : passes_) overview_.passes.push_back({indexOf(d.second), late});
  overview_.planned.clear();
  for (const Dated& d : planned_) overview_.planned.push_back(indexOf(d.second));
  // The losses point into the cycle list, so another list, even an equal one, calls for new
  // pointers.
  if (lossesStale_ || lossesOf_.identity() != cycles.identity()) lossesOf(cycles);
}

const Overview& KeptOverview::of(const Json& records, const Json& cycles, std::string_view today,
                                 const TimeContext& time) {
  const bool newDay = today != today_;
  ListChange change = list_.update(records);
  if (newDay || change.wholesale) {
    today_ = std::string(today);
    rebuild(time);
  } else if (!change.removed.empty() || !change.added.empty()) {
    std::vector<std::string> touched;
    // Removals go first: were a key in both lists, adding first would put the new record ahead of
    // the old one and the removal would then erase the new.
    for (const auto& [key, r] : change.removed) place(key, r, false, touched);
    for (const auto& [key, r] : change.added) place(key, r, true, touched);
    for (const std::string& cycle : touched) {
      const auto found = groups_.find(cycle);
      Group& g = found->second;
      const double lostBefore = lostOf_.contains(cycle) ? lostOf_[cycle] : 0;
      if (g.records.empty()) {
        groups_.erase(found);
        lostOf_.erase(cycle);
      } else {
        g.made = make(g);
        take(g, 1);
        if (g.made.lost != 0) lostOf_[cycle] = g.made.lost;
        else lostOf_.erase(cycle);
      }
      const double lostNow = lostOf_.contains(cycle) ? lostOf_[cycle] : 0;
      if (lostNow != lostBefore) lossesStale_ = true;
    }
  }
  publish(cycles);
  return overview_;
}

}  // namespace norvel::protection
