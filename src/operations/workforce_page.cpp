/*
 * Runs the staff register and the attendance log on one page, each with its own stored list, form
 * and message. Events enter through handle(), and a successful change ends in StoredList::write(),
 * which also updates the copy that render() shows. Staff changes start from the copy in staff_,
 * while attendance changes start from a log read again from the store. The two lists are tied by
 * matricule: an attendance stores it, and the log looks the name up from it at each display.
 */
#include "operations/workforce_page.h"

#include "core/codes.h"
#include "core/store_keys.h"
#include "operations/workforce.h"

namespace norvel::operations {

namespace {

constexpr std::string_view kModule = "ressources-humaines";
// Prefix given to the attendance form, so that its events reach handle() as "presence.input" and
// "presence.save" and do not mix with the staff form's "save".
constexpr std::string_view kAttendance = "ressources-humaines.presence";

// Being an object is enough to be listed, for staff and attendances alike; an employee's missing
// fields then show as "—".
bool shown(const Json& r) { return r.isObject(); }

// These are form keys, not record keys: recordAttendance() stores "employe" as "matricule" and
// "presence" as "statut". The date starts empty, so the user has to choose one before saving.
Json emptyAttendance() {
  return Json::object({{"employe", ""}, {"date", ""}, {"presence", "Présent"}, {"observation", ""}});
}

}  // namespace

WorkforcePage::WorkforcePage(AppContext& app)
    : RegisterPage(app, std::string(kModule), reg::Filters(reg::Filters::Defaults{})),
      staff_(keys::personnel),
      log_(keys::presences) {
  staff_.load(app_.store());
  log_.load(app_.store());
  // Both forms are opened at once and stay on the page, so each needs its starting values before
  // the first render().
  form_.openNew(workforce::emptyForm());
  attendance_.openNew(emptyAttendance());
}

const reg::FormLayout& WorkforcePage::formLayout() const {
  // Built once, as its choices are constants. The matricule has to stay the first field, because
  // render() locks fields[0] while a record is edited.
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.newTitle = "Nouvelle fiche du personnel",
                      .editTitle = "Modifier la fiche du personnel",
                      .createLabel = "Enregistrer l'employé",
                      .cancelLabel = "Annuler la modification"};
    s.fields = {
        {.name = "matricule", .label = "Matricule", .required = true, .placeholder = "Ex. MAT-2026-045",
         .hint = "Saisie manuelle : État, entreprise ou coopérative"},
        {.name = "nom", .label = "Nom complet", .required = true, .placeholder = "Nom et prénom(s)"},
        {.name = "fonction", .label = "Fonction / Poste", .required = true, .placeholder = "Ex. ouvrier maraîcher, pépiniériste, gardien"},
        {.name = "affectation", .label = "Affectation", .placeholder = "Exploitation, parcelle ou service"},
        {.name = "telephone", .label = "Téléphone", .placeholder = "Numéro de téléphone"},
        {.name = "statut", .label = "Statut", .kind = "select", .options = reg::optionsOf(workforce::kStatuses)},
        {.name = "typeContrat", .label = "Type de contrat", .kind = "select",
         .options = reg::optionsOf(workforce::kContracts)},
        {.name = "dateDebut", .label = "Date de début", .kind = "date"},
        {.name = "dateFin", .label = "Date de fin", .kind = "date"},
    };
    return s;
  }();
  return layout;
}

// Rebuilt at each render, unlike the staff form, because the employee choice follows the register.
// An option's value is the matricule, which goes into the attendance record; the first option has
// an empty value, which recordAttendance() refuses.
reg::FormLayout WorkforcePage::attendanceLayout() const {
  reg::FormLayout s{.newTitle = "Suivi des présences", .createLabel = "Enregistrer la présence"};
  std::vector<ui::Option> people{{"", "Choisir un employé"}};
  for (const Json& r : staff_.all().items())
    if (shown(r))
      people.push_back({std::string(r.str("matricule")), std::string(r.str("nom")) + " — " + std::string(r.str("matricule"))});
  s.fields = {
      {.name = "employe", .label = "Employé", .kind = "select", .options = std::move(people)},
      {.name = "date", .label = "Date", .kind = "date"},
      {.name = "presence", .label = "Présence", .kind = "select", .options = reg::optionsOf(workforce::kPresences)},
      {.name = "observation", .label = "Observation", .placeholder = "Facultatif"},
  };
  return s;
}

// The id names a position in the stored array, since staff records have no id of their own. Gives
// null when it names no position or the element there is not an object. The pointer leads into
// staff_'s array, so it must not be kept across a write or a load.
const Json* WorkforcePage::find(std::string_view id) const {
  const auto at = reg::positionOf(id, staff_.all());
  if (!at || !shown(staff_.all()[*at])) return nullptr;
  return &staff_.all()[*at];
}

