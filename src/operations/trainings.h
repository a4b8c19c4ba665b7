// Training courses: the record check, the form's checks and the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::trainings {

inline constexpr std::string_view kStatuses[] = {"Planifiée", "En cours", "Terminée"};
// Longest theme, trainer and place a field takes.
inline constexpr std::size_t kThemeMax = 160, kTrainerMax = 120, kPlaceMax = 160;

// An object whose id, theme, trainer, place and dates are texts and whose status is one of the three.
bool shown(const Json& element);

Json emptyForm();
Json formOf(const Json& course);
// The check the form fails, as its message; nothing when it may be saved.
std::optional<std::string> check(const Json& form);
Json record(const Json& form, std::string id);

// Pill style of a status.
std::string_view statusStyle(std::string_view statut);

}  // namespace norvel::trainings
