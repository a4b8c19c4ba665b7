/*
 * Shows the seed lots as a register page and carries out every change made to them. The
 * constructor loads the lots with the crop cycles and nursery batches, from which the uses of each
 * lot are counted; render then builds the figures, the filter bar and the sorted table from that
 * loaded state. User actions arrive in handle by verb, and each change builds a new array of lots
 * that goes through write, which replaces lots_ only once the store has accepted it. The date and
 * the use counts stay as loaded, whereas a deletion counts the uses afresh from the store, both
 * when asked and when confirmed.
 */
#include "crops/seed_lots_page.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "crops/seed_lots.h"

namespace norvel::crops {

namespace {

constexpr std::string_view kSaveFailed = "Erreur : impossible de sauvegarder.";

// The form's fields in the record's order.
constexpr std::string_view kFields[] = {"espece", "variete", "fournisseur", "numeroLot", "quantite", "unite",
                                        "dateAchat", "datePeremption", "tauxGermination", "statut", "observations"};

// These two are saved as JSON numbers; the other fields stay text.
bool isNumberField(std::string_view f) { return f == "quantite" || f == "tauxGermination"; }
// Stray spaces around these would otherwise be stored with the value. Observations are kept
// exactly as typed.
bool isTrimmed(std::string_view f) { return f == "variete" || f == "fournisseur" || f == "numeroLot"; }

// The filter values are plural while the stored statuses are singular ("Disponibles" against
// "Disponible"), so list() maps one to the other by hand. Exhausted lots stay hidden until the
// filter is changed.
const reg::Filters::Defaults kFilters{{"search", ""}, {"statut", "Disponibles"}};

}  // namespace

// The records are read once, here. Later changes of this page reach lots_ through write, not
// through a second read.
SeedLotsPage::SeedLotsPage(AppContext& app) : RegisterPage(app, "semences", reg::Filters(kFilters)) {
  speakOnOwnLine();
  readRecords();
}

void SeedLotsPage::readRecords() {
  RecordStore& store = app_.store();
  today_ = dates::today(app_.time());
  lots_ = store.readCollection(keys::semences);
  const Json cycles = store.readCollection(keys::cultures);
  const Json batches = store.readCollection(keys::pepiniere);
  // Only cycles and batches go in, so a lot id named there is counted without a check that the lot
  // still exists. The total below can therefore exceed the sum of the uses column.
  uses_ = seeds::usesByLot(cycles, batches);
  tracedUses_ = 0;
  for (const auto& [id, n] : uses_) tracedUses_ += n;
}

// The array is offered to the store first and moved into lots_ afterwards. With the order
// reversed, a refusal would leave the page showing lots that were not saved. Callers add their own
// success message, since the failure is already said here.
bool SeedLotsPage::write(Json next) {
  if (!app_.store().writeCollection(keys::semences, next)) {
    say(kSaveFailed);
    return false;
  }
  lots_ = std::move(next);
  return true;
}

// Use the result before the next write: replacing lots_ would leave an older pointer dangling.
const Json* SeedLotsPage::find(std::string_view id) const { return records::findById(lots_, id); }

// ---------------------------------------------------------------- form

const reg::FormLayout& SeedLotsPage::formLayout() const {
  // The suggestions depend on the species now chosen in the form, so the layout is rebuilt on each
  // call rather than kept as a constant.
  std::vector<std::string> varieties;
  for (auto v : catalogs::varieties(form_.value("espece"))) varieties.emplace_back(v);
  // Assigning a whole new layout drops the fields of the previous call before the new ones are
  // set.
  layout_ = reg::FormLayout{.caption = "MODULE SEMENCES",
                            .newTitle = "Nouveau lot de semences",
                            .editTitle = "Modifier le lot",
                            .createLabel = "Enregistrer le lot"};
  layout_.fields = {
      {.name = "espece", .label = "Espèce", .kind = "select", .options = reg::optionsOf(catalogs::crops())},
      {.name = "variete", .label = "Variété", .placeholder = "Choisir ou saisir", .suggestions = std::move(varieties)},
      {.name = "fournisseur", .label = "Fournisseur", .placeholder = "Ex. agro-dealer, semencier"},
      {.name = "numeroLot", .label = "Numéro de lot", .placeholder = "Inscrit sur le sachet"},
      {.name = "quantite", .label = "Quantité", .kind = "number", .min = 0},
      {.name = "unite", .label = "Unité", .kind = "select", .options = reg::optionsOf(seeds::units())},
      {.name = "tauxGermination", .label = "Taux de germination (%)", .kind = "number", .min = 0, .step = 1},
      {.name = "dateAchat", .label = "Date d’achat", .kind = "date"},
      {.name = "datePeremption", .label = "Date de péremption", .kind = "date"},
      {.name = "statut", .label = "Statut", .kind = "select", .options = reg::options({"Disponible", "Épuisé"})},
      {.name = "observations",
       .label = "Observations",
       .kind = "textarea",
       .wide = true,
       .placeholder = "Ex. semences hybrides F1, conservation au frais"},
  };
  // The reference points to a member that the next call overwrites, so it should not be kept
  // across calls.
  return layout_;
}

// The status line sits behind the dialog: a refused save says it in the form too.
ui::Children SeedLotsPage::formNotes() const {
  ui::Children notes;
  line_.addToForm(notes);
  return notes;
}

// Varieties are suggested per species. Without this reset, a lot switched from one crop to another
// could be saved with a variety of the former crop.
void SeedLotsPage::formChanged(std::string_view name) {
  if (name == "espece") form_.set("variete", "");
}

// Numbers are given as text because the form holds what is typed; save() converts them. The
// default purchase date is today_, the latest date that refusal() accepts.
void SeedLotsPage::openNew() {
  line_.formOpened();
  form_.openNew(Json::object({{"espece", "Tomate"},
                              {"variete", ""},
                              {"fournisseur", ""},
                              {"numeroLot", ""},
                              {"quantite", "0"},
                              {"unite", "g"},
                              {"dateAchat", today_},
                              {"datePeremption", ""},
                              {"tauxGermination", "85"},
                              {"statut", "Disponible"},
                              {"observations", ""}}));
}

void SeedLotsPage::openEdit(std::string_view id) {
  const Json* lot = find(id);
  // An unknown id leaves the form and the message line untouched, which is why this test comes
  // before formOpened.
  if (!lot) return;
  line_.formOpened();
  Json values = Json::object();
  for (auto f : kFields) values.set(f, numbers::fieldText((*lot)[f]));
  form_.openEdit(std::string(id), std::move(values));
}

// Works on the text of the form alone and changes nothing, so save() can call it before building a
// record. The order of the tests decides which message is said when several fields are wrong.
std::string SeedLotsPage::refusal() const {
  // Text that does not parse and negative numbers are refused alike; a quantity of 0 passes.
  const auto quantity = numbers::parseTypedNumber(form_.value("quantite"));
  if (!quantity || *quantity < 0) return "Quantité invalide.";
  const auto rate = numbers::parseTypedNumber(form_.value("tauxGermination"));
  if (!rate || *rate < 0 || *rate > 100) return "Le taux de germination va de 0 à 100 %.";
  // Dates are compared as text, which works as long as they are written year first with padded
  // months and days: "2025-03-09" sorts before "2025-03-10". Either date may be left empty, and
  // its checks are then skipped.
  const std::string_view bought = form_.value("dateAchat"), expiry = form_.value("datePeremption");
  if (!bought.empty() && bought > today_) return "Date d’achat dans le futur.";
  // Only an earlier expiry is refused: bought and expiring on the same day passes.
  if (!bought.empty() && !expiry.empty() && expiry < bought) return "La péremption doit suivre l’achat.";
  return {};
}

void SeedLotsPage::save() {
  // Nothing is built until both levels of checks have passed. A refusal returns with the form
  // still open, so the typed values can be corrected.
  if (!form_.isOpen() || !formChecked()) return;
  if (const std::string why = refusal(); !why.empty()) return say(why);
  Json fields = Json::object();
  for (auto f : kFields) {
    const std::string_view v = form_.value(f);
    // Text that is not a number was already turned away by refusal(), so the zero of this call is
    // no more than a fallback.
    if (isNumberField(f)) fields.set(f, numbers::typedNumberOrZero(v));
    else if (isTrimmed(f)) fields.set(f, french::trim(v));
    else fields.set(f, v);
  }
  // Taken once, so that a new lot gets identical creation and update times.
  const std::string now = dates::nowIso(app_.time());
  Json next;
  std::string notice;
  if (form_.editing()) {
    // The position is looked up at the moment of saving, since an index kept from the opening of
    // the form could point to another lot after a deletion.
    const auto index = records::indexById(lots_, form_.id());
    if (!index) {  // removed meanwhile: nothing left to edit
      form_.close();
      return;
    }
    // The form's fields do not include id, code or createdAt, so these carry over from the stored
    // lot and the cycles that name it keep their link.
    Json lot = records::merged(lots_[*index], fields);
    lot.set("updatedAt", now);
    next = records::withReplaced(lots_, *index, std::move(lot));
    notice = "Lot de semences modifié.";
  } else {
    // Derived from the lots before the new one joins them, and kept in a local because the notice
    // needs it after the lot has been moved away.
    const std::string code = seeds::nextCode(lots_);
    Json lot = fields;
    lot.set("id", codes::newId());
    lot.set("code", code);
    lot.set("createdAt", now);
    lot.set("updatedAt", now);
    // New lots go to the front. As list() keeps the stored order for equal dates, the newest comes
    // first among lots with the same expiry.
    next = records::withFirst(lots_, std::move(lot));
    notice = "Lot de semences " + code + " enregistré.";
  }
  // The form closes after the write attempt, whatever its outcome.
  form_.close();
  // By now the form is closed, and write says its own failure; the notice is for a successful
  // write only.
  if (write(std::move(next))) say(notice);
}

// ---------------------------------------------------------------- status and deletion

void SeedLotsPage::setStatus(std::string_view id, std::string_view statut) {
  const auto index = records::indexById(lots_, id);
  if (!index) return;
  // Edits a copy, so lots_ keeps the old status if the store refuses.
  Json lot = lots_[*index];
  // An owned string, because the lot is moved into the new array before the message is put
  // together.
  const std::string code(lot.str("code"));
  lot.set("statut", statut);
  lot.set("updatedAt", dates::nowIso(app_.time()));
  if (write(records::withReplaced(lots_, *index, std::move(lot))))
    say(statut == "Épuisé" ? code + " marqué épuisé." : code + " de nouveau disponible.");
}

// Removes nothing by itself: it only records which lot awaits a confirmation, after refusing lots
// that are in use.
void SeedLotsPage::askDeletion(std::string_view id) {
  if (!find(id)) return;
  // Counted from the store: another page may have named the lot since this one opened.
  if (seeds::usesInStore(app_.store(), id) > 0) {
    say("Lot utilisé par une culture ou une pépinière : suppression refusée (traçabilité).");
    return;
  }
  deleting_ = std::string(id);
}

void SeedLotsPage::confirmDelete(std::string_view id) {
  // Only the lot that was asked about can be confirmed. Clearing deleting_ straight after means
  // that a second click on the same confirmation finds no match and stops here.
  if (id != deleting_) return;
  deleting_.clear();
  const auto index = records::indexById(lots_, id);
  if (!index) return;
  // Counted a second time because a cycle or batch may have taken the lot while the question was
  // on screen.
  if (seeds::usesInStore(app_.store(), id) > 0) {
    say("Lot utilisé par une culture ou une pépinière : suppression refusée (traçabilité).");
    return;
  }
  if (write(records::without(lots_, *index))) say("Lot supprimé.");
}

reg::DeletionTexts SeedLotsPage::deletionTexts(const Json& lot) const {
  return {.question = "Supprimer ce lot ?",
          .body = ui::row({ui::text("Le lot"), reg::strong(seeds::label(&lot)), ui::text("sera supprimé de cet ordinateur.")},
                          "xs")};
}

void SeedLotsPage::handle(std::string_view verb, const Event& e) {
  // Handled ahead of the shared verbs so that this page's check on uses comes first. The verbs
  // below are those given to the buttons by rowOf, render and the form; an unknown one is ignored.
  if (verb == "delete") return askDeletion(e.arg("id"));
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew();
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "exhaust") setStatus(e.arg("id"), "Épuisé");
  else if (verb == "restore") setStatus(e.arg("id"), "Disponible");
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
  else if (verb == "dismiss") line_.clear();
}

