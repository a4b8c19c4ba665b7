/*
 * Defines what a valid training course is and how it moves between form and storage. check guards
 * a form before record builds the stored element, and shown applies the matching test to elements
 * read back. emptyForm also serves as the list of form fields for formOf.
 */
#include "operations/trainings.h"

#include "core/french.h"

namespace norvel::trainings {

namespace {

constexpr std::string_view kTexts[] = {"theme", "formateur", "lieu"};

}  // namespace

bool shown(const Json& e) {
  if (!e.isObject()) return false;
  for (auto f : {"id", "theme", "formateur", "lieu", "dateDebut", "dateFin"})
    if (!e[f].isString()) return false;
  const std::string_view s = e.str("statut");
  return e["statut"].isString() && (s == kStatuses[0] || s == kStatuses[1] || s == kStatuses[2]);
}

Json emptyForm() {
  return Json::object({{"theme", ""}, {"formateur", ""}, {"lieu", ""}, {"dateDebut", ""}, {"dateFin", ""},
                       {"statut", "Planifiée"}});
}

Json formOf(const Json& c) {
  Json form = Json::object();
  const Json fields = emptyForm();
  // Walks the names in emptyForm, so a field added there is copied here too, but record and shown
  // must be extended separately.
  for (const auto& m : fields.members()) form.set(m.name(), c.str(m.name()));
  return form;
}

std::optional<std::string> check(const Json& form) {
  for (auto f : kTexts)
    if (french::trim(form.str(f)).empty()) return "Veuillez renseigner tous les champs obligatoires.";
  const std::string_view debut = form.str("dateDebut"), fin = form.str("dateFin");
  // Dates are compared as text, which follows calendar order for YYYY-MM-DD. "2026-03-09" after a
  // start of "2026-03-10" is refused, while a one-day course with equal dates passes.
  if (debut.empty() || fin.empty() || fin < debut) return "Les dates de formation sont invalides.";
  return std::nullopt;
}

Json record(const Json& form, std::string id) {
  // The id comes from the caller, so an edit can keep the existing one. Only the typed texts are
  // trimmed; dates and status are stored as the form holds them.
  return Json::object({{"id", std::move(id)},
                       {"theme", french::trim(form.str("theme"))},
                       {"formateur", french::trim(form.str("formateur"))},
                       {"lieu", french::trim(form.str("lieu"))},
                       {"dateDebut", form.str("dateDebut")},
                       {"dateFin", form.str("dateFin")},
                       {"statut", form.str("statut")}});
}

std::string_view statusStyle(std::string_view statut) {
  if (statut == "Terminée") return "active";
  if (statut == "En cours") return "warning";
  return "info";
}

}  // namespace norvel::trainings