// The page's own verbs are tested first and only the others go to handleShared(). The "id"
// argument has two meanings: a staff position for "edit", an attendance code for "delete" and
// "confirmDelete".
void WorkforcePage::handle(std::string_view verb, const Event& e) {
  if (verb == "cancel") resetForm();
  else if (verb == "save") save();
  else if (verb == "edit") edit(e.arg("id"));
  else if (verb == "presence.input") attendance_.input(e);
  else if (verb == "presence.save") recordAttendance();
  else if (verb == "delete") deleting_ = std::string(e.arg("id"));
  else if (verb == "cancelDelete") deleting_.clear();
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
  else if (verb == "logWindow") logWindow_.scrollTo(e);
  else handleShared(verb, e);
}

// Serves the cancel button, the end of a successful save and an edit whose record can no longer be
// found, so it also drops any earlier refusal.
void WorkforcePage::resetForm() {
  form_.openNew(workforce::emptyForm());
  staffMessage_.clear();
}

void WorkforcePage::edit(std::string_view id) {
  const Json* r = find(id);
  if (!r) return;
  form_.openEdit(std::string(id), workforce::formOf(*r));
  staffMessage_.clear();
  // The focus goes to the name because the matricule, the first field, is disabled during an edit.
  app_.effect(Json::object({{"type", "focus"}, {"name", "nom"}}));
}

// Checks the form, then changes next and hands it to write(). A refused check or a failed write
// returns before resetForm(), so the user's input stays in the form beside the message.
void WorkforcePage::save() {
  const Json& form = form_.values();
  const bool adding = !form_.editing();
  if (auto refusal = workforce::check(form, staff_.all(), adding)) {
    staffMessage_ = *refusal;
    return;
  }
  Json next = staff_.all();
  if (adding) {
    next.push_back(workforce::created(form));
  } else {
    const auto at = reg::positionOf(form_.id(), next);
    // The position is resolved again, as the list may have changed since the form was opened. If
    // it no longer names an object, the form goes back to a new record and nothing is written.
    if (!at || !shown(next[*at])) return resetForm();
    next.setItem(*at, workforce::edited(next[*at], form));
  }
  if (!staff_.write(app_.store(), std::move(next))) {
    staffMessage_ = "Enregistrement impossible. Vérifiez l'espace de stockage disponible.";
    return;
  }
  resetForm();
}

// Appends one entry to the log. Each failure leaves a message and returns before the form is
// touched, so the entry can be tried again.
void WorkforcePage::recordAttendance() {
  const std::string matricule(attendance_.value("employe"));
  const std::string date(attendance_.value("date"));
  if (matricule.empty() || date.empty()) {
    attendanceMessage_ = "Sélectionnez un employé et une date.";
    return;
  }
  // The new code is what deletion later uses to find this entry; a position would not do, because
  // the log is read again before each change.
  const Json entry = Json::object({{"code", codes::newId()},
                                   {"matricule", matricule},
                                   {"date", date},
                                   {"statut", attendance_.value("presence")},
                                   {"observation", trimmed(attendance_.value("observation"))}});
  // The log as stored now, not the copy shown.
  const ReadRowsResult read = app_.store().readRows(keys::presences);
  // Stops before readList() is used, so a log that cannot be read never becomes the base of a
  // rewrite.
  if (read.error) {
    attendanceMessage_ = "Impossible d'enregistrer la présence.";
    return;
  }
  const auto recorded = workforce::record(app_.store().readList(keys::presences), entry);
  if (!recorded.log) {
    attendanceMessage_ = recorded.refusal;
    return;
  }
  if (!log_.write(app_.store(), *recorded.log)) {
    attendanceMessage_ = "Impossible d'enregistrer la présence.";
    return;
  }
  // Only the observation is emptied. Employee, date and presence stay chosen for the next entry.
  attendance_.set("observation", "");
  attendanceMessage_.clear();
}

// Acts only on the code whose deletion was asked for. The question is closed before anything is
// read, so it disappears whether the deletion succeeds or not.
void WorkforcePage::confirmDelete(std::string_view code) {
  if (code != deleting_) return;
  deleting_.clear();
  if (app_.store().readRows(keys::presences).error) {
    attendanceMessage_ = "Suppression impossible : l'historique enregistré ne peut pas être relu.";
    return;
  }
  auto next = workforce::withoutAttendance(app_.store().readList(keys::presences), code);
  // No list comes back when the code is absent or carried by several records. The log is then
  // loaded again so the table shows what the store holds, and nothing is deleted.
  if (!next) {
    log_.load(app_.store());
    return;
  }
  if (!log_.write(app_.store(), std::move(*next)))
    attendanceMessage_ = "Suppression impossible. Vérifiez l'espace de stockage disponible.";
}

