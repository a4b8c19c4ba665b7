/*
 * Converts between staff forms and stored records, and decides what may join or leave the
 * attendance log. It holds no state and never touches storage: callers pass in the lists they have
 * and get back a new value, a message or nothing. A form is meant to pass through check before
 * created or edited, since those two trim and copy the values without validating them again.
 */
#include "operations/workforce.h"

#include "core/french.h"
#include "core/records.h"

namespace norvel::workforce {

namespace {

std::string trimmedOf(const Json& form, std::string_view name) { return std::string(french::trim(form.str(name))); }

// Works as a list of exceptions: a field added to kStaffFields is trimmed unless it is named here
// too.
bool trimmedField(std::string_view name) { return name != "statut" && name != "typeContrat" && name != "dateDebut" && name != "dateFin"; }

// The form's values as stored: texts trimmed, choices and dates as chosen.
Json valuesOf(const Json& form) {
  Json values = Json::object();
  for (auto f : kStaffFields) values.set(f, trimmedField(f) ? trimmedOf(form, f) : std::string(form.str(f)));
  return values;
}

}  // namespace

Json emptyForm() {
  return Json::object({{"matricule", ""},
                       {"nom", ""},
                       {"fonction", ""},
                       {"affectation", ""},
                       {"telephone", ""},
                       {"statut", "Actif"},
                       {"typeContrat", "Saisonnier"},
                       {"dateDebut", ""},
                       {"dateFin", ""}});
}

Json formOf(const Json& s) {
  Json form = Json::object({{"matricule", s.str("matricule")}});
  for (auto f : kStaffFields) form.set(f, s.str(f));
  // What the choices show for a record without them, so that saving keeps what was seen.
  if (form.str("typeContrat").empty()) form.set("typeContrat", "Saisonnier");
  if (form.str("statut").empty()) form.set("statut", "Actif");
  return form;
}

std::optional<std::string> check(const Json& form, const Json& staff, bool adding) {
  const std::string matricule = trimmedOf(form, "matricule");
  if (matricule.empty() || trimmedOf(form, "nom").empty() || trimmedOf(form, "fonction").empty())
    return "Renseignez le matricule, le nom complet et la fonction.";
  // The dates are compared as text, which follows the calendar as long as they are written year
  // first with zero padding: "2026-03-09" sorts before "2026-03-10". Equal dates pass, a start
  // without an end passes, an end without a start is refused.
  const std::string_view debut = form.str("dateDebut"), fin = form.str("dateFin");
  if (!fin.empty() && (debut.empty() || fin < debut))
    return "La date de fin doit être postérieure ou égale à la date de début.";
  if (adding) {
    // "mat-01 " and "MAT-01" count as the same number. The test is left out when editing, where
    // the employee's own record would match itself.
    const std::string wanted = french::lower(matricule);
    for (const Json& s : staff.items())
      if (s.isObject() && french::lower(french::trim(s.str("matricule"))) == wanted)
        return "Ce matricule existe déjà. Utilisez le matricule officiel de cet autre employé.";
  }
  return std::nullopt;
}

Json created(const Json& form) {
  Json record = Json::object({{"matricule", trimmedOf(form, "matricule")}});
  const Json values = valuesOf(form);
  for (const auto& m : values.members()) record.set(m.name(), m.value);
  return record;
}

// kStaffFields has no matricule, so whatever the form holds there does not reach the stored
// record.
Json edited(const Json& stored, const Json& form) { return records::merged(stored, valuesOf(form)); }

// The match is exact, unlike the looser one in check. The pointer leads into staff, so it is good
// only while that list lives unchanged.
const Json* byMatricule(const Json& staff, std::string_view matricule) {
  for (const Json& s : staff.items())
    if (s.isObject() && s["matricule"].isString() && s.str("matricule") == matricule) return &s;
  return nullptr;
}

std::string nameOf(const Json& staff, std::string_view matricule) {
  const Json* s = byMatricule(staff, matricule);
  return s ? std::string(s->str("nom")) : std::string("Employé non retrouvé");
}

Recorded record(const Json& storedLog, const Json& attendance) {
  for (const Json& a : storedLog.items())
    if (a.isObject() && a.str("matricule") == attendance.str("matricule") && a["date"].isString() &&
        a.str("date") == attendance.str("date"))
      return {std::nullopt, "Une présence existe déjà pour cet employé à cette date."};
  // The new entry goes on a copy, so the caller's log stays as it was until the result is written.
  Json next = storedLog;
  next.push_back(attendance);
  return {std::move(next), {}};
}

std::optional<Json> withoutAttendance(const Json& storedLog, std::string_view code) {
  std::optional<std::size_t> found;
  const auto items = storedLog.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].isObject() || !items[i]["code"].isString() || items[i].str("code") != code) continue;
    // With codes a, b, b, asking for a drops index 0, while asking for b stops here and removes
    // nothing, as the code cannot tell which entry is meant.
    if (found) return std::nullopt;
    found = i;
  }
  if (!found) return std::nullopt;
  return records::without(storedLog, *found);
}

// A status other than the two tested counts in total alone, so active and onLeave need not add up
// to it.
Figures figuresOf(const Json& staff, const Json& log) {
  Figures f;
  for (const Json& s : staff.items()) {
    if (!s.isObject()) continue;
    ++f.total;
    if (s.str("statut") == "Actif") ++f.active;
    else if (s.str("statut") == "En congé") ++f.onLeave;
  }
  for (const Json& a : log.items())
    if (a.isObject()) ++f.attendance;
  return f;
}

}  // namespace norvel::workforce
