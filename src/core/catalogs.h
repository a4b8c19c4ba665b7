// Reference lists shared by the pages: crops and their agronomic profiles,
// varieties, botanical families, plot types, irrigation systems, growth
// stages and treasury categories.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::catalogs {

struct CropProfile {
  std::string_view crop;
  int nurseryDays;      // 0: sown or planted directly
  int cycleDays;        // from setting up to the first harvest
  double yieldKgPerM2;  // expected yield
  double plantsPerM2;
};

// The crops in display order; "Autre" is the catch-all and comes last.
std::span<const std::string_view> crops();
// The profile of a crop; "Autre"'s for a name outside the list.
const CropProfile& cropProfile(std::string_view crop);
// The name when it is in the crop list, else "Autre".
std::string_view normaliseCrop(std::string_view name);
std::span<const std::string_view> varieties(std::string_view crop);
// The botanical family of a crop ("Autre" for a name outside the list).
std::string_view botanicalFamily(std::string_view crop);

std::span<const std::string_view> plotTypes();
std::span<const std::string_view> irrigationSystems();
std::span<const std::string_view> growthStages();
std::span<const std::string_view> treasuryCategories();

// "CUL-0001 · Tomate saison sèche", or "Culture non retrouvée" without a cycle.
std::string cropLabel(const Json* cropCycle);
// "SEM-0001 · Tomate Mongal F1", or "Semence non retrouvée" without a lot.
std::string seedLotLabel(const Json* seedLot);

}  // namespace norvel::catalogs
