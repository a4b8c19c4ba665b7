// The harvest form of the "Récoltes" page: choices that follow each other
// (grower → farm → crop cycle → product), the cycle's hint and warnings, and
// the save with what a last harvest does to its cycle.
#include <algorithm>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "registers/harvests_cycles.h"
#include "registers/harvests_page.h"
#include "registers/harvests_posting.h"
#include "view/working_copies.h"

namespace norvel::registers {

namespace {

// The choices, with a stored value outside them kept so an edit never changes it unseen.
std::vector<ui::Option> choicesWith(const std::vector<std::string_view>& labels, std::string_view stored) {
  auto out = reg::optionsOf(labels);
  // An empty stored value is outside the labels too: it gets its own option shown as "—", so the
  // select has an entry for it instead of seeming to hold the first label.
  if (std::find(labels.begin(), labels.end(), stored) == labels.end())
    out.push_back({std::string(stored), stored.empty() ? "—" : std::string(stored)});
  return out;
}

std::string cycleChoice(const Json& cycle) {
  return catalogs::cropLabel(&cycle) + " · " + french::number(cycle["surface"], 0) + " m²";
}

}  // namespace

// Rebuilds layout_ from the current form values and the working copies on every call, which is how
// one choice narrows the next. The returned reference is to that member, so a later call
// overwrites what an earlier caller still holds.
const reg::FormLayout& HarvestsPage::formLayout() const {
  const WorkingCopies& c = app_.copies();
  const bool editing = form_.editing();
  const std::string_view grower = form_.value("maraicherId");
  const std::string_view farm = form_.value("exploitationId");
  const std::string_view type = form_.value("typeRecolte");
  const std::string_view cycleId = form_.value("cultureId");

  std::vector<ui::Option> growers{{"", "Sélectionner un maraîcher"}};
  for (const Json& g : c.maraichers.items())
    growers.push_back({.value = std::string(g.str("id")),
                       .label = std::string(g.str("code")) + " · " + std::string(g.str("prenom")) + " " +
                                std::string(g.str("nom")),
                       .search = reg::placeWords(g)});
  std::vector<ui::Option> farms{{"", "Sélectionner une exploitation"}};
  // Stays false when the form names a farm that the loop below does not meet; an empty value needs
  // no entry of its own because the placeholder stands for it.
  bool farmListed = farm.empty();
  for (const Json& f : c.exploitations.items()) {
    // With a grower chosen, farms of other growers are skipped, except the one the form already
    // holds. With grower G1 and farm F9 of G2 in the form, the list is G1's farms plus F9; with no
    // grower, every farm is offered.
    if (!grower.empty() && f.str("maraicherId") != grower && f.str("id") != farm) continue;
    farmListed = farmListed || f.str("id") == farm;
    farms.push_back({.value = std::string(f.str("id")),
                     .label = std::string(f.str("code")) + " · " + std::string(f.str("nom")),
                     .search = reg::placeWords(f)});
  }
  // A farm deleted since the harvest was recorded still gets an option under its id, so opening
  // the form does not silently drop the stored value.
  if (!farmListed) farms.push_back({std::string(farm), "Exploitation non retrouvée"});

  layout_ = reg::FormLayout{.caption = "MODULE RÉCOLTES",
                        .newTitle = "Nouvelle récolte",
                        .editTitle = "Modifier la récolte",
                        .createLabel = "Enregistrer la récolte"};
  // The type is locked while editing because ending a cycle happens in saveNew alone: an edit that
  // turned a harvest into a last one would leave its cycle running.
  layout_.fields = {
      {.name = "maraicherId", .label = "Maraîcher", .kind = "select", .required = true, .options = std::move(growers)},
      {.name = "exploitationId", .label = "Exploitation", .kind = "select", .required = true, .options = std::move(farms)},
      {.name = "typeRecolte",
       .label = "Type de récolte",
       .kind = "select",
       .disabled = editing,
       .options = choicesWith(harvests::types(), type)},
  };
  // A harvest outside any cycle has no cycle field at all; formChanged empties cultureId when this
  // type is picked, so no hidden value goes to the save.
  if (type != harvests::kOutside) {
    std::vector<ui::Option> cycles{{"", "Choisir une culture"}};
    bool cycleListed = cycleId.empty();
    for (const Json& cy : c.cultures.items()) {
      // While editing, the harvest's own cycle is offered whatever its status or farm. A last
      // harvest needs this: its cycle is "Terminée" and would fail the "En cours" test below.
      const bool own = editing && cy.str("id") == cycleId;
      if (!own && (cy.str("statut") != "En cours" || (!farm.empty() && cy.str("exploitationId") != farm))) continue;
      cycleListed = cycleListed || cy.str("id") == cycleId;
      cycles.push_back({std::string(cy.str("id")), cycleChoice(cy)});
    }
    // Reached when the cycle has been deleted, or when a new form holds one that is no longer
    // running or lies on another farm. The null argument gives the label for a cycle that is not
    // found.
    if (!cycleListed) cycles.push_back({std::string(cycleId), catalogs::cropLabel(nullptr)});
    layout_.fields.push_back({.name = "cultureId",
                            .label = "Culture récoltée",
                            .kind = "select",
                            .disabled = editing,
                            .options = std::move(cycles)});
  }
  layout_.fields.push_back({.name = "produit",
                          .label = "Légume / produit",
                          .required = true,
                          .suggestions = harvests::productSuggestions(form_.value("produit"))});
  layout_.fields.push_back({.name = "qualite",
                          .label = "Qualité",
                          .kind = "select",
                          .options = choicesWith(harvests::qualities(), form_.value("qualite"))});
  // For information: the field is disabled and the cycle is ended in saveNew from cultureId, not
  // from this text. It is left out of an edit, which does not touch the cycle.
  if (!editing && type == harvests::kLast) {
    const Json* cycle = cycleId.empty() ? nullptr : records::findById(c.cultures, cycleId);
    layout_.fields.push_back({.name = "finCulture",
                            .label = "Fin de culture",
                            .value = cycle ? std::string(cycle->str("code")) + " sera terminée et la parcelle libérée"
                                           : std::string("—"),
                            .disabled = true});
  }
  layout_.fields.push_back({.name = "dateProduction", .label = "Date de récolte", .kind = "date", .required = true});
  layout_.fields.push_back({.name = "quantite",
                          .label = "Quantité récoltée",
                          .kind = "number",
                          .required = true,
                          .min = 0,
                          .step = 0.01});
  layout_.fields.push_back(
      {.name = "unite", .label = "Unité", .kind = "select", .options = choicesWith(harvests::units(), form_.value("unite"))});
  layout_.fields.push_back({.name = "prixUnitaire", .label = "Prix unitaire (FCFA)", .kind = "number", .min = 0, .step = 1});
  layout_.fields.push_back({.name = "observations",
                          .label = "Observations",
                          .kind = "textarea",
                          .wide = true,
                          .placeholder = "Ex. 2e passage de cueillette, fruits tachés écartés, vendu au marché de Katako"});
  return layout_;
}

ui::Children HarvestsPage::formFooter() const {
  ui::Children notes;
  // hint_ is the text cached by cycleChosen, whereas the interval below is worked out again at
  // each call, so it follows the harvest date as the user changes it.
  if (!hint_.empty() && form_.value("typeRecolte") != harvests::kOutside) notes.push_back(ui::text(hint_, "hint"));
  // protectionOf reads the grouping made by refreshLookups, which openNew and openEdit run before
  // the form opens. The result is a warning and does not block: saveNew can still record the
  // harvest and repeats the date in its notice.
  const std::string flag =
      harvests::preHarvestFlag(form_.value("cultureId"), form_.value("dateProduction"),
                               protectionOf(form_.value("cultureId")), app_.time());
  if (!flag.empty())
    notes.push_back(ui::banner("Délai avant récolte en cours jusqu’au " + dates::displayDate(flag) +
                                   " (traitement récent) : ces légumes devront être écartés de la vente.",
                               "warning"));
  // The same test makes save() return without a word, so this banner is where the user learns why
  // nothing happens.
  if (!canSave())
    notes.push_back(
        ui::banner("Créez au moins un maraîcher et une exploitation avant d’enregistrer une récolte.", "warning"));
  return notes;
}

bool HarvestsPage::canSave() const {
  return !app_.copies().maraichers.empty() && !app_.copies().exploitations.empty();
}

// The indicators of the chosen cycle, computed once per choice: they read
// the harvests from the store.
void HarvestsPage::cycleChosen(bool again) {
  const std::string_view id = form_.value("cultureId");
  // Changes to other fields come through here too and stop at this line, without a store read.
  // Opening a form passes again = true, since harvests may have been added or removed since the
  // same cycle was last chosen.
  if (!again && id == hintCycle_) return;
  // Remembered before the lookup, so a cycle that is not found is not searched for again at each
  // change of the form.
  hintCycle_ = std::string(id);
  hint_.clear();
  const Json* cycle = id.empty() ? nullptr : records::findById(app_.copies().cultures, id);
  if (!cycle) return;
  const crops::CycleRecords records = crops::CycleRecords::ofCycle(
      id, app_.copies().protection, app_.copies().observations, app_.store().readRows(keys::production).rows);
  hint_ = harvests::indicatorsHint(*cycle, records.indicators(*cycle, today_, app_.time()));
}

void HarvestsPage::formChanged(std::string_view name) {
  const bool creating = !form_.editing();
  if (name == "maraicherId") {
    // The farm follows the grower in an edit as well, and becomes empty when the grower has none.
    // The cycle is emptied for a new harvest alone, because in an edit its field is locked and
    // must keep the stored link.
    form_.set("exploitationId", harvests::firstFarmOf(app_.copies().exploitations, form_.value("maraicherId")));
    if (creating) form_.set("cultureId", "");
  } else if (name == "exploitationId") {
    if (creating) form_.set("cultureId", "");
  } else if (name == "typeRecolte") {
    if (form_.value("typeRecolte") == harvests::kOutside) form_.set("cultureId", "");
  } else if (name == "cultureId") {
    // Picking a cycle replaces whatever product was typed with the cycle's "espece"; clearing the
    // cycle leaves the product as it is.
    if (const Json* cycle = records::findById(app_.copies().cultures, form_.value("cultureId")))
      form_.set("produit", cycle->str("espece"));
  }
  cycleChosen();
}

void HarvestsPage::openNew() {
  refreshLookups();
  const WorkingCopies& c = app_.copies();
  form_.openNew(harvests::newForm(c.maraichers, c.exploitations, utcDate_));
  cycleChosen(true);
}

void HarvestsPage::openEdit(std::string_view id) {
  const Json* h = find(id);
  if (!h) return;
  refreshLookups();
  // h stays valid across refreshLookups, which reads the working copies without replacing them.
  // The posting is tested before the journal so that a harvest already in stock gets the
  // traceability message even if a journal also names it.
  if (harvests::postingOf(app_.copies().productionEntrees, id))
    return app_.refusal("Récolte entrée en stock : modification bloquée pour préserver la traçabilité");
  if (pending(id))
    return app_.refusal("Entrée en stock en attente de reprise : redémarrez NORVEL Maraîchage avant de modifier cette récolte");
  form_.openEdit(std::string(id), harvests::formOf(*h));
  cycleChosen(true);
}

void HarvestsPage::save() {
  if (!form_.isOpen() || !canSave() || !formChecked()) return;
  // The form may have been open for a while, so the lookups, the stored record, its posting and
  // the journal are all consulted again here rather than trusted from openEdit.
  refreshLookups();
  WorkingCopies& c = app_.copies();
  const Json* stored = nullptr;
  if (form_.editing()) {
    stored = find(form_.id());
    if (!stored) {  // removed meanwhile: nothing left to edit
      form_.close();
      return;
    }
  }
  const std::string id = form_.editing() ? form_.id() : std::string();
  const harvests::Checked checked =
      harvests::check(form_.values(), stored,
                      {.farms = c.exploitations,
                       .cycles = c.cultures,
                       .utcDate = utcDate_,
                       .posted = stored && harvests::postingOf(c.productionEntrees, id),
                       .pending = stored && pending(id)});
  if (!checked.ok()) return app_.refusal(checked.refusal);
  if (!stored) return saveNew(checked);

  // An edit closes the form whatever the store answered.
  const auto index = records::indexById(c.production, id);
  form_.close();
  // merged lays the checked fields over the stored record, so its id, code and createdAt, which
  // the checked fields leave out, are kept. A missing index or a failed commit ends without the
  // success notice.
  if (!index || !commit(keys::production, c.production,
                        records::withReplaced(c.production, *index, records::merged(*stored, checked.fields)), true))
    return;
  app_.notice("Récolte modifiée");
}

void HarvestsPage::saveNew(const harvests::Checked& checked) {
  WorkingCopies& c = app_.copies();
  const std::string now = dates::nowIso(app_.time());
  const Json record = harvests::create(checked.fields, c.production, codes::newId(), now);
  // The harvest is written before its cycle is touched: if this write fails, no cycle has been
  // ended for a harvest that does not exist.
  if (!commit(keys::production, c.production, records::withFirst(c.production, record), true)) return;  // the form stays
  form_.close();
  // Copied now because checked.cycle may point into the cultures copy, which cyclesChanged
  // replaces before the code is used in the last notice.
  const std::string cycleCode(checked.cycle ? checked.cycle->str("code") : std::string_view());
  if (record.str("typeRecolte") == harvests::kLast) {
    // This is a second, separate write. When it fails the harvest stays recorded and the cycle
    // keeps its status, and the notice says so instead of announcing success.
    const auto ended = harvests::endCycle(app_.store(), record.str("cultureId"), record.str("dateProduction"), now);
    if (!ended) return app_.notice("Récolte enregistrée, mais la culture n’a pas pu être terminée");
    // The ended cycle leaves the choices at once: a second last harvest on it is refused.
    cyclesChanged();
  }
  // The interval comes before the end of the cycle: a last harvest made during one is reported
  // with the date until which its produce must be set aside, without mention of the ended cycle.
  if (const std::string flag = flagOf(record); !flag.empty())
    return app_.notice("Récolte enregistrée · délai avant récolte jusqu'au " + dates::displayDate(flag) +
                       " : légumes à écarter de la vente");
  if (record.str("typeRecolte") == harvests::kLast)
    return app_.notice("Récolte enregistrée · culture " + cycleCode + " terminée, parcelle en repos");
  app_.notice("Récolte enregistrée");
}

}  // namespace norvel::registers
