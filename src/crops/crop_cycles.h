// Crop cycles: the indicators other pages read (plants in place, stage,
// expected and harvested kilograms, days to harvest), the pre-harvest
// interval, the rotation check and the cycle codes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::crops {

// The cycles the pages use: records with a text id and a text name.
Json readCycles(RecordStore& store);

struct Indicators {
  double plantsVivants = 0;
  double plantsPerdus = 0;
  std::optional<double> reprise;  // % of the plants still in place
  std::string stade;
  std::optional<double> vigueur;
  double rendementAttendu = 0;  // kg/m²
  double kgAttendus = 0;
  double kgRecoltes = 0;
  std::size_t nbRecoltes = 0;
  double rendementReel = 0;  // kg/m²
  std::optional<long long> joursAvantRecolte;
};

// What the records of other registers say of each cycle, gathered in one pass
// over each register, so that the indicators of a whole list cost one pass.
class CycleRecords {
 public:
  // protection, observations: the crop-protection and monitoring records;
  // harvests: the harvest rows (a damaged register reads as none).
  CycleRecords(const Json& protection, const Json& observations, const Json& harvests);
  CycleRecords() = default;
  // Harvests read from the store, as the indicators of one cycle need.
  static CycleRecords withHarvestsFrom(RecordStore& store, const Json& protection, const Json& observations);
  // The records of one cycle only: what its indicators need, without
  // gathering every other cycle's.
  static CycleRecords ofCycle(std::string_view cycleId, const Json& protection, const Json& observations,
                              const Json& harvests);

  Indicators indicators(const Json& cycle, std::string_view today, const TimeContext& time) const;
  // As preHarvestEnd below, from the treatments gathered here.
  std::string preHarvestEnd(std::string_view cycleId, std::string_view today, const TimeContext& time,
                            std::string_view treatedBy = {}) const;

 private:
  friend class KeptCycleRecords;
  struct Treatment {
    std::string_view date;
    double days;
  };
  struct Of {
    double lost = 0;
    Json latest;                       // latest observation, null when none
    double estimate = 0;               // latest estimated yield above 0
    bool hasEstimate = false;
    std::string latestDate;            // of the latest observation
    std::string estimateDate;
    std::size_t harvests = 0;
    double harvestedKg = 0;
    std::vector<Treatment> treatments;  // done, with a pre-harvest interval
  };
  // What one record adds to its cycle's figures, in stored order.
  enum Source { kProtection, kObservations, kHarvests };
  static void add(Of& of, Source source, const Json& record);
  std::unordered_map<std::string, Of> byCycle_;
  Json protection_;    // keeps the treatment dates alive
  Json observations_;  // keeps the latest observations alive
};

// The last day of the running pre-harvest interval of a cycle, or empty. Only
// treatments dated on or before treatedBy count when it is given (a harvest
// is judged by the treatments made before it).
std::string preHarvestEnd(std::string_view cycleId, const Json& protection, std::string_view today,
                          const TimeContext& time, std::string_view treatedBy = {});

// The previous ended cycle of the plot when it is of the same botanical
// family as the species ("Autre" never); null otherwise.
const Json* rotationConflict(std::string_view plotId, std::string_view species, const Json& cycles,
                             std::string_view excludedId = {});

// "CUL-" and one more than the largest number after "CUL-" in the codes (any case).
std::string nextCode(const Json& cycles);

// Records of other registers that name the cycle, read fresh from the store.
struct Linked {
  std::size_t interventions = 0;
  std::size_t observations = 0;
  std::size_t applications = 0;
  std::size_t harvests = 0;
  std::size_t sales = 0;
  bool any() const { return interventions + observations + applications + harvests + sales > 0; }
};
Linked linkedRecords(RecordStore& store, std::string_view cycleId);

// The planting modes, and the one a species' catalog entry suggests.
const std::vector<std::string_view>& plantingModes();
std::string_view defaultMode(std::string_view species);
std::string_view speciesIcon(std::string_view species);

}  // namespace norvel::crops
