/*
 * Reads the store's lists and reduces them to totals per product and unit, which the what-if
 * factors later scale. computeForecasts reads harvests, crop cycles, stocks and processing lots,
 * groups three of them directly, and turns the running cycles into rows of remaining kilos that go
 * through the same grouping. Rows with an unlisted unit or an unusable quantity are left out of
 * the groups but still appear in the record counts. A list that cannot be read is named in the
 * result and treated as empty, so the other totals are still made.
 */
#include "decision/forecasts.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "crops/crop_cycles.h"
#include "crops/kept_cycle_records.h"
#include "decision/readings.h"

namespace norvel::decision {

namespace {

// The comparison is exact, so callers trim the unit first and a spelling outside the list drops
// the row.
bool acceptedUnit(std::string_view unit) {
  return std::find(std::begin(kForecastUnits), std::end(kForecastUnits), unit) != std::end(kForecastUnits);
}

// The separator keeps name and unit from running together. "Tomate" and "tomate" in kg share a
// key, while "tomate" in caisses gets another.
std::string keyOf(std::string_view name, std::string_view unit) {
  std::string key = french::lower(name);
  key.push_back('\x1f');
  key.append(unit);
  return key;
}

// The sort is stable: groups that compare equal stay in the order in which their first records
// were met.
template <class Group>
void sortGroups(std::vector<Group>& groups, bool byUnit) {
  std::stable_sort(groups.begin(), groups.end(), [byUnit](const Group& a, const Group& b) {
    const int c = french::compare(a.name, b.name);
    if (c != 0 || !byUnit) return c < 0;
    return french::compare(a.unit, b.unit) < 0;
  });
}

}  // namespace

std::vector<ForecastGroup> groupByProduct(const Json& rows, std::string_view nameField, bool withThreshold) {
  std::vector<ForecastGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const Json& row : rows.items()) {
    const std::string_view unit = trimmedText(row["unite"]);
    if (!acceptedUnit(unit)) continue;
    const auto q = quantity(row["quantite"]);
    // A zero quantity is kept and still counts as a record; a missing or negative one drops the
    // row.
    if (!q || *q < 0) continue;
    std::string_view name = trimmedText(row[nameField]);
    if (name.empty()) name = "Non renseigné";
    // The map holds positions and not references, because adding a group may move the whole
    // vector. The size passed here is the position the new group is about to take.
    auto [it, added] = index.try_emplace(keyOf(name, unit), groups.size());
    if (added) groups.push_back({std::string(name), std::string(unit)});
    ForecastGroup& g = groups[it->second];
    g.quantity = numbers::addQuantity(g.quantity, *q);
    // A missing or negative threshold adds 0, so it cannot lower the group's sum: 10, none and 5
    // give 15.
    if (withThreshold) g.threshold = numbers::addQuantity(g.threshold, std::max(0.0, quantity(row["seuilAlerte"]).value_or(0)));
    ++g.records;
  }
  sortGroups(groups, true);
  return groups;
}

std::vector<ProcessingGroup> groupProcessing(const Json& lots) {
  std::vector<ProcessingGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const Json& lot : lots.items()) {
    const std::string_view unit = trimmedText(lot["unite"]);
    if (!acceptedUnit(unit)) continue;
    const auto in = quantity(lot["quantiteEntree"]), out = quantity(lot["quantiteSortie"]);
    // Input must be above zero because the yield divides by it. Zero output is a valid lot that
    // was wholly lost, and it pulls the group's yield down.
    if (!in || !out || *in <= 0 || *out < 0) continue;
    std::string_view name = trimmedText(lot["produitFini"]);
    if (name.empty()) name = trimmedText(lot["matiere"]);
    if (name.empty()) name = "Produit non renseigné";
    auto [it, added] = index.try_emplace(keyOf(name, unit), groups.size());
    if (added) groups.push_back({std::string(name), std::string(unit)});
    ProcessingGroup& g = groups[it->second];
    g.input = numbers::addQuantity(g.input, *in);
    g.output = numbers::addQuantity(g.output, *out);
    ++g.lots;
  }
  sortGroups(groups, false);
  return groups;
}

ForecastData computeForecasts(RecordStore& store, std::string_view today, const TimeContext& time,
                              crops::KeptCycleRecords* kept) {
  ForecastData d;
  static constexpr std::string_view names[] = {"production", "cultures", "stocks", "transformation"};
  const std::string_view keys[] = {keys::production, keys::cultures, keys::stocks, keys::transformation};
  std::array<Json, 4> rows;
  for (std::size_t i = 0; i < 4; ++i) {
    ReadRowsResult r = store.readRows(keys[i]);
    if (r.error) d.unreadable.push_back(names[i]);
    rows[i] = r.error ? Json::array() : std::move(r.rows);
    d.counts[i] = rows[i].size();
  }
  d.harvests = groupByProduct(rows[0], "produit", false);
  d.stocks = groupByProduct(rows[2], "produit", true);
  d.processing = groupProcessing(rows[3]);

  // What is still expected of each cycle in progress, as its indicators say.
  const Json cycles = store.readCollection(keys::cultures);
  const Json protection = store.readCollection(keys::protection), observations = store.readCollection(keys::observations);
  const crops::CycleRecords gathered =
      kept ? crops::CycleRecords() : crops::CycleRecords(protection, observations, rows[0]);
  // Without a keeper the records gathered just above are used; with one, that object stays empty
  // and the keeper supplies them.
  const crops::CycleRecords& records = kept ? kept->of(protection, observations, rows[0]) : gathered;
  Json expected = Json::array();
  for (const Json& cycle : cycles.items()) {
    if (cycle.str("statut") != "En cours") continue;
    const crops::Indicators ind = records.indicators(cycle, today, time);
    // Harvesting more than expected leaves 0, not a negative remainder. With 120.456 kg expected
    // and 20 harvested, 100.456 is rounded to 100.46.
    const double left = std::round(std::max(0.0, ind.kgAttendus - ind.kgRecoltes) * 100) / 100;
    expected.push_back(Json::object({{"espece", cycle["espece"]}, {"quantite", left + 0.0}, {"unite", "kg"}}));
  }
  d.expected = groupByProduct(expected, "espece", false);
  return d;
}

Factors factorsOf(int decrease, int increase) {
  // Percentages become multipliers: 20 and 20 give 0.8, 1 and 1.2. Dividing by 100.0 matters, as
  // an integer division would turn 20 / 100 into 0.
  return {1 - decrease / 100.0, 1, 1 + increase / 100.0};
}

}  // namespace norvel::decision
