/*
 * Gathers what the protection, observation and harvest registers say of each crop cycle and
 * derives its figures from that. The CycleRecords constructor passes each record that names a
 * cycle to add(), which updates the totals under that cycle's id; indicators() and preHarvestEnd()
 * then only look up the entry. Building the index once and asking it for many cycles therefore
 * avoids reading the registers again for each one. The remaining functions work directly on the
 * lists: rotation check, next code, linked records and planting defaults.
 */
#include "crops/crop_cycles.h"

#include <algorithm>
#include <cctype>

#include "core/catalogs.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::crops {

Json readCycles(RecordStore& store) { return records::named(store.readList(keys::cultures)); }

namespace {

// The cycle a record names, when it names one.
std::string_view cycleOf(const Json& record) {
  // A missing or non-text id gives an empty view, which callers take as naming no cycle. The view
  // points into the record.
  const Json& id = record["cultureId"];
  return id.isString() ? id.asString() : std::string_view();
}

}  // namespace

// The totals accumulate, so a record passed twice counts twice, and equal observation dates are
// settled by the order of the calls.
void CycleRecords::add(Of& of, Source source, const Json& record) {
  switch (source) {
    case kProtection: {
      // Interventions not yet done neither remove plants nor open a pre-harvest interval.
      if (record.str("statut") != "Réalisé") return;
      of.lost += numbers::numberOrZero(record["plantsPerdus"]);
      const double days = numbers::numberOrZero(record["darJours"]);
      if (days > 0) of.treatments.push_back({record.str("date"), days});
      return;
    }
    case kObservations: {
      // Ascending dates, equal dates in stored order: the last one met wins.
      const std::string_view date = record.str("date");
      if (of.latest.isNull() || date >= of.latestDate) {
        of.latest = record;
        of.latestDate = date;
      }
      const double estimate = numbers::numberOrZero(record["rendementEstime"]);
      // Tracked apart from the latest observation: a newer visit without an estimate updates the
      // stage but keeps the earlier yield.
      if (estimate > 0 && (!of.hasEstimate || date >= of.estimateDate)) {
        of.hasEstimate = true;
        of.estimate = estimate;
        of.estimateDate = date;
      }
      return;
    }
    case kHarvests:
      ++of.harvests;
      of.harvestedKg += numbers::kgEquivalent(record["quantite"], record.str("unite"));
      return;
  }
}

// The loops read the member copies, not the arguments, because each Treatment keeps a view of its
// record's date. Harvests leave only numbers behind, so that list need not be kept.
CycleRecords::CycleRecords(const Json& protection, const Json& observations, const Json& harvests)
    : protection_(protection), observations_(observations) {
  for (const Json& p : protection_.items())
    if (p.str("statut") == "Réalisé" && !cycleOf(p).empty()) add(byCycle_[std::string(cycleOf(p))], kProtection, p);
  for (const Json& o : observations_.items())
    if (!cycleOf(o).empty()) add(byCycle_[std::string(cycleOf(o))], kObservations, o);
  for (const Json& h : harvests.items())
    if (!cycleOf(h).empty()) add(byCycle_[std::string(cycleOf(h))], kHarvests, h);
}

CycleRecords CycleRecords::ofCycle(std::string_view cycleId, const Json& protection, const Json& observations,
                                   const Json& harvests) {
  auto only = [&](const Json& list) {
    Json out = Json::array();
    // The test for an empty id matters: cycleOf() also returns empty for records without a cycle,
    // and they would all match.
    for (const Json& r : list.items())
      if (cycleOf(r) == cycleId && !cycleId.empty()) out.push_back(r);
    return out;
  };
  return CycleRecords(only(protection), only(observations), only(harvests));
}

CycleRecords CycleRecords::withHarvestsFrom(RecordStore& store, const Json& protection, const Json& observations) {
  return CycleRecords(protection, observations, store.readRows(keys::production).rows);
}

Indicators CycleRecords::indicators(const Json& cycle, std::string_view today, const TimeContext& time) const {
  // A cycle no record names reads this shared empty entry, so its figures come from the cycle
  // alone.
  static const Of none;
  const auto found = byCycle_.find(std::string(cycle.str("id")));
  const Of& of = found == byCycle_.end() ? none : found->second;

  Indicators r;
  const double planted = std::max(0.0, numbers::numberOrZero(cycle["nombrePlants"]));
  const double lost = of.lost;
  const double surface = std::max(0.0, numbers::numberOrZero(cycle["surface"]));
  const double living = std::max(0.0, planted - lost);
  r.plantsVivants = living;
  r.plantsPerdus = lost;
  // With 200 planted and 30 lost, 170 are living and this is 85. Without a plant count it stays
  // unset, and losses above the count give 0.
  if (planted > 0) r.reprise = std::max(0.0, (planted - lost) / planted * 100);
  const bool running = cycle.str("statut") == "En cours";
  if (!of.latest.isNull()) {
    r.stade = std::string(of.latest.str("stade"));
    const Json& v = of.latest["vigueur"];
    // A missing or unreadable vigour stays unset instead of appearing as 0.
    if (v.isNumber() || (v.isString() && numbers::parseTypedNumber(v.asString())))
      r.vigueur = numbers::numberOrZero(v);
  } else {
    r.stade = running ? "Non observé" : std::string(cycle.str("statut"));
  }
  r.rendementAttendu = of.hasEstimate ? of.estimate : numbers::numberOrZero(cycle["rendementObjectif"]);
  // The expected yield shrinks with the plants lost: 2 kg/m² on 100 m² with 170 of 200 plants
  // living gives 170 kg. A cycle without a plant count is not reduced.
  r.kgAttendus = r.rendementAttendu * surface * (planted > 0 ? living / planted : 1);
  r.kgRecoltes = of.harvestedKg;
  r.nbRecoltes = of.harvests;
  r.rendementReel = surface > 0 ? of.harvestedKg / surface : 0;
  if (running && dates::hasDateForm(cycle.str("dateRecoltePrevue")))
    r.joursAvantRecolte = dates::dayDifference(time, today, cycle.str("dateRecoltePrevue"));
  return r;
}

