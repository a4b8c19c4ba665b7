/*
 * Keeps the alerts current by running the rules again only for the groups of records that changed.
 * update compares each list with its last state, routes removed and added records to their groups,
 * and evaluates the groups marked dirty; a new day, another time context or a wholesale change
 * leads to a full rebuild. The resulting pieces feed both the assembled list and the priority
 * counters, so storing and dropping a piece must adjust the counters alike. A rebuild makes the
 * groups on another thread, so joinGroups must come before groups_ is used.
 */
#include "crops/alert_state.h"

#include <algorithm>

#include "core/dates.h"

namespace norvel::alerts {

namespace {

using rules::Piece;
using rules::Rule;

// The order must match AlertState::List, because the same number indexes this table, the trackers
// and the key arrays.
constexpr Json Sources::*kSourceLists[] = {
    &Sources::cultures,  &Sources::protection,     &Sources::observations, &Sources::pepiniere, &Sources::parcelles,
    &Sources::irrigation, &Sources::semences,      &Sources::fertilisations, &Sources::production, &Sources::stocks,
    &Sources::ventes,    &Sources::encaissements, &Sources::maintenances};

// The list whose records drive a rule's pieces.
AlertState::List driverOf(Rule rule) {
  // This must name the list that the rule walks in its own code, since a piece's driver is a
  // position in that list. The default covers the rules driven by a crop cycle.
  switch (rule) {
    case rules::kSignals:
    case rules::kPasses:
    case rules::kPlanned:
      return AlertState::kProtection;
    case rules::kNursery:
      return AlertState::kPepiniere;
    case rules::kWatering:
      return AlertState::kParcelles;
    case rules::kSeeds:
      return AlertState::kSemences;
    case rules::kStock:
      return AlertState::kStocks;
    case rules::kUnpaid:
      return AlertState::kVentes;
    case rules::kMaintenance:
      return AlertState::kMaintenances;
    default:
      return AlertState::kCultures;
  }
}

// Serves the lists whose records are judged alone. A further list of that sort needs its own case,
// or it would run the maintenance rule.
rules::RuleMask recordRule(AlertState::List list) {
  switch (list) {
    case AlertState::kPepiniere:
      return rules::bit(rules::kNursery);
    case AlertState::kSemences:
      return rules::bit(rules::kSeeds);
    case AlertState::kStocks:
      return rules::bit(rules::kStock);
    default:
      return rules::bit(rules::kMaintenance);
  }
}

}  // namespace

AlertState::~AlertState() { joinGroups(); }

void AlertState::joinGroups() {
  // get waits for the background work and leaves the future invalid, so later calls do nothing. It
  // replaces groups_ whole, so a change made to groups_ before this call would be lost.
  if (pendingGroups_.valid()) groups_ = pendingGroups_.get();
}

// Finds or creates a group in order to change it. The flag keeps its id from being queued twice,
// however many of its records change in one update.
AlertState::Group& AlertState::group(GroupId id) {
  auto [it, fresh] = groups_.try_emplace(id);
  if (!it->second.dirty) {
    it->second.dirty = true;
    dirty_.push_back(std::move(id));
  }
  return it->second;
}

namespace {

// The text the rules read, as a shared value ("" for what is not a text).
Json textOf(const Json& record, std::string_view field) {
  const Json& v = record[field];
  return v.isString() ? v : Json("");
}

}  // namespace

// The groups a record belongs to, as the rules read them together (cycles belong to two).
AlertState::GroupId AlertState::groupOf(List list, std::int64_t key, const Json& record, bool second) {
  // A culture counts both for its cycle and for the plot it occupies; second selects the plot and
  // has no effect on the other lists.
  switch (list) {
    case kCultures:
      return second ? GroupId{kPlot, textOf(record, "parcelleId")} : GroupId{kCycle, textOf(record, "id")};
    case kProtection:
    case kObservations:
    case kProduction:
    case kFertilisations:
      return {kCycle, textOf(record, "cultureId")};
    case kParcelles:
      return {kPlot, textOf(record, "id")};
    case kIrrigation:
      return {kPlot, textOf(record, "parcelleId")};
    case kVentes:
      return {kSale, textOf(record, "id")};
    case kEncaissements:
      return {kSale, textOf(record, "venteId")};
    default:
      // The list is part of the id because keys of different lists may be equal.
      return {kRecord, Json(""), list, key};
  }
}

AlertState::GroupId AlertState::driverGroup(Rule rule, std::int64_t key, const Json& record) {
  // A culture resolves to its cycle group here, which fits because the rules driven by cultures
  // are all cycle rules.
  return groupOf(driverOf(rule), key, record);
}

void AlertState::place(Group& g, List list, std::int64_t key, const Json& record, bool add) {
  // Members stay sorted by list, then key. evaluate relies on this to cut them into lists and to
  // keep the records in key order.
  auto& members = g.members;
  const auto before = [](const Member& m, std::pair<int, std::int64_t> k) {
    return m.list != k.first ? m.list < k.first : m.key < k.second;
  };
  // Mostly appended in order at a rebuild; a change lands anywhere.
  const std::pair<int, std::int64_t> at{list, key};
  // With members (0,5) and (1,2), the pair (1,7) goes straight to the end, while (0,9) is searched
  // for and lands between them.
  auto where = members.empty() || before(members.back(), at)
                   ? members.end()
                   : std::lower_bound(members.begin(), members.end(), at, before);
  if (add) {
    // There is no check for an equal key, so the old version of a record must be removed before
    // the new one is added.
    members.insert(where, Member{list, key, record});
  } else if (where != members.end() && where->list == list && where->key == key) {
    members.erase(where);
  }
}

void AlertState::route(List list, std::int64_t key, const Json& record, bool add) {
  if (!record.isObject()) return;  // the rules skip what is not a record
  // The group is found from the record's own fields, so a removal needs the record as it was when
  // added. Going through group also marks it for evaluation.
  place(group(groupOf(list, key, record)), list, key, record, add);
  if (list == kCultures) place(group(groupOf(list, key, record, true)), list, key, record, add);
}

void AlertState::dropPieces(Group& g) {
  for (const auto& k : g.pieces) {
    const auto found = pieces_.find(k);
    if (found == pieces_.end()) continue;
    const Piece& p = found->second;
    // The two counter steps mirror those in keep; a condition changed in one place must change in
    // the other.
    if (p.item && p.rule == rules::kUnpaid) --unpaidItems_;
    if (!p.item && p.alert.priorite != kInformation) --priority_;
    pieces_.erase(found);
  }
  g.pieces.clear();
}

void AlertState::evaluate(const GroupId& id, Group& g) {
  g.dirty = false;
  dropPieces(g);
  if (g.members.empty()) {
    // This destroys g, so nothing may touch it afterwards. The id must not be the one stored in
    // the map; update passes its own copy.
    groups_.erase(id);
    return;
  }
  Sources sub;
  std::array<std::vector<std::int64_t>, kListCount> keys;
  // Each turn takes the run of members of one list. Records and keys are filled side by side, so a
  // position in one is valid in the other.
  for (std::size_t i = 0; i < g.members.size();) {
    const int l = g.members[i].list;
    std::vector<Json> records;
    for (; i < g.members.size() && g.members[i].list == l; ++i) {
      records.push_back(g.members[i].record);
      keys[l].push_back(g.members[i].key);
    }
    sub.*kSourceLists[l] = Json::array(std::move(records));
  }
  // A plot group also holds cultures, but only the watering rule runs on it, so cycle alerts do
  // not come out twice.
  rules::RuleMask mask = rules::kCycleRules;
  if (id.kind == kPlot) mask = rules::kPlotRules;
  if (id.kind == kSale) mask = rules::kSaleRules;
  if (id.kind == kRecord) mask = recordRule(static_cast<List>(id.list));
  for (Piece& p : rules::run(sub, today_, *time_, mask)) {
    // The driver counts within this group: with protection keys 12 and 40, driver 1 stands for key
    // 40.
    const auto& driverKeys = keys[driverOf(p.rule)];
    if (p.driver < driverKeys.size()) keep(&g, std::move(p), driverKeys[p.driver]);
  }
}

void AlertState::keep(Group* g, Piece piece, std::int64_t key) {
  const PieceKey k{piece.rule, key, piece.sub};
  // Unpaid items are counted apart because together they make a single Attention alert.
  if (piece.item && piece.rule == rules::kUnpaid) ++unpaidItems_;
  if (!piece.item && piece.alert.priorite != kInformation) ++priority_;
  if (g) g->pieces.push_back(k);
  pieces_.insert_or_assign(k, std::move(piece));
}

// This rule reads no list, so its one piece stays outside the groups under a fixed key, and its
// share of the counter is undone and redone here.
void AlertState::backupRule(const Sources& sources) {
  const std::string input = (sources.hasRecords ? "1" : "0") + sources.derniereSauvegarde;
  const std::tuple<int, std::int64_t, int> k{rules::kBackup, 0, 0};
  if (const auto found = pieces_.find(k); found != pieces_.end()) {
    if (found->second.alert.priorite != kInformation) --priority_;
    pieces_.erase(found);
  }
  backupInput_ = input;
  Sources only;
  only.hasRecords = sources.hasRecords;
  only.derniereSauvegarde = sources.derniereSauvegarde;
  for (Piece& p : rules::run(only, today_, *time_, rules::bit(rules::kBackup))) {
    if (p.alert.priorite != kInformation) ++priority_;
    pieces_.insert_or_assign(k, std::move(p));
  }
}

// The groups of every record, each with the pieces it holds. Made off the
// interaction path after a rebuild: nothing but immutable lists is read.
AlertState::Groups AlertState::grouped(std::array<Json, kListCount> lists,
                                       std::array<std::vector<std::int64_t>, kListCount> keys,
                                       std::vector<std::pair<GroupId, PieceKey>> pieces) {
  Groups groups;
  groups.reserve((lists[kCultures].size() + lists[kParcelles].size() + lists[kVentes].size()) * 2 + 1024);
  for (int l = 0; l < kListCount; ++l) {
    const auto items = lists[l].items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].isObject()) continue;
      // Groups are reached directly and not through group, so they do not become dirty: the
      // rebuild has already computed their pieces.
      place(groups[groupOf(static_cast<List>(l), keys[l][i], items[i])], static_cast<List>(l), keys[l][i], items[i], true);
      if (l == kCultures)
        place(groups[groupOf(kCultures, keys[l][i], items[i], true)], kCultures, keys[l][i], items[i], true);
    }
  }
  // Each group learns which pieces it owns, so that its next evaluation can drop them.
  for (auto& [id, key] : pieces)
    if (const auto found = groups.find(id); found != groups.end()) found->second.pieces.push_back(key);
  return groups;
}

