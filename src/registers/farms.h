// The farms' register: records, derived names, search, figures and what
// depends on a farm.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/record_store.h"

namespace norvel::farms {

const std::vector<std::string_view>& types();
const std::vector<std::string_view>& systems();
const std::vector<std::string_view>& waterSources();
const std::vector<std::string_view>& orientations();

// A new form's values in the record's field order: the first grower in charge,
// region and commune from the structure.
Json newForm(const Json& structure, const Json& growers);
// The form's fields of a stored record, as text.
Json formOf(const Json& farm);
// The form's values as record fields: the surface read as a number (0 when it is not one).
Json recordFields(const Json& form);
// The record fields followed by id, the next "EXP" code and the creation time.
Json create(const Json& form, const Json& farms, std::string id, std::string createdAt);

// The farm name of an id, or "Non rattaché".
std::string nameOf(const Json& farms, std::string_view id);

// Search over the farm's own fields and the names of its grower (null when none).
bool matches(const Json& farm, const Json* grower, std::string_view query);

struct Figures {
  std::size_t total = 0;
  std::size_t active = 0;
  double surface = 0;  // hectares
  std::size_t attached = 0;
};
Figures figuresOf(const Json& farms);

// Plots, crop cycles and nursery sowings of a farm, read fresh from the store.
struct Linked {
  std::size_t plots = 0;
  std::size_t crops = 0;
  std::size_t sowings = 0;
  bool any() const { return plots + crops + sowings > 0; }
};
Linked linkedRecords(RecordStore& store, std::string_view farmId);

// What the farms' table says of their crops, by farm id.
struct CropSummary {
  std::size_t running = 0;  // crop cycles "En cours"
  double surface = 0;       // m² of those cycles
  std::size_t plots = 0;
};
std::unordered_map<std::string, CropSummary> cropSummaries(const Json& cultures, const Json& parcelles);

}  // namespace norvel::farms
