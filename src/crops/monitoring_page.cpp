/*
 * Runs the page where field visits to the crops in progress are listed, recorded and removed. The
 * constructor reads cycles, plots and related records once, then observationsChanged() derives
 * byCycle_ and rows_, from which the table, figures, form choices and history are drawn. Actions
 * enter through handle(); save() and removeAnswered() change the shared observations and must call
 * observationsChanged() afterwards, or the rows would describe the old visits. Opening the entry
 * form here closes the history and the reverse, so dialog() has one of them to show.
 */
#include "crops/monitoring_page.h"

#include "core/memo.h"
#include "crops/kept_cycle_records.h"
#include "view/working_copies.h"

#include <algorithm>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "crops/curve_chart.h"
#include "crops/plots.h"
#include "view/working_copies.h"

namespace norvel::crops {

namespace {

// Stage proposed by openNew() when no crop was named, or when the named one has no latest
// observation carrying a stage.
constexpr std::string_view kDefaultStage = "Croissance végétative";

// Marks are shown without decimals, so 4 gives "4/5".
std::string vigourText(double v) { return french::number(v, 0) + "/5"; }

}  // namespace

// Order matters: today_, cycles_ and the shared observations must be in place before the closing
// observationsChanged(), which reads them to build the rows.
MonitoringPage::MonitoringPage(AppContext& app) : RegisterPage(app, "observations", reg::Filters({{"search", ""}})) {
  speakOnOwnLine();
  // Adds the row button's own verb to those handle() may turn away through
  // refusedWhileUnreadable().
  guardWhileUnreadable({"observe"});
  RecordStore& store = app_.store();
  today_ = dates::today(app_.time());
  cycles_ = readCycles(store);
  cycleById_.refresh(cycles_);
  plots_ = plots::readPlots(store);
  plotById_.refresh(plots_);
  protection_ = store.readCollection(keys::protection);
  harvests_ = store.readRows(keys::production).rows;
  // Assigns the working copy held by the app, not a member of this page, so other users of the
  // copies see the freshly read list.
  observations() = store.readCollection(keys::observations);
  observationsChanged();
}

// Rows, indicators and the open history follow the observations.
void MonitoringPage::observationsChanged() {
  // Kept for the session while the cycles and the records they are read from stay as they are.
  struct Kept {
    // Visits grouped by crop cycle; depends on the observations alone.
    Memo<std::shared_ptr<const monitoring::ObservationsByCycle>> byCycle;
    // Depends on more than the observations: the date is part of the key because values such as
    // the days before harvest change with the day.
    Memo<std::vector<monitoring::CycleRow>> rows;
  };
  // The type Kept selects the entry in derived(), so the results outlive this page object.
  Kept& kept = app_.derived().get<Kept>();
  // Must come before the rows, whose builder reads byCycle_. The shared pointer lets the page and
  // the memo hold one grouping without copying it.
  byCycle_ = kept.byCycle.get({observations()}, {}, [&] {
    return std::make_shared<const monitoring::ObservationsByCycle>(observations());
  });
  const WorkingCopies& c = app_.copies();
  // What the builder reads has to be listed as an input, or a change to it would leave old rows in
  // place. Protection and production are taken from the shared copies, since cycleRecordsOf() is
  // handed the app and not this page's protection_ and harvests_.
  rows_ = kept.rows.get({cycles_, observations(), c.protection, c.production}, today_, [&] {
    const CycleRecords& records = cycleRecordsOf(app_);
    std::vector<monitoring::CycleRow> rows;
    // A cycle with another status gets no row, so it is neither searched, counted nor offered in
    // the form. Its history can still be opened by id, because openHistory() looks in all the
    // cycles read.
    for (const Json& cycle : cycles_.items())
      if (cycle.str("statut") == "En cours")
        rows.push_back(monitoring::rowOf(cycle, *byCycle_, records, today_, app_.time()));
    return rows;
  });
  // The open history holds rows of its own; without this refresh a removed visit would stay on
  // screen.
  if (history_.isOpen()) history_.refresh(monitoring::historyOf(*byCycle_, history_.owner()));
}

const Json* MonitoringPage::find(std::string_view id) const { return records::findById(observations(), id); }

reg::DeletionTexts MonitoringPage::deletionTexts(const Json& o) const {
  return {.question = "Supprimer l’observation " + std::string(o.str("code")) + " ?", .body = Json()};
}

// ---------------------------------------------------------------- form

const reg::FormLayout& MonitoringPage::formLayout() const {
  // Choices come from rows_, so the form offers crops in progress only. The blank first entry
  // stands for no crop chosen, a case save() leaves to monitoring::refusal().
  std::vector<ui::Option> cycleChoice{{"", "Choisir une culture"}};
  for (const auto& r : rows_)
    cycleChoice.push_back({std::string(r.cycle->str("id")),
                           catalogs::cropLabel(r.cycle) + " · " + std::string(r.cycle->str("espece"))});
  std::vector<ui::Option> vigour;
  // Option values are text, as form values are: the "4" proposed by openNew() selects the choice
  // whose value is 4.
  for (const auto& v : monitoring::vigourChoices()) vigour.push_back({std::to_string(v.value), std::string(v.label)});
  // Rebuilt in the mutable member at every call because the crop choices follow rows_. Callers get
  // a reference to that member, so its content changes at the next call.
  layout_ = reg::FormLayout{.caption = "MODULE SUIVI DES CULTURES",
                            .newTitle = "Nouvelle observation",
                            .createLabel = "Enregistrer"};
  layout_.fields = {
      {.name = "cultureId", .label = "Culture", .kind = "select", .options = std::move(cycleChoice)},
      {.name = "date", .label = "Date", .kind = "date", .required = true},
      {.name = "stade", .label = "Stade", .kind = "select", .options = reg::optionsOf(catalogs::growthStages())},
      {.name = "vigueur", .label = "Vigueur", .kind = "select", .options = std::move(vigour)},
      {.name = "rendementEstime", .label = "Rendement estimé (kg/m², facultatif)", .kind = "number", .min = 0},
      {.name = "observations",
       .label = "Observations",
       .kind = "textarea",
       .wide = true,
       .placeholder = "Ex. début de floraison, feuilles jaunes en bas, fruits nombreux"},
  };
  return layout_;
}

ui::Children MonitoringPage::formNotes() const {
  ui::Children notes;
  // A refusal from save() goes to the status line, so the line is repeated inside the form while
  // it is open.
  if (form_.isOpen()) line_.addToForm(notes);
  return notes;
}

// Opens the form for the named crop, or, with an empty id, for the first crop in progress in
// stored order. With no crop in progress the form still opens, its crop left blank. An id that
// matches no row is ignored.
void MonitoringPage::openNew(std::string_view cycleId) {
  std::string stage(kDefaultStage);
  if (cycleId.empty()) {
    if (!rows_.empty()) cycleId = rows_.front().cycle->str("id");
  } else {
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.cycle->str("id") == cycleId; });
    if (row == rows_.end()) return;
    // Growth continues from the last recorded stage, so that is the better proposal. Only this
    // branch reads it: opened without an id, the form keeps the default stage even if the first
    // crop has earlier visits.
    if (row->latest && !row->latest->str("stade").empty()) stage = std::string(row->latest->str("stade"));
  }
  // An old notice would otherwise be repeated inside the new form by formNotes(), and an open
  // history would be drawn in place of the form by dialog().
  line_.clear();
  history_.close();
  form_.openNew(Json::object({{"cultureId", cycleId},
                              {"date", today_},
                              {"stade", stage},
                              {"vigueur", "4"},
                              {"rendementEstime", "0"},
                              {"observations", ""}}));
}

