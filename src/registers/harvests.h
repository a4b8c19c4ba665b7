// The harvest register: records (with the readings older records need), the
// form's defaults, the save checks, the pre-harvest flag, search and figures.
// Store writes live with the page, the posting and the journal replay.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "crops/crop_cycles.h"

namespace norvel::harvests {

inline constexpr std::string_view kPass = "Récolte";
inline constexpr std::string_view kLast = "Dernière récolte";
inline constexpr std::string_view kOutside = "Hors culture";
inline constexpr std::string_view kFirstChoice = "1er choix";
inline constexpr std::string_view kReject = "Écart de tri";

const std::vector<std::string_view>& types();
const std::vector<std::string_view>& qualities();
const std::vector<std::string_view>& units();

// Older records may lack cultureId, typeRecolte or qualite: a missing cycle
// is none, a missing type is "Récolte" with a cycle and "Hors culture"
// without, a missing quality is "1er choix".
std::string_view cycleOf(const Json& harvest);
std::string_view typeOf(const Json& harvest);
std::string_view qualityOf(const Json& harvest);

// The first farm of a grower, or empty.
std::string_view firstFarmOf(const Json& farms, std::string_view growerId);

// A new form's values in the record's field order: the first grower, that
// grower's first farm (else the first farm), the UTC date.
Json newForm(const Json& growers, const Json& farms, std::string_view utcDate);
// The edit form of a stored record: its fields as text, read as above.
Json formOf(const Json& harvest);

// The crop list, then the current product (its text before " (") in each form.
std::vector<std::string> productSuggestions(std::string_view current);

// The end of the pre-harvest interval running on the harvest date, from the
// treatments made on or before that date; empty when none or without a cycle.
std::string preHarvestFlag(std::string_view cycleId, std::string_view date, const Json& protection,
                           const TimeContext& time);
inline std::string preHarvestFlag(const Json& harvest, const Json& protection, const TimeContext& time) {
  return preHarvestFlag(cycleOf(harvest), harvest.str("dateProduction"), protection, time);
}

// What a save is checked against.
struct SaveContext {
  const Json& farms;
  const Json& cycles;
  std::string_view utcDate;
  bool posted = false;   // the edited harvest has a posting
  bool pending = false;  // the edited harvest is named by an unfinished posting
};

// A save that passed its checks: the record's fields (without id, code and
// createdAt), and the crop cycle it names (null for "Hors culture").
struct Checked {
  std::string refusal;  // the notice when refused
  Json fields;
  const Json* cycle = nullptr;
  bool ok() const { return refusal.empty(); }
};
// The save checks in their order; stored is the edited record (null for a new one).
Checked check(const Json& form, const Json* stored, const SaveContext& ctx);
// The fields followed by id, the next "REC" code and the creation time.
Json create(const Json& fields, const Json& harvests, std::string id, std::string createdAt);

// A harvest's kilograms: "kg" as is, "tonnes" × 1000, other units 0.
double kg(const Json& harvest);

// The line under the product in the table: type (unless "Hors culture") and
// quality as stored, else the notes, else "Sans observation".
std::string detailLine(const Json& harvest);

// The hint of a cycle's indicators under the form.
std::string indicatorsHint(const Json& cycle, const crops::Indicators& indicators);

struct Figures {
  std::size_t harvests = 0;
  std::size_t lastHarvests = 0;  // "Dernière récolte"
  double kg = 0;
  double saleableKg = 0;  // quality other than "Écart de tri"
  double rejectKg = 0;
  double value = 0;  // Σ quantite × prixUnitaire
  std::size_t products = 0;
  std::vector<std::pair<std::string, double>> byUnit;  // in order of first appearance
};
Figures figuresOf(const Json& harvests);

}  // namespace norvel::harvests
