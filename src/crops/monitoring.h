// Crop monitoring: field visits on the cycles in progress (stage, vigour,
// estimated yield), the rows the page lists and the checks of a new visit.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "crops/crop_cycles.h"
#include "crops/curve_chart.h"

namespace norvel::monitoring {

// Days without a visit after which a cycle is to be observed again.
inline constexpr long long kVisitEveryDays = 10;
// Vigour at or under which a cycle is flagged.
inline constexpr double kWeakVigour = 2;
inline constexpr double kMaxEstimate = 50;

// The vigour choices: value, label.
struct VigourChoice {
  int value;
  std::string_view label;
};
const std::vector<VigourChoice>& vigourChoices();

// One cycle in progress as the page lists it.
struct CycleRow {
  const Json* cycle = nullptr;
  std::size_t observations = 0;
  const Json* latest = nullptr;  // the last after sorting by date
  crops::Indicators indicators;
  bool weak = false;     // latest vigour 2 or less
  bool overdue = false;  // more than 10 days since the latest visit, or the planting
};

// The observations of each cycle, gathered in one pass.
class ObservationsByCycle {
 public:
  explicit ObservationsByCycle(const Json& observations);
  std::size_t count(std::string_view cycleId) const;
  // Distinct cycles observed.
  std::size_t cycles() const { return byCycle_.size(); }
  const std::vector<const Json*>& of(std::string_view cycleId) const;

 private:
  Json observations_;  // keeps the keys' texts alive
  std::unordered_map<std::string_view, std::vector<const Json*>> byCycle_;
};

// The row of a cycle in progress.
CycleRow rowOf(const Json& cycle, const ObservationsByCycle& observations, const crops::CycleRecords& records,
               std::string_view today, const TimeContext& time);

// A cycle's observations, newest date first.
std::vector<const Json*> historyOf(const ObservationsByCycle& observations, std::string_view cycleId);
std::vector<crops::CurvePoint> vigourPoints(const std::vector<const Json*>& history);

// The typed form of a new observation.
struct Typed {
  std::string_view date;
  std::string_view vigueur;
  std::string_view rendementEstime;
};
// The first refusal of a new observation, or empty. An empty estimate is none.
std::string refusal(const Typed& typed, const Json* cycle, const ObservationsByCycle& observations,
                    std::string_view today);
// The estimate as stored: 0 when the field is empty.
double estimateOf(std::string_view typed);

std::string nextCode(const Json& observations);

}  // namespace norvel::monitoring