// Nothing is written until the form's own checks and monitoring::refusal() have both passed. The
// notice is completed before the write, because saveForm() takes it as finished text.
void MonitoringPage::save() {
  if (!form_.isOpen() || !formChecked()) return;
  // Null when the chosen id matches no cycle, and passed to refusal() as it is. The code after the
  // refusal dereferences cycle and the parsed vigour without testing them, so refusal() has to
  // answer with a text in both cases.
  const Json* cycle = cycleById_.find(form_.value("cultureId"));
  const std::string why = monitoring::refusal(
      {form_.value("date"), form_.value("vigueur"), form_.value("rendementEstime")}, cycle, *byCycle_, today_);
  if (!why.empty()) return say(why);
  const std::string code = monitoring::nextCode(observations());
  const std::string stage(form_.value("stade"));
  const Json record = Json::object({{"id", codes::newId()},
                                    {"code", code},
                                    {"cultureId", cycle->str("id")},
                                    {"date", form_.value("date")},
                                    {"stade", stage},
                                    {"vigueur", *numbers::parseTypedNumber(form_.value("vigueur"))},
                                    {"rendementEstime", monitoring::estimateOf(form_.value("rendementEstime"))},
                                    {"observations", french::trim(form_.value("observations"))},
                                    {"createdAt", dates::nowIso(app_.time())}});
  // The expected harvest as the new record makes it.
  const Json next = records::withFirst(observations(), record);
  // Worked out on a list that already holds the new record, since the working copy does not have
  // it yet; the announced kilograms thus take the estimate just typed into account.
  const double kg = CycleRecords::ofCycle(cycle->str("id"), protection_, next, harvests_)
                        .indicators(*cycle, today_, app_.time())
                        .kgAttendus;
  saveForm(keys::observations, observations(), [&] { return record; }, [](const Json& stored) { return stored; },
           "Observation " + code + " enregistrée · " + french::lower(stage) + " · récolte attendue ≈ " +
               french::number(kg, 0) + " kg.",
           {});
  // Called whatever saveForm() achieved; when the inputs have not changed, the memos can hand back
  // what they hold.
  observationsChanged();
}