Json WorkforcePage::staffPanel() {
  const auto items = staff_.all().items();
  // Rows are named by stored position, not by rank in the table. If the stored array is object,
  // text, object, listed is {0, 2} and the second row carries position 2, which find() and save()
  // resolve against the whole array.
  const std::vector<std::size_t> listed = staff_.positions(shown);
  return ui::section(
      {}, "Registre du personnel",
      {table("Registre du personnel",
             {{"Matricule"}, {"Nom"}, {"Fonction"}, {"Affectation"}, {"Téléphone"}, {"Statut"}, {"Contrat"}, {"Début"},
              {"Fin"}, {"Action"}},
             listed,
             [&](std::size_t i) {
               const Json& r = items[i];
               ui::Children cells{reg::strong(orDash(r.str("matricule")))};
               // The order has to match the column headings above, from "Nom" to "Fin".
               for (auto f : {"nom", "fonction", "affectation", "telephone", "statut", "typeContrat", "dateDebut", "dateFin"})
                 cells.push_back(Json(orDash(r.str(f))));
               cells.push_back(reg::rowActions(module_, reg::positionId(i), {{"Modifier", "edit"}}));
               return ui::tableRow(reg::positionId(i), std::move(cells));
             },
             listed.empty() ? "Aucun employé enregistré pour le moment." : "")},
      {}, "panel");
}

Json WorkforcePage::logPanel() {
  const Json& log = log_.all();
  const std::vector<std::size_t> listed = log_.positions(shown);
  const std::size_t total = listed.size();
  ui::Children rows;
  // Only the rows inside the scroll window are built. Two indexes are involved: k counts shown
  // entries, and listed[k] is the entry's place in the stored log. With listed {0, 2}, k = 1 reads
  // log[2].
  for (std::size_t k = logWindow_.begin(total), end = logWindow_.end(total); k < end; ++k) {
    const Json& a = log[listed[k]];
    const std::string_view code = a.str("code");
    const Json args = Json::object({{"id", code}});
    // The test for an empty deleting_ matters: an entry with an empty code would otherwise equal
    // it and show the confirmation with no deletion asked.
    Json actions = !deleting_.empty() && code == deleting_
                       ? ui::row({ui::button("Confirmer la suppression", action("confirmDelete"), args, {.style = "danger"}),
                                  ui::button("Annuler", action("cancelDelete"), Json(), {.style = "secondary"})},
                                 "s")
                       : ui::button("Supprimer", action("delete"), args, {.style = "link"});
    rows.push_back(ui::tableRow(reg::positionId(listed[k]),
                                {Json(a.str("date")), Json(workforce::nameOf(staff_.all(), a.str("matricule"))),
                                 Json(a.str("matricule")), Json(a.str("statut")), Json(orDash(a.str("observation"))),
                                 std::move(actions)}));
  }
  return ui::section({}, "Historique des présences",
                     {ui::table("presences", "Historique des présences",
                                {{"Date"}, {"Employé"}, {"Matricule"}, {"Statut"}, {"Observation"}, {"Action"}},
                                std::move(rows), logWindow_.begin(total), total, action("logWindow"),
                                total == 0 ? "Aucune présence enregistrée." : "")},
                     {}, "panel");
}

Json WorkforcePage::render() {
  const auto f = workforce::figuresOf(staff_.all(), log_.all());
  // A copy, because formLayout() returns a shared static and the lock set below must not remain
  // for the next new record.
  reg::FormLayout layout = formLayout();
  if (form_.editing()) {
    // Attendances refer to an employee by matricule, so changing it would cut the employee off
    // from the entries already logged.
    layout.fields[0].disabled = true;
    layout.fields[0].hint = "Conservé pour protéger l'historique des présences";
  }
  ui::Children staffNotes;
  if (!staffMessage_.empty()) staffNotes.push_back(ui::banner(staffMessage_, "error"));
  ui::Children attendanceNotes;
  if (!attendanceMessage_.empty()) attendanceNotes.push_back(ui::banner(attendanceMessage_, "error"));
  ui::Children page{ui::header("GESTION ADMINISTRATIVE", "Ressources humaines",
                  "Ouvriers maraîchers, pépiniéristes, gardiens, saisonniers de récolte : contrats et suivi des présences"),
       reg::figures({{"Effectif total", reg::count(f.total), {}},
                     {"Employés actifs", reg::count(f.active), {}},
                     {"En congé", reg::count(f.onLeave), {}},
                     {"Présences enregistrées", reg::count(f.attendance), {}}}),
       form_.renderInline(module_, layout, {}, std::move(staffNotes), staff_.damaged()), staffPanel(),
       attendance_.renderInline(kAttendance, attendanceLayout(), std::move(attendanceNotes), {}, log_.damaged()), logPanel()};
  addDamageWarning(page, {&staff_, &log_});
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::operations
