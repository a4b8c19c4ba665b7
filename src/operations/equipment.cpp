/*
 * Builds equipment and maintenance records as JSON objects, looks equipment up by code, and
 * derives the search result, pill styles and counts shown to the user. The functions hold no state
 * and leave the lists they are given unchanged; saving is up to the caller. A maintenance points
 * to its equipment by code alone, and equipmentName() turns that code back into a name for
 * display.
 */
#include "operations/equipment.h"

#include "core/french.h"
#include "core/records.h"
#include "operations/stored_list.h"

namespace norvel::equipment {

Json create(const Json& register_, std::string nom, std::string categorie, std::string etat, std::string affectation) {
  return Json::object({{"code", operations::nextCode(register_, "EQP-")},
                       {"nom", std::move(nom)},
                       {"categorie", std::move(categorie)},
                       {"etat", std::move(etat)},
                       {"affectation", std::move(affectation)}});
}

Json edited(const Json& record, std::string nom, std::string categorie, std::string etat, std::string affectation) {
  return records::merged(record, Json::object({{"nom", std::move(nom)},
                                               {"categorie", std::move(categorie)},
                                               {"etat", std::move(etat)},
                                               {"affectation", std::move(affectation)}}));
}

Json createMaintenance(const Json& log, std::string equipementCode, std::string date, std::string description,
                       std::string statut) {
  return Json::object({{"code", operations::nextCode(log, "MNT-")},
                       {"equipementCode", std::move(equipementCode)},
                       {"date", std::move(date)},
                       {"description", std::move(description)},
                       {"statut", std::move(statut)}});
}

// Returns the first match. The pointer leads into register_ and is good only while that list lives
// unchanged; entries that are not objects or have no text code are passed over.
const Json* byCode(const Json& register_, std::string_view code) {
  for (const Json& r : register_.items())
    if (r.isObject() && r["code"].isString() && r.str("code") == code) return &r;
  return nullptr;
}

std::string equipmentName(const Json& register_, std::string_view code) {
  const Json* e = byCode(register_, code);
  return std::string(e ? e->str("nom") : code);
}

bool matches(const Json& r, std::string_view query) {
  return french::searchMatch(query, {r.str("code"), r.str("nom"), r.str("categorie"), r.str("affectation")},
                             /*keepEmpty=*/true, /*trimQuery=*/false);
}

// The texts must match kStates exactly, accents included; "Hors service" and unknown values get
// the muted style.
std::string_view stateStyle(std::string_view etat) {
  if (etat == "Disponible") return "active";
  if (etat == "En service") return "info";
  if (etat == "En panne") return "urgent";
  return "muted";
}

std::string_view statusStyle(std::string_view statut) {
  if (statut == "Terminée") return "active";
  if (statut == "En cours") return "info";
  return "muted";
}

Figures figuresOf(const Json& register_, const Json& log) {
  Figures f;
  for (const Json& r : register_.items()) {
    if (!r.isObject()) continue;
    ++f.total;
    const std::string_view etat = r.str("etat");
    // "Hors service" counts in the total alone, so the three state counts can add up to less than
    // it.
    if (etat == "Disponible") ++f.available;
    else if (etat == "En service") ++f.inService;
    else if (etat == "En panne") ++f.broken;
  }
  // An unknown status counts as open: only "Terminée" closes a maintenance.
  for (const Json& m : log.items())
    if (m.isObject() && m.str("statut") != "Terminée") ++f.openMaintenance;
  return f;
}

}  // namespace norvel::equipment