// ---------------------------------------------------------------- list

Json SeedLotsPage::rowOf(const Json& lot) const {
  const std::string_view id = lot.str("id");
  const std::string_view statut = lot.str("statut");
  // Expiry takes precedence over the warning, so a row never carries both marks.
  const bool isExpired = seeds::expired(lot, today_);
  ui::Children expiry{ui::text(dates::displayDate(lot.str("datePeremption")))};
  if (isExpired) expiry.push_back(ui::text("périmée", "error"));
  else if (seeds::expiringSoon(lot, today_, app_.time())) expiry.push_back(ui::text("bientôt", "warning"));
  // The map holds only lots that are named somewhere; absence means zero uses.
  const auto uses = uses_.find(std::string(id));
  // Drives two things: the pill, active only if the lot is also unexpired, and the second button,
  // which offers "exhaust" for an available lot and "restore" for any other status.
  const bool available = statut == "Disponible";
  const std::string_view number = lot.str("numeroLot");
  const std::string_view supplier = lot.str("fournisseur");
  return ui::tableRow(
      id, {reg::strong(lot.str("code")),
           reg::twoLines(reg::strong(lot.str("espece")),
                         lot.str("variete").empty() ? std::string_view("variété non précisée") : lot.str("variete")),
           reg::twoLines(ui::text(supplier.empty() ? std::string_view("—") : supplier),
                         number.empty() ? std::string() : "lot " + std::string(number)),
           ui::text(french::number(lot["quantite"], 2) + " " + std::string(lot.str("unite"))),
           ui::text(french::number(lot["tauxGermination"], 0) + " %"),
           ui::stack(std::move(expiry)),
           ui::text(reg::count(uses == uses_.end() ? 0 : uses->second)),
           ui::pill(statut, available && !isExpired ? "active" : "plain"),
           reg::rowActions(module_, id,
                           {{"Modifier", "edit"},
                            available ? reg::RowAction{"Épuisé", "exhaust"} : reg::RowAction{"Disponible", "restore"},
                            {"Supprimer", "delete"}})});
}

