/*
 * Runs the nursery page, where batches are sown, their emergence recorded, and then transplanted
 * into a crop, declared failed or deleted. Verbs arrive in handle(), which opens one of three
 * forms or asks a question; the matching save or answer method then writes to the store. Those
 * methods work from the batches as stored rather than from the page's copy, and replace batches_
 * with the result. The list and the figures are cached against the identity of batches_, so
 * replacing it is what makes render() compute them again.
 */
#include "crops/nursery_page.h"

#include <algorithm>
#include <cmath>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "crops/crop_cycles.h"
#include "crops/nursery.h"
#include "crops/plots.h"
#include "view/working_copies.h"

namespace norvel::crops {

namespace {

// These two names are used twice and must agree: dialog() puts them in the prefix given to each
// form, and handle() reads them back to tell which form sent a verb.
constexpr std::string_view kEmergence = "levee";
constexpr std::string_view kTransplant = "repiquage";

// For numbers placed in form fields, which are read back later as typed numbers; french::number()
// is kept for text that is only displayed.
std::string plain(double v) { return jsNumber(v); }

// A field that is missing or not a number is shown as 0.
std::string grouped(const Json& v) { return french::number(numbers::numberOrZero(v), 0); }

// "tomate 25 j · oignon 45 j · …" for the species raised in a nursery.
std::string nurseryDurations() {
  // Entries are joined with a separator placed before each one but the first, so skipped species
  // leave no gap. "Autre" has no species of its own to describe, and a duration of 0 or less marks
  // a crop that spends no time in a nursery.
  std::string out;
  for (auto crop : catalogs::crops()) {
    if (crop == "Autre") continue;
    const int days = catalogs::cropProfile(crop).nurseryDays;
    if (days <= 0) continue;
    if (!out.empty()) out += " · ";
    out += french::lower(crop) + " " + std::to_string(days) + " j";
  }
  return "Durées indicatives de pépinière : " + out + ".";
}

// Gate for the row's operations: the emergence and transplant forms open, and a failure is asked
// about, only for a batch in this state.
bool growing(const Json& b) { return b.str("statut") == nursery::kGrowing; }

}  // namespace

// The filter starts on the batches still in the nursery; its value must be one of the texts
// compared in listed().
NurseryPage::NurseryPage(AppContext& app) : RegisterPage(app, "pepiniere", reg::Filters({{"vue", "En pépinière"}})) {
  speakOnOwnLine();
  readRecords();
}

// Loads what the page works from. today_ is fixed here, so the checks, proposals, ages and the
// seven-day limit all use the same day. lotById_ is refreshed after lots_ because it indexes that
// list.
void NurseryPage::readRecords() {
  RecordStore& store = app_.store();
  today_ = dates::today(app_.time());
  batches_ = store.readCollection(keys::pepiniere);
  lots_ = store.readCollection(keys::semences);
  lotById_.refresh(lots_);
  plots_ = plots::readPlots(store);
}

const Json* NurseryPage::find(std::string_view id) const {
  // Refreshed at each lookup, since batches_ is replaced after each successful change and an index
  // of the former list would give outdated records. Treat the returned pointer as good only until
  // batches_ is assigned again.
  batchById_.refresh(batches_);
  return batchById_.find(id);
}

// Shared by the three forms. On failure it moves the focus to the first field in error and returns
// false, so the callers stop before writing and their dialog stays open.
bool NurseryPage::checked(reg::FormDialog& dialog, const reg::FormLayout& layout) {
  if (dialog.validate(layout)) return true;
  app_.effect(Json::object({{"type", "focus"}, {"name", dialog.firstError()}}));
  return false;
}

// The status line sits behind the dialog: a refusal says it in the dialog too.
ui::Children NurseryPage::dialogNotes() const {
  ui::Children notes;
  line_.addToForm(notes);
  return notes;
}

ui::Children NurseryPage::formNotes() const { return dialogNotes(); }

// ---------------------------------------------------------------- new sowing

const reg::FormLayout& NurseryPage::formLayout() const {
  // The species decides which varieties and seed lots are offered, so the layout has to be built
  // again as the form changes.
  const std::string_view species = form_.value("espece");
  std::vector<std::string> varieties;
  for (auto v : catalogs::varieties(species)) varieties.emplace_back(v);
  // A pass over every lot: made again only when the species changes, not at each keystroke.
  if (lotChoiceOf_ != species) {
    lotChoice_ = {{"", "Non précisé"}};
    for (const Json& s : lots_.items()) {
      // A lot is offered only if it is of the chosen species and still marked available.
      if (s.str("espece") != species || s.str("statut") != "Disponible") continue;
      // Code, then variety, or the species when no variety was noted, then the supplier-side
      // number if there is one, as in "code · Roma · lot 12".
      std::string label = std::string(s.str("code")) + " · " +
                          std::string(s.str("variete").empty() ? s.str("espece") : s.str("variete"));
      if (!s.str("numeroLot").empty()) label += " · lot " + std::string(s.str("numeroLot"));
      lotChoice_.push_back({std::string(s.str("id")), std::move(label)});
    }
    // Set once the list is complete. The species is enough as a key because lots_ is read only in
    // readRecords().
    lotChoiceOf_ = std::string(species);
  }
  std::vector<ui::Option> farms{{"", "Non précisée"}};
  for (const Json& f : app_.copies().exploitations.items())
    farms.push_back({std::string(f.str("id")), std::string(f.str("code")) + " · " + std::string(f.str("nom"))});

  layout_ = reg::FormLayout{.caption = "MODULE PÉPINIÈRE", .newTitle = "Nouveau semis", .createLabel = "Enregistrer le semis"};
  // lotChoice_ is copied into the field, unlike the varieties and farms, which are moved: later
  // calls for the same species reuse it.
  layout_.fields = {
      {.name = "espece", .label = "Espèce", .kind = "select", .options = reg::optionsOf(catalogs::crops())},
      {.name = "variete", .label = "Variété", .placeholder = "Choisir ou saisir", .suggestions = std::move(varieties)},
      {.name = "semenceId", .label = "Lot de semences", .kind = "select", .options = lotChoice_},
      {.name = "exploitationId", .label = "Exploitation", .kind = "select", .options = std::move(farms)},
      {.name = "contenant", .label = "Contenant", .kind = "select", .options = reg::optionsOf(nursery::containers())},
      {.name = "dateSemis", .label = "Date de semis", .kind = "date", .required = true},
      {.name = "grainesSemees", .label = "Graines semées", .kind = "number", .min = 1, .step = 1},
      {.name = "dateRepiquagePrevue", .label = "Repiquage prévu", .kind = "date"},
      {.name = "observations",
       .label = "Observations",
       .kind = "textarea",
       .wide = true,
       .placeholder = "Ex. terreau, ombrage, filet anti-insectes"},
  };
  return layout_;
}

void NurseryPage::formChanged(std::string_view name) {
  // Reads the form when called, so it sees the value just changed. With 25 nursery days, a sowing
  // on 1 March plans the transplant for 26 March.
  const auto planned = [&] {
    return dates::addDays(app_.time(), form_.value("dateSemis"), nursery::nurseryDays(form_.value("espece")));
  };
  if (name == "espece") {
    // The variety and the lot belonged to the former species; kept, they would no longer match the
    // choices offered.
    form_.set("variete", "");
    form_.set("semenceId", "");
    form_.set("dateRepiquagePrevue", planned());
  } else if (name == "dateSemis") {
    // Replaces the planned date even if it was typed by hand. Changes to fields other than the
    // species and the sowing date leave it alone.
    form_.set("dateRepiquagePrevue", planned());
  }
}

// Proposes a complete sowing that can be saved as it stands. The first farm is preselected, or
// none when no farm exists.
void NurseryPage::openNew() {
  line_.formOpened();
  const Json& farms = app_.copies().exploitations;
  // "Tomate" appears twice and must stay the same in both places: formChanged() is not called
  // here, so the planned date is worked out directly for the species proposed.
  form_.openNew(Json::object({{"espece", "Tomate"},
                              {"variete", ""},
                              {"semenceId", ""},
                              {"exploitationId", farms.size() ? farms[0].str("id") : std::string_view()},
                              {"contenant", nursery::containers()[0]},
                              {"dateSemis", today_},
                              {"grainesSemees", "500"},
                              {"dateRepiquagePrevue", dates::addDays(app_.time(), today_, nursery::nurseryDays("Tomate"))},
                              {"observations", ""}}));
}

// Checks the fields, then the sowing date, the seeds and the planned date, and stops at the first
// refusal with the form still open. Past the checks, one write is attempted and the form closes.
void NurseryPage::saveNew() {
  if (!form_.isOpen() || !checked(form_, formLayout())) return;
  const std::string_view sown = form_.value("dateSemis");
  // The form of the date is tested first because the comparison is made on text, which follows the
  // calendar only for well-formed dates. A sowing dated today is accepted.
  if (!dates::hasDateForm(sown) || sown > today_) return say("La date de semis ne peut pas être dans le futur.");
  // Holds nothing when the text is not a whole number, so that case is tested before the value is
  // read; 0 seeds is refused as well.
  const auto seeds = nursery::wholeNumber(form_.value("grainesSemees"));
  if (!seeds || *seeds < 1) return say("Nombre de graines (ou de poquets) semées invalide.");
  const std::string_view planned = form_.value("dateRepiquagePrevue");
  // Strictly after the sowing: the same day is refused.
  if (!dates::hasDateForm(planned) || planned <= sown) return say("Le repiquage prévu doit suivre le semis.");

  // A typed variety wins. Left blank, it is taken from the chosen lot, and stays blank if no lot
  // is found.
  std::string variety(french::trim(form_.value("variete")));
  if (variety.empty())
    if (const Json* lot = lotById_.find(form_.value("semenceId"))) variety = std::string(lot->str("variete"));
  // The code follows the batches as stored, not only those this page read.
  const Json stored = app_.store().readCollection(keys::pepiniere);
  // Taken from the same list that is written back below, so batches added by another page are
  // counted for the number and kept in the write.
  const std::string code = nursery::nextCode(stored);
  // A new batch starts with no emergence, no transplant and no crop. The empty dateLevee matters:
  // rowOf() reads it, not the number of plants, as "no emergence recorded".
  Json batch = Json::object({{"espece", form_.value("espece")},
                             {"variete", variety},
                             {"semenceId", form_.value("semenceId")},
                             {"exploitationId", form_.value("exploitationId")},
                             {"contenant", form_.value("contenant")},
                             {"dateSemis", sown},
                             {"grainesSemees", static_cast<double>(*seeds)},
                             {"dateRepiquagePrevue", planned},
                             {"observations", french::trim(form_.value("observations"))},
                             {"id", codes::newId()},
                             {"code", code},
                             {"dateLevee", ""},
                             {"plantsLeves", 0},
                             {"plantsRepiques", 0},
                             {"statut", nursery::kGrowing},
                             {"cultureId", ""},
                             {"createdAt", dates::nowIso(app_.time())}});
  // Composed before the form closes, because planned is only a view and does not own its text.
  const std::string notice =
      "Semis " + code + " enregistré · repiquage prévu le " + dates::displayDate(planned) + ".";
  Json next = records::withFirst(stored, std::move(batch));
  // The form closes after the write attempt, whatever its outcome.
  form_.close();
  // batches_ is replaced only after the write succeeds, so a refused write leaves the list on
  // screen as it was.
  if (!app_.store().writeCollection(keys::pepiniere, next)) return say(nursery::kSaveFailed);
  batches_ = std::move(next);
  say(notice);
}

// ---------------------------------------------------------------- emergence

const reg::FormLayout& NurseryPage::emergenceLayout() const {
  // The batch may be missing from the list; the caption is then blank and the seeds count as 0, so
  // the layout can still be built.
  const Json* batch = find(emergenceOf_);
  const double seeds = batch ? numbers::numberOrZero((*batch)["grainesSemees"]) : 0;
  const double plants = numbers::typedNumberOrZero(emergence_.value("plants"));
  emergenceLayout_ = reg::FormLayout{.caption = "LEVÉE · " + std::string(batch ? batch->str("code") : ""),
                                     .newTitle = std::string(batch ? batch->str("espece") : ""),
                                     .createLabel = "Enregistrer la levée",
                                     .size = "s"};
  // The rate is a disabled field computed from what is typed: 425 plants out of 500 seeds shows 85
  // %. The divisor is at least 1, which avoids dividing by zero. saveEmergence() passes on only
  // the date and the plants.
  emergenceLayout_.fields = {
      {.name = "date", .label = "Date de levée", .kind = "date", .required = true},
      {.name = "plants", .label = "Plants levés", .kind = "number", .min = 0, .step = 1},
      {.name = "taux",
       .label = "Taux de levée",
       .value = french::number(plants / std::max(1.0, seeds) * 100, 0) + " % des " + plain(seeds) + " graines",
       .disabled = true},
  };
  return emergenceLayout_;
}

// Opens the emergence form for a batch still in the nursery; another state or an unknown id is
// ignored.
void NurseryPage::openEmergence(std::string_view id) {
  const Json* batch = find(id);
  if (!batch || !growing(*batch)) return;
  line_.formOpened();
  const double recorded = numbers::numberOrZero((*batch)["plantsLeves"]);
  // An earlier count is proposed again so that it can be corrected. Without one, 85 % of the seeds
  // is proposed, rounded to a whole plant: 500 seeds give 425. A recorded count of 0 also gets
  // this proposal.
  const double proposed =
      recorded != 0 ? recorded : std::round(numbers::numberOrZero((*batch)["grainesSemees"]) * 0.85);
  // Remembers which batch the form is about; the layout, dialog() and saveEmergence() find it
  // through this id.
  emergenceOf_ = std::string(id);
  emergence_.openNew(Json::object({{"date", today_}, {"plants", plain(proposed)}}));
}

// Hands the typed texts to nursery::recordEmergence(), which decides and writes. The message is
// shown in every case, and out.done then tells whether the dialog has served its purpose.
void NurseryPage::saveEmergence() {
  if (!emergence_.isOpen() || !checked(emergence_, emergenceLayout())) return;
  const nursery::Outcome out = nursery::recordEmergence(
      app_.store(), emergenceOf_, {.date = emergence_.value("date"), .plants = emergence_.value("plants")}, today_);
  say(out.message);
  // A refused check keeps the dialog open; a write attempt closes it.
  if (!out.done) return;
  // After a failed attempt the outcome's list is not used; the store is read again so that the
  // page shows what is really there.
  batches_ = out.ok ? out.batches : app_.store().readCollection(keys::pepiniere);
  emergence_.close();
  emergenceOf_.clear();
}

// ---------------------------------------------------------------- transplant

const reg::FormLayout& NurseryPage::transplantLayout() const {
  // Describes the form only. The plots offered were prepared once by openTransplant(), so typing
  // in the form does not go through the plots again.
  const Json* batch = find(transplantOf_);
  transplantLayout_ = reg::FormLayout{.caption = "REPIQUAGE · " + std::string(batch ? batch->str("code") : ""),
                                      .newTitle = "Créer la culture",
                                      .createLabel = "Repiquer et créer la culture"};
  transplantLayout_.fields = {
      {.name = "nom", .label = "Nom de la culture"},
      {.name = "date", .label = "Date de repiquage", .kind = "date", .required = true},
      {.name = "parcelleId", .label = "Parcelle", .kind = "select", .options = plotChoice_},
      {.name = "plants", .label = "Plants repiqués", .kind = "number", .min = 1, .step = 1},
      {.name = "surface", .label = "Surface (m²)", .kind = "number", .min = 0.01},
      {.name = "rendement", .label = "Rendement objectif (kg/m²)", .kind = "number", .min = 0},
  };
  return transplantLayout_;
}

// Prepares the transplant form: lists the active plots with their state, picks one to propose, and
// works out the name, plants, surface and yield from the batch and the catalog.
void NurseryPage::openTransplant(std::string_view id) {
  const Json* batch = find(id);
  if (!batch || !growing(*batch)) return;
  line_.formOpened();
  // The plots' occupation as stored now: another page may have placed a crop since.
  const plots::CyclesByPlot byPlot(app_.store().readCollection(keys::cultures));
  // The blank entry stays selected when no plot is suitable, leaving the choice to the user.
  plotChoice_ = {{"", "Choisir une parcelle"}};
  const Json* chosen = nullptr;
  for (const Json& p : plots_.items()) {
    // An inactive plot is neither offered nor proposed.
    if (p.str("statut") != "Actif") continue;
    const auto& cycles = byPlot.of(p.str("id"));
    const auto avail = plots::availability(p, cycles, today_, app_.time());
    // Proposes the first available plot, in the order of plots_, that is not itself a nursery.
    // Occupied and nursery plots remain in the list, with their state in the label.
    if (!chosen && p.str("type") != "Pépinière" && avail.disponible) chosen = &p;
    plotChoice_.push_back({std::string(p.str("id")), std::string(p.str("code")) + " · " + std::string(p.str("nom")) +
                                                         " · " + avail.libelle + " · " +
                                                         french::number(plots::freeSurface(p, cycles), 0) + " m² libres"});
  }
  const std::string_view species = batch->str("espece");
  const auto& profile = catalogs::cropProfile(species);
  // Counts the seedlings that came up once an emergence is recorded, and the seeds sown before
  // that.
  const double plants = static_cast<double>(nursery::plantsAvailable(*batch));
  // A density of 0 in the catalog is replaced by 1 plant per m², since the next step divides by
  // it.
  const double density = profile.plantsPerM2 == 0 ? 1 : profile.plantsPerM2;
  // 425 plants at 2.5 per m² propose 170 m²; very small batches propose at least 1 m².
  double surface = std::max(1.0, std::round(plants / density));
  // Limited to what the proposed plot has left: with 120 m² free, the 170 m² above become 120.
  if (chosen) surface = std::min(surface, plots::freeSurface(*chosen, byPlot.of(chosen->str("id"))));
  // Species, variety if there is one, then the batch code, which keeps two crops of the same
  // variety apart: "Tomate Roma (PEP-7)" for a batch coded PEP-7.
  std::string name(species);
  if (!batch->str("variete").empty()) name += " " + std::string(batch->str("variete"));
  name += " (" + std::string(batch->str("code")) + ")";
  transplantOf_ = std::string(id);
  transplant_.openNew(Json::object({{"nom", name},
                                    {"date", today_},
                                    {"parcelleId", chosen ? chosen->str("id") : std::string_view()},
                                    {"plants", plain(plants)},
                                    {"surface", plain(surface)},
                                    {"rendement", plain(profile.yieldKgPerM2)}}));
}

// Three outcomes: success takes over the new batches and cycles and closes the dialog; a batch
// that is no longer in the nursery reloads the list and closes it; any other refusal leaves it
// open with its values.
void NurseryPage::saveTransplant() {
  if (!transplant_.isOpen() || !checked(transplant_, transplantLayout())) return;
  const nursery::Outcome out = nursery::transplant(app_.store(), transplantOf_,
                                                   {.name = transplant_.value("nom"),
                                                    .date = transplant_.value("date"),
                                                    .plotId = transplant_.value("parcelleId"),
                                                    .plants = transplant_.value("plants"),
                                                    .surface = transplant_.value("surface"),
                                                    .yield = transplant_.value("rendement")},
                                                   today_, app_.time(), dates::nowIso(app_.time()));
  say(out.message);
  if (out.ok) {
    batches_ = out.batches;
    // The shared cycles are replaced along with the batches, so pages working from the copies see
    // the new crop.
    app_.copies().cultures = out.cycles;
  } else if (out.done) {
    // The batch left the nursery meanwhile: nothing left to try.
    batches_ = app_.store().readCollection(keys::pepiniere);
  } else {
    return;  // the dialog stays open for another try
  }
  // Reached only when nothing is left to try; the id is cleared with the dialog so that it no
  // longer points to a batch.
  transplant_.close();
  transplantOf_.clear();
}

// ---------------------------------------------------------------- failure and deletion

void NurseryPage::failAnswered(const Event& e) {
  // A declined question changes nothing. The id comes back with the answer because handle()
  // attached it to the question.
  if (!e.args["answer"].asBool()) return;
  const nursery::Outcome out = nursery::declareFailure(app_.store(), e.arg("id"));
  say(out.message);
  // When the outcome is neither ok nor done, only the message is shown and the list stays as it
  // is.
  if (out.ok) {
    batches_ = out.batches;
  } else if (out.done) {
    batches_ = app_.store().readCollection(keys::pepiniere);  // the list shows the batch as stored
  }
}

void NurseryPage::confirmDelete(std::string_view id) {
  // The answer must concern the batch whose deletion is pending. The mark is cleared at once, so a
  // repeated answer does nothing.
  if (id != deleting_) return;
  deleting_.clear();
  const Json stored = app_.store().readCollection(keys::pepiniere);
  // The position is looked up in the list just read, not in batches_, because the two may differ
  // and the removal below goes by position.
  const auto index = records::indexById(stored, id);
  if (!index) return;
  // Rows of transplanted batches have no delete button, but the batch may have been transplanted
  // since the row was drawn, so the stored status is tested again. The crop keeps a link to its
  // batch.
  if (stored[*index].str("statut") == nursery::kTransplanted) return say("Semis lié à une culture : suppression refusée.");
  Json next = records::without(stored, *index);
  // As in saveNew(), the page's list changes only once the write has succeeded.
  if (!app_.store().writeCollection(keys::pepiniere, next)) return say(nursery::kSaveFailed);
  batches_ = std::move(next);
  say("Semis supprimé.");
}

// The question names the code; the body adds the species and the sowing date so that the batch can
// be recognised.
reg::DeletionTexts NurseryPage::deletionTexts(const Json& batch) const {
  return {.question = "Supprimer " + std::string(batch.str("code")) + " ?",
          .body = ui::row({ui::text("Le semis de"), reg::strong(batch.str("espece")),
                           ui::text("du " + dates::displayDate(batch.str("dateSemis")) + " sera supprimé de cet ordinateur.")},
                          "xs")};
}

// An own form is drawn only if its batch is still in the list; otherwise the shared dialogs get
// their turn. The prefixes built here are the ones handle() splits at the dot.
Json NurseryPage::dialog() {
  const std::string m = module_ + ".";
  if (emergence_.isOpen() && find(emergenceOf_))
    return emergence_.render(m + std::string(kEmergence), emergenceLayout(), dialogNotes());
  if (transplant_.isOpen() && find(transplantOf_)) {
    const std::string_view species = find(transplantOf_)->str("espece");
    // Recomputed from the date typed in the form, so the hint follows it: a transplant on 1 March
    // with a 90-day cycle announces 30 May.
    const std::string harvest = dates::addDays(app_.time(), transplant_.value("date"), catalogs::cropProfile(species).cycleDays);
    return transplant_.render(
        m + std::string(kTransplant), transplantLayout(), dialogNotes(),
        {ui::text("La culture est créée dans Cultures (mode « Repiquage »), liée à ce semis et à son lot de semences. "
                  "Récolte prévue : " + dates::displayDate(harvest) + ".",
                  "hint")});
  }
  return RegisterPage::dialog();
}

void NurseryPage::handle(std::string_view verb, const Event& e) {
  // The emergence and transplant dialogs send "<page>.levee.<verb>" and "<page>.repiquage.<verb>".
  const auto dot = verb.find('.');
  if (dot != std::string_view::npos) {
    const std::string_view owner = verb.substr(0, dot), sub = verb.substr(dot + 1);
    // A dotted verb from neither form is dropped here and does not reach the page's own verbs.
    if (owner != kEmergence && owner != kTransplant) return;
    reg::FormDialog& d = owner == kEmergence ? emergence_ : transplant_;
    if (sub == "input") d.input(e);
    else if (sub == "cancel") d.close();
    else if (sub == "save") owner == kEmergence ? saveEmergence() : saveTransplant();
    return;
  }
  // The shared verbs come first; the page's own are tried only when handleShared() did not take
  // the event.
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew();
  else if (verb == "save") saveNew();
  else if (verb == "emergence") openEmergence(e.arg("id"));
  else if (verb == "transplant") openTransplant(e.arg("id"));
  else if (verb == "fail") {
    // The question is asked only for a batch in the nursery. nursery::declareFailure() is called
    // later, from the answer, with the id carried along.
    if (const Json* b = find(e.arg("id")); b && growing(*b))
      app_.confirm("Déclarer le semis " + std::string(b->str("code")) + " en échec ?", action("failAnswered"),
                   Json::object({{"id", e.arg("id")}}));
  } else if (verb == "failAnswered") failAnswered(e);
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
  else if (verb == "dismiss") line_.clear();
}

// ---------------------------------------------------------------- list

Json NurseryPage::rowOf(const Json& b) const {
  // Builds one table row; list() must have refreshed cycleById_ beforehand, as the transplant cell
  // looks up the linked crop there.
  const std::string_view id = b.str("id");
  const std::string_view statut = b.str("statut");
  std::string kind(b.str("variete").empty() ? std::string_view("—") : b.str("variete"));
  // A lot that is no longer found leaves its code blank instead of hiding the batch.
  if (!b.str("semenceId").empty()) {
    const Json* lot = lotById_.find(b.str("semenceId"));
    kind += " · " + std::string(lot ? lot->str("code") : std::string_view());
  }
  const long long age = dates::dayDifference(app_.time(), b.str("dateSemis"), today_).value_or(0);
  const double seeds = numbers::numberOrZero(b["grainesSemees"]);
  // Decided by the date, so an emergence recorded with no plants up shows 0 and 0 % rather than a
  // dash. The divisor is at least 1, as in the form.
  Json emergence = b.str("dateLevee").empty()
                       ? ui::text("—")
                       : reg::twoLines(ui::text(grouped(b["plantsLeves"])),
                                       french::number(numbers::numberOrZero(b["plantsLeves"]) / std::max(1.0, seeds) * 100, 0) + " % · " +
                                           dates::displayDate(b.str("dateLevee")));
  Json transplant;
  // Once transplanted, the cell gives the plants moved and the crop's code, or the word "culture"
  // if that crop is not found. Before that, and for a failed batch, it gives the planned date.
  if (statut == nursery::kTransplanted) {
    const Json* cycle = cycleById_.find(b.str("cultureId"));
    transplant = reg::twoLines(ui::text(grouped(b["plantsRepiques"]) + " plants"),
                               "✓ " + std::string(cycle ? cycle->str("code") : std::string_view("culture")));
  } else {
    transplant = reg::twoLines(ui::text(dates::displayDate(b.str("dateRepiquagePrevue"))), "prévu");
  }
  Json actions;
  // Actions follow the state: all four in the nursery, deletion alone after a failure, and none
  // once transplanted, in keeping with the refusal in confirmDelete().
  if (statut == nursery::kGrowing)
    actions = reg::rowActions(module_, id,
                              {{"Levée", "emergence"}, {"Repiquer", "transplant"}, {"Échec", "fail"}, {"Supprimer", "delete"}});
  else if (statut != nursery::kTransplanted)
    actions = reg::rowActions(module_, id, {{"Supprimer", "delete"}});
  else
    actions = ui::stack({});
  return ui::tableRow(id, {reg::strong(b.str("code")),
                           reg::twoLines(reg::strong(b.str("espece")), kind),
                           ui::text(b.str("contenant")),
                           reg::twoLines(ui::text(dates::displayDate(b.str("dateSemis"))), std::to_string(age) + " j"),
                           ui::text(grouped(b["grainesSemees"])),
                           std::move(emergence),
                           std::move(transplant),
                           ui::pill(statut, statut == nursery::kTransplanted ? "active" : "plain"),
                           std::move(actions)});
}

// Positions in batches_ of the batches to show, filtered and sorted. The result is kept until the
// list or the filter changes, so drawing the page again does not sort again.
const std::vector<std::size_t>& NurseryPage::listed() {
  const std::string& view = filters_["vue"];
  if (listedOf_.identity() == batches_.identity() && listedFilter_ == view) return listed_;
  const auto items = batches_.items();
  listed_.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool g = growing(items[i]);
    // "Toutes" matches neither test and keeps every batch; "Terminées" covers transplanted and
    // failed ones alike.
    if ((view == "En pépinière" && !g) || (view == "Terminées" && g)) continue;
    listed_.push_back(i);
  }
  // Batches in the nursery first, then the newest sowings.
  std::stable_sort(listed_.begin(), listed_.end(), [&](std::size_t a, std::size_t b) {
    const bool ga = growing(items[a]), gb = growing(items[b]);
    if (ga != gb) return ga;
    return items[a].str("dateSemis") > items[b].str("dateSemis");
  });
  // The keys are stored last, once listed_ holds the result they stand for.
  listedOf_ = batches_;
  listedFilter_ = view;
  return listed_;
}

