// The dialogs of a crop cycle besides its form: the detail sheet and the end.
#pragma once

#include <string_view>

#include "core/json.h"
#include "crops/crop_cycles.h"

namespace norvel::crops {

struct SheetData {
  const Json& cycle;
  const Indicators& indicators;
  const Json* plot;
  const Json* seedLot;
  const Json& protection;      // every intervention
  const Json& fertilisations;  // every application
  const Json& harvests;        // every harvest row
};
Json cycleSheet(const SheetData& data, std::string_view closeAction);

// values: "issue", "date", "motif"; error: shown above the fields.
Json endDialog(const Json& cycle, const Json& values, std::string_view module);

}  // namespace norvel::crops