// One run over the whole registers gives every piece; the groups that later
// changes need are made beside it.
void AlertState::rebuild(const Sources& sources) {
  // Work from an earlier rebuild must end first, or its groups could come back after the clearing
  // below.
  joinGroups();
  groups_.clear();
  dirty_.clear();
  pieces_.clear();
  priority_ = unpaidItems_ = 0;
  std::array<Json, kListCount> lists;
  std::array<std::vector<std::int64_t>, kListCount> keys;
  Sources all;
  for (int l = 0; l < kListCount; ++l) {
    lists_[l].reset();
    lists_[l].update(sources.*kSourceLists[l]);
    // The rules run over the tracker's own list, so that a driver position matches the keys taken
    // from the same tracker.
    lists[l] = all.*kSourceLists[l] = lists_[l].list();
    keys[l] = lists_[l].keys();
  }
  std::vector<std::pair<GroupId, PieceKey>> owners;
  // The backup rule is left out because update handles it through backupRule.
  for (Piece& p : rules::run(all, today_, *time_, rules::kAllRules & ~rules::bit(rules::kBackup))) {
    const List list = driverOf(p.rule);
    const auto items = lists[list].items();
    if (p.driver >= items.size()) continue;
    const std::int64_t key = keys[list][p.driver];
    // The owner is noted before the piece is moved away on the next line, which passes no group
    // because none exists yet.
    owners.emplace_back(driverGroup(p.rule, key, items[p.driver]), PieceKey{p.rule, key, p.sub});
    keep(nullptr, std::move(p), key);
  }
  // The thread gets its own lists and keys, so alerts can be returned while it still runs. The
  // next change waits for it.
  pendingGroups_ = std::async(std::launch::async, &AlertState::grouped, std::move(lists), std::move(keys),
                              std::move(owners));
}

