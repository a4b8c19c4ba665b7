// Waterings of the plots: the seven-day balance of each active plot against
// the indicative need of its crops, its watering state, the checks of a new
// watering and the daily sums of a plot's history.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "crops/curve_chart.h"
#include "crops/plots.h"

namespace norvel::irrigation {

inline constexpr std::string_view kToWater = "À arroser";
inline constexpr std::string_view kDeficit = "Déficit";
inline constexpr std::string_view kGood = "Bon";
inline constexpr std::string_view kRainFed = "Pluvial";
inline constexpr std::string_view kNoCrop = "Sans culture";

// Days counted in the balance, today included.
inline constexpr int kDays = 7;
// Coverage under which a watered plot is in deficit, in %.
inline constexpr double kDeficitBelow = 60;
// Days without watering after which a cultivated plot must be watered.
inline constexpr long long kMaxDryDays = 2;

struct PlotRow {
  const Json* plot = nullptr;
  double cultivated = 0;          // m²
  const Json* last = nullptr;     // latest watering by "{date} {heure}"
  std::size_t waterings = 0;      // all dates
  double given = 0;               // litres since the start of the seven days
  double need = 0;                // litres over the seven days
  std::optional<long long> age;   // days since the last watering
  std::optional<double> coverage; // %
  std::string_view state;
};

struct Overview {
  std::vector<PlotRow> rows;  // active plots, plots to water first
  double volume = 0;          // litres of every watering of the seven days
  std::size_t count = 0;      // those waterings
  std::size_t toWater = 0;
  std::size_t deficit = 0;
};

// The first day of the seven days ending today.
std::string windowStart(std::string_view today, const TimeContext& time);

// What the waterings say of one plot.
struct PlotWaterings {
  const Json* last = nullptr;  // latest by "{date} {heure}", the first of equals
  std::size_t count = 0;       // all dates
  double given = 0;            // litres since the start of the seven days
};
// Takes one more of a plot's waterings, in list order.
void addWatering(PlotWaterings& plot, const Json& watering, std::string_view since);
// The waterings of the seven days, all plots together.
struct WindowTotals {
  double volume = 0;
  std::size_t count = 0;
};
void addToWindow(WindowTotals& totals, const Json& watering, std::string_view since);

// Every active plot's row, from one pass over the waterings.
Overview overview(const Json& plots, const plots::CyclesByPlot& cycles, const Json& waterings, std::string_view today,
                  const TimeContext& time);
// The same from the waterings already summed by plot (byPlot(id): the
// plot's, or null), and the plots' cultivated surfaces when already known
// (by place in the plots' list; else computed here).
Overview overviewFrom(const Json& plots, const plots::CyclesByPlot& cycles,
                      const std::function<const PlotWaterings*(std::string_view)>& byPlot, const WindowTotals& window,
                      std::string_view today, const TimeContext& time, const std::vector<double>* cultivatedSurfaces = nullptr);

// The state of a plot from its figures.
std::string_view stateOf(std::string_view irrigationSystem, double cultivated, std::optional<long long> age,
                         std::optional<double> coverage);

// A plot's cultivated surface: its surface minus its free surface, at least 0.
double cultivated(const Json& plot, const std::vector<const Json*>& plotCycles);

// A plot's waterings, newest "{date} {heure}" first.
std::vector<const Json*> historyOf(const Json& waterings, std::string_view plotId);
// One point a date: the sum of that date's volumes.
std::vector<crops::CurvePoint> dailyPoints(const std::vector<const Json*>& history);

// The typed form of a new watering.
struct Typed {
  std::string_view parcelleId;
  std::string_view date;
  std::string_view heure;
  std::string_view volume;
  std::string_view duree;
};
// The first refusal of a new watering, or empty; plot is the chosen plot or null.
std::string refusal(const Typed& typed, const Json* plot, std::string_view today);

// Two digits, a colon, two digits.
bool isTime(std::string_view text);

std::string nextCode(const Json& waterings);

// "Arrosage ARR-0001 enregistré · 100 L soit 2,5 L/m² cultivé."
std::string savedNotice(std::string_view code, double volume, double cultivated);

}  // namespace norvel::irrigation