Json SeedLotsPage::list() {
  const std::string& status = filters_["statut"];
  // Positions are sorted instead of lots, which avoids copying records and leaves the stored order
  // alone.
  std::vector<std::size_t> listed;
  const auto items = lots_.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& lot = items[i];
    // "Tous" matches neither test and so lets every lot through. A lot with some other status is
    // listed under "Tous" only.
    if ((status == "Disponibles" && lot.str("statut") != "Disponible") ||
        (status == "Épuisés" && lot.str("statut") != "Épuisé"))
      continue;
    if (french::searchMatch(filters_["search"], {lot.str("code"), lot.str("espece"), lot.str("variete"),
                                                 lot.str("fournisseur"), lot.str("numeroLot")},
                            /*keepEmpty=*/true))
      listed.push_back(i);
  }
  // Earliest expiry first, undated lots last; ties keep the stored order.
  std::stable_sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
    // Two undated lots compare as equal, which the sort needs for a consistent order. For
    // "2025-03-01", "" and "2024-12-31" the result is "2024-12-31", "2025-03-01", "".
    const std::string_view x = items[a].str("datePeremption"), y = items[b].str("datePeremption");
    if (x.empty() || y.empty()) return !x.empty() && y.empty();
    return x < y;
  });
  // Tells an empty register from a filter or search that leaves nothing.
  if (listed.empty())
    return emptyOr(ui::empty("🌰", lots_.empty() ? "Aucun lot de semences" : "Aucun résultat",
                     "Enregistrez vos sachets de semences pour savoir ce qui a été semé, d’où il vient et jusqu’à quand il "
                     "est bon."));
  return table("Lots de semences",
               {{"Code"},
                {"Semence"},
                {"Fournisseur / lot"},
                {"Quantité", "end"},
                {"Germination", "end"},
                {"Péremption"},
                {"Utilisations", "end"},
                {"Statut"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(items[i]); },
               "Les achats de semences saisis dans Ventes & achats créent automatiquement un lot ici. Une faculté "
               "germinative faible impose de semer plus dense en pépinière.");
}

