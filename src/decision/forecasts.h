// Forecasts: harvests, expected harvests, stocks and processing grouped by
// product and unit, with what-if factors applied. Units are never mixed.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::crops {
class KeptCycleRecords;
}

namespace norvel::decision {

inline constexpr std::string_view kForecastUnits[] = {"kg", "tonnes", "litres", "sacs", "caisses", "bottes", "unités"};

struct ForecastGroup {
  std::string name;  // as written in the first record met
  std::string unit;
  double quantity = 0;
  double threshold = 0;  // stocks only
  std::size_t records = 0;
};

struct ProcessingGroup {
  std::string name;
  std::string unit;
  double input = 0;
  double output = 0;
  std::size_t lots = 0;
  double yield() const { return input > 0 ? output / input : 0; }
};

// Groups rows by name (French lower case) and unit; name field as given,
// quantities under `quantite`, stock thresholds when withThreshold.
std::vector<ForecastGroup> groupByProduct(const Json& rows, std::string_view nameField, bool withThreshold);
std::vector<ProcessingGroup> groupProcessing(const Json& lots);

struct ForecastData {
  // Records read from harvests, crop cycles, stocks and processing.
  std::array<std::size_t, 4> counts{};
  std::vector<std::string_view> unreadable;  // internal keys
  std::vector<ForecastGroup> harvests, expected, stocks;
  std::vector<ProcessingGroup> processing;
};

// kept: gathers the cycles' records from what changed since its last lists
// (one kept for the store's own lists), else they are gathered here.
ForecastData computeForecasts(RecordStore& store, std::string_view today, const TimeContext& time,
                              crops::KeptCycleRecords* kept = nullptr);

struct Factors {
  double pessimistic = 0.8, central = 1, optimistic = 1.2;
};
// decrease 0–80 %, increase 0–100 %.
Factors factorsOf(int decrease, int increase);

}  // namespace norvel::decision
