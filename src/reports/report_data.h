// The fifteen reports over the registers: for each, its card, its PDF title,
// its CSV name, its table and its summary lines; and the figures the reports
// page shows. Reports only read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/period.h"

namespace norvel::crops {
class CycleRecords;
}

namespace norvel::reports {

// The collections the reports read, as lists of records (newest first).
struct Sources {
  Json maraichers = Json::array();
  Json exploitations = Json::array();
  Json parcelles = Json::array();
  Json cultures = Json::array();
  Json observations = Json::array();
  Json protection = Json::array();
  Json production = Json::array();
  Json stocks = Json::array();
  Json finances = Json::array();
  Json ventes = Json::array();
  Json achats = Json::array();
  Json encaissements = Json::array();
  Json semences = Json::array();
  Json pepiniere = Json::array();
  Json irrigation = Json::array();
  std::string structureName;
  std::string today;  // YYYY-MM-DD, local
  // The dated records (harvests, treatments, sales…) a report lists and sums
  // lie in it; the registers of things (growers, plots, stock) stay whole.
  period::Period period;
};

// The values computed once per display.
struct Totals {
  std::string year;
  std::size_t ongoing = 0;
  double surfaceInCrops = 0;
  double expectedKg = 0;
  std::string splitByVegetable;  // "aucune" when no crop is ongoing
  double harvestedKgOfYear = 0;
  double plantsLostOfYear = 0;
  std::size_t activePlots = 0;
  double activePlotsSurface = 0;
  double farmArea = 0;
  double harvestValue = 0;
  std::string quantitiesByUnit;  // "0" when there is no harvest
  std::size_t productsInStock = 0;
  std::size_t stockAlerts = 0;
  double receipts = 0;
  double expenses = 0;
  double balance = 0;
};
// kept: the cycles' records already gathered from the same three lists (the
// session's), else gathered here.
Totals totalsOf(const Sources& s, const TimeContext& time, const crops::CycleRecords* kept = nullptr);

enum class Kind;
// The field that places a report's records in a period ("" for a report of
// undated records, which the period does not limit).
std::string_view dateFieldOf(Kind kind);
// "Période : mars 2026", the first summary line of a report the period
// limits; empty for the whole history.
std::string periodLine(Kind kind, const period::Period& period);

enum class Kind {
  General,
  Growers,
  Farms,
  Plots,
  Crops,
  Protection,
  Seeds,
  Nursery,
  Monitoring,
  Irrigation,
  Harvests,
  Stocks,
  Sales,
  Purchases,
  Finances,
};
inline constexpr std::size_t kReportCount = 15;
// The reports in the order of their cards.
const std::vector<Kind>& kinds();

struct Card {
  std::string icon;
  std::string title;
  std::string description;
};
Card cardOf(Kind kind, const Sources& s, const Totals& t);

struct Report {
  std::string pdfTitle;
  std::string csvName;
  std::vector<std::string> headings;
  std::vector<std::vector<Json>> rows;
  std::vector<std::string> summary;
};
// The report's table; the part of the report that costs (one pass per register it reads).
Report build(Kind kind, const Sources& s, const Totals& t, const TimeContext& time);

// The stable short name of a report ("recoltes"), as the page's buttons carry it.
std::string idOf(Kind kind);
bool kindOf(std::string_view id, Kind& kind);

}  // namespace norvel::reports
