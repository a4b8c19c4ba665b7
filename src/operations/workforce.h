// Staff register and attendance log: checks, records and figures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::workforce {

inline constexpr std::string_view kStatuses[] = {"Actif", "En congé", "Inactif"};
inline constexpr std::string_view kContracts[] = {"CDI", "CDD", "Saisonnier", "Journalier"};
inline constexpr std::string_view kPresences[] = {"Présent", "Absent", "Congé"};

// The staff form's fields after matricule, in the record's order.
inline constexpr std::string_view kStaffFields[] = {"nom",    "fonction",    "affectation", "telephone",
                                                    "statut", "typeContrat", "dateDebut",   "dateFin"};

// The form's values of a new record: all empty, "Actif", "Saisonnier".
Json emptyForm();
// The form's values of a stored record (contract "Saisonnier", status "Actif" when it has none).
Json formOf(const Json& staff);

// The first check the form fails, as its message; nothing when it may be saved.
// adding: the registration number must not be taken (trimmed, lower-cased).
std::optional<std::string> check(const Json& form, const Json& staff, bool adding);
// The record of a new employee, or the stored one with the form's values over it (matricule kept).
Json created(const Json& form);
Json edited(const Json& stored, const Json& form);

// The staff record with this matricule, or null.
const Json* byMatricule(const Json& staff, std::string_view matricule);
// The name shown in the log: the staff member's, or "Employé non retrouvé".
std::string nameOf(const Json& staff, std::string_view matricule);

// The log with an attendance appended, or the message that refuses it.
struct Recorded {
  std::optional<Json> log;
  std::string refusal;
};
Recorded record(const Json& storedLog, const Json& attendance);
// The log without the one record that has this code; nothing unless exactly one has it.
std::optional<Json> withoutAttendance(const Json& storedLog, std::string_view code);

struct Figures {
  std::size_t total = 0;
  std::size_t active = 0;
  std::size_t onLeave = 0;
  std::size_t attendance = 0;
};
Figures figuresOf(const Json& staff, const Json& log);

}  // namespace norvel::workforce
