// Equipment register and its maintenance log: records, codes, search and figures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::equipment {

inline constexpr std::string_view kStates[] = {"Disponible", "En service", "En panne", "Hors service"};
inline constexpr std::string_view kMaintenanceStatuses[] = {"Prévue", "En cours", "Terminée"};

// A new equipment record (fields already trimmed), its code following the register's.
Json create(const Json& register_, std::string nom, std::string categorie, std::string etat, std::string affectation);
// The record with its four editable fields replaced (code and other fields kept in place).
Json edited(const Json& record, std::string nom, std::string categorie, std::string etat, std::string affectation);
// A new maintenance record, its code following the log's.
Json createMaintenance(const Json& log, std::string equipementCode, std::string date, std::string description,
                       std::string statut);

// The equipment record with this code, or null.
const Json* byCode(const Json& register_, std::string_view code);
// The name of the equipment a maintenance names, or its stored code when none has it.
std::string equipmentName(const Json& register_, std::string_view code);

// Search over code, name, category and assignment, as typed, lower-cased.
bool matches(const Json& record, std::string_view query);

// Pill style of a state and of a maintenance status.
std::string_view stateStyle(std::string_view etat);
std::string_view statusStyle(std::string_view statut);

struct Figures {
  std::size_t total = 0;
  std::size_t available = 0;
  std::size_t inService = 0;
  std::size_t broken = 0;
  std::size_t openMaintenance = 0;
};
Figures figuresOf(const Json& register_, const Json& log);

}  // namespace norvel::equipment
