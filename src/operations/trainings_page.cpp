/*
 * Runs the training-course register, from user events to stored changes and back to the display.
 * handle routes each verb; save and confirmDelete build a whole new array and pass it to courses_,
 * whose copy changes only if the write succeeds. Each outcome is left in message_ and failed_,
 * which render shows as a banner beside the form. Deletion takes two steps: deleting_ names the
 * course in question, and confirmDelete acts only on that one.
 */
#include "operations/trainings_page.h"

#include "core/codes.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "operations/trainings.h"

namespace norvel::operations {

TrainingsPage::TrainingsPage(AppContext& app)
    : RegisterPage(app, "formations", reg::Filters(reg::Filters::Defaults{})), courses_(keys::formations) {
  // Loading fills the copy that list, find and save work from; later changes reach it through
  // courses_.write.
  courses_.load(app_.store());
  form_.openNew(trainings::emptyForm());
}

const reg::FormLayout& TrainingsPage::formLayout() const {
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.newTitle = "Nouvelle session de formation",
                      .editTitle = "Modifier la session de formation",
                      .createLabel = "+ Enregistrer la session"};
    s.fields = {
        {.name = "theme", .label = "Thème", .required = true},
        {.name = "formateur", .label = "Formateur", .required = true},
        {.name = "lieu", .label = "Lieu", .required = true},
        {.name = "dateDebut", .label = "Date de début", .kind = "date", .required = true},
        {.name = "dateFin", .label = "Date de fin", .kind = "date", .required = true},
        {.name = "statut", .label = "Statut", .kind = "select", .options = reg::optionsOf(trainings::kStatuses)},
    };
    return s;
  }();
  return layout;
}

// The pointer leads into the array held by courses_, so it must not be kept across a write, which
// replaces that array. Null means no displayable course has this id.
const Json* TrainingsPage::find(std::string_view id) const {
  const auto at = courses_.indexOfId(id, trainings::shown);
  return at ? &courses_.all()[*at] : nullptr;
}

void TrainingsPage::formChanged(std::string_view name) {
  // Longer text cannot be typed: the field keeps its first characters.
  const std::size_t max = name == "theme" ? trainings::kThemeMax
                          : name == "formateur" ? trainings::kTrainerMax
                          : name == "lieu"      ? trainings::kPlaceMax
                                                : 0;
  // A limit of 0 marks a field that is not cut, such as a date or the status.
  if (max) form_.set(name, cutTo(form_.value(name), max));
}

void TrainingsPage::handle(std::string_view verb, const Event& e) {
  if (verb == "cancel") {
    // reset leaves the message alone because save and confirmDelete also use it; cancelling
    // therefore clears the message itself.
    reset();
    message_.clear();
  } else if (verb == "save") {
    save();
  } else if (verb == "edit") {
    edit(e.arg("id"));
  } else if (verb == "confirmDelete") {
    confirmDelete(e.arg("id"));
  } else {
    // Verbs not treated here go to the inherited handler.
    handleShared(verb, e);
  }
}

void TrainingsPage::reset() { form_.openNew(trainings::emptyForm()); }

void TrainingsPage::edit(std::string_view id) {
  const Json* c = find(id);
  // An id that no longer matches a displayable course leaves the current form and message
  // untouched.
  if (!c) return;
  form_.openEdit(std::string(id), trainings::formOf(*c));
  message_.clear();
  app_.effect(Json::object({{"type", "focus"}, {"name", "theme"}}));
}

void TrainingsPage::save() {
  message_.clear();
  if (!formChecked()) return;
  // The refusal returns before any reset, so the user's entries stay in the form for correction.
  if (auto refusal = trainings::check(form_.values())) {
    message_ = *refusal;
    failed_ = true;
    return;
  }
  // Read now because reset opens a new form before the success message is chosen; asking the form
  // at that point would report a creation.
  const bool editing = form_.editing();
  // Starts from the full array, unshown elements included, since the write replaces everything
  // stored under the key. An edit overwrites its own position and a creation goes at the end.
  Json next = courses_.all();
  if (editing) {
    const auto at = courses_.indexOfId(form_.id(), trainings::shown);
    if (!at) return reset();  // removed meanwhile
    next.setItem(*at, trainings::record(form_.values(), form_.id()));
  } else {
    next.push_back(trainings::record(form_.values(), codes::newId()));
  }
  failed_ = !courses_.write(app_.store(), std::move(next));
  // The form is not reset on failure, so the same entries can be submitted again.
  if (failed_) {
    message_ = "Erreur : impossible d'enregistrer la session.";
    return;
  }
  reset();
  message_ = editing ? "Session modifiée avec succès." : "Session enregistrée avec succès.";
}

