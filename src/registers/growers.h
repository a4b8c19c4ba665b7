// The growers' register: records, derived names, search and figures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel::growers {

const std::vector<std::string_view>& mainVegetables();

// A new form's values, in the record's field order; region and commune from the structure.
Json newForm(const Json& structure);
// The form's fields of a stored record, as text.
Json formOf(const Json& grower);
// The form's values followed by id, the next "MAR" code and the creation time.
Json create(const Json& form, const Json& growers, std::string id, std::string createdAt);

// prenom, a space and nom.
std::string fullName(const Json& grower);
// The grower name of an id, or "Non rattaché".
std::string nameOf(const Json& growers, std::string_view id);
// The first letters of prenom and nom.
std::string initials(const Json& grower);

// Search over code, nom, prenom, telephone, region, commune, village and main vegetable.
bool matches(const Json& grower, std::string_view query);

struct Figures {
  std::size_t total = 0;
  std::size_t active = 0;
  std::size_t women = 0;
  std::size_t regions = 0;  // different non-empty regions, trimmed, compared exactly
};
Figures figuresOf(const Json& growers);

}  // namespace norvel::growers
