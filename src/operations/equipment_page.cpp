/*
 * Shows and edits the equipment register and its maintenance log, two separate stored lists with a
 * form each. handle turns a verb into a change of form state or a write, and render rebuilds the
 * whole page from the lists and forms. Equipment rows are named by their place in the stored list,
 * so saving replaces a record in place or adds it at the end and never reorders the others. Both
 * save paths report through one message line. A log entry points to its equipment by code, not by
 * position.
 */
#include "operations/equipment_page.h"

#include "core/store_keys.h"
#include "operations/equipment.h"

namespace norvel::operations {

namespace {

constexpr std::string_view kModule = "equipements";
// Given to the maintenance form in place of the module name, so that its events reach the
// "maintenance." branches of handle and not the equipment form's save.
constexpr std::string_view kMaintenance = "equipements.maintenance";

// Elements that are not objects are left out of the tables but stay in the stored list, so the
// positions of the others do not shift.
bool shown(const Json& r) { return r.isObject(); }

}  // namespace

EquipmentPage::EquipmentPage(AppContext& app)
    : RegisterPage(app, std::string(kModule), reg::Filters({{"search", ""}, {"filtreEtat", "Tous"}})),
      equipment_(keys::equipements),
      log_(keys::maintenances) {
  equipment_.load(app_.store());
  log_.load(app_.store());
  form_.openNew(emptyForm("Disponible"));
  maintenance_.openNew(Json::object({{"equipementCode", ""}, {"date", ""}, {"statut", "Prévue"}, {"description", ""}}));
}

// The state is a parameter because a cancelled edit goes back to "Disponible" while a saved form
// keeps the state just used.
Json EquipmentPage::emptyForm(std::string_view etat) const {
  return Json::object({{"nom", ""}, {"categorie", ""}, {"etat", etat}, {"affectation", ""}});
}

const reg::FormLayout& EquipmentPage::formLayout() const {
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.newTitle = "Enregistrer un équipement",
                      .createLabel = "+ Ajouter l'équipement",
                      .cancelLabel = "Annuler la modification"};
    s.fields = {
        {.name = "nom", .label = "Nom de l'équipement", .required = true,
         .placeholder = "Ex. motopompe, kit goutte-à-goutte, pulvérisateur à dos"},
        {.name = "categorie", .label = "Catégorie", .required = true,
         .placeholder = "Ex. pompage, irrigation, traitement, outillage"},
        {.name = "etat", .label = "État", .kind = "select", .options = reg::optionsOf(equipment::kStates)},
        {.name = "affectation", .label = "Affectation", .placeholder = "Exploitation, parcelle ou responsable"},
    };
    return s;
  }();
  return layout;
}

// Built anew at each call, unlike formLayout, because its choices come from the equipment list,
// which a save can change between two renders.
reg::FormLayout EquipmentPage::maintenanceLayout() const {
  reg::FormLayout s{.newTitle = "Planifier une maintenance", .createLabel = "Enregistrer la maintenance"};
  std::vector<ui::Option> choices{{"", "Choisir un équipement"}};
  for (const Json& r : equipment_.all().items())
    if (shown(r)) choices.push_back({std::string(r.str("code")), std::string(r.str("code")) + " — " + std::string(r.str("nom"))});
  s.fields = {
      {.name = "equipementCode", .label = "Équipement", .kind = "select", .required = true, .options = std::move(choices)},
      {.name = "date", .label = "Date de maintenance", .kind = "date", .required = true},
      {.name = "statut", .label = "Statut", .kind = "select", .options = reg::optionsOf(equipment::kMaintenanceStatuses)},
      {.name = "description", .label = "Description", .kind = "textarea", .required = true, .wide = true,
       .placeholder = "Nature de l'intervention, pièces, observations…"},
  };
  return s;
}

// The returned pointer leads into the stored list itself, so it must not be kept across a write.
// It is null when the id gives no position or when the element there is not an object.
const Json* EquipmentPage::find(std::string_view id) const {
  const auto at = reg::positionOf(id, equipment_.all());
  if (!at || !shown(equipment_.all()[*at])) return nullptr;
  return &equipment_.all()[*at];
}

