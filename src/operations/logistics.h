// Deliveries: the record check, the form's check, the route and figures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::logistics {

inline constexpr std::string_view kStatuses[] = {"Planifiée", "En cours", "Livrée", "Annulée"};

// An object whose text fields are all texts and whose status is one of the four.
bool shown(const Json& element);

Json emptyForm(std::string today);
Json formOf(const Json& delivery);
std::optional<std::string> check(const Json& form);
// The form's fields trimmed, then the id last.
Json record(const Json& form, std::string id);

// "produit · quantite" (the quantity when any), "origine → destination" ("—" for no origin).
std::string productCell(const Json& delivery);
std::string routeCell(const Json& delivery);
std::string_view statusStyle(std::string_view statut);

struct Figures {
  std::size_t total = 0, planned = 0, underway = 0, delivered = 0;
};
Figures figuresOf(const Json& stored);

}  // namespace norvel::logistics