std::string CycleRecords::preHarvestEnd(std::string_view cycleId, std::string_view today, const TimeContext& time,
                                        std::string_view treatedBy) const {
  const auto found = byCycle_.find(std::string(cycleId));
  if (found == byCycle_.end()) return {};
  std::string latest;
  for (const Treatment& t : found->second.treatments) {
    // Dates are compared as text, which follows the calendar only in the YYYY-MM-DD form.
    if (!treatedBy.empty() && t.date > treatedBy) continue;
    const std::string end = dates::addDays(time, t.date, t.days);
    // The last day still counts as running: a treatment on the 1st with 7 days ends on the 8th and
    // is returned on the 8th but not on the 9th. Among overlapping intervals the latest end wins.
    if (!end.empty() && end >= today && end > latest) latest = end;
  }
  return latest;
}

std::string preHarvestEnd(std::string_view cycleId, const Json& protection, std::string_view today,
                          const TimeContext& time, std::string_view treatedBy) {
  // Indexes the whole register for one answer; to ask about many cycles, keep one CycleRecords.
  return CycleRecords(protection, Json::array(), Json::array()).preHarvestEnd(cycleId, today, time, treatedBy);
}

const Json* rotationConflict(std::string_view plotId, std::string_view species, const Json& cycles,
                             std::string_view excludedId) {
  const Json* previous = nullptr;
  std::string_view previousDate;
  for (const Json& c : cycles.items()) {
    if (c.str("parcelleId") != plotId || c.str("statut") == "En cours") continue;
    if (!excludedId.empty() && c.str("id") == excludedId) continue;
    // An ended cycle without an end date is placed by its planting date. On equal dates the later
    // one in the list wins.
    const std::string_view date = c.str("dateFin").empty() ? c.str("dateMiseEnPlace") : c.str("dateFin");
    if (!previous || date >= previousDate) {
      previous = &c;
      previousDate = date;
    }
  }
  if (!previous) return nullptr;
  const std::string_view family = catalogs::botanicalFamily(catalogs::normaliseCrop(species));
  const std::string_view before = catalogs::botanicalFamily(catalogs::normaliseCrop(previous->str("espece")));
  // Only the most recent ended cycle is judged, so an older one of the same family is not
  // reported. The result points into cycles and is valid only while that list is.
  return family == before && family != "Autre" ? previous : nullptr;
}

// Codes "CUL-0007" and "cul-12" give "CUL-0013"; an empty list gives "CUL-0001".
std::string nextCode(const Json& cycles) {
  double largest = 0;
  for (const Json& c : cycles.items()) {
    const std::string_view code = c.str("code");
    for (std::size_t i = 0; i + 4 <= code.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(code[i])) != 'c' ||
          std::tolower(static_cast<unsigned char>(code[i + 1])) != 'u' ||
          std::tolower(static_cast<unsigned char>(code[i + 2])) != 'l' || code[i + 3] != '-')
        continue;
      std::size_t j = i + 4;
      // A double cannot wrap around on a long run of digits as an integer would.
      double n = 0;
      while (j < code.size() && std::isdigit(static_cast<unsigned char>(code[j]))) n = n * 10 + (code[j++] - '0');
      if (j > i + 4) largest = std::max(largest, n);
      // Only the first "cul-" in a code is read, even when no digit follows it.
      break;
    }
  }
  std::string digits = jsNumber(largest + 1);
  // Pads to four digits at least; 10000 and above keep their full length.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "CUL-" + digits;
}

Linked linkedRecords(RecordStore& store, std::string_view cycleId) {
  // The values fill Linked by position, so their order must follow its fields.
  return {records::countWhere(store.readCollection(keys::protection), "cultureId", cycleId),
          records::countWhere(store.readCollection(keys::observations), "cultureId", cycleId),
          records::countWhere(store.readCollection(keys::fertilisations), "cultureId", cycleId),
          records::countWhere(store.readList(keys::production), "cultureId", cycleId),
          records::countWhere(store.readList(keys::ventes), "cultureId", cycleId)};
}

const std::vector<std::string_view>& plantingModes() {
  static const std::vector<std::string_view> modes = {"Repiquage", "Semis direct",
                                                      "Plantation (tubercules, boutures)"};
  return modes;
}

std::string_view defaultMode(std::string_view species) {
  // A species with nursery days in its profile is transplanted by default; the others are sown
  // directly.
  return catalogs::cropProfile(species).nurseryDays > 0 ? "Repiquage" : "Semis direct";
}

std::string_view speciesIcon(std::string_view species) {
  static const std::pair<std::string_view, std::string_view> icons[] = {
      {"Tomate", "🍅"},    {"Oignon", "🧅"},         {"Chou", "🥬"},          {"Laitue", "🥬"},
      {"Piment", "🌶️"},    {"Poivron", "🫑"},        {"Aubergine", "🍆"},     {"Carotte", "🥕"},
      {"Pomme de terre", "🥔"}, {"Pastèque", "🍉"}, {"Concombre", "🥒"},     {"Courgette", "🥒"},
      {"Haricot vert", "🫛"}, {"Gombo", "🌿"},       {"Amarante", "🌿"},      {"Moringa", "🌿"}};
  // The match is exact, accents and case included; other names get the seedling.
  for (const auto& [name, icon] : icons)
    if (name == species) return icon;
  return "🌱";
}

}  // namespace norvel::crops
