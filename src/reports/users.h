// Administrative register of the people who work with the application:
// checks, records, search and figures. It opens or closes nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::users {

inline constexpr std::string_view kRoles[] = {"Administrateur",   "Responsable", "Agent de terrain",
                                              "Conseiller agricole", "Comptable",   "Consultant"};
inline constexpr std::string_view kDefaultRole = "Agent de terrain";
inline constexpr std::string_view kActive = "Actif";
inline constexpr std::string_view kSuspended = "Suspendu";

// The form's six fields, in the record's order.
inline constexpr std::string_view kFormFields[] = {"nom", "prenom", "identifiant", "fonction", "structure", "role"};

// A new form: all empty, role "Agent de terrain".
Json emptyForm();
// The six fields of a stored user (text values only; anything else reads empty).
Json formOf(const Json& user);

// The first rule the form breaks, as its message; nothing when it may be saved.
// self: the position of the edited user in the stored list, left out of the
// login uniqueness check.
std::optional<std::string> check(const Json& form, const Json& list, std::optional<std::size_t> self);

// A new user from the form: required fields trimmed, the others as typed.
Json created(const Json& form, std::string id, std::string createdAt);
// The stored user with the form's six fields over it (id, status and creation kept).
Json edited(const Json& stored, const Json& form);
// The stored user with its status changed, nothing else.
Json withStatus(const Json& stored, std::string_view status);

// Search and status filter of the register ("Tous" lets every status through).
bool matches(const Json& user, std::string_view search, std::string_view status);

struct Figures {
  std::size_t total = 0;
  std::size_t active = 0;
  std::size_t admins = 0;
};
// Only objects are users: anything else in the stored list counts for nothing.
Figures figuresOf(const Json& list);

}  // namespace norvel::users
