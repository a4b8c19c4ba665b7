// Processing lots: the record check, quantities as typed, the indicative
// yield, the form's checks and figures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::processing {

inline constexpr std::string_view kUnits[] = {"kg", "tonnes", "litres", "unités", "sacs"};
inline constexpr std::string_view kStatuses[] = {"Planifiée", "En cours", "Terminée", "Annulée"};

// An object whose id, reference, material, product and status are texts, with a
// text date (a lot without one cannot be placed in the register).
bool shown(const Json& element);

// A typed quantity: white space removed, the first comma read as a point,
// then read as the web's Number() reads text; empty reads as 0. Nothing when
// it is not a finite number.
std::optional<double> quantity(std::string_view typed);

// output ÷ input × 100 in French with at most 2 decimals and " %", or "—"
// unless the input is above 0 and the output 0 or more.
std::string yieldText(std::string_view input, std::string_view output);

Json emptyForm(std::string today);
// Every field of a stored lot but its id.
Json formOf(const Json& lot);
std::optional<std::string> check(const Json& form);
// The fields as typed, then the id last.
Json record(const Json& form, std::string id);

// "input / output unit", "—" for a quantity not given.
std::string quantitiesCell(const Json& lot);

struct Figures {
  std::size_t total = 0, planned = 0, underway = 0, done = 0;
};
Figures figuresOf(const Json& stored);

}  // namespace norvel::processing
