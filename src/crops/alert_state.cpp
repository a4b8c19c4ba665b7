#include "crops/alert_state.h"

#include <algorithm>

#include "core/dates.h"

namespace norvel::alerts {

namespace {

using rules::Piece;
using rules::Rule;

constexpr Json Sources::*kSourceLists[] = {
    &Sources::cultures,  &Sources::protection,     &Sources::observations, &Sources::pepiniere, &Sources::parcelles,
    &Sources::irrigation, &Sources::semences,      &Sources::fertilisations, &Sources::production, &Sources::stocks,
    &Sources::ventes,    &Sources::encaissements, &Sources::maintenances};

// The list whose records drive a rule's pieces.
AlertState::List driverOf(Rule rule) {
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

std::string text(const Json& record, std::string_view field) { return std::string(record.str(field)); }

}  // namespace

AlertState::Group& AlertState::group(Kind kind, std::string name) {
  GroupId id{kind, std::move(name)};
  auto [it, fresh] = groups_.try_emplace(id);
  if (!it->second.dirty) {
    it->second.dirty = true;
    dirty_.push_back(std::move(id));
  }
  return it->second;
}

void AlertState::place(Group& g, List list, std::int64_t key, const Json& record, bool add) {
  auto& members = g.lists[list];
  // Mostly appended in order at a rebuild; a change lands anywhere.
  auto at = members.empty() || members.back().first < key
                ? members.end()
                : std::lower_bound(members.begin(), members.end(), key,
                                   [](const Member& m, std::int64_t k) { return m.first < k; });
  if (add) {
    members.insert(at, {key, record});
  } else if (at != members.end() && at->first == key) {
    members.erase(at);
  }
}

// The groups a record belongs to, as the rules read them together.
void AlertState::route(List list, std::int64_t key, const Json& record, bool add) {
  if (!record.isObject()) return;  // the rules skip what is not a record
  switch (list) {
    case kCultures:
      place(group(kCycle, text(record, "id")), list, key, record, add);
      place(group(kPlot, text(record, "parcelleId")), list, key, record, add);
      break;
    case kProtection:
    case kObservations:
    case kProduction:
    case kFertilisations:
      place(group(kCycle, text(record, "cultureId")), list, key, record, add);
      break;
    case kParcelles:
      place(group(kPlot, text(record, "id")), list, key, record, add);
      break;
    case kIrrigation:
      place(group(kPlot, text(record, "parcelleId")), list, key, record, add);
      break;
    case kVentes:
      place(group(kSale, text(record, "id")), list, key, record, add);
      break;
    case kEncaissements:
      place(group(kSale, text(record, "venteId")), list, key, record, add);
      break;
    default:
      place(group(kRecord, std::to_string(list) + ":" + std::to_string(key)), list, key, record, add);
      break;
  }
}

void AlertState::dropPieces(Group& g) {
  for (const auto& k : g.pieces) {
    const auto found = pieces_.find(k);
    if (found == pieces_.end()) continue;
    const Piece& p = found->second;
    if (p.item && p.rule == rules::kUnpaid) --unpaidItems_;
    if (!p.item && p.alert.priorite != kInformation) --priority_;
    pieces_.erase(found);
  }
  g.pieces.clear();
}

void AlertState::evaluate(const GroupId& id, Group& g) {
  g.dirty = false;
  dropPieces(g);
  Sources sub;
  std::array<std::vector<std::int64_t>, kListCount> keys;
  bool empty = true;
  for (int l = 0; l < kListCount; ++l) {
    if (g.lists[l].empty()) continue;
    empty = false;
    std::vector<Json> records;
    records.reserve(g.lists[l].size());
    for (const auto& [key, record] : g.lists[l]) {
      records.push_back(record);
      keys[l].push_back(key);
    }
    sub.*kSourceLists[l] = Json::array(std::move(records));
  }
  if (empty) {
    groups_.erase(id);
    return;
  }
  rules::RuleMask mask = rules::kCycleRules;
  if (id.kind == kPlot) mask = rules::kPlotRules;
  if (id.kind == kSale) mask = rules::kSaleRules;
  if (id.kind == kRecord)
    for (int l = 0; l < kListCount; ++l)
      if (!g.lists[l].empty()) mask = recordRule(static_cast<List>(l));
  for (Piece& p : rules::run(sub, today_, *time_, mask)) {
    const auto& driverKeys = keys[driverOf(p.rule)];
    if (p.driver >= driverKeys.size()) continue;
    const std::tuple<int, std::int64_t, int> k{p.rule, driverKeys[p.driver], p.sub};
    if (p.item && p.rule == rules::kUnpaid) ++unpaidItems_;
    if (!p.item && p.alert.priorite != kInformation) ++priority_;
    g.pieces.push_back(k);
    pieces_.insert_or_assign(k, std::move(p));
  }
}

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

void AlertState::rebuild(const Sources& sources) {
  groups_.clear();
  dirty_.clear();
  pieces_.clear();
  priority_ = unpaidItems_ = 0;
  for (int l = 0; l < kListCount; ++l) {
    lists_[l].reset();
    lists_[l].update(sources.*kSourceLists[l]);
    const auto items = lists_[l].list().items();
    const auto& keys = lists_[l].keys();
    for (std::size_t i = 0; i < items.size(); ++i) route(static_cast<List>(l), keys[i], items[i], true);
  }
}

void AlertState::update(const Sources& sources, std::string_view today, const TimeContext& time) {
  bool changed = false;
  if (!valid_ || today != today_ || &time != time_) {
    today_ = std::string(today);
    time_ = &time;
    rebuild(sources);
    valid_ = changed = true;
  } else {
    for (int l = 0; l < kListCount; ++l) {
      ListChange change = lists_[l].update(sources.*kSourceLists[l]);
      if (change.wholesale) {
        rebuild(sources);
        changed = true;
        break;
      }
      for (const auto& [key, record] : change.removed) route(static_cast<List>(l), key, record, false);
      for (const auto& [key, record] : change.added) route(static_cast<List>(l), key, record, true);
      changed = changed || !change.removed.empty() || !change.added.empty();
    }
  }
  std::vector<GroupId> dirty = std::move(dirty_);
  dirty_.clear();
  for (const GroupId& id : dirty) {
    const auto found = groups_.find(id);
    if (found != groups_.end()) evaluate(id, found->second);
  }
  const std::string backupInput = (sources.hasRecords ? "1" : "0") + sources.derniereSauvegarde;
  if (changed || backupInput != backupInput_) {
    backupRule(sources);
    result_.reset();
  }
}

std::shared_ptr<const std::vector<Alert>> AlertState::alerts(const Sources& sources, std::string_view today,
                                                             const TimeContext& time) {
  std::lock_guard lock(mutex_);
  update(sources, today, time);
  if (!result_) {
    std::vector<const Piece*> ordered;
    ordered.reserve(pieces_.size());
    for (const auto& [k, p] : pieces_) ordered.push_back(&p);
    result_ = std::make_shared<const std::vector<Alert>>(rules::assemble(ordered));
  }
  return result_;
}

std::size_t AlertState::priorityCount(const Sources& sources, std::string_view today, const TimeContext& time) {
  std::lock_guard lock(mutex_);
  update(sources, today, time);
  return priority_ + (unpaidItems_ > 0 ? 1 : 0);
}

std::shared_ptr<const std::vector<Alert>> AlertState::alerts(AppContext& app) {
  return alerts(sourcesOf(app), dates::today(app.time()), app.time());
}

std::size_t AlertState::priorityCount(AppContext& app) {
  return priorityCount(sourcesOf(app), dates::today(app.time()), app.time());
}

}  // namespace norvel::alerts
