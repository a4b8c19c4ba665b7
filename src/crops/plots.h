// Plots and beds: the register's records and the computations other pages
// make on a plot (availability, free surface, water received).
#pragma once

#include <memory>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::plots {

// Indicative need of a cultivated square metre in the dry season, litres a day.
inline constexpr double kDailyWaterPerM2 = 5;

// The plots the pages use: records with a text id and a text name.
Json readPlots(RecordStore& store);

struct Availability {
  std::string libelle;  // "Hors service", "En culture", "Disponible" or "En repos"
  bool disponible = false;
  std::string detail;
};
// Whether a new crop may go on the plot today (YYYY-MM-DD).
Availability availability(const Json& plot, const Json& cultures, std::string_view today, const TimeContext& time);

// The crop cycles of each plot, for pages that look at many plots at once.
class CyclesByPlot {
 public:
  // The last few are shared: pages made at each visit group the same list once.
  explicit CyclesByPlot(const Json& cultures = Json::array());
  const std::vector<const Json*>& of(std::string_view plotId) const;
  const Json& cultures() const { return built_->cultures; }

  struct Built {
    Json cultures;  // keeps the records alive
    std::unordered_map<std::string, std::vector<const Json*>> byPlot;
  };

 private:
  std::shared_ptr<const Built> built_;
};
Availability availability(const Json& plot, const std::vector<const Json*>& plotCycles, std::string_view today,
                          const TimeContext& time);
double cultivatedSurface(const std::vector<const Json*>& plotCycles, std::string_view excludedId = {});
double freeSurface(const Json& plot, const std::vector<const Json*>& plotCycles, std::string_view excludedId = {});

// Surface in crop cycles "En cours" on the plot, the excluded cycle left out.
double cultivatedSurface(const Json& plot, const Json& cultures, std::string_view excludedId = {});
// The plot's surface minus its cultivated surface, never below 0.
double freeSurface(const Json& plot, const Json& cultures, std::string_view excludedId = {});
// Litres given to the plot on or after the date.
double waterVolume(std::string_view plotId, const Json& irrigation, std::string_view since);
// The same for every plot in one pass, by plot id.
std::unordered_map<std::string, double> waterVolumes(const Json& irrigation, std::string_view since);

// Crop cycles (any status) and waterings of a plot, read fresh from the store.
struct Linked {
  std::size_t crops = 0;
  std::size_t waterings = 0;
  bool any() const { return crops + waterings > 0; }
};
Linked linkedRecords(RecordStore& store, std::string_view plotId);

std::string nextCode(const Json& plots);

// The icon of a plot type.
std::string_view typeIcon(std::string_view type);

}  // namespace norvel::plots
