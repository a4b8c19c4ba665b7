/*
 * Keeps the records of three registers grouped by crop cycle and updates only the cycles that a
 * change touches. of compares the given lists with the tracked ones: a wholesale change goes to
 * rebuild, while a smaller one goes record by record through place, which marks cycles as dirty
 * for recompute. Groups are kept sorted by key, so a recomputed cycle adds its records in stored
 * order.
 */
#include "crops/kept_cycle_records.h"

#include <algorithm>

#include "view/working_copies.h"

namespace norvel::crops {

namespace {

// A missing or non-text cycle id gives an empty view, which the callers take as belonging to no
// cycle.
std::string_view cycleOf(const Json& record) {
  const Json& id = record["cultureId"];
  return id.isString() ? id.asString() : std::string_view();
}

}  // namespace

void KeptCycleRecords::place(int source, std::int64_t key, const Json& record, bool add) {
  const std::string_view cycle = cycleOf(record);
  if (cycle.empty()) return;  // what CycleRecords leaves out
  std::string id(cycle);
  auto& members = groups_[id][static_cast<std::size_t>(source)];
  // Keys ascend within a group, so one above the last goes to the end without a search; otherwise
  // the binary search finds its place. For a removal, the end means the key is not there.
  auto at = members.empty() || members.back().first < key
                ? members.end()
                : std::lower_bound(members.begin(), members.end(), key,
                                   [](const Member& m, std::int64_t k) { return m.first < k; });
  if (add)
    members.insert(at, {key, record});
  else if (at != members.end() && at->first == key)
    members.erase(at);
  dirty_.insert(std::move(id));
}

void KeptCycleRecords::recompute(const std::string& cycle) {
  const auto found = groups_.find(cycle);
  // Erased first, so a cycle whose records are all gone leaves no entry behind and one that
  // remains is summed from nothing.
  records_.byCycle_.erase(cycle);
  if (found == groups_.end()) return;
  const Group& g = found->second;
  if (g[0].empty() && g[1].empty() && g[2].empty()) {
    groups_.erase(found);
    return;
  }
  // Each source in stored order, as the whole pass adds them.
  CycleRecords::Of& of = records_.byCycle_[cycle];
  const CycleRecords::Source sources[] = {CycleRecords::kProtection, CycleRecords::kObservations,
                                          CycleRecords::kHarvests};
  for (int s = 0; s < 3; ++s)
    for (const auto& [key, record] : g[static_cast<std::size_t>(s)]) {
      // Among protection records only those marked as done count. The others stay in the group, so
      // a later recompute still sees the whole source.
      if (s == 0 && record.str("statut") != "Réalisé") continue;
      CycleRecords::add(of, sources[s], record);
    }
}

void KeptCycleRecords::rebuild() {
  groups_.clear();
  dirty_.clear();
  // The result comes from one whole pass; the loop below only refills the groups that later small
  // changes will need.
  records_ = CycleRecords(lists_[0].list(), lists_[1].list(), lists_[2].list());
  for (int s = 0; s < 3; ++s) {
    const auto items = lists_[static_cast<std::size_t>(s)].list().items();
    const auto& keys = lists_[static_cast<std::size_t>(s)].keys();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string_view cycle = cycleOf(items[i]);
      if (!cycle.empty()) groups_[std::string(cycle)][static_cast<std::size_t>(s)].push_back({keys[i], items[i]});
    }
  }
}

const CycleRecords& KeptCycleRecords::of(const Json& protection, const Json& observations, const Json& harvests) {
  const Json* lists[] = {&protection, &observations, &harvests};
  std::array<ListChange, 3> changes;
  bool wholesale = false;
  for (std::size_t s = 0; s < 3; ++s) {
    changes[s] = lists_[s].update(*lists[s]);
    wholesale = wholesale || changes[s].wholesale;
  }
  if (wholesale) {
    // The lists that did not change must still be taken whole.
    for (std::size_t s = 0; s < 3; ++s) {
      // After a reset, the update takes the list in full, so the three tracked lists and their
      // keys match what rebuild reads.
      lists_[s].reset();
      lists_[s].update(*lists[s]);
    }
    rebuild();
    return records_;
  }
  for (int s = 0; s < 3; ++s) {
    // Removals go first: for a key present in both lists, the reverse order could erase the record
    // just inserted.
    for (const auto& [key, record] : changes[static_cast<std::size_t>(s)].removed) place(s, key, record, false);
    for (const auto& [key, record] : changes[static_cast<std::size_t>(s)].added) place(s, key, record, true);
  }
  for (const std::string& cycle : dirty_) recompute(cycle);
  dirty_.clear();
  // recompute touches only the figures by cycle, so the two lists that the result also holds are
  // replaced here.
  records_.protection_ = protection;
  records_.observations_ = observations;
  return records_;
}

const CycleRecords& cycleRecordsOf(AppContext& app) {
  const WorkingCopies& c = app.copies();
  return app.derived().get<KeptCycleRecords>().of(c.protection, c.observations, c.production);
}

}  // namespace norvel::crops
