/*
 * Shows the growers' register as a filtered table with its figures, and creates, edits and deletes
 * the records. Events go first to the shared register handling, then to this page's own verbs,
 * which open the form, save it or confirm a deletion. The growers module supplies form values, new
 * records, search and figures, while the base page does the storing. A deletion has to be asked
 * for before it is confirmed, and it is refused while farms still refer to the grower.
 */
#include "registers/growers_page.h"

#include "core/codes.h"
#include "core/dates.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "registers/growers.h"
#include "view/working_copies.h"

namespace norvel::registers {

namespace {

const Json& growersOf(AppContext& app) { return app.copies().maraichers; }

}  // namespace

GrowersPage::GrowersPage(AppContext& app, std::string module)
    : RegisterPage(app, std::move(module), reg::Filters({{"search", ""}, {"statut", "Tous"}})) {}

const reg::FormLayout& GrowersPage::formLayout() const {
  // Built once and shared by every instance, which works because no option depends on stored data.
  // An option taken from a working copy would stay frozen at its first value.
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.caption = "MODULE MARAÎCHERS",
                    .newTitle = "Nouveau maraîcher",
                    .editTitle = "Modifier le maraîcher",
                    .createLabel = "Créer le maraîcher"};
    s.fields = {
        {.name = "prenom", .label = "Prénom", .required = true},
        {.name = "nom", .label = "Nom", .required = true},
        {.name = "sexe", .label = "Sexe", .kind = "select", .options = reg::options({"Homme", "Femme"})},
        {.name = "categorieAge",
         .label = "Tranche d’âge",
         .kind = "select",
         .options = {{"", "Non renseignée"}, {"Jeune", "Jeune"}, {"Adulte", "Adulte"}}},
        {.name = "telephone", .label = "Téléphone", .placeholder = "Ex. 90 00 00 00"},
        {.name = "region", .label = "Région"},
        {.name = "commune", .label = "Commune"},
        {.name = "village", .label = "Village / site"},
        {.name = "especePrincipale",
         .label = "Légume principal",
         .kind = "select",
         .options = reg::optionsOf(growers::mainVegetables())},
        {.name = "statut", .label = "Statut", .kind = "select", .options = reg::options({"Actif", "Inactif"})},
    };
    return s;
  }();
  return layout;
}

reg::DeletionTexts GrowersPage::deletionTexts(const Json& g) const {
  return {"Supprimer ce maraîcher ?",
          "La fiche de " + growers::fullName(g) + " sera supprimée de cet ordinateur."};
}

const Json* GrowersPage::find(std::string_view id) const { return records::findById(growersOf(app_), id); }

// An intent with another form value, or none, opens nothing and leaves the plain list.
void GrowersPage::start(const Json& intent) {
  if (intent.str("form") == "new") openNew();
  if (intent.str("form") == "edit") openEdit(intent.str("id"));
}

void GrowersPage::openNew() { form_.openNew(growers::newForm(app_.structure())); }

// The form gets its own text values from formOf, so typing does not touch the stored record before
// save(). An id that is not found opens nothing.
void GrowersPage::openEdit(std::string_view id) {
  if (const Json* g = find(id)) form_.openEdit(std::string(id), growers::formOf(*g));
}

// Shared verbs are tried first, so a verb that handleShared takes never reaches the branches
// below.
void GrowersPage::handle(std::string_view verb, const Event& e) {
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew();
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
}

void GrowersPage::save() {
  if (!form_.isOpen() || !formChecked()) return;
  const Json& form = form_.values();
  Json& copy = app_.copies().maraichers;
  // The first function builds a new record with a fresh id, a code worked out from the current
  // list and a creation time. The second starts from the stored record and makes none of these, so
  // an edit does not renumber a grower.
  saveForm(
      keys::maraichers, copy,
      [&] { return growers::create(form, copy, codes::newId(), dates::nowIso(app_.time())); },
      [&](const Json& stored) { return records::merged(stored, form); }, "Maraîcher enregistré", "Maraîcher modifié");
}

void GrowersPage::confirmDelete(std::string_view id) {
  // Only the grower whose deletion is pending can be confirmed; a late or repeated event for
  // another id does nothing.
  if (id != deleting_) return;
  // Farms point to their grower through maraicherId, so removing one still in use would leave them
  // attached to a missing record. With 2 such farms the deletion is refused, and clearing
  // deleting_ means it must be asked for again.
  const std::size_t farms = records::countWhere(app_.copies().exploitations, "maraicherId", id);
  if (farms > 0) {
    deleting_.clear();
    app_.refusal("Suppression refusée : " + reg::count(farms) + " exploitation(s) rattachée(s) à ce maraîcher");
    return;
  }
  removeAsked(keys::maraichers, app_.copies().maraichers, "Maraîcher supprimé");
}

Json GrowersPage::rowOf(const Json& g) const {
  const std::string_view statut = g.str("statut");
  const std::string_view phone = g.str("telephone");
  return ui::tableRow(
      g.str("id"),
      {reg::strong(g.str("code")),
       ui::row({ui::badge(growers::initials(g), {}, "initials"),
                reg::twoLines(reg::strong(growers::fullName(g)), g.str("sexe"))},
               "s", "center"),
       Json(phone.empty() ? std::string_view("—") : phone),
       Json(reg::joinPlace({g.str("village"), g.str("commune"), g.str("region")})), Json(g.str("especePrincipale")),
       ui::pill(statut, statut == "Actif" ? "active" : "plain"), reg::recordActions(module_, g)});
}

Json GrowersPage::list() {
  const Json& all = growersOf(app_);
  // An empty register and a search without result are told apart: the first offers to create a
  // grower, the second suggests changing the criteria.
  if (all.empty())
    return emptyOr(ui::empty("🧑🏾", "Votre registre est vide", "Enregistrez votre premier maraîcher pour commencer.",
                     {createButton("Ajouter un maraîcher", "new")}));
  // Positions in the full list are collected, not copies of records; a grower must pass both the
  // status filter and the search. The row function reads the same items with these positions.
  std::vector<std::size_t> listed;
  const auto items = all.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (filters_.accepts("statut", items[i].str("statut")) && growers::matches(items[i], filters_["search"]))
      listed.push_back(i);
  if (listed.empty()) return emptyOr(ui::empty("🧑🏾", "Aucun résultat", "Modifiez les critères de recherche."));
  return table("Liste des maraîchers",
               {{"Code"}, {"Maraîcher"}, {"Contact"}, {"Localisation"}, {"Légume principal"}, {"Statut"}, {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(items[i]); });
}

Json GrowersPage::render() {
  // The figures cover the whole register, whatever the filters: with 40 growers and a search that
  // matches 3, the total still reads 40.
  const auto f = growers::figuresOf(growersOf(app_));
  return ui::stack(
      {ui::header("REGISTRE MÉTIER", "Maraîchers",
                  "Gérez les maraîchers, leurs coordonnées et le principal légume qu’ils cultivent.",
                  {createButton("+ Ajouter un maraîcher", "new")}),
       registerFigures({{"Total", reg::count(f.total), "fiches enregistrées"},
                     {"Actifs", reg::count(f.active), "maraîchers suivis"},
                     {"Femmes", reg::count(f.women), "dans le registre"},
                     {"Régions", reg::count(f.regions), "couverture actuelle"}}),
       reg::filterBar(module_, filters_, "Rechercher par nom, code, téléphone, commune…",
                      {{"statut", "Statut", reg::options({"Tous", "Actif", "Inactif"})}}),
       list()},
      "l");
}

}  // namespace norvel::registers