void AlertState::update(const Sources& sources, std::string_view today, const TimeContext& time) {
  bool changed = false;
  // The rules depend on today, so a new day makes all pieces stale. The time context is compared
  // by address, not by content.
  if (!valid_ || today != today_ || &time != time_) {
    today_ = std::string(today);
    time_ = &time;
    rebuild(sources);
    valid_ = changed = true;
  } else {
    for (int l = 0; l < kListCount; ++l) {
      ListChange change = lists_[l].update(sources.*kSourceLists[l]);
      // The rebuild reads all the lists again and clears the dirty queue, so the remaining lists
      // need no comparison.
      if (change.wholesale) {
        rebuild(sources);
        changed = true;
        break;
      }
      if (!change.removed.empty() || !change.added.empty()) joinGroups();
      // Removals go first, so that a key present in both sets ends up with its new record.
      for (const auto& [key, record] : change.removed) route(static_cast<List>(l), key, record, false);
      for (const auto& [key, record] : change.added) route(static_cast<List>(l), key, record, true);
      changed = changed || !change.removed.empty() || !change.added.empty();
    }
  }
  if (!dirty_.empty()) joinGroups();
  std::vector<GroupId> dirty = std::move(dirty_);
  dirty_.clear();
  for (const GroupId& id : dirty) {
    const auto found = groups_.find(id);
    if (found != groups_.end()) evaluate(id, found->second);
  }
  // A new backup changes no list, so its input is compared separately; otherwise the reminder
  // would remain after a backup.
  const std::string backupInput = (sources.hasRecords ? "1" : "0") + sources.derniereSauvegarde;
  if (changed || backupInput != backupInput_) {
    backupRule(sources);
    result_.reset();
  }
}

