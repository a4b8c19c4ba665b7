/*
 * Builds and judges seed lot records: codes and labels, expiry against a given day, and the number
 * of cycles and batches that use a lot. Apart from usesInStore, which reads two collections from
 * the store, the functions work on the records they are handed. purchasedLot only returns the new
 * record; adding it to the lots and saving it is up to the caller.
 */
#include "crops/seed_lots.h"

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/store_keys.h"

namespace norvel::seeds {

namespace {

constexpr std::string_view kUnits[] = {"g", "kg", "sachets", "graines", "tubercules (kg)"};

void countNamed(const Json& records, std::unordered_map<std::string, std::size_t>& out) {
  // Records without a lot are skipped, so no count gathers under an empty id.
  for (const Json& r : records.items())
    if (r["semenceId"].isString() && !r.str("semenceId").empty()) ++out[std::string(r.str("semenceId"))];
}

}  // namespace

std::span<const std::string_view> units() { return kUnits; }

std::string nextCode(const Json& lots) { return codes::nextCode(lots, "SEM", codes::CodeNumber::EndDigits); }

std::string label(const Json* lot) { return catalogs::seedLotLabel(lot); }

bool expired(const Json& lot, std::string_view today) {
  const std::string_view expiry = lot.str("datePeremption");
  // A lot is still good on its expiry day, and one without a date never expires.
  return !expiry.empty() && expiry < today;
}

bool expiringSoon(const Json& lot, std::string_view today, const TimeContext& time) {
  const std::string_view expiry = lot.str("datePeremption");
  // Starts where expired stops, so no lot is in both states.
  return !expiry.empty() && expiry >= today && expiry <= dates::addDays(time, today, kExpirySoonDays);
}

std::unordered_map<std::string, std::size_t> usesByLot(const Json& cycles, const Json& batches) {
  // Both calls add to one map: 2 cycles and 1 batch give 3.
  std::unordered_map<std::string, std::size_t> out;
  countNamed(cycles, out);
  countNamed(batches, out);
  return out;
}

std::size_t usesInStore(RecordStore& store, std::string_view lotId) {
  const auto uses = usesByLot(store.readCollection(keys::cultures), store.readCollection(keys::pepiniere));
  const auto found = uses.find(std::string(lotId));
  // Unused lots are absent from the map.
  return found == uses.end() ? 0 : found->second;
}

Json purchasedLot(const Purchase& p, const Json& lots) {
  return Json::object({{"id", codes::newId()},
                       {"code", nextCode(lots)},
                       {"espece", p.espece},
                       {"variete", french::trim(p.variete)},
                       {"fournisseur", french::trim(p.fournisseur)},
                       {"numeroLot", french::trim(p.numeroLot)},
                       {"quantite", p.quantite},
                       {"unite", p.unite},
                       {"dateAchat", p.dateAchat},
                       {"datePeremption", p.datePeremption},
                       {"tauxGermination", p.tauxGermination},
                       {"statut", "Disponible"},
                       {"observations", "Acheté (" + std::string(p.purchaseCode) + ")"},
                       {"createdAt", p.now},
                       {"updatedAt", p.now}});
}

}  // namespace norvel::seeds
