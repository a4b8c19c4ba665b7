// The period choice of a filter row, the same on every dated register and on
// the reports: "Toute la période" (the default), a month, a year, a season or
// two dates. Its values live in the row's Filters under the names below.
#pragma once

#include <string_view>

#include "core/period.h"
#include "view/ui.h"

namespace norvel::reg {

class Filters;

inline constexpr std::string_view kWholePeriod = "Toute la période";
// The field names, and their defaults (empty: today's month, year or season).
inline constexpr std::string_view kPeriodFields[] = {"periode",       "periodeMois", "periodeAnnee",
                                                     "periodeSaison", "periodeDu",   "periodeAu"};

// The period the choice names; today gives the month, year or season an
// untouched field stands for.
period::Period periodOf(const Filters& filters, std::string_view today);
// The fields of the choice: "Période", then what the kind asks for.
ui::Children periodFields(std::string_view action, const Filters& filters, std::string_view today);

}  // namespace norvel::reg
