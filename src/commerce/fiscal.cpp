/*
 * Reads and writes the tax settings and works out the taxes of an amount. fromJson keeps only the
 * usable parts of the stored value, and toJson gives the form that write stores. breakdown applies
 * the chosen taxes to an amount and returns the totals with a record of them.
 */
#include "commerce/fiscal.h"

#include <algorithm>
#include <cmath>

#include "commerce/finances.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"

namespace norvel::fiscal {

const std::vector<std::string_view>& countries() {
  static const std::vector<std::string_view> list = {"Niger",   "Burkina Faso", "Mali",   "Sénégal",
                                                     "Côte d’Ivoire", "Bénin", "Togo",   "Guinée-Bissau",
                                                     "Guinée",  "Tchad",        "Mauritanie"};
  return list;
}

// A bad part is skipped without losing the rest: with rates of 18 and 120, only the 18 is kept. A
// missing or mistyped text leaves the default of Settings. The id is not checked here, but
// breakdown passes over a tax whose id is empty.
Settings fromJson(const std::optional<Json>& value) {
  Settings s;
  if (!value || !value->isObject()) return s;
  const Json& v = *value;
  if (v["pays"].isString()) s.pays = std::string(v.str("pays"));
  if (v["identifiantFiscal"].isString()) s.identifiantFiscal = std::string(v.str("identifiantFiscal"));
  for (const Json& t : v["taxes"].items()) {
    if (!t["nom"].isString() || !t["taux"].isNumber()) continue;
    const double rate = t["taux"].asNumber();
    if (!std::isfinite(rate) || rate < 0 || rate > 100) continue;
    s.taxes.push_back({std::string(t.str("id")), std::string(t.str("nom")), rate});
  }
  return s;
}

Settings read(RecordStore& store) { return fromJson(store.readValue(keys::fiscalite)); }

// Adding 0.0 turns a negative zero into a plain 0 and changes no other rate.
Json toJson(const Settings& s) {
  Json taxes = Json::array();
  for (const Tax& t : s.taxes) taxes.push_back(Json::object({{"id", t.id}, {"nom", t.nom}, {"taux", t.taux + 0.0}}));
  return Json::object({{"pays", s.pays}, {"identifiantFiscal", s.identifiantFiscal}, {"taxes", std::move(taxes)}});
}

bool write(RecordStore& store, const Settings& settings) { return store.writeValue(keys::fiscalite, toJson(settings)); }

bool validTax(std::string_view name, std::optional<double> rate) {
  return !french::trim(name).empty() && rate && std::isfinite(*rate) && *rate >= 0 && *rate <= 100;
}

// Unlike positiveWholeAmount, this accepts 0 and negative amounts, within the same bound on either
// side.
bool safeWhole(double amount) {
  return std::isfinite(amount) && std::fabs(amount) <= finances::kMaxAmount && std::floor(amount) == amount;
}

// Each tax is taken on ht and rounded by itself, never on a total that already includes another
// tax: 1000 with 18 % and 2 % gives 180 and 20, so ttc is 1200. Taxes follow the order of the
// settings, a repeated id counts once and an unknown one is ignored.
Breakdown breakdown(double amount, const Settings& s, const std::vector<std::string>& chosenIds) {
  Breakdown b;
  b.ht = numbers::roundAmount(amount) + 0.0;
  b.ttc = b.ht;
  Json taxes = Json::array();
  for (const Tax& t : s.taxes) {
    if (t.id.empty() || std::find(chosenIds.begin(), chosenIds.end(), t.id) == chosenIds.end()) continue;
    const double montant = numbers::roundAmount(b.ht * t.taux / 100) + 0.0;
    b.ttc += montant;
    taxes.push_back(Json::object({{"nom", t.nom}, {"taux", t.taux + 0.0}, {"montant", montant}}));
  }
  // Names and rates are copied in beside the amounts, so the record can be read without the
  // settings.
  b.record = Json::object({{"pays", s.pays},
                           {"identifiantFiscal", s.identifiantFiscal},
                           {"ht", b.ht},
                           {"taxes", std::move(taxes)},
                           {"ttc", b.ttc}});
  return b;
}

}  // namespace norvel::fiscal
