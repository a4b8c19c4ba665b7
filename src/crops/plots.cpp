/*
 * Works out the state of a plot from its record and the crop cycles that name it: surface
 * cultivated or left free, whether a new crop may go on it, and water received since a date. The
 * calculations run on a list of pointers to one plot's cycles. Callers holding the whole cycle
 * list go through overloads that first filter it with cyclesOf, while CyclesByPlot groups the list
 * once for lookups on many plots. A cycle takes up surface while its status is "En cours"; the
 * others matter through their end date, which starts the rest period.
 */
#include "crops/plots.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::plots {

Json readPlots(RecordStore& store) { return records::named(store.readList(keys::parcelles)); }

namespace {

bool running(const Json& cycle) { return cycle.str("statut") == "En cours"; }

// The pointers lead into cultures, so they hold only while the caller keeps that list alive.
std::vector<const Json*> cyclesOf(const Json& plot, const Json& cultures) {
  std::vector<const Json*> out;
  const std::string_view id = plot.str("id");
  for (const Json& c : cultures.items())
    if (c["parcelleId"].isString() && c.str("parcelleId") == id) out.push_back(&c);
  return out;
}

}  // namespace

// Shares a grouping already made from the same list if it is among the last four. On a miss the
// grouping is built outside the lock, so two threads may each build one for the same list; both
// are complete and either can serve.
CyclesByPlot::CyclesByPlot(const Json& cultures) {
  static std::mutex mutex;
  static std::deque<std::shared_ptr<const Built>> recent;  // newest first
  constexpr std::size_t kKept = 4;
  {
    std::lock_guard lock(mutex);
    for (const auto& b : recent)
      if (b->cultures.identity() == cultures.identity() && b->cultures.size() == cultures.size()) {
        built_ = b;
        return;
      }
  }
  auto built = std::make_shared<Built>();
  // The list is stored first and the pointers are taken from the stored one, not from the
  // argument, so they stay valid as long as Built does.
  built->cultures = cultures;
  for (const Json& c : built->cultures.items())
    if (c["parcelleId"].isString()) built->byPlot[std::string(c.str("parcelleId"))].push_back(&c);
  built_ = built;
  std::lock_guard lock(mutex);
  recent.push_front(std::move(built));
  if (recent.size() > kKept) recent.pop_back();
}

const std::vector<const Json*>& CyclesByPlot::of(std::string_view plotId) const {
  static const std::vector<const Json*> none;
  const auto found = built_->byPlot.find(std::string(plotId));
  return found == built_->byPlot.end() ? none : found->second;
}

double cultivatedSurface(const std::vector<const Json*>& plotCycles, std::string_view excludedId) {
  double sum = 0;
  for (const Json* c : plotCycles)
    if (running(*c) && (excludedId.empty() || c->str("id") != excludedId)) sum += numbers::numberOrZero((*c)["surface"]);
  return sum;
}

double cultivatedSurface(const Json& plot, const Json& cultures, std::string_view excludedId) {
  return cultivatedSurface(cyclesOf(plot, cultures), excludedId);
}

// Running cycles can add up to more than the plot: 100 m² with 130 m² in crops gives 0, not -30.
double freeSurface(const Json& plot, const std::vector<const Json*>& plotCycles, std::string_view excludedId) {
  const double free = numbers::numberOrZero(plot["surface"]) - cultivatedSurface(plotCycles, excludedId);
  return free > 0 ? free : 0;
}

double freeSurface(const Json& plot, const Json& cultures, std::string_view excludedId) {
  return freeSurface(plot, cyclesOf(plot, cultures), excludedId);
}

// The first case that applies wins: inactive plot, then running crops, then rest. A plot in crop
// still accepts another while surface remains: 120 m² with 50 m² running gives "En culture",
// available, 70 m² free.
Availability availability(const Json& plot, const std::vector<const Json*>& plotCycles, std::string_view today,
                          const TimeContext& time) {
  if (plot.str("statut") != "Actif") return {"Hors service", false, "Parcelle inactive"};
  std::string codes;
  double cultivated = 0;
  bool anyRunning = false;
  // Dates written YYYY-MM-DD sort as text in calendar order, so a plain comparison finds the
  // latest end.
  std::string_view lastEnd;
  for (const Json* c : plotCycles) {
    if (running(*c)) {
      anyRunning = true;
      cultivated += numbers::numberOrZero((*c)["surface"]);
      if (!codes.empty()) codes += ", ";
      codes += c->str("code");
    } else if (c->str("dateFin") > lastEnd) {
      lastEnd = c->str("dateFin");
    }
  }
  if (anyRunning) {
    const double remainder = std::max(0.0, numbers::numberOrZero(plot["surface"]) - cultivated);
    if (remainder > 0) codes += " · " + french::number(remainder, 0) + " m² libres";
    return {"En culture", remainder > 0, codes};
  }
  if (lastEnd.empty()) return {"Disponible", true, "Jamais cultivée"};
  // With an end on 1 March and 7 days of rest, 5 March counts 4 days and the plot is ready on 8
  // March. On that day 7 >= 7 makes it available. Days that cannot be computed count as 0.
  const long long days = dates::dayDifference(time, lastEnd, today).value_or(0);
  const double rest = numbers::numberOrZero(plot["reposMinJours"]);
  if (static_cast<double>(days) >= rest) return {"Disponible", true, "libre depuis " + std::to_string(days) + " j"};
  return {"En repos", false, "prête le " + dates::displayDate(dates::addDays(time, lastEnd, rest))};
}

Availability availability(const Json& plot, const Json& cultures, std::string_view today, const TimeContext& time) {
  return availability(plot, cyclesOf(plot, cultures), today, time);
}

double waterVolume(std::string_view plotId, const Json& irrigation, std::string_view since) {
  double litres = 0;
  for (const Json& w : irrigation.items())
    if (w["parcelleId"].isString() && w.str("parcelleId") == plotId && w["date"].isString() && w.str("date") >= since)
      litres += numbers::numberOrZero(w["volume"]);
  return litres;
}

// A plot with no watering in the period gets no entry, so a failed lookup stands for 0 litres.
std::unordered_map<std::string, double> waterVolumes(const Json& irrigation, std::string_view since) {
  std::unordered_map<std::string, double> out;
  for (const Json& w : irrigation.items())
    if (w["parcelleId"].isString() && w["date"].isString() && w.str("date") >= since)
      out[std::string(w.str("parcelleId"))] += numbers::numberOrZero(w["volume"]);
  return out;
}

Linked linkedRecords(RecordStore& store, std::string_view plotId) {
  return {records::countWhere(store.readCollection(keys::cultures), "parcelleId", plotId),
          records::countWhere(store.readCollection(keys::irrigation), "parcelleId", plotId)};
}

std::string nextCode(const Json& plots) { return codes::nextCode(plots, "PAR", codes::CodeNumber::EndDigits); }

std::string_view typeIcon(std::string_view type) {
  if (type == "Parcelle plein champ") return "🌾";
  if (type == "Serre / tunnel") return "🏕️";
  if (type == "Ombrière") return "⛱️";
  if (type == "Pépinière") return "🌱";
  if (type == "Verger") return "🌳";
  return "🟫";
}

}  // namespace norvel::plots
