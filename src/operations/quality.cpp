/*
 * Holds the rules for quality checks without touching storage or display widgets. A form starts
 * from emptyForm or formOf, passes check, and becomes a stored element through record; shown then
 * decides which stored elements count, and figuresOf applies that same test.
 */
#include "operations/quality.h"

#include "core/dates.h"
#include "core/french.h"

namespace norvel::quality {

bool shown(const Json& e) {
  if (!e.isObject()) return false;
  for (auto f : {"id", "date", "produitLot", "observations", "resultat"})
    if (!e[f].isString()) return false;
  const std::string_view r = e.str("resultat");
  return r == kResults[0] || r == kResults[1] || r == kResults[2];
}

Json emptyForm(std::string today) {
  // The starting result must stay one of kResults, because a record saved with another text would
  // fail shown and disappear from the register.
  return Json::object({{"date", std::move(today)}, {"produitLot", ""}, {"resultat", "À vérifier"}, {"observations", ""}});
}

Json formOf(const Json& c) {
  return Json::object({{"date", c.str("date")}, {"produitLot", c.str("produitLot")}, {"resultat", c.str("resultat")},
                       {"observations", c.str("observations")}});
}

std::optional<std::string> check(const Json& form) {
  // The product or lot is trimmed before the test, so spaces alone are refused. Observations may
  // stay empty.
  if (form.str("date").empty() || french::trim(form.str("produitLot")).empty())
    return "Renseignez la date et le produit / lot avant d'enregistrer.";
  return std::nullopt;
}

Json record(const Json& form, std::string id) {
  return Json::object({{"id", std::move(id)},
                       {"date", form.str("date")},
                       {"produitLot", french::trim(form.str("produitLot"))},
                       {"resultat", form.str("resultat")},
                       {"observations", french::trim(form.str("observations"))}});
}

std::string displayDate(std::string_view date) {
  // The length test keeps a text that merely starts like a date, such as one with a time after it,
  // from being reformatted.
  return dates::hasDateForm(date) && date.size() == 10 ? dates::displayDate(date) : std::string(date);
}

std::string_view resultStyle(std::string_view r) {
  if (r == "Conforme") return "active";
  if (r == "Non conforme") return "urgent";
  return "warning";
}

Figures figuresOf(const Json& stored) {
  Figures f;
  for (const Json& e : stored.items()) {
    // Skipping these first leaves three possible results, so the last branch can only be "À
    // vérifier" and the three counts add up to total.
    if (!shown(e)) continue;
    ++f.total;
    const std::string_view r = e.str("resultat");
    if (r == "Conforme") ++f.conforming;
    else if (r == "Non conforme") ++f.failing;
    else ++f.toVerify;
  }
  return f;
}

}  // namespace norvel::quality
