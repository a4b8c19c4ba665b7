/*
 * Keeps the irrigation balance between calls and redoes only what changed. of asks the tracked
 * list what moved: a new day or a wholesale change rebuilds all the sums, a smaller change adjusts
 * the window's totals and sums the touched plots again, and no change at all returns the previous
 * result. Cultivated surfaces are kept apart, since they depend on plots and cycles alone. The
 * returned reference is to a member that a later call may overwrite.
 */
#include "crops/kept_irrigation_overview.h"

#include <algorithm>

namespace norvel::irrigation {

void KeptOverview::rebuild() {
  byPlot_.clear();
  window_ = {};
  const auto items = waterings_.list().items();
  const auto& keys = waterings_.keys();
  for (std::size_t i = 0; i < items.size(); ++i) {
    addToWindow(window_, items[i], since_);
    if (items[i]["parcelleId"].isString())
      byPlot_[std::string(items[i].str("parcelleId"))].waterings.push_back({keys[i], items[i]});
  }
  // A second pass, because sums.last points into the plot's vector: summing during the fill would
  // leave it dangling as soon as a push_back reallocated.
  for (auto& [id, plot] : byPlot_)
    for (const auto& [key, w] : plot.waterings) addWatering(plot.sums, w, since_);
}

void KeptOverview::place(std::int64_t key, const Json& w, int sign, std::vector<std::string>& touched) {
  // The window's totals follow each watering in and out (a sum in another
  // order than the list's: equal up to the last bits of a fractional volume).
  WindowTotals one;
  // Measures the watering against the same since_ as when it was added, so a removal takes off
  // what had been put in; a new day goes through rebuild instead.
  addToWindow(one, w, since_);
  window_.volume += sign * one.volume;
  // Computed signed, as count is unsigned and sign can be -1.
  window_.count = static_cast<std::size_t>(static_cast<long long>(window_.count) + sign * static_cast<long long>(one.count));
  if (!w["parcelleId"].isString()) return;
  std::string id(w.str("parcelleId"));
  auto& members = byPlot_[id].waterings;
  const auto at = std::lower_bound(members.begin(), members.end(), key,
                                   [](const auto& m, std::int64_t k) { return m.first < k; });
  if (sign > 0)
    members.insert(at, {key, w});
  else if (at != members.end() && at->first == key)
    members.erase(at);
  // Each plot is listed once, so five changes to one plot cost a single new sum.
  if (std::find(touched.begin(), touched.end(), id) == touched.end()) touched.push_back(std::move(id));
}

const Overview& KeptOverview::of(const Json& plots, const plots::CyclesByPlot& cycles, const Json& waterings,
                                 std::string_view today, const TimeContext& time) {
  const ListChange change = waterings_.update(waterings);
  const bool newDay = today != today_;
  const bool moved = newDay || change.wholesale || !change.removed.empty() || !change.added.empty();
  // Lists are compared by identity, not by content, so this test does not walk through the plots
  // or the cycles.
  if (made_ && !moved && plots.identity() == plots_.identity() && cycles.cultures().identity() == cultures_.identity())
    return overview_;
  if (newDay || change.wholesale) {
    today_ = std::string(today);
    // Must be set before rebuild, which measures every watering against it.
    since_ = windowStart(today, time);
    rebuild();
  } else if (moved) {
    std::vector<std::string> touched;
    for (const auto& [key, w] : change.removed) place(key, w, -1, touched);
    for (const auto& [key, w] : change.added) place(key, w, 1, touched);
    for (const std::string& id : touched) {
      const auto found = byPlot_.find(id);
      // place has made an entry for each touched id, so found is valid; a plot left without
      // waterings loses its entry and then reads as null in the lookup below.
      if (found->second.waterings.empty()) {
        byPlot_.erase(found);
        continue;
      }
      Plot& plot = found->second;
      // Summed again from zero: the insertions and removals may have moved the records that last
      // pointed to, and the latest one may be gone.
      plot.sums = {};
      for (const auto& [key, w] : plot.waterings) addWatering(plot.sums, w, since_);
    }
  }
  if (!made_ || plots.identity() != plots_.identity() || cycles.cultures().identity() != cultures_.identity()) {
    // The plots' cultivated surfaces follow the plots and the cycles, not the waterings.
    cultivated_.clear();
    // Inactive plots get a 0 so that places match those of the plot list, by which overviewFrom
    // reads the surfaces.
    for (const Json& p : plots.items())
      cultivated_.push_back(p.str("statut") == "Actif" ? cultivated(p, cycles.of(p.str("id"))) : 0);
  }
  overview_ = overviewFrom(
      plots, cycles,
      [&](std::string_view id) -> const PlotWaterings* {
        const auto found = byPlot_.find(id);
        return found == byPlot_.end() ? nullptr : &found->second.sums;
      },
      window_, today, time, &cultivated_);
  // Remembered only after use, since the comparisons above need the previous call's lists.
  plots_ = plots;
  cultures_ = cycles.cultures();
  made_ = true;
  return overview_;
}

}  // namespace norvel::irrigation