Json SeedLotsPage::render() {
  // Expired and soon-to-expire lots are counted among available ones only, and never twice.
  // Species are counted over all lots, exhausted ones included. With an expired available Tomate,
  // an exhausted Tomate and a fresh available Oignon, the figures are 2 available, 1 expired, 2
  // species.
  std::size_t available = 0, expired = 0, soon = 0;
  // Holds views into lots_, which does not change during a render.
  std::set<std::string_view> species;
  for (const Json& lot : lots_.items()) {
    species.insert(lot.str("espece"));
    if (lot.str("statut") != "Disponible") continue;
    ++available;
    if (seeds::expired(lot, today_)) ++expired;
    else if (seeds::expiringSoon(lot, today_, app_.time())) ++soon;
  }
  // The 60 days in the caption are plain text; the period itself is decided by
  // seeds::expiringSoon, so the two have to be changed together.
  ui::Children page{
      ui::header("INTRANTS · SEMENCES", "Semences",
                 "Lots de semences et de plants : variété, fournisseur, numéro de lot, quantité, faculté germinative et "
                 "date de péremption, pour la traçabilité de chaque culture.",
                 {createButton("+ Nouveau lot de semences", "new")}),
      registerFigures({{"Lots disponibles", reg::count(available), reg::count(species.size()) + " espèce(s)"},
                    {"Périmés", reg::count(expired), "à ne plus semer"},
                    {"Péremption proche", reg::count(soon), "dans les 60 jours"},
                    {"Utilisations", reg::count(tracedUses_), "cultures et pépinières tracées"}})};
  line_.addLine(page, action("dismiss"));
  page.push_back(reg::filterBar(module_, filters_, "Rechercher par espèce, variété, fournisseur, numéro de lot…",
                                {{"statut", "Filtrer par statut", reg::options({"Disponibles", "Épuisés", "Tous"})}},
                                "Rechercher une semence"));
  page.push_back(list());
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
