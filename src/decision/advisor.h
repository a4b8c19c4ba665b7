// The advisor: explainable recommendations (a finding and an action each)
// made from the operations registers, the alert engine and three farm-wide
// rules, ranked by priority. Computed on this machine, never stored.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"
#include "crops/alerts.h"
#include "crops/crop_cycles.h"

namespace norvel::decision::advisor {

struct Advice {
  std::string id;
  std::string priorite;  // "Urgent", "Attention" or "Information"
  std::string domaine;
  std::string titre;
  std::string explication;     // the finding
  std::string recommandation;  // the proposed action
};

// One operations register as read: its objects, or none and flagged when the
// stored value is not a readable array.
struct Source {
  std::string_view title;
  std::string_view key;
  Json rows = Json::array();
  bool unreadable = false;
};
// Quality checks, deliveries and processing lots, in this order.
using Operations = std::array<Source, 3>;
enum : std::size_t { kQuality = 0, kLogistics = 1, kProcessing = 2 };

// Empty registers under their titles and keys (what a test fills in).
Operations emptyOperations();
Operations readOperations(RecordStore& store);

// The advice of one alert, with the recommendation of its domain.
Advice forAlert(const alerts::Alert& alert);

// Every rule in its order, the alerts of the engine computed from farm for
// today, the fallbacks, then a stable sort by priority. A pure function.
std::vector<Advice> compute(const Operations& operations, const alerts::Sources& farm, std::string_view today,
                            const TimeContext& time);
// The same with the engine's alerts of farm already at hand (the session keeps them up to date).
// keptRecords: the cycles' records of farm's own harvests, when the session keeps them.
std::vector<Advice> compute(const Operations& operations, const alerts::Sources& farm,
                            const std::vector<alerts::Alert>& farmAlerts, std::string_view today,
                            const TimeContext& time, const crops::CycleRecords* keptRecords = nullptr);

}  // namespace norvel::decision::advisor
