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

}  // namespace

AlertState::Group& AlertState::group(GroupId id) {
  auto [it, fresh] = groups_.try_emplace(id);
  // A rebuild takes every group's pieces from one run over the registers.
  if (!rebuilding_ && !it->second.dirty) {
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
AlertState::GroupId AlertState::groupOf(List list, std::int64_t key, const Json& record, bool second) const {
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
      return {kRecord, Json(""), list, key};
  }
}

AlertState::GroupId AlertState::driverGroup(Rule rule, std::int64_t key, const Json& record) const {
  return groupOf(driverOf(rule), key, record);
}

void AlertState::place(Group& g, List list, std::int64_t key, const Json& record, bool add) {
  auto& members = g.members;
  const auto before = [](const Member& m, std::pair<int, std::int64_t> k) {
    return m.list != k.first ? m.list < k.first : m.key < k.second;
  };
  // Mostly appended in order at a rebuild; a change lands anywhere.
  const std::pair<int, std::int64_t> at{list, key};
  auto where = members.empty() || before(members.back(), at)
                   ? members.end()
                   : std::lower_bound(members.begin(), members.end(), at, before);
  if (add) {
    members.insert(where, Member{list, key, record});
  } else if (where != members.end() && where->list == list && where->key == key) {
    members.erase(where);
  }
}

void AlertState::route(List list, std::int64_t key, const Json& record, bool add) {
  if (!record.isObject()) return;  // the rules skip what is not a record
  place(group(groupOf(list, key, record)), list, key, record, add);
  if (list == kCultures) place(group(groupOf(list, key, record, true)), list, key, record, add);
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
  if (g.members.empty()) {
    groups_.erase(id);
    return;
  }
  Sources sub;
  std::array<std::vector<std::int64_t>, kListCount> keys;
  for (std::size_t i = 0; i < g.members.size();) {
    const int l = g.members[i].list;
    std::vector<Json> records;
    for (; i < g.members.size() && g.members[i].list == l; ++i) {
      records.push_back(g.members[i].record);
      keys[l].push_back(g.members[i].key);
    }
    sub.*kSourceLists[l] = Json::array(std::move(records));
  }
  rules::RuleMask mask = rules::kCycleRules;
  if (id.kind == kPlot) mask = rules::kPlotRules;
  if (id.kind == kSale) mask = rules::kSaleRules;
  if (id.kind == kRecord) mask = recordRule(static_cast<List>(id.list));
  for (Piece& p : rules::run(sub, today_, *time_, mask)) {
    const auto& driverKeys = keys[driverOf(p.rule)];
    if (p.driver < driverKeys.size()) keep(id, g, std::move(p), driverKeys[p.driver]);
  }
}

void AlertState::keep(const GroupId&, Group& g, Piece piece, std::int64_t key) {
  const std::tuple<int, std::int64_t, int> k{piece.rule, key, piece.sub};
  if (piece.item && piece.rule == rules::kUnpaid) ++unpaidItems_;
  if (!piece.item && piece.alert.priorite != kInformation) ++priority_;
  g.pieces.push_back(k);
  pieces_.insert_or_assign(k, std::move(piece));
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

// Groups are filled without running their rules; one run over the whole
// registers gives every piece, each filed under the group of its driving record.
void AlertState::rebuild(const Sources& sources) {
  groups_.clear();
  dirty_.clear();
  pieces_.clear();
  priority_ = unpaidItems_ = 0;
  rebuilding_ = true;
  groups_.reserve((sources.cultures.size() + sources.parcelles.size() + sources.ventes.size()) * 2 + 1024);
  for (int l = 0; l < kListCount; ++l) {
    lists_[l].reset();
    lists_[l].update(sources.*kSourceLists[l]);
    const auto items = lists_[l].list().items();
    const auto& keys = lists_[l].keys();
    for (std::size_t i = 0; i < items.size(); ++i) route(static_cast<List>(l), keys[i], items[i], true);
  }
  rebuilding_ = false;
  Sources all;
  for (int l = 0; l < kListCount; ++l) all.*kSourceLists[l] = lists_[l].list();
  for (Piece& p : rules::run(all, today_, *time_, rules::kAllRules & ~rules::bit(rules::kBackup))) {
    const List list = driverOf(p.rule);
    const auto items = lists_[list].list().items();
    if (p.driver >= items.size()) continue;
    const std::int64_t key = lists_[list].keys()[p.driver];
    const GroupId id = driverGroup(p.rule, key, items[p.driver]);
    const auto found = groups_.find(id);
    if (found != groups_.end()) keep(id, found->second, std::move(p), key);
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
