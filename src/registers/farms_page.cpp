/*
 * Runs the farms' register: a filtered table, a form and a guarded deletion. Farms, growers, crops
 * and plots are read from the application's working copies, so the page holds no list of its own,
 * only the form, the filters, the rebuilt layout and a cache of crop figures. Events go through
 * handle(), and saves and deletions end in the base's saveForm() and removeAsked(). A farm needs a
 * grower to be saved, and it cannot be deleted while plots, crops or sowings depend on it.
 */
#include "registers/farms_page.h"

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "registers/growers.h"
#include "view/working_copies.h"

namespace norvel::registers {

namespace {

std::string hectares(double value) { return french::number(value, 3) + " ha"; }

}  // namespace

// The filter names and starting values go with the rest of the page: list() reads "search" and
// "statut", and "Tous" is one of the choices in render()'s filter bar.
FarmsPage::FarmsPage(AppContext& app)
    : RegisterPage(app, "exploitations", reg::Filters({{"search", ""}, {"statut", "Tous"}})) {}

// The result is a reference to layout_, which the next call overwrites, so a caller that needs the
// layout for longer has to copy it.
const reg::FormLayout& FarmsPage::formLayout() const {
  // The grower choice follows the register, so the layout is rebuilt each time.
  std::vector<ui::Option> growerChoice{{"", "Sélectionner un maraîcher"}};
  // The id is the stored value, while the label shows code and full name. The place words are
  // given as extra search text, so they need not appear in the label.
  for (const Json& g : app_.copies().maraichers.items())
    growerChoice.push_back({.value = std::string(g.str("id")),
                            .label = std::string(g.str("code")) + " · " + growers::fullName(g),
                            .search = reg::placeWords(g)});
  layout_ = reg::FormLayout{.caption = "MODULE EXPLOITATIONS",
                        .newTitle = "Nouvelle exploitation",
                        .editTitle = "Modifier l’exploitation",
                        .createLabel = "Créer l’exploitation"};
  layout_.fields = {
      {.name = "nom",
       .label = "Nom de l’exploitation",
       .required = true,
       .placeholder = "Ex. Jardin maraîcher de Kollo"},
      {.name = "maraicherId",
       .label = "Maraîcher responsable",
       .kind = "select",
       .required = true,
       .options = std::move(growerChoice)},
      {.name = "type", .label = "Type", .kind = "select", .options = reg::optionsOf(farms::types())},
      {.name = "systeme",
       .label = "Système de production",
       .kind = "select",
       .options = reg::optionsOf(farms::systems())},
      {.name = "sourceEau", .label = "Source d’eau", .kind = "select", .options = reg::optionsOf(farms::waterSources())},
      // Left empty, the surface is stored as 0.
      {.name = "superficie", .label = "Surface totale du site (ha)", .kind = "number", .min = 0, .step = 0.01},
      {.name = "orientation",
       .label = "Orientation principale",
       .kind = "select",
       .options = reg::optionsOf(farms::orientations())},
      {.name = "region", .label = "Région"},
      {.name = "departement", .label = "Département"},
      {.name = "commune", .label = "Commune"},
      {.name = "village", .label = "Village / site"},
      {.name = "statut", .label = "Statut", .kind = "select", .options = reg::options({"Actif", "Inactif"})},
  };
  return layout_;
}

reg::DeletionTexts FarmsPage::deletionTexts(const Json& farm) const {
  return {"Supprimer cette exploitation ?",
          "L’exploitation " + std::string(farm.str("nom")) +
              " sera supprimée de cet ordinateur. Le maraîcher rattaché restera conservé."};
}

// The pointer leads into the working copy, so it should be used at once and not kept across a save
// or a deletion.
const Json* FarmsPage::find(std::string_view id) const { return records::findById(app_.copies().exploitations, id); }

// Explains the block that canSave() applies; both test the same condition and have to change
// together.
ui::Children FarmsPage::formNotes() const {
  if (!app_.copies().maraichers.empty()) return {};
  return {ui::banner("Créez au moins un maraîcher avant d’enregistrer une exploitation.", "warning")};
}

// The responsible grower is a required choice, so with an empty growers' register no farm form
// could be completed.
bool FarmsPage::canSave() const { return !app_.copies().maraichers.empty(); }

// Only a request for a new form is acted on; with any other intent the page opens as it is.
void FarmsPage::start(const Json& intent) {
  if (intent.str("form") == "new") openNew();
}

void FarmsPage::openNew() { form_.openNew(farms::newForm(app_.structure(), app_.copies().maraichers)); }

// Does nothing when the id is no longer in the register, leaving the form as it was.
void FarmsPage::openEdit(std::string_view id) {
  if (const Json* farm = find(id)) form_.openEdit(std::string(id), farms::formOf(*farm));
}

// Shared verbs are tried first, and a true result ends the handling, so a verb below takes effect
// only if the base has not claimed it.
void FarmsPage::handle(std::string_view verb, const Event& e) {
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew();
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
  else if (verb == "openGrowers") app_.openModule("maraichers");
}

void FarmsPage::save() {
  // Tested from left to right: the form's own checks run only when it is open and a grower exists.
  if (!form_.isOpen() || !canSave() || !formChecked()) return;
  const Json& form = form_.values();
  Json& copy = app_.copies().exploitations;
  // One builder makes a new record, the other changes a stored one. Creation passes the current
  // register because the next "EXP" code is worked out from it. The edit merges into the stored
  // record instead of replacing it, since recordFields() carries no id, code or creation time.
  // Both capture form and copy by reference.
  saveForm(
      keys::exploitations, copy,
      [&] { return farms::create(form, copy, codes::newId(), dates::nowIso(app_.time())); },
      [&](const Json& stored) { return records::merged(stored, farms::recordFields(form)); },
      "Exploitation enregistrée", "Exploitation modifiée");
}

// Ignores an id other than the one whose deletion was asked for.
void FarmsPage::confirmDelete(std::string_view id) {
  if (id != deleting_) return;
  // Counted from the store and not from the working copies, so the decision rests on what is
  // stored at this moment.
  const auto linked = farms::linkedRecords(app_.store(), id);
  // One dependent record of any kind is enough to refuse. With 2 plots, 0 crops and 1 sowing,
  // any() tests 3 > 0, the question is closed and the message names all three counts.
  if (linked.any()) {
    deleting_.clear();
    app_.refusal("Suppression refusée : " + reg::count(linked.plots) + " parcelle(s), " + reg::count(linked.crops) +
                " culture(s) et " + reg::count(linked.sowings) + " semis de pépinière rattachés");
    return;
  }
  // This call receives no id, so deleting_ is left set on this path, unlike in the refusal above.
  removeAsked(keys::exploitations, app_.copies().exploitations, "Exploitation supprimée");
}

// Recomputes the summaries only when the crops or the plots have another identity than at the last
// computation; comparing identities avoids going through both lists at each render. Both are
// needed, as a summary mixes figures from the two.
const std::unordered_map<std::string, farms::CropSummary>& FarmsPage::crops() {
  const Json& cultures = app_.copies().cultures;
  const Json& parcelles = app_.copies().parcelles;
  if (cropsOf_[0] != cultures.identity() || cropsOf_[1] != parcelles.identity()) {
    crops_ = farms::cropSummaries(cultures, parcelles);
    cropsOf_[0] = cultures.identity();
    cropsOf_[1] = parcelles.identity();
  }
  return crops_;
}

// Reads crops_ directly, because a const method cannot refresh it; list() has to call crops()
// before any row is built.
Json FarmsPage::rowOf(const Json& farm) const {
  const std::string_view statut = farm.str("statut");
  const std::string_view village = farm.str("village"), commune = farm.str("commune");
  // The first text that is not empty wins: with no village and the commune "Kollo", the line under
  // the name reads "Kollo".
  const std::string_view place = !village.empty() ? village : !commune.empty() ? commune : "Localisation à préciser";
  std::string system(farm.str("systeme"));
  if (!farm.str("sourceEau").empty()) system += " · " + std::string(farm.str("sourceEau"));
  // A farm without an entry gets a summary of zeros, so its row shows "0 en cours" and no lookup
  // failure reaches the table.
  const auto found = crops_.find(std::string(farm.str("id")));
  const farms::CropSummary c = found == crops_.end() ? farms::CropSummary{} : found->second;
  return ui::tableRow(
      farm.str("id"),
      {reg::strong(farm.str("code")),
       ui::row({ui::badge("🏡"), reg::twoLines(reg::strong(farm.str("nom")), place)}, "s", "center"),
       Json(growers::nameOf(app_.copies().maraichers, farm.str("maraicherId"))),
       reg::twoLines(ui::text(farm.str("type")), system),
       Json(reg::joinPlace({village, commune, farm.str("departement"), farm.str("region")})),
       reg::strong(hectares(numbers::numberOrZero(farm["superficie"]))), Json(farm.str("orientation")),
       reg::twoLines(reg::strong(reg::count(c.running) + " en cours"),
                     french::number(c.surface, 0) + " m² · " + reg::count(c.plots) + " parcelle(s)"),
       ui::pill(statut, statut == "Actif" ? "active" : "plain"), reg::recordActions(module_, farm)});
}

// Tells three empty cases apart: no farm and no grower leads to the growers' module, no farm but a
// grower offers the creation button, and farms that all fail the filters suggest changing the
// criteria.
Json FarmsPage::list() {
  const Json& all = app_.copies().exploitations;
  const bool hasGrowers = !app_.copies().maraichers.empty();
  if (all.empty()) {
    if (!hasGrowers)
      return emptyOr(ui::empty("🏡", "Aucune exploitation enregistrée", "Créez d’abord un maraîcher, puis son exploitation.",
                       {ui::button("Ouvrir Maraîchers", action("openGrowers"), Json(), {.style = "primary"})}));
    return emptyOr(ui::empty("🏡", "Aucune exploitation enregistrée",
                     "Ajoutez la première exploitation et rattachez-la à un maraîcher.",
                     {createButton("Ajouter une exploitation", "new")}));
  }
  const Json& growerList = app_.copies().maraichers;
  // Index for this call only, so that each farm finds its grower without a pass over the register.
  // Keys and pointers refer to the growers' working copy and must not outlive it. emplace() keeps
  // the first grower if an id occurs twice, and growers whose id is not text are left out.
  std::unordered_map<std::string_view, const Json*> growerById;
  for (const Json& g : growerList.items())
    if (g["id"].isString()) growerById.emplace(g.str("id"), &g);
  std::vector<std::size_t> listed;
  const auto items = all.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The status is tested first, which spares the lookup and the text search for farms that are
    // rejected anyway.
    if (!filters_.accepts("statut", items[i].str("statut"))) continue;
    const auto g = growerById.find(items[i].str("maraicherId"));
    // A farm whose grower is not found is still searched, on its own fields alone.
    if (farms::matches(items[i], g == growerById.end() ? nullptr : g->second, filters_["search"]))
      listed.push_back(i);
  }
  if (listed.empty()) return emptyOr(ui::empty("🏡", "Aucun résultat", "Modifiez les critères de recherche."));
  // Called for its effect on crops_, which rowOf() reads; without it the rows could show figures
  // from older crops or plots.
  crops();
  return table("Liste des exploitations",
               {{"Code"},
                {"Exploitation"},
                {"Maraîcher"},
                {"Type / système"},
                {"Localisation"},
                {"Surface", "end"},
                {"Orientation"},
                {"Cultures"},
                {"Statut"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(items[i]); });
}

Json FarmsPage::render() {
  // Taken over the whole register, so the figures do not move when the search or the status filter
  // narrows the table.
  const auto f = farms::figuresOf(app_.copies().exploitations);
  return ui::stack(
      {ui::header("REGISTRE MÉTIER", "Exploitations maraîchères",
                  "Rattachez les exploitations, jardins et périmètres aux maraîchers et suivez leur implantation, "
                  "leur source d’eau, leur surface et leurs cultures.",
                  {createButton("+ Ajouter une exploitation", "new")}),
       registerFigures({{"Total", reg::count(f.total), "exploitations enregistrées"},
                     {"Actifs", reg::count(f.active), "exploitations en activité"},
                     {"Surface totale", hectares(f.surface), "surface totale déclarée"},
                     {"Rattachés", reg::count(f.attached), "à un maraîcher"}}),
       reg::filterBar(module_, filters_, "Rechercher par nom, code, maraîcher, commune…",
                      {{"statut", "Statut", reg::options({"Tous", "Actif", "Inactif"})}}),
       list()},
      "l");
}

}  // namespace norvel::registers