// The list is assembled only when a change has reset it. Callers share it as constant data, so one
// they hold stays readable after a later update.
std::shared_ptr<const std::vector<Alert>> AlertState::alerts(const Sources& sources, std::string_view today,
                                                             const TimeContext& time) {
  std::lock_guard lock(mutex_);
  update(sources, today, time);
  if (!result_) {
    std::vector<const Piece*> ordered;
    ordered.reserve(pieces_.size());
    // assemble needs rule order, so pieces_ must iterate by its key: rule, then record, then sub.
    for (const auto& [k, p] : pieces_) ordered.push_back(&p);
    result_ = std::make_shared<const std::vector<Alert>>(rules::assemble(ordered));
  }
  return result_;
}

std::size_t AlertState::priorityCount(const Sources& sources, std::string_view today, const TimeContext& time) {
  std::lock_guard lock(mutex_);
  update(sources, today, time);
  // All unpaid items count as one: 3 priority pieces and 5 unpaid invoices give 4. The other
  // summaries are Information and do not count.
  return priority_ + (unpaidItems_ > 0 ? 1 : 0);
}

// The sources and the day are read before the called overload takes the lock.
std::shared_ptr<const std::vector<Alert>> AlertState::alerts(AppContext& app) {
  return alerts(sourcesOf(app), dates::today(app.time()), app.time());
}

std::size_t AlertState::priorityCount(AppContext& app) {
  return priorityCount(sourcesOf(app), dates::today(app.time()), app.time());
}

}  // namespace norvel::alerts
