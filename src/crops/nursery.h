// Nursery batches: sowing, emergence, failure and the transplant that turns a
// batch into a crop cycle. Every change is checked against the batch as
// stored, whatever the screen showed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::nursery {

inline constexpr std::string_view kGrowing = "En pépinière";
inline constexpr std::string_view kTransplanted = "Repiquée";
inline constexpr std::string_view kFailed = "Échec";
inline constexpr std::string_view kSaveFailed = "Erreur : impossible de sauvegarder.";

// "Plaques alvéolées", "Planche de pépinière", "Sachets / pots".
std::span<const std::string_view> containers();

// Days a species spends in the nursery: the catalog's, or 25 for a species sown directly.
int nurseryDays(std::string_view species);

// "PEP-" and one more than the largest number at the end of the batches' codes.
std::string nextCode(const Json& batches);

// Plants a batch can give: the seedlings up once an emergence is recorded
// (even none), else the seeds sown.
long long plantsAvailable(const Json& batch);

// Whole number typed in a field, or nothing.
std::optional<long long> wholeNumber(std::string_view typed);

// The outcome of a change: the message for the notice, and the batches as
// written when it succeeded.
struct Outcome {
  bool ok = false;
  // Nothing more to try: a write was attempted, or the batch left the nursery.
  bool done = false;
  std::string message;
  Json batches;  // the stored batches after the change (readCollection's view)
  Json cycles;   // the stored crop cycles after a transplant
};

struct Emergence {
  std::string_view date;
  std::string_view plants;  // as typed
};
Outcome recordEmergence(RecordStore& store, std::string_view batchId, const Emergence& e, std::string_view today);

Outcome declareFailure(RecordStore& store, std::string_view batchId);

struct Transplant {
  std::string_view name;
  std::string_view date;
  std::string_view plotId;
  std::string_view plants;   // as typed
  std::string_view surface;  // as typed
  std::string_view yield;    // as typed
};
// Checks in order, then writes the new crop cycle and the transplanted batch
// in one grouped write; a refused write changes neither and may be tried again.
Outcome transplant(RecordStore& store, std::string_view batchId, const Transplant& t, std::string_view today,
                   const TimeContext& time, std::string_view now);

}  // namespace norvel::nursery
