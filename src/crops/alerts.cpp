/*
 * Collects the registers into one Sources value and turns them into alerts. compute() runs all the
 * rules over the records it is given, while the functions that take an AppContext ask the
 * AlertState held in the session's derived data. The records come partly from the working copies
 * and partly from reads of the store.
 */
#include "crops/alerts.h"

#include "crops/alert_rules.h"
#include "crops/alert_state.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/catalogs.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/saved_records.h"
#include "core/store_keys.h"
#include "crops/crop_cycles.h"
#include "crops/plots.h"
#include "view/working_copies.h"

namespace norvel::alerts {

Sources sourcesOf(AppContext& app) { return sourcesOf(app.copies(), app.store()); }

Sources sourcesOf(const WorkingCopies& c, RecordStore& store) {
  Sources s;
  s.cultures = c.cultures;
  s.protection = c.protection;
  s.observations = c.observations;
  s.parcelles = c.parcelles;
  s.fertilisations = c.fertilisations;
  s.production = c.production;
  s.stocks = c.stocks;
  s.ventes = c.ventes;
  s.encaissements = c.encaissements;
  s.pepiniere = store.readCollection(keys::pepiniere);
  s.irrigation = store.readCollection(keys::irrigation);
  s.semences = store.readCollection(keys::semences);
  s.maintenances = store.readRows(keys::maintenances).rows;
  // With no stored text the field keeps its empty default, which stands for no backup made.
  if (auto last = store.readText(keys::sauvegardeDerniere)) s.derniereSauvegarde = std::move(*last);
  s.hasRecords = saved::savedRecordCount(store, 1) > 0;
  return s;
}

std::vector<Alert> compute(const Sources& sources, std::string_view today, const TimeContext& time) {
  const std::vector<rules::Piece> pieces = rules::run(sources, today, time, rules::kAllRules);
  // These pointers refer to elements of pieces, so that vector must stay alive and unchanged until
  // assemble() returns.
  std::vector<const rules::Piece*> ordered;
  ordered.reserve(pieces.size());
  for (const auto& p : pieces) ordered.push_back(&p);
  return rules::assemble(ordered);
}

std::size_t priorityCount(const std::vector<Alert>& alerts) {
  return static_cast<std::size_t>(
      std::count_if(alerts.begin(), alerts.end(), [](const Alert& a) { return a.priorite != kInformation; }));
}

// Copies the whole list so that the caller owns it; latestFor() shares the kept one instead.
std::vector<Alert> computeFor(AppContext& app) { return *latestFor(app); }

std::shared_ptr<const std::vector<Alert>> latestFor(AppContext& app) {
  return app.derived().get<AlertState>().alerts(app);
}

std::size_t priorityCountFor(AppContext& app) { return app.derived().get<AlertState>().priorityCount(app); }

}  // namespace norvel::alerts
