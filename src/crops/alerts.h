// The alert engine: the points of the registers that need the user's
// attention today, computed from the records each time and never stored.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "view/app_context.h"
#include "view/working_copies.h"

namespace norvel::alerts {

struct Alert {
  std::string id;
  std::string priorite;  // "Urgent", "Attention" or "Information"
  std::string domaine;
  std::string titre;
  std::string detail;
  std::string module;  // navigation id of the page that deals with it
};

inline constexpr std::string_view kUrgent = "Urgent";
inline constexpr std::string_view kAttention = "Attention";
inline constexpr std::string_view kInformation = "Information";

// The records the rules read. Lists that are missing or damaged are empty
// arrays; elements that are not objects are skipped.
struct Sources {
  Json cultures = Json::array();
  Json protection = Json::array();
  Json observations = Json::array();
  Json pepiniere = Json::array();
  Json parcelles = Json::array();
  Json irrigation = Json::array();
  Json semences = Json::array();
  Json fertilisations = Json::array();
  Json production = Json::array();  // harvests, for the cycles' indicators
  Json stocks = Json::array();
  Json ventes = Json::array();
  Json encaissements = Json::array();
  Json maintenances = Json::array();
  std::string derniereSauvegarde;  // the last backup's date-time; empty when none was made
  bool hasRecords = false;         // the collections a backup covers hold at least one record
};

// The shell's working copies, and the store for the collections the shell
// does not keep (nursery, irrigation, seed lots, maintenance, backup bookkeeping).
Sources sourcesOf(AppContext& app);
Sources sourcesOf(const WorkingCopies& copies, RecordStore& store);

// Every rule in its order, then a stable sort by priority (Urgent, Attention,
// Information). A pure function of the records and today (YYYY-MM-DD).
std::vector<Alert> compute(const Sources& sources, std::string_view today, const TimeContext& time);

// The alerts whose priority is not "Information" (the navigation badge).
std::size_t priorityCount(const std::vector<Alert>& alerts);

// The alerts of the records as they are now, for today: what compute() gives,
// kept up to date from the records that changed (the session's derived state).
std::vector<Alert> computeFor(AppContext& app);
std::shared_ptr<const std::vector<Alert>> latestFor(AppContext& app);
// priorityCount(computeFor(app)), without building the list.
std::size_t priorityCountFor(AppContext& app);

}  // namespace norvel::alerts