void TrainingsPage::confirmDelete(std::string_view id) {
  // Ignores a confirmation for any course other than the one being asked about, for instance when
  // the question has since moved to another row.
  if (id != deleting_) return;
  const auto at = courses_.indexOfId(id, trainings::shown);
  if (!at) {
    deleting_.clear();
    return;
  }
  failed_ = !courses_.write(app_.store(), records::without(courses_.all(), *at));
  // deleting_ stays set after a failed write, so the question remains on screen and can be
  // confirmed again.
  if (failed_) {
    message_ = "Erreur : impossible de supprimer la session.";
    return;
  }
  deleting_.clear();
  // If the deleted course was open for editing, the form would still hold its id, and a later save
  // would find nothing to replace. Opening a new form avoids that.
  if (form_.editing() && form_.id() == id) reset();
  message_ = "Session supprimée avec succès.";
}

Json TrainingsPage::list() {
  const auto items = courses_.all().items();
  // Both the heading count and the table use this one selection, so the number always matches the
  // rows.
  const std::vector<std::size_t> listed = courses_.positions(trainings::shown);
  ui::Children children{ui::heading("Sessions enregistrées (" + reg::count(listed.size()) + ")", 3)};
  // The panel appears only while a deletion is pending and its course can still be found. Its
  // confirm button sends deleting_ back as the id, which is what confirmDelete compares against.
  if (const Json* asked = deleting_.empty() ? nullptr : find(deleting_))
    children.push_back(ui::section(
        {}, "Confirmer la suppression",
        {ui::text("Supprimer définitivement la formation « " + std::string(asked->str("theme")) + " » ?"),
         ui::row({ui::button("Annuler", action("cancelDelete"), Json(), {.style = "secondary"}),
                  ui::button("Confirmer la suppression", action("confirmDelete"), Json::object({{"id", deleting_}}),
                             {.style = "danger"})},
                 "s")},
        "Confirmer la suppression", "panel"));
  if (listed.empty()) {
    children.push_back(ui::text("Aucune session de formation enregistrée.", "muted"));
  } else {
    children.push_back(table("Sessions enregistrées",
                             {{"Thème"}, {"Formateur"}, {"Lieu"}, {"Début"}, {"Fin"}, {"Statut"}, {"Actions"}}, listed,
                             [&](std::size_t i) {
                               const Json& c = items[i];
                               return ui::tableRow(
                                   c.str("id"),
                                   {reg::strong(c.str("theme")), Json(c.str("formateur")), Json(c.str("lieu")),
                                    Json(reversedDate(c.str("dateDebut"))), Json(reversedDate(c.str("dateFin"))),
                                    ui::pill(c.str("statut"), trainings::statusStyle(c.str("statut"))),
                                    reg::rowActions(module_, c.str("id"))});
                             }));
  }
  return ui::section({}, {}, std::move(children), "Sessions enregistrées", "panel");
}

Json TrainingsPage::render() {
  ui::Children after;
  // failed_ can keep its value from an earlier action, so it is consulted only when there is a
  // message to style.
  if (!message_.empty()) after.push_back(ui::banner(message_, failed_ ? "error" : "success"));
  reg::FormLayout layout = formLayout();
  ui::Children page{ui::header("Gestion des sessions", "🎓 Formations en maraîchage",
                  "Organisez les formations des maraîchers, ouvriers, techniciens et coopératives : pépinière, "
                  "irrigation, fertilisation, protection intégrée des cultures, usage sûr des pesticides, récolte et "
                  "conservation."),
       form_.renderInline(module_, layout, {}, std::move(after), courses_.damaged()), list()};
  // Comes after the children are assembled, because the notice is placed second, under the header.
  addDamageWarning(page, {&courses_});
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::operations