void EquipmentPage::handle(std::string_view verb, const Event& e) {
  if (verb == "cancel") cancelEdit();
  else if (verb == "save") save();
  else if (verb == "edit") edit(e.arg("id"));
  else if (verb == "maintenance.input") maintenance_.input(e);
  else if (verb == "maintenance.save") saveMaintenance();
  else if (verb == "logWindow") logWindow_.scrollTo(e);
  else handleShared(verb, e);
}

void EquipmentPage::edit(std::string_view id) {
  const Json* r = find(id);
  if (!r) return;
  // The form keeps the position as its id and takes only the four editable fields; on saving,
  // equipment::edited receives the whole stored record along with them.
  form_.openEdit(std::string(id), Json::object({{"nom", r->str("nom")},
                                                {"categorie", r->str("categorie")},
                                                {"etat", r->str("etat")},
                                                {"affectation", r->str("affectation")}}));
  line_.clear();
  app_.effect(Json::object({{"type", "focus"}, {"name", "nom"}}));
}

void EquipmentPage::cancelEdit() {
  form_.openNew(emptyForm("Disponible"));
  line_.clear();
}

void EquipmentPage::save() {
  if (!formChecked()) return;
  // A name of spaces alone is empty after trimming and ends the save just below, with nothing
  // written.
  const std::string nom = trimmed(form_.value("nom"));
  const std::string categorie = trimmed(form_.value("categorie"));
  if (nom.empty() || categorie.empty()) return;
  // Copied out of the form because openNew replaces the form's values, and etat is still needed to
  // build the next empty form.
  const std::string etat(form_.value("etat"));
  const std::string affectation = trimmed(form_.value("affectation"));
  Json next = equipment_.all();
  // Read before openNew, which ends the editing state; the closing message still needs to know
  // which case it was.
  const bool editing = form_.editing();
  if (editing) {
    // The position is looked up again in the copy about to be written; an id that gives no
    // position there, or names a non-object, drops the edit.
    const auto at = reg::positionOf(form_.id(), next);
    if (!at || !shown(next[*at])) return cancelEdit();  // nothing left to edit
    next.setItem(*at, equipment::edited(next[*at], nom, categorie, etat, affectation));
  } else {
    // create sees the list without the new record, which then takes the next position: with 4
    // elements stored, at 0 to 3, it becomes position 4.
    next.push_back(equipment::create(next, nom, categorie, etat, affectation));
  }
  if (!equipment_.write(app_.store(), std::move(next))) {
    // The form is left open with what was typed, so the user can try again.
    line_.say("Erreur d'enregistrement.", true);
    return;
  }
  form_.openNew(emptyForm(etat));  // the state stays as chosen
  line_.say(editing ? "Équipement modifié." : "Équipement enregistré.", false);
}

// Checks the form against a layout built from the present equipment, then makes sure the chosen
// code still exists before the log is touched.
void EquipmentPage::saveMaintenance() {
  if (!maintenance_.validate(maintenanceLayout())) {
    app_.effect(Json::object({{"type", "focus"}, {"name", maintenance_.firstError()}}));
    return;
  }
  const std::string code(maintenance_.value("equipementCode"));
  const std::string date(maintenance_.value("date"));
  const std::string description = trimmed(maintenance_.value("description"));
  if (!equipment::byCode(equipment_.all(), code) || date.empty() || description.empty()) return;
  // Appended to the log as stored now, then shown as written.
  Json next = app_.store().readList(keys::maintenances);
  next.push_back(
      equipment::createMaintenance(next, code, date, description, std::string(maintenance_.value("statut"))));
  if (!log_.write(app_.store(), std::move(next))) {
    line_.say("Erreur d'enregistrement de la maintenance.", true);
    return;
  }
  // Only the description is emptied: equipment, date and status stay in the form for a further
  // entry.
  maintenance_.set("description", "");
  line_.say("Maintenance enregistrée.", false);
}

