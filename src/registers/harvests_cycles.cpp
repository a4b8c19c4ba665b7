/*
 * Ends or reopens one crop cycle in the store on behalf of a harvest. Both entry points go through
 * changeCycle, which reads the list afresh, alters a copy of the one record and writes the whole
 * list back. They differ in the values they set and in the condition the cycle must meet.
 */
#include "registers/harvests_cycles.h"

#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::harvests {

namespace {

// The whole stored list is written back, elements the crop-cycle register
// would skip included: changing one cycle must not drop any other entry.
std::optional<Json> changeCycle(RecordStore& store, std::string_view cycleId, std::string_view statut,
                                std::string_view dateFin, std::string_view now,
                                bool (*applies)(const Json& cycle, std::string_view date), std::string_view date) {
  const Json cycles = store.readList(keys::cultures);
  const auto index = records::indexById(cycles, cycleId);
  // The index is tested first because the later tests use it.
  if (!index || !cycles[*index].isObject() || !applies(cycles[*index], date)) return std::nullopt;
  Json cycle = cycles[*index];
  cycle.set("statut", statut);
  cycle.set("dateFin", dateFin);
  cycle.set("updatedAt", now);
  Json next = records::withReplaced(cycles, *index, std::move(cycle));
  if (!store.writeList(keys::cultures, next)) return std::nullopt;
  return next;
}

}  // namespace

std::optional<Json> endCycle(RecordStore& store, std::string_view cycleId, std::string_view date,
                             std::string_view now) {
  // No condition: a cycle already ended takes the new end date.
  return changeCycle(
      store, cycleId, "Terminée", date, now, [](const Json&, std::string_view) { return true; }, date);
}

std::optional<Json> reopenCycle(RecordStore& store, std::string_view cycleId, std::string_view date,
                                std::string_view now) {
  // The date travels as a parameter because a capturing lambda cannot become a function pointer. A
  // cycle whose end date was changed since stays ended.
  return changeCycle(
      store, cycleId, "En cours", "", now,
      [](const Json& c, std::string_view d) { return c.str("statut") == "Terminée" && c.str("dateFin") == d; }, date);
}

}  // namespace norvel::harvests