// ---------------------------------------------------------------- history

void MonitoringPage::openHistory(std::string_view cycleId) {
  // An unknown cycle opens nothing and leaves a form in progress untouched.
  if (!cycleById_.find(cycleId)) return;
  form_.close();
  history_.open(std::string(cycleId), monitoring::historyOf(*byCycle_, cycleId));
}

void MonitoringPage::askRemoval(std::string_view id) {
  // Asks only about a visit still in the list; the answer arrives later through handle().
  if (const Json* o = find(id)) history_.askRemoval(app_, "l’observation", *o);
}

void MonitoringPage::removeAnswered(const Event& e) {
  // A declined question changes nothing. After a yes, the rows are rebuilt only if removeRecord()
  // reports success.
  if (!e.args["answer"].asBool()) return;
  if (removeRecord(keys::observations, observations(), e.arg("id"), "Observation supprimée.")) observationsChanged();
}

Json MonitoringPage::historyDialog() const {
  // Looked up again at each drawing; if the cycle is not found, an empty value is returned and no
  // dialog is drawn.
  const Json* cycle = cycleById_.find(history_.owner());
  if (!cycle) return Json();
  return history_.render(
      {.caption = "HISTORIQUE DU SUIVI",
       .title = catalogs::cropLabel(cycle),
       .above = {ui::heading("Vigueur", 3),
                 curveChart(monitoring::vigourPoints(history_.rows()), "/5", app_.time(), 150)},
       .tableId = "observations-historique",
       .tableLabel = "Historique des observations",
       .columns = {{"Code"}, {"Date"}, {"Stade"}, {"Vigueur"}, {"Rendement estimé", "end"}, {"Observations"}}},
      [](const Json& o) {
        // A missing estimate and a zero one both read as 0 and show a dash; 0 is also what the
        // form proposes when nothing was estimated.
        const double estimate = numbers::numberOrZero(o["rendementEstime"]);
        const std::string_view notes = o.str("observations");
        return ui::Children{reg::strong(o.str("code")), Json(dates::displayDate(o.str("date"))), Json(o.str("stade")),
                            Json(vigourText(numbers::numberOrZero(o["vigueur"]))),
                            Json(estimate == 0 ? std::string("—") : french::number(estimate, 2) + " kg/m²"),
                            Json(notes.empty() ? std::string_view("—") : notes)};
      });
}

Json MonitoringPage::dialog() {
  if (history_.isOpen()) return historyDialog();
  return RegisterPage::dialog();
}

// The unreadable-records guard comes first, then the page's verbs, the history dialog's, and last
// the shared ones. "delete" stops here: visits are removed through "remove" and its question, so
// the shared deletion is not reached.
void MonitoringPage::handle(std::string_view verb, const Event& e) {
  if (refusedWhileUnreadable(verb)) return;
  if (verb == "new") openNew({});
  else if (verb == "observe") openNew(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "history") openHistory(e.arg("id"));
  else if (history_.handle(verb, e)) return;
  else if (verb == "remove") askRemoval(e.arg("id"));
  else if (verb == "removeAnswer") removeAnswered(e);
  else if (verb == "dismiss") line_.clear();
  else if (verb != "delete") handleShared(verb, e);
}

// ---------------------------------------------------------------- page

std::vector<std::size_t> MonitoringPage::shown() const {
  // Holds positions in rows_, not copies, so the result is good only until rows_ is rebuilt.
  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Json& c = *rows_[i].cycle;
    // May be null; the crop is then searched with an empty plot name instead of being left out.
    const Json* p = plotById_.find(c.str("parcelleId"));
    if (french::searchMatch(filters_["search"],
                            {c.str("code"), c.str("nom"), c.str("espece"), c.str("variete"),
                             p ? p->str("nom") : std::string_view()},
                            /*keepEmpty=*/true))
      listed.push_back(i);
  }
  // Dates are compared as text, which follows the calendar when the year comes first. An empty
  // date sorts before the others, and equal dates keep the stored order.
  std::stable_sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
    return rows_[a].cycle->str("dateRecoltePrevue") < rows_[b].cycle->str("dateRecoltePrevue");
  });
  return listed;
}