// The heading counts every displayable record, the line below it only those that pass the filters.
// With 5 stored elements, one of them not an object and 2 of the rest matching, the panel shows
// "(4)" and "2 résultat(s)".
Json EquipmentPage::registerPanel() {
  const auto items = equipment_.all().items();
  const std::vector<std::size_t> all = equipment_.positions(shown);
  std::vector<std::size_t> listed;
  for (std::size_t i : all)
    if (filters_.accepts("filtreEtat", items[i].str("etat")) && equipment::matches(items[i], filters_["search"]))
      listed.push_back(i);
  const std::string_view none = listed.empty() ? "Aucun équipement ne correspond aux critères." : "";
  return ui::section(
      {}, "Registre du matériel (" + reg::count(all.size()) + ")",
      {ui::text(reg::count(listed.size()) + " résultat(s)", "muted"),
       reg::filterBar(module_, filters_, "Rechercher par nom, code, catégorie ou affectation…",
                      {{"filtreEtat", "Filtrer par état",
                        {{"Tous", "Tous les états"}, {"Disponible", "Disponible"}, {"En service", "En service"},
                         {"En panne", "En panne"}, {"Hors service", "Hors service"}}}},
                      "Rechercher un équipement", /*withReset=*/false),
       table("Registre du matériel",
             {{"Code"}, {"Équipement"}, {"Catégorie"}, {"État"}, {"Affectation"}, {"Action"}}, listed,
             [&](std::size_t i) {
               const Json& r = items[i];
               return ui::tableRow(reg::positionId(i),
                                   {reg::strong(r.str("code")), Json(r.str("nom")), Json(r.str("categorie")),
                                    ui::pill(r.str("etat"), equipment::stateStyle(r.str("etat"))),
                                    Json(orDash(r.str("affectation"))),
                                    reg::rowActions(module_, reg::positionId(i), {{"Modifier", "edit"}})});
             },
             none)},
      {}, "panel");
}

Json EquipmentPage::logPanel() {
  const Json& log = log_.all();
  const std::vector<std::size_t> listed = log_.positions(shown);
  const std::size_t total = listed.size();
  ui::Children rows;
  // k counts within the displayable entries, and listed[k] gives the place in the log. For a log
  // of object, null, object, listed is {0, 2} and k = 1 reads entry 2. Rows are built for the
  // window alone, while the full total still goes to the table.
  for (std::size_t k = logWindow_.begin(total), end = logWindow_.end(total); k < end; ++k) {
    const Json& m = log[listed[k]];
    rows.push_back(ui::tableRow(reg::positionId(listed[k]),
                                {reg::strong(m.str("code")),
                                 Json(equipment::equipmentName(equipment_.all(), m.str("equipementCode"))),
                                 Json(m.str("date")), Json(m.str("description")),
                                 ui::pill(m.str("statut"), equipment::statusStyle(m.str("statut")))}));
  }
  return ui::section({}, "Historique des maintenances (" + reg::count(total) + ")",
                     {ui::table("equipements-maintenances", "Historique des maintenances",
                                {{"Référence"}, {"Équipement"}, {"Date"}, {"Description"}, {"Statut"}}, std::move(rows),
                                logWindow_.begin(total), total, action("logWindow"),
                                total == 0 ? "Aucune maintenance enregistrée." : "")},
                     {}, "panel");
}

Json EquipmentPage::render() {
  const auto f = equipment::figuresOf(equipment_.all(), log_.all());
  // A copy, since the title set below belongs to one record and formLayout returns a shared static
  // object.
  reg::FormLayout layout = formLayout();
  if (form_.editing()) {
    const Json* r = find(form_.id());
    layout.editTitle = "Modifier l'équipement " + std::string(r ? r->str("code") : "");
  }
  ui::Children page{
      ui::header("Gestion du matériel maraîcher", "Équipements & maintenance",
                 "Inventaire, affectations et suivi des interventions", {ui::pill("NORVEL MARAÎCHAGE PRO", "active")}),
      ui::grid({ui::figure("Équipements enregistrés", reg::count(f.total)),
                ui::figure("Disponibles", reg::count(f.available)),
                ui::figure("En service", reg::count(f.inService), {}, "info"),
                ui::figure("En panne", reg::count(f.broken), {}, "urgent"),
                ui::figure("Maintenances non terminées", reg::count(f.openMaintenance), {}, "warning")},
               "Indicateurs du parc", 5),
      form_.renderInline(module_, layout, {}, {}, equipment_.damaged())};
  // Placed right after the equipment form, yet it also carries the outcome of saveMaintenance,
  // whose form comes further down.
  line_.addLine(page);
  page.push_back(registerPanel());
  page.push_back(maintenance_.renderInline(kMaintenance, maintenanceLayout(),
                                           {ui::text("Consignez les interventions prévues, en cours ou terminées sur votre matériel.", "hint")},
                                           {}, log_.damaged()));
  page.push_back(logPanel());
  addDamageWarning(page, {&equipment_, &log_});
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::operations
