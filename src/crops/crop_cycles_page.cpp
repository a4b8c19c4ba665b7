/*
 * Runs the page of crop cycles: it lists them, adds, edits, ends and deletes them, and shows their
 * totals. The constructor reads the registers, then cyclesChanged() derives the shown cycles,
 * their grouping by plot and one set of indicators per cycle from stored_. handle() sends each
 * verb to the form, the ending or the deletion; these write stored_ and then call cyclesChanged()
 * again, because render(), list(), rowOf() and dialog() read the derived lists. A position in
 * cycles_ is also the position in indicators_, while a position in stored_ has to be looked up
 * separately.
 */
#include "crops/crop_cycles_page.h"

#include "core/memo.h"

#include "core/kept_per_record.h"
#include "crops/kept_cycle_records.h"
#include "view/working_copies.h"

#include <cmath>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "crops/crop_cycle_sheet.h"
#include "view/working_copies.h"

namespace norvel::crops {

namespace {

// The form's fields in the record's order.
constexpr std::string_view kFields[] = {"nom",     "espece",  "variete",           "mode",     "exploitationId",
                                        "parcelleId", "dateMiseEnPlace", "surface", "nombrePlants",
                                        "rendementObjectif", "dateRecoltePrevue", "semenceId", "responsable",
                                        "observations"};

// Fields that save() writes as numbers; the other ones are stored as text. A new numeric field has
// to be added here as well as in kFields, or it would be saved as typed.
bool isNumberField(std::string_view f) {
  return f == "surface" || f == "nombrePlants" || f == "rendementObjectif";
}

// Catalog figures are written as plain numbers with a decimal point.
std::string plain(double v) { return jsNumber(v); }

std::string lowerText(std::string_view s) { return french::lower(s); }

}  // namespace

// The list opens on cycles in progress only. The resetFilters verb sets the status to "Tous"
// instead of going back to this starting value.
CropCyclesPage::CropCyclesPage(AppContext& app)
    : RegisterPage(app, "cultures", reg::Filters({{"search", ""}, {"statut", "En cours"}})) {
  speakOnOwnLine();
  readRecords();
}

// The order counts: cyclesChanged() comes last because it needs stored_, today_ and records_ to be
// filled. plotById_ is refreshed right after plots_ so that plot() looks ids up in the same list
// as the loops run through.
void CropCyclesPage::readRecords() {
  RecordStore& store = app_.store();
  today_ = dates::today(app_.time());
  plots_ = plots::readPlots(store);
  plotById_.refresh(plots_);
  seeds_ = store.readCollection(keys::semences);
  protection_ = store.readCollection(keys::protection);
  observations_ = store.readCollection(keys::observations);
  fertilisations_ = store.readCollection(keys::fertilisations);
  // Has to be set before cyclesChanged(), whose callback goes through this pointer; rowOf() uses
  // it too.
  records_ = &cycleRecordsOf(app_);
  stored_ = store.readList(keys::cultures);
  cyclesChanged();
}

// Indicators and plot occupation follow the cycles; the other registers do
// not change while the page is open.
void CropCyclesPage::cyclesChanged() {
  // Everything below is derived from cycles_, so this line has to come first. endCycle() searches
  // stored_ for its position because it writes that list back; the display code searches cycles_.
  cycles_ = records::named(stored_);
  byPlot_ = plots::CyclesByPlot(cycles_);
  // Kept for the session: a change of one cycle computes that cycle's alone; a
  // change of the records they are read from, or of the day, computes them all.
  struct Kept {
    KeptPerRecord<Indicators> indicators;
  };
  const WorkingCopies& c = app_.copies();
  // The callback computes the indicators of one cycle. The registers and the day are passed along
  // as what the kept results depend on: if the callback came to read another register, that one
  // would have to join the list, or old figures would stay on show.
  indicators_ = app_.derived().get<Kept>().indicators.of(
      cycles_, {c.protection, c.observations, c.production}, today_,
      [&](const Json& cycle) { return records_->indicators(cycle, today_, app_.time()); });
}

// Refills the names suggested for the "Responsable" field. The list is emptied first so that
// repeated calls do not double the names, and a record whose name is not a string is skipped. It
// runs when the form opens, after a save and on cancel, so the suggestions follow the staff
// register.
void CropCyclesPage::readWorkforce() {
  workforce_.clear();
  for (const Json& w : app_.store().readList(keys::personnel).items())
    if (w["nom"].isString()) workforce_.emplace_back(w.str("nom"));
}

const Json* CropCyclesPage::plot(std::string_view id) const { return plotById_.find(id); }

// Hands over the id of the cycle in the form, so that freeSurface() can tell it from the other
// cycles of the plot. openNew() calls freeSurface() without an id, as no form is open for the new
// cycle yet.
double CropCyclesPage::freeOf(const Json& p) const { return plots::freeSurface(p, byPlot_.of(p.str("id")), form_.id()); }

const Json* CropCyclesPage::find(std::string_view id) const { return records::findById(cycles_, id); }

// ---------------------------------------------------------------- form

const reg::FormLayout& CropCyclesPage::formLayout() const {
  // The layout is built again on each call from the values in the form, since the species decides
  // the varieties and seed lots offered. It is kept in layout_ and returned by reference, so the
  // next call overwrites what an earlier one returned.
  const std::string_view species = form_.value("espece");
  std::vector<ui::Option> farms{{"", "Sélectionner une exploitation"}};
  for (const Json& f : app_.copies().exploitations.items())
    farms.push_back({.value = std::string(f.str("id")),
                     .label = std::string(f.str("code")) + " · " + std::string(f.str("nom")),
                     .search = reg::placeWords(f)});
  // The plot choices cost a pass over every plot: made again only when the
  // cycles, the edited cycle or the chosen plot change, not at each keystroke.
  const std::string choiceKey = form_.id() + "\n" + std::string(form_.value("parcelleId"));
  // The choices are made again if either test fails: another list of cycles, or another edited
  // cycle or chosen plot. The line break in the key keeps its two ids apart. Anything else the
  // loop comes to read from the form must join the key.
  if (plotChoiceOf_ != cycles_.identity() || plotChoiceKey_ != choiceKey) {
    plotChoice_ = {{"", "Sélectionner une parcelle"}};
    for (const Json& p : plots_.items()) {
      // Only active plots are offered, except the one already chosen: without that exception,
      // editing a cycle on a plot since put out of service would leave its own plot out of the
      // choices.
      if (p.str("statut") != "Actif" && p.str("id") != form_.value("parcelleId")) continue;
      const auto avail = plots::availability(p, byPlot_.of(p.str("id")), today_, app_.time());
      plotChoice_.push_back({std::string(p.str("id")), std::string(p.str("code")) + " · " + std::string(p.str("nom")) +
                                                           " · " + avail.libelle + " · " + french::number(freeOf(p), 0) +
                                                           " m² libres"});
    }
    // Recorded together with the key once the choices are complete, so that both describe the list
    // just made.
    plotChoiceOf_ = cycles_.identity();
    plotChoiceKey_ = choiceKey;
  }
  std::vector<ui::Option> seedChoice{{"", "Non précisé"}};
  for (const Json& s : seeds_.items()) {
    // Same exception as for the plots: lots of another species are left out unless the lot is the
    // one chosen.
    if (s.str("espece") != species && s.str("id") != form_.value("semenceId")) continue;
    // The label names the variety, or the species when the lot has none. A lot with code S1, no
    // variety, species Tomate and lot number 42 reads "S1 · Tomate · lot 42".
    std::string label = std::string(s.str("code")) + " · " +
                        std::string(s.str("variete").empty() ? s.str("espece") : s.str("variete"));
    if (!s.str("numeroLot").empty()) label += " · lot " + std::string(s.str("numeroLot"));
    seedChoice.push_back({std::string(s.str("id")), std::move(label)});
  }
  std::vector<std::string> varieties;
  for (auto v : catalogs::varieties(species)) varieties.emplace_back(v);
  // Surface times target yield, for display only: 100 m² at 8 kg/m² gives "≈ 800 kg". While either
  // field is empty or unreadable the product is 0.
  const double expected = numbers::typedNumberOrZero(form_.value("surface")) *
                          numbers::typedNumberOrZero(form_.value("rendementObjectif"));

  layout_ = reg::FormLayout{.caption = "CULTURES",
                        .newTitle = "Nouvelle culture",
                        .editTitle = "Modifier la culture",
                        .createLabel = "Mettre en place la culture",
                        .constraintsBlock = false};
  // farms, varieties and seedChoice are moved because they are rebuilt on each call; plotChoice_
  // is copied because it has to last until its key changes. "recolteAttendue" is a disabled field
  // absent from kFields, so save() does not write it.
  layout_.fields = {
      {.name = "nom", .label = "Nom de la culture", .required = true, .placeholder = "Ex. Tomate de contre-saison"},
      {.name = "espece", .label = "Espèce", .kind = "select", .options = reg::optionsOf(catalogs::crops())},
      {.name = "variete", .label = "Variété", .placeholder = "Facultatif", .suggestions = std::move(varieties)},
      {.name = "mode", .label = "Mode de mise en place", .kind = "select", .options = reg::optionsOf(plantingModes())},
      {.name = "exploitationId", .label = "Exploitation", .kind = "select", .required = true, .options = std::move(farms)},
      {.name = "parcelleId", .label = "Parcelle", .kind = "select", .required = true, .options = plotChoice_},
      {.name = "dateMiseEnPlace", .label = "Date de mise en place", .kind = "date", .required = true},
      {.name = "surface", .label = "Surface (m²)", .kind = "number", .required = true, .min = 0.01},
      {.name = "nombrePlants", .label = "Nombre de plants", .kind = "number", .min = 0, .step = 1},
      {.name = "rendementObjectif", .label = "Rendement objectif (kg/m²)", .kind = "number", .min = 0},
      {.name = "dateRecoltePrevue", .label = "Récolte prévue", .kind = "date", .required = true},
      {.name = "semenceId", .label = "Lot de semences", .kind = "select", .options = std::move(seedChoice)},
      {.name = "responsable", .label = "Responsable", .placeholder = "Facultatif", .suggestions = workforce_},
      {.name = "recolteAttendue",
       .label = "Récolte attendue",
       .value = "≈ " + french::number(expected, 0) + " kg",
       .disabled = true},
      {.name = "observations",
       .label = "Observations",
       .wide = true,
       .placeholder = "Facultatif : écartement, paillage, tuteurage…"},
  };
  return layout_;
}

// The message line appears inside the form while it is open, so that a refusal is read next to the
// fields. render() also gives line_ to the page itself.
ui::Children CropCyclesPage::formNotes() const {
  ui::Children notes;
  if (form_.isOpen()) line_.addToForm(notes);
  return notes;
}

// Advice under the form, worked out from the current values. Nothing here stops a save: the checks
// that do are in canSave() and refusal().
ui::Children CropCyclesPage::formFooter() const {
  ui::Children notes;
  if (const Json* p = plot(form_.value("parcelleId"))) {
    const std::string_view species = form_.value("espece");
    const auto& profile = catalogs::cropProfile(species);
    std::string hint = std::string(p->str("nom")) + " : " + french::number(freeOf(*p), 0) + " m² libres. Profil indicatif " +
                       lowerText(species) + " : ";
    // A nursery time of 0 leaves this part out, so that the hint does not announce "0 j de
    // pépinière".
    if (profile.nurseryDays > 0) hint += plain(profile.nurseryDays) + " j de pépinière, ";
    hint += plain(profile.cycleDays) + " j jusqu’à la première récolte, " + plain(profile.plantsPerM2) + " plants/m², " +
            plain(profile.yieldKgPerM2) + " kg/m².";
    notes.push_back(ui::text(hint, "hint"));
  }
  // The form's own id is passed along so that an edited cycle can be told from the one before it.
  // For a new cycle, save() repeats this warning in its confirmation message.
  if (const Json* previous = rotationConflict(form_.value("parcelleId"), form_.value("espece"), cycles_, form_.id())) {
    notes.push_back(ui::banner(
        "Rotation : la culture précédente sur cette parcelle (" + std::string(previous->str("code")) + ", " +
            lowerText(previous->str("espece")) + ") appartient à la même famille (" +
            std::string(catalogs::botanicalFamily(catalogs::normaliseCrop(form_.value("espece")))) +
            "). Risque accru de maladies et de ravageurs du sol ; préférez une autre famille si possible.",
        "warning"));
  }
  if (plots_.empty()) notes.push_back(ui::banner("Créez d’abord une parcelle dans le module Parcelles & planches.", "warning"));
  return notes;
}

// Plot and farm are both required fields, so with either register empty no form could be accepted.
// save() asks this again before it writes.
bool CropCyclesPage::canSave() const { return !plots_.empty() && !app_.copies().exploitations.empty(); }

// Fills in the fields that depend on the one just changed. A new species replaces its dependent
// values even while editing, since they described the former species. A new planting date or
// surface does so only for a new cycle, so that correcting a recorded one leaves its harvest date
// and number of plants as entered.
void CropCyclesPage::formChanged(std::string_view name) {
  const auto& profile = catalogs::cropProfile(form_.value("espece"));
  const double surface = numbers::typedNumberOrZero(form_.value("surface"));
  // Rounded because refusal() accepts only whole plants: 45 m² at 2.5 plants/m² gives 112.5,
  // written as 113.
  const auto plants = [&] { return plain(std::round(surface * profile.plantsPerM2)); };
  const auto harvest = [&] { return dates::addDays(app_.time(), form_.value("dateMiseEnPlace"), profile.cycleDays); };
  if (name == "espece") {
    // Variety and seed lot go with the species, so the former choices are emptied rather than
    // carried over to another crop.
    form_.set("variete", "");
    form_.set("semenceId", "");
    form_.set("mode", defaultMode(form_.value("espece")));
    form_.set("nombrePlants", plants());
    form_.set("rendementObjectif", plain(profile.yieldKgPerM2));
    form_.set("dateRecoltePrevue", harvest());
  } else if (name == "dateMiseEnPlace" && !form_.editing()) {
    form_.set("dateRecoltePrevue", harvest());
  } else if (name == "surface" && !form_.editing()) {
    form_.set("nombrePlants", plants());
  } else if (name == "parcelleId") {
    // The farm follows the chosen plot. A plot that names no farm leaves the farm field as it was.
    if (const Json* p = plot(form_.value("parcelleId")); p && !p->str("exploitationId").empty())
      form_.set("exploitationId", p->str("exploitationId"));
  }
}

// Opens the form with values ready to be saved once a name is typed, as far as the registers
// allow: a plot, its farm, a surface and the figures of the default species.
void CropCyclesPage::openNew() {
  line_.clear();
  readWorkforce();
  const Json* chosen = nullptr;
  // Takes the first plot, in register order, that is both active and available. If there is none,
  // the plot field opens empty and refusal() asks for one.
  for (const Json& p : plots_.items())
    if (p.str("statut") == "Actif" && plots::availability(p, byPlot_.of(p.str("id")), today_, app_.time()).disponible) {
      chosen = &p;
      break;
    }
  const auto& farms = app_.copies().exploitations;
  // The farm comes from the chosen plot, failing that from the first farm in the register, and is
  // empty if there are no farms.
  std::string farm = chosen && !chosen->str("exploitationId").empty() ? std::string(chosen->str("exploitationId"))
                     : farms.size()                                    ? std::string(farms[0].str("id"))
                                                                       : std::string();
  // Proposes 100 m², or less when the plot has less free: 60 free gives 60, 250 free gives 100. A
  // free surface of exactly 0 keeps the 100, because a surface of 0 is not a valid entry.
  double surface = 100;
  if (chosen) {
    const double free = plots::freeSurface(*chosen, byPlot_.of(chosen->str("id")));
    if (std::min(100.0, free) != 0) surface = std::min(100.0, free);
  }
  // These starting figures follow the same rules as formChanged() applies when the species
  // changes. A change to one calculation has to be made in the other, or the form would open with
  // figures that differ from those given by choosing the species by hand.
  const auto& tomato = catalogs::cropProfile("Tomate");
  form_.openNew(Json::object({{"nom", ""},
                              {"espece", "Tomate"},
                              {"variete", ""},
                              {"mode", defaultMode("Tomate")},
                              {"exploitationId", farm},
                              {"parcelleId", chosen ? chosen->str("id") : std::string_view()},
                              {"dateMiseEnPlace", today_},
                              {"surface", plain(surface)},
                              {"nombrePlants", plain(std::round(surface * tomato.plantsPerM2))},
                              {"rendementObjectif", plain(tomato.yieldKgPerM2)},
                              {"dateRecoltePrevue", dates::addDays(app_.time(), today_, tomato.cycleDays)},
                              {"semenceId", ""},
                              {"responsable", ""},
                              {"observations", ""}}));
}

// An id that is not among the shown cycles opens nothing and leaves the message line alone.
void CropCyclesPage::openEdit(std::string_view id) {
  const Json* c = find(id);
  if (!c) return;
  line_.clear();
  readWorkforce();
  Json values = Json::object();
  // The form holds text, so numbers are turned into field text here; refusal() and save() read
  // them back as numbers.
  for (auto f : kFields) values.set(f, numbers::fieldText((*c)[f]));
  form_.openEdit(std::string(id), std::move(values));
}

// Gives the text of the first rule the form breaks, or an empty string when it may be saved. The
// order matters: p is tested before it is used, and the last checks concern new cycles only, since
// the editing branch returns before them. save() relies on an empty answer to mean that p is not
// null.
std::string CropCyclesPage::refusal(const Json* p) const {
  // Tells an empty field, which gives 0, from text that is not a number, which gives no value.
  // Plants and target yield may thus be left empty, while an empty surface is refused because it
  // must be above 0.
  const auto number = [&](std::string_view f) -> std::optional<double> {
    const std::string_view v = form_.value(f);
    if (french::trim(v).empty()) return 0.0;  // an empty number field counts as 0
    return numbers::parseTypedNumber(v);
  };
  if (french::trim(form_.value("nom")).empty() || form_.value("exploitationId").empty() ||
      form_.value("parcelleId").empty())
    return "Nom, exploitation et parcelle sont obligatoires.";
  const auto surface = number("surface"), plants = number("nombrePlants"), yield = number("rendementObjectif");
  // Each value is tested for presence before it is read. Comparing with floor() refuses part
  // plants: 12.5 differs from 12, whereas 12 passes.
  if (!surface || *surface <= 0 || !plants || *plants < 0 || *plants != std::floor(*plants) || !yield || *yield < 0)
    return "Surface positive, nombre de plants (entier) et rendement objectif valides obligatoires.";
  const std::string_view planted = form_.value("dateMiseEnPlace");
  // Dates are compared as text, which follows the calendar only while both are written year first
  // with a fixed width. Planting today is accepted, tomorrow is not.
  if (planted.empty() || planted > today_) return "Date de mise en place invalide.";
  const std::string_view harvest = form_.value("dateRecoltePrevue");
  // The harvest has to fall at least one day after planting; the same day is refused.
  if (harvest.empty() || harvest <= planted) return "La récolte prévue doit suivre la mise en place.";
  if (!p) return "Parcelle introuvable.";
  // A finished cycle holds no surface: only a cycle in progress must fit.
  const Json* stored = form_.editing() ? find(form_.id()) : nullptr;
  // A new cycle has no stored record and counts as in progress. So does an edited one that can no
  // longer be found, which is then refused further down.
  const bool inProgress = !stored || stored->str("statut") == "En cours";
  // The small margin keeps rounding in the free surface from refusing a cycle that fills the plot
  // exactly. With 50 m² free, 50 passes and 50.01 does not.
  if (inProgress && *surface > freeOf(*p) + 0.001)
    return "Surface supérieure à la surface libre de " + std::string(p->str("nom")) + " (" +
           french::number(freeOf(*p), 0) + " m²).";
  if (form_.editing()) {
    if (!stored) return "Culture introuvable : modification refusée.";
    // Read without a test because find() has just found the same id in the same list.
    const auto index = records::indexById(cycles_, form_.id());
    // Keeps the number of living plants from going below zero: with 30 plants recorded as lost, 30
    // is accepted and 25 refused.
    if (*plants < indicatorsOf(*index).plantsPerdus) return "Nombre de plants inférieur aux pertes déjà enregistrées.";
    return {};
  }
  // Rest and service are checked for new cycles only, so a cycle already on a plot can be
  // corrected after the plot's state changes. Rest is tested first because its message also gives
  // the detail.
  const auto avail = plots::availability(*p, byPlot_.of(p->str("id")), today_, app_.time());
  if (avail.libelle == "En repos") return "Parcelle en repos : " + avail.detail + ". Choisissez une autre parcelle.";
  if (p->str("statut") != "Actif") return "Parcelle hors service.";
  return {};
}

// Checks the form, turns its text into record fields, prepares the confirmation and hands both
// ways of building the record to saveForm(). The first builder makes a new record, the second
// updates the stored one.
void CropCyclesPage::save() {
  if (!form_.isOpen() || !canSave()) return;
  const Json* p = plot(form_.value("parcelleId"));
  // Must come before any use of p below: an empty refusal is what guarantees that the plot exists
  // and that the numbers can be read.
  if (const std::string why = refusal(p); !why.empty()) return sayRefusal(why);
  Json fields = Json::object();
  // Number fields are stored as numbers, 0 when empty. Name and variety lose their outer spaces;
  // the remaining fields are stored as they stand in the form.
  for (auto f : kFields) {
    const std::string_view v = form_.value(f);
    if (isNumberField(f))
      fields.set(f, numbers::typedNumberOrZero(v));
    else if (f == "nom" || f == "variete")
      fields.set(f, french::trim(v));
    else
      fields.set(f, v);
  }
  const std::string now = dates::nowIso(app_.time());
  // Looked up before the write, while the new cycle is not yet in cycles_. The pointer leads into
  // that list, so it is used for the message before cyclesChanged() replaces it.
  const Json* previous = form_.editing() ? nullptr : rotationConflict(p->str("id"), form_.value("espece"), cycles_);
  std::string created;
  if (!form_.editing()) {
    // The record builder below works the code out again. Both give the same code as long as
    // stored_ does not change in between, so nothing may alter the list before saveForm().
    const std::string code = nextCode(stored_);
    created = "Culture " + code + " mise en place sur " + std::string(p->str("nom")) + " · récolte prévue le " +
              dates::displayDate(form_.value("dateRecoltePrevue"));
    if (previous)
      created += " · attention : " +
                 lowerText(catalogs::botanicalFamily(catalogs::normaliseCrop(form_.value("espece")))) + " après " +
                 lowerText(previous->str("espece"));
    created += ".";
  }
  saveForm(
      keys::cultures, stored_,
      [&] {
        Json record = Json::object();
        for (const auto& m : fields.members()) record.set(m.name(), m.value);
        // Status and end come before the identity, as every new cycle is written.
        Json ordered = Json::object();
        for (auto f : {"nom", "espece", "variete", "mode", "exploitationId", "parcelleId", "dateMiseEnPlace", "surface",
                       "nombrePlants", "rendementObjectif", "dateRecoltePrevue", "semenceId", "responsable",
                       "observations"})
          ordered.set(f, record[f]);
        ordered.set("statut", "En cours");
        ordered.set("dateFin", "");
        ordered.set("id", codes::newId());
        ordered.set("code", nextCode(stored_));
        ordered.set("createdAt", now);
        ordered.set("updatedAt", now);
        return ordered;
      },
      [&](const Json& stored) {
        // fields holds only what the form edits. Status, end date, id, code and creation time are
        // not among them, so editing an ended cycle does not reopen it.
        Json record = records::merged(stored, fields);
        record.set("updatedAt", now);
        return record;
      },
      created, "Culture modifiée.", true);
  // Runs whatever the outcome of saveForm(), so the grouping by plot and the indicators match
  // whatever stored_ now holds.
  cyclesChanged();
  readWorkforce();
}

// ---------------------------------------------------------------- end and deletion

void CropCyclesPage::endCycle() {
  // Searched in stored_, not cycles_, because this position is used to replace the record in the
  // list that is written back.
  const auto index = records::indexById(stored_, ending_);
  // The cycle is no longer in the list: the dialog is closed without a message.
  if (!index) {
    ending_.clear();
    return;
  }
  const Json& cycle = stored_[*index];
  const std::string_view date = end_.str("date");
  // The end may fall on any day from planting to today, both included. On an error ending_ stays
  // set, so the dialog remains open with the entries and the message held in end_.
  if (date.empty() || date > today_ || date < cycle.str("dateMiseEnPlace")) {
    end_.set("error", "Date de fin invalide.");
    return;
  }
  // The reason is added after the existing notes rather than replacing them: "Paillage" with the
  // reason "grêle" becomes "Paillage · Fin : grêle". A blank reason leaves the notes unchanged.
  std::string observations(cycle.str("observations"));
  const std::string_view reason = french::trim(end_.str("motif"));
  if (!reason.empty()) {
    if (!observations.empty()) observations += " · ";
    observations += "Fin : " + std::string(reason);
  }
  // Whatever else the dialog holds counts as "Terminée", so no other status can be written here.
  const std::string issue(end_.str("issue") == "Perdue" ? "Perdue" : "Terminée");
  // A copy is changed, so that stored_ keeps its record as it was if the write is refused.
  Json ended = cycle;
  ended.set("statut", issue);
  ended.set("dateFin", date);
  ended.set("observations", observations);
  ended.set("updatedAt", dates::nowIso(app_.time()));
  // Copied before commit(), because cycle refers into stored_, which the write may replace, and
  // the code is needed for the message afterwards.
  const std::string code(cycle.str("code"));
  // When the write is refused, the ending stays open with its entries and the derived lists are
  // left alone.
  if (!commit(keys::cultures, stored_, records::withReplaced(stored_, *index, std::move(ended)), true)) return;
  cyclesChanged();
  ending_.clear();
  say(issue == "Perdue" ? code + " déclarée perdue. La parcelle passe en repos." : code + " terminée. La parcelle passe en repos.");
}

// Deletes only the cycle the question was asked about: any other id is ignored. Records that refer
// to the cycle block the deletion, since they would otherwise point to a cycle that is gone; the
// message counts them by kind and suggests ending the cycle instead.
void CropCyclesPage::confirmDelete(std::string_view id) {
  if (id != deleting_) return;
  const auto linked = linkedRecords(app_.store(), id);
  if (linked.any()) {
    deleting_.clear();
    sayRefusal("Suppression refusée : " + reg::count(linked.interventions) + " intervention(s), " +
        reg::count(linked.observations) + " observation(s), " + reg::count(linked.applications) + " apport(s), " +
        reg::count(linked.harvests) + " récolte(s) et " + reg::count(linked.sales) +
        " vente(s) liés. Terminez la culture à la place.");
    return;
  }
  // removeAsked() is not given an id, so deleting_ has to stay set until it has run.
  removeAsked(keys::cultures, stored_, "Culture supprimée.", true);
  deleting_.clear();
  cyclesChanged();
}

reg::DeletionTexts CropCyclesPage::deletionTexts(const Json& cycle) const {
  return {.question = "Supprimer " + std::string(cycle.str("code")) + " ?",
          .body = ui::row({ui::text("La culture"), reg::strong(cycle.str("nom")), ui::text("sera supprimée de cet ordinateur.")},
                          "xs"),
          .confirm = "Supprimer",
          .backdropCloses = false};
}

// One dialog at a time: an open sheet comes before an ending, and both before the dialogs of the
// base class. If the cycle of a sheet or an ending can no longer be found, no dialog is shown at
// all.
Json CropCyclesPage::dialog() {
  if (!sheet_.empty()) {
    const auto index = records::indexById(cycles_, sheet_);
    if (!index) return Json();
    const Json& c = cycles_[*index];
    // The harvests are read each time a sheet is shown.
    const Json harvests = app_.store().readRows(keys::production).rows;
    return cycleSheet({c, indicatorsOf(*index), plot(c.str("parcelleId")), records::findById(seeds_, c.str("semenceId")),
                       protection_, fertilisations_, harvests},
                      action("closeSheet"));
  }
  if (!ending_.empty()) {
    const Json* c = find(ending_);
    return c ? endDialog(*c, end_, module_) : Json();
  }
  return RegisterPage::dialog();
}

// Verbs with a treatment of their own are taken before the shared ones: resetFilters is finished
// here and does not reach handleShared(), while cancel only refreshes the staff names and then
// goes on to it. What the shared part does not take is handled by the chain below.
void CropCyclesPage::handle(std::string_view verb, const Event& e) {
  if (verb == "resetFilters") {  // shows every status, not only the cycles in progress
    filters_.set("search", "");
    filters_.set("statut", "Tous");
    filters_.resetPeriod();
    window_.reset();
    return;
  }
  if (verb == "cancel") readWorkforce();
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew();
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
  else if (verb == "sheet") sheet_ = find(e.arg("id")) ? std::string(e.arg("id")) : std::string();
  else if (verb == "closeSheet") sheet_.clear();
  else if (verb == "finish") {
    // Only a cycle in progress can be ended, so an ended one cannot have its end date and status
    // overwritten this way. end_ is built afresh, which also drops the error and entries of an
    // earlier attempt.
    const Json* c = find(e.arg("id"));
    if (!c || c->str("statut") != "En cours") return;
    ending_ = std::string(e.arg("id"));
    end_ = Json::object({{"issue", "Terminée"}, {"date", today_}, {"motif", ""}});
  } else if (verb == "endInput") {
    // Only these names are accepted because end_ also holds the error text, which an input event
    // must not be able to set.
    if (e.name() == "issue" || e.name() == "date" || e.name() == "motif") end_.set(e.name(), e.value());
  } else if (verb == "end") endCycle();
  else if (verb == "cancelEnd") ending_.clear();
  else if (verb == "dismiss") line_.clear();
}

// ---------------------------------------------------------------- list

Json CropCyclesPage::rowOf(std::size_t index) const {
  // index is a position in cycles_, as given by list(), and serves for indicators_ too.
  const Json& c = cycles_[index];
  const Indicators& ind = indicatorsOf(index);
  const std::string_view id = c.str("id");
  const std::string_view statut = c.str("statut");

  // Reads species, variety, then mode in lower case; an empty variety is left out together with
  // its separator.
  std::string kind(c.str("espece"));
  if (!c.str("variete").empty()) kind += " · " + std::string(c.str("variete"));
  kind += " · " + lowerText(c.str("mode"));
  const Json* p = plot(c.str("parcelleId"));

  ui::Children harvest{ui::text(dates::displayDate(c.str("dateRecoltePrevue")))};
  // Without a value only the date is shown. Otherwise -3 gives "depuis 3 j" as a warning, 5 gives
  // "dans 5 j", and the day itself reads "dans 0 j".
  if (ind.joursAvantRecolte) {
    const long long d = *ind.joursAvantRecolte;
    harvest.push_back(d < 0 ? ui::text("depuis " + std::to_string(-d) + " j", "warning")
                            : ui::text("dans " + std::to_string(d) + " j", "small"));
  }
  ui::Children status{ui::pill(statut, statut == "En cours" ? "active" : "plain")};
  // An empty answer means there is no date to show. The warning does not depend on the status, so
  // an ended cycle can carry it as well.
  const std::string dar = records_->preHarvestEnd(id, today_, app_.time());
  if (!dar.empty()) status.push_back(ui::text("DAR → " + dates::displayDate(dar), "warning"));

  const bool running = statut == "En cours";
  return ui::tableRow(
      id, {reg::strong(c.str("code")),
           ui::row({ui::badge(speciesIcon(c.str("espece"))), reg::twoLines(reg::strong(c.str("nom")), kind)}, "s", "center"),
           reg::twoLines(ui::text(p ? p->str("nom") : std::string_view("—")),
                         french::number(c["surface"], 0) + " m² · le " + dates::displayDate(c.str("dateMiseEnPlace"))),
           reg::twoLines(ui::text(french::number(ind.plantsVivants, 0)),
                         ind.reprise ? french::number(*ind.reprise, 1) + " % en place" : std::string("—")),
           reg::twoLines(ui::text(ind.stade),
                         ind.vigueur ? "vigueur " + french::number(*ind.vigueur, 0) + "/5" : std::string()),
           ui::stack(std::move(harvest)),
           reg::twoLines(reg::strong(french::number(ind.kgRecoltes, 0) + " kg"),
                         "sur ≈ " + french::number(ind.kgAttendus, 0) + " kg"),
           ui::stack(std::move(status)),
           reg::recordActions(module_, c,
                           {{"Fiche", "sheet"}, {"Terminer", "finish", !running}, {"Modifier", "edit"}, {"Supprimer", "delete"}})});
}

Json CropCyclesPage::list() {
  const Json newButton = createButton("+ Nouvelle culture", "new");
  const auto items = cycles_.items();
  // Refreshed before the filter below runs, since the filter looks up farm names through it.
  farmById_.refresh(app_.copies().exploitations);
  // Kept for the session until the cycles, the plots, the farms or the filters change.
  struct KeptListed {
    Memo<std::vector<std::size_t>> memo;
  };
  const period::Period period = listedPeriod();
  // Holds each filter the callback reads; a new filter must be added, or the list would not react
  // to it. The separator keeps neighbouring parts from running together: "ab" then "c" differs
  // from "a" then "bc".
  const std::string filtersKey = filters_["statut"] + '\x1f' + filters_["search"] + '\x1f' + period.key();
  // Keeps positions, not records, so the result is valid only for the cycles_ it was made from.
  // Plots and farms are among the keys because the search reads their names.
  const std::vector<std::size_t>& listed = app_.derived().get<KeptListed>().memo.get(
      {cycles_, plots_, app_.copies().exploitations}, filtersKey, [&] {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < items.size(); ++i) {
          const Json& c = items[i];
          if (!filters_.accepts("statut", c.str("statut"))) continue;
          // The period applies to the planting date, not to the expected harvest or the end.
          if (!period.contains(c.str("dateMiseEnPlace"))) continue;
          const Json* p = plot(c.str("parcelleId"));
          const Json* farm = farmById_.find(c.str("exploitationId"));
          // A cycle whose plot is not found is searched under "—", the same text rowOf() shows in
          // its place.
          if (french::searchMatch(filters_["search"],
                                  {c.str("code"), c.str("nom"), c.str("espece"), c.str("variete"), c.str("mode"),
                                   c.str("responsable"), p ? p->str("nom") : std::string_view("—"),
                                   farm ? farm->str("nom") : std::string_view()},
                                  /*keepEmpty=*/true))
            out.push_back(i);
        }
        return out;
      });
  // Tells an empty register from filters that let nothing through, and sends the user to create a
  // plot first when there is none.
  if (listed.empty())
    return emptyOr(ui::empty("🥬", cycles_.empty() ? "Aucune culture enregistrée" : "Aucune culture pour ces filtres",
                     plots_.empty() ? "Créez d’abord une parcelle dans le module Parcelles & planches."
                                    : "Mettez en place votre première culture sur une parcelle.",
                     {newButton}));
  return table("Liste des cultures",
               {{"Code"},
                {"Culture"},
                {"Parcelle"},
                {"Plants", "end"},
                {"Stade"},
                {"Récolte prévue"},
                {"Récolté / attendu", "end"},
                {"Statut"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(i); },
               "Plants en place = plants mis en place − pertes (Protection des cultures). Récolte attendue = rendement "
               "(dernière estimation du Suivi des cultures, sinon objectif) × surface × part des plants en place. DAR : "
               "délai avant récolte après un traitement. « Terminer » libère la parcelle, qui passe en repos.");
}

// Builds the page from top to bottom: header, totals, message line, filters, list. The totals run
// over all the cycles and ignore the filters, so they do not change while the user searches.
Json CropCyclesPage::render() {
  // Kept for the session until the cycles, the registers of their indicators or the day change.
  struct Figures {
    std::size_t running = 0, soon = 0;
    double surface = 0, expected = 0, harvested = 0;
  };
  struct KeptFigures {
    Memo<Figures> memo;
  };
  const WorkingCopies& copies = app_.copies();
  // The names are bound by position and must follow the order in which Figures declares its
  // members: swapping two of the same type would still compile and show one total under the
  // other's title.
  const auto [running, soon, surface, expected, harvested] = app_.derived().get<KeptFigures>().memo.get(
      {cycles_, copies.protection, copies.observations, copies.production}, today_, [&] {
        Figures f;
        const auto items = cycles_.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
          const Indicators& ind = indicators_[i];
          // Added before the status test, so ended and lost cycles count towards the kilograms
          // harvested. The totals after the test cover cycles in progress only.
          f.harvested += ind.kgRecoltes;
          if (items[i].str("statut") != "En cours") continue;
          ++f.running;
          f.surface += numbers::numberOrZero(items[i]["surface"]);
          f.expected += ind.kgAttendus;
          // Late harvests count too, as their number of days is negative: -2 and 7 are counted, 8
          // is not, nor is a cycle without a value. This is why the day is part of the key.
          if (ind.joursAvantRecolte && *ind.joursAvantRecolte <= 7) ++f.soon;
        }
        return f;
      });
  ui::Children page{
      ui::header("PRODUCTION MARAÎCHÈRE", "Cultures",
                 "Mettez en place vos cultures (une espèce, une variété, une parcelle, une date) et suivez les plants, le "
                 "stade, la récolte prévue et les kilos récoltés.",
                 {createButton("+ Nouvelle culture", "new")}),
      registerFigures({{"Cultures en cours", reg::count(running), french::number(surface, 0) + " m² cultivés"},
                    {"Récolte attendue", french::number(expected, 0) + " kg", "cultures en cours"},
                    {"Déjà récolté", french::number(harvested, 0) + " kg", "toutes cultures"},
                    {"À récolter", reg::count(soon), "récolte prévue sous 7 jours"}})};
  line_.addLine(page, action("dismiss"));
  page.push_back(reg::filterBar(module_, filters_, "Rechercher par code, nom, espèce, variété, parcelle…",
                                {{"statut", "Statut de la culture", reg::options({"Tous", "En cours", "Terminée", "Perdue"})}},
                                "Rechercher", true, periodToday()));
  page.push_back(list());
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