Json MonitoringPage::rowOf(std::size_t index) const {
  const monitoring::CycleRow& r = rows_[index];
  const Json& c = *r.cycle;
  const Indicators& ind = r.indicators;
  const std::string_view id = c.str("id");
  std::string kind(c.str("espece"));
  if (!c.str("variete").empty()) kind += " · " + std::string(c.str("variete"));
  const Json* p = plotById_.find(c.str("parcelleId"));
  // Empty when no difference can be computed, and the cell then shows a dash instead of a false 0.
  const auto age = dates::dayDifference(app_.time(), c.str("dateMiseEnPlace"), today_);
  ui::Children harvest{ui::text(dates::displayDate(c.str("dateRecoltePrevue")))};
  // A negative count means the planned date has passed: -3 gives "depuis 3 j", while 0 still gives
  // "dans 0 j".
  if (ind.joursAvantRecolte) {
    const long long d = *ind.joursAvantRecolte;
    harvest.push_back(ui::text(d < 0 ? "depuis " + std::to_string(-d) + " j" : "dans " + std::to_string(d) + " j", "small"));
  }
  Json vigour = ui::text("—");
  // A mark is shown only beside a latest observation, so a crop that was never visited keeps the
  // dash.
  if (r.latest && ind.vigueur) vigour = ui::text(vigourText(*ind.vigueur), r.weak ? "error" : "");
  return ui::tableRow(
      id, {reg::twoLines(reg::strong(catalogs::cropLabel(&c)), kind),
           Json(p ? p->str("nom") : std::string_view("—")), Json(age ? std::to_string(*age) + " j" : std::string("—")),
           r.latest ? ui::text(dates::displayDate(r.latest->str("date"))) : ui::pill("Jamais observée", "muted"),
           Json(ind.stade), std::move(vigour),
           reg::twoLines(reg::strong(french::number(ind.rendementAttendu, 2) + " kg/m²"),
                         "≈ " + french::number(ind.kgAttendus, 0) + " kg"),
           ui::stack(std::move(harvest)),
           reg::rowActions(module_, id,
                           {{"Observer", "observe", unreadable(), unreadable() ? reg::kUnreadableRefusal : std::string_view()},
                            {"Historique", "history", r.observations == 0}})});
}

Json MonitoringPage::render() {
  const std::vector<std::size_t> listed = shown();
  // These totals cover the listed crops, so a search narrows them; the observation count in the
  // figures still covers the whole list.
  double expected = 0;
  std::size_t overdue = 0;
  std::string weak;
  std::size_t weakCount = 0;
  for (std::size_t i : listed) {
    const auto& r = rows_[i];
    expected += r.indicators.kgAttendus;
    if (r.overdue) ++overdue;
    // The code below dereferences vigueur, relying on weak being set only for rows that carry a
    // mark.
    if (!r.weak) continue;
    ++weakCount;
    if (!weak.empty()) weak += " · ";
    weak += catalogs::cropLabel(r.cycle) + " (" + vigourText(*r.indicators.vigueur) + ")";
  }
  ui::Children page{
      ui::header("CONDUITE DES CULTURES", "Suivi des cultures",
                 "Tours de champ : stade, vigueur et estimation du rendement de chaque culture. Une estimation remplace "
                 "l’objectif dans le calcul de la récolte attendue.",
                 {createButton("+ Nouvelle observation", "new")}),
      registerFigures({{"Observations", reg::count(observations().size()), reg::count(byCycle_->cycles()) + " culture(s) suivies"},
                    {"Récolte attendue", french::number(expected, 0) + " kg", "cultures en cours"},
                    {"Vigueur faible", reg::count(weakCount), "culture(s) notées 1 ou 2"},
                    {"À observer", reg::count(overdue), "aucun tour de champ depuis 10 jours"}})};
  line_.addLine(page, action("dismiss"));
  warnIfUnreadable(page);
  if (weakCount > 0)
    page.push_back(ui::banner("⚠️ Vigueur faible : " + weak +
                                  ". Vérifiez l’arrosage, la fertilisation et la présence de ravageurs.",
                              "warning"));
  page.push_back(reg::searchBar(module_, filters_, "Rechercher une culture",
                                "Rechercher une culture, une espèce, une parcelle…"));
  constexpr std::string_view note =
      "Faites un tour de champ chaque semaine : stade, vigueur (1 très faible à 5 excellente), ravageurs. Estimez le "
      "rendement en kg/m² dès la nouaison (nombre de fruits par plant × poids moyen × plants par m²).";
  // The advice appears in both cases: as a separate hint when no crop is listed, otherwise handed
  // to the table.
  if (listed.empty()) {
    page.push_back(ui::empty("🔎", "Aucune culture en cours", "Mettez en place une culture dans le module Cultures pour la suivre."));
    page.push_back(ui::text(note, "hint"));
  } else {
    page.push_back(table("Cultures en cours",
                         {{"Culture"},
                          {"Parcelle"},
                          {"Âge", "end"},
                          {"Dernière observation"},
                          {"Stade"},
                          {"Vigueur"},
                          {"Rendement attendu", "end"},
                          {"Récolte prévue"},
                          {"Actions"}},
                         listed, [&](std::size_t i) { return rowOf(i); }, note));
  }
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
