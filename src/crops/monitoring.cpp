/*
 * Groups observations by cycle, derives each listed cycle's state from them and checks a new visit
 * before it is stored. The index is built once and then read by the row, history and refusal
 * functions. Rows and histories point into the indexed Json instead of copying it, so they must
 * not outlive it.
 */
#include "crops/monitoring.h"

#include <algorithm>
#include <cmath>

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"

namespace norvel::monitoring {

const std::vector<VigourChoice>& vigourChoices() {
  static const std::vector<VigourChoice> choices = {
      {1, "1 · très faible"}, {2, "2 · faible"}, {3, "3 · moyenne"}, {4, "4 · bonne"}, {5, "5 · excellente"}};
  return choices;
}

// The loop reads the member copy, not the parameter, because the map's keys and pointers refer
// into it. Observations without a text cultureId are left out of the index.
ObservationsByCycle::ObservationsByCycle(const Json& observations) : observations_(observations) {
  for (const Json& o : observations_.items())
    if (o["cultureId"].isString()) byCycle_[o.str("cultureId")].push_back(&o);
}

const std::vector<const Json*>& ObservationsByCycle::of(std::string_view cycleId) const {
  // A shared empty list lets an unknown cycle return a valid reference.
  static const std::vector<const Json*> none;
  const auto found = byCycle_.find(cycleId);
  return found == byCycle_.end() ? none : found->second;
}

std::size_t ObservationsByCycle::count(std::string_view cycleId) const { return of(cycleId).size(); }

CycleRow rowOf(const Json& cycle, const ObservationsByCycle& observations, const crops::CycleRecords& records,
               std::string_view today, const TimeContext& time) {
  CycleRow row;
  row.cycle = &cycle;
  const auto& own = observations.of(cycle.str("id"));
  row.observations = own.size();
  // Ascending dates, equal dates in stored order: the last one met wins.
  for (const Json* o : own)
    if (!row.latest || o->str("date") >= row.latest->str("date")) row.latest = o;
  row.indicators = records.indicators(cycle, today, time);
  // The vigour comes from the indicators, not from the latest observation read here. A vigour of 2
  // is weak and 3 is not; without a visit or a vigour the flag stays false.
  row.weak = row.latest && row.indicators.vigueur && *row.indicators.vigueur <= kWeakVigour;
  const std::string_view since = row.latest ? row.latest->str("date") : cycle.str("dateMiseEnPlace");
  const auto days = dates::dayDifference(time, since, today);
  // The limit itself is not overdue: 10 days gives false, 11 gives true. If no day count can be
  // worked out, the row is not overdue.
  row.overdue = days && *days > kVisitEveryDays;
  return row;
}

std::vector<const Json*> historyOf(const ObservationsByCycle& observations, std::string_view cycleId) {
  // Sorts a copy, since the index's own list must keep its stored order for rowOf. Equal dates
  // also keep that order here.
  std::vector<const Json*> out = observations.of(cycleId);
  std::stable_sort(out.begin(), out.end(), [](const Json* a, const Json* b) { return a->str("date") > b->str("date"); });
  return out;
}

// Points follow the order of the history given. A missing or non-finite vigour is plotted as 0,
// below the 1 to 5 scale.
std::vector<crops::CurvePoint> vigourPoints(const std::vector<const Json*>& history) {
  std::vector<crops::CurvePoint> points;
  for (const Json* o : history)
    points.push_back({std::string(o->str("id")), std::string(o->str("date")),
                      numbers::finiteNumber((*o)["vigueur"]).value_or(0)});
  return points;
}

// Unreadable text also gives 0, so call refusal first to tell it from an empty field.
double estimateOf(std::string_view typed) {
  if (french::trim(typed).empty()) return 0;
  return numbers::parseTypedNumber(typed).value_or(0);
}

std::string refusal(const Typed& typed, const Json* cycle, const ObservationsByCycle& observations,
                    std::string_view today) {
  // Must come first, as the later checks dereference the cycle.
  if (!cycle) return "Choisissez une culture.";
  // Dates are compared as text, and both the planting day and today are accepted.
  if (typed.date.empty() || typed.date > today || typed.date < cycle->str("dateMiseEnPlace"))
    return "Date d’observation invalide.";
  const auto vigour = numbers::parseTypedNumber(typed.vigueur);
  // The floor comparison turns down fractions: 2.5 differs from 2 and is refused.
  if (!vigour || *vigour != std::floor(*vigour) || *vigour < 1 || *vigour > 5) return "La vigueur va de 1 à 5.";
  // The estimate is optional: an empty field is no estimate.
  if (!french::trim(typed.rendementEstime).empty()) {
    const auto estimate = numbers::parseTypedNumber(typed.rendementEstime);
    if (!estimate || *estimate < 0 || *estimate > kMaxEstimate) return "Rendement estimé invalide (kg/m²).";
  }
  // Allows one observation per cycle and date; the same date on another cycle does not clash.
  for (const Json* o : observations.of(cycle->str("id")))
    if (o->str("date") == typed.date) return "Une observation existe déjà pour cette culture à cette date.";
  return {};
}

std::string nextCode(const Json& observations) {
  return codes::nextCode(observations, "OBS", codes::CodeNumber::EndDigits);
}

}  // namespace norvel::monitoring
