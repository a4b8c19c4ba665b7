// Crop protection: signals, losses, treatments, weeding and visits on a crop
// cycle. What the page shows of them (signals still untreated, pending
// passes, recent losses), the checks of a save, and the expense a cost posts
// in the treasury together with the intervention.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commerce/finances.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"
#include "crops/crop_cycles.h"

namespace norvel::protection {

inline constexpr std::string_view kDone = "Réalisé";
inline constexpr std::string_view kPlanned = "Planifié";
inline constexpr std::string_view kLosses = "Pertes de plants";

const std::vector<std::string_view>& types();
const std::vector<std::string_view>& modes();
const std::vector<std::string>& motifSuggestions();

bool isSignal(std::string_view type);
bool isTreatment(std::string_view type);
// Product, dose, mode and pre-harvest interval are asked for these types only.
bool takesProduct(std::string_view type);
// The treasury category of the expense a cost posts.
std::string_view categoryOf(std::string_view type);
// Pill style of a type in the list.
std::string_view pillStyle(std::string_view type);

// The record's fields in the order a new record is written (identity last).
inline constexpr std::string_view kFields[] = {"date",   "type",        "cultureId", "plantsPerdus", "motif",
                                               "produit", "dose",       "mode",      "intervenant",  "cout",
                                               "darJours", "prochainPassage", "statut", "observations"};

// ------------------------------------------------------------ what the page shows

struct Pass {
  std::size_t index;  // into the records
  bool late;
};
struct Losses {
  const Json* cycle;
  double lost;
  double rate;  // % of the cycle's plants
};
struct Overview {
  std::size_t signalsToTreat = 0;
  std::vector<Pass> passes;          // late and near, by next-pass date
  std::size_t late = 0;
  std::vector<std::size_t> planned;  // by date
  double doneCost = 0;
  std::vector<Losses> losses;        // last 7 days, cycles in progress, highest rate first
};
Overview overviewOf(const Json& records, const Json& cycles, std::string_view today, const TimeContext& time);

// ------------------------------------------------------------ save

struct Checked {
  std::string refusal;  // empty when the form may be saved
  Json fields;          // the record's fields (kFields order) when accepted
};
// The checks of a save, in order. form: the form's values as typed; cycle:
// the chosen cycle or null; inPlace: its plants in place without the edited
// record.
Checked check(const Json& form, const Json* cycle, double inPlace, std::string_view today);

// Plants in place of a cycle, the edited record's losses given back.
double plantsInPlace(const Json& cycle, const crops::CycleRecords& records, const Json* edited, std::string_view today,
                     const TimeContext& time);

// The expense a new done intervention with a cost posts.
finances::NewOperation expenseOf(const Json& record);

enum class SaveOutcome { Saved, FinanceRefused, StoreRefused };
struct Created {
  SaveOutcome outcome = SaveOutcome::StoreRefused;
  Json records;  // the new list (the record first) when saved
  Json record;
  bool expense = false;
};
// A new intervention, with its expense when post is set and it has a cost:
// both in one grouped write, or nothing.
Created create(RecordStore& store, const Json& records, const Json& fields, bool post, std::string_view now,
               const std::function<std::string()>& newId);

// "{what} {code} enregistrée." of a created record.
std::string createdText(const Json& record, bool expense);

}  // namespace norvel::protection