Json NurseryPage::list() {
  const auto items = batches_.items();
  const std::vector<std::size_t>& listed = this->listed();
  if (listed.empty()) {
    ui::Children actions;
    // The button is offered only when there is no batch at all; if the filter alone hides them,
    // the message says so instead.
    if (batches_.empty()) actions.push_back(createButton("Nouveau semis", "new"));
    return emptyOr(ui::empty("🌱", batches_.empty() ? "Aucun semis en pépinière" : "Aucun semis dans ce filtre",
                     "Enregistrez un semis pour suivre la levée et préparer le repiquage.", std::move(actions)));
  }
  // The linked cycles' codes as stored now.
  cycleById_.refresh(app_.store().readCollection(keys::cultures));
  return table("Semis en pépinière",
               {{"Code"},
                {"Espèce / variété"},
                {"Contenant"},
                {"Semis"},
                {"Graines", "end"},
                {"Levée", "end"},
                {"Repiquage"},
                {"Statut"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(items[i]); },
               "Taux de levée = plants levés ÷ graines semées. Endurcissez les plants (moins d’eau, plein soleil) quelques "
               "jours avant le repiquage, et repiquez en fin de journée, suivi d’un arrosage.");
}

// Draws one button per batch due soon, in the order prepared by summary(); pressing it opens the
// transplant form for that batch.
Json NurseryPage::toTransplant(const std::vector<const Json*>& soon) const {
  ui::Children entries{ui::text("7 prochains jours", "small")};
  for (const Json* b : soon) {
    std::string title(b->str("espece"));
    if (!b->str("variete").empty()) title += " · " + std::string(b->str("variete"));
    // Counted from the planned date to today, so positive means late: planned on the 10th and seen
    // on the 13th gives 3, "dépassé de 3 j"; planned on the 15th gives -2, "dans 2 j".
    const long long late = dates::dayDifference(app_.time(), b->str("dateRepiquagePrevue"), today_).value_or(0);
    const Json when = late > 0    ? ui::pill("dépassé de " + std::to_string(late) + " j", "plain")
                      : late == 0 ? ui::pill("aujourd’hui", "active")
                                  : ui::pill("dans " + std::to_string(-late) + " j", "active");
    entries.push_back(ui::richButton(
        {ui::icon("🌱"),
         reg::twoLines(reg::strong(title), std::string(b->str("code")) + " · semé le " +
                                               dates::displayDate(b->str("dateSemis")) + " · repiquage prévu le " +
                                               dates::displayDate(b->str("dateRepiquagePrevue"))),
         when},
        action("transplant"), Json::object({{"id", b->str("id")}})));
  }
  return ui::section({}, "Repiquages à prévoir", std::move(entries), "Repiquages à prévoir", "panel");
}

// Gathers the page's figures and the upcoming transplants in one pass over the batches, then keeps
// them until batches_ is replaced.
const NurseryPage::Summary& NurseryPage::summary() {
  if (summaryOf_.identity() == batches_.identity()) return summary_;
  // The seventh day is included, and there is no lower limit, so overdue batches are listed too.
  const std::string soonLimit = dates::addDays(app_.time(), today_, 7);
  const std::string year = today_.substr(0, 4);
  Summary s;
  for (const Json& b : batches_.items()) {
    const double seeds = numbers::numberOrZero(b["grainesSemees"]);
    const double leves = numbers::numberOrZero(b["plantsLeves"]);
    // Only batches with plants up enter the rate, so recent sowings do not lower it. Sums are
    // divided rather than rates averaged: 425 of 500 and 90 of 100 give 515 of 600, or 86 %.
    if (leves > 0 && seeds > 0) {
      s.anyEmergence = true;
      s.up += leves;
      s.sown += seeds;
    }
    if (growing(b)) {
      ++s.inNursery;
      s.seedsIn += seeds;
      // Stores pointers into batches_, so s.soon is good only as long as that list; the identity
      // test above rebuilds it after a replacement.
      if (!b.str("dateRepiquagePrevue").empty() && b.str("dateRepiquagePrevue") <= soonLimit) s.soon.push_back(&b);
    } else if (b.str("statut") == nursery::kTransplanted && b.str("dateSemis").substr(0, 4) == year) {
      s.transplanted += numbers::numberOrZero(b["plantsRepiques"]);
    }
  }
  std::stable_sort(s.soon.begin(), s.soon.end(), [](const Json* a, const Json* b) {
    return a->str("dateRepiquagePrevue") < b->str("dateRepiquagePrevue");
  });
  summary_ = std::move(s);
  summaryOf_ = batches_;
  return summary_;
}

Json NurseryPage::render() {
  const std::string year = today_.substr(0, 4);
  // Bound by position, so these names must follow the order of the fields in Summary.
  const auto& [inNursery, seedsIn, transplanted, up, sown, anyEmergence, soon] = summary();
  ui::Children page{
      ui::header("PRODUCTION DE PLANTS", "Pépinière",
                 "Semis en plaques, en planche ou en sachets, levée, puis repiquage : au repiquage, les plants deviennent "
                 "automatiquement une culture sur la parcelle choisie.",
                 {createButton("+ Nouveau semis", "new")}),
      registerFigures({{"En pépinière", reg::count(inNursery), reg::count(soon.size()) + " repiquage(s) sous 7 jours"},
                    {"Graines en pépinière", french::number(seedsIn, 0), "semées, non repiquées"},
                    {"Plants repiqués " + year, french::number(transplanted, 0), "passés en culture"},
                    {"Taux de levée", anyEmergence ? french::number(up / sown * 100, 0) + " %" : std::string("—"),
                     "plants levés ÷ graines semées"}})};
  line_.addLine(page, action("dismiss"));
  if (!soon.empty()) page.push_back(toTransplant(soon));
  // The option texts are the very values listed() compares, so a change of wording has to be made
  // in both places.
  page.push_back(ui::section(
      {}, {},
      {ui::row({ui::field({.name = "vue",
                           .label = "Filtrer les semis",
                           .kind = "select",
                           .value = filters_["vue"],
                           .action = action("filter"),
                           .labelHidden = true,
                           .options = reg::options({"En pépinière", "Terminées", "Toutes"})}),
                ui::text(nurseryDurations(), "hint")},
               "s", "center")},
      "Filtres", "panel"));
  page.push_back(list());
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
