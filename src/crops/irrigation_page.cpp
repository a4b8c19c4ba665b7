/*
 * Runs the irrigation screen: a table of plot balances, a form for a new watering and a dialog
 * with one plot's history. The constructor reads plots, cycles and waterings from the store, and
 * handle sends each user action to the method that opens, saves or removes. After a change to the
 * waterings, wateringsChanged must run, since the table, the figures and the open history are
 * drawn from what it fetches. The form and the history exclude each other: opening one closes the
 * other.
 */
#include "crops/irrigation_page.h"


#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "crops/crop_cycles.h"
#include "crops/kept_irrigation_overview.h"

namespace norvel::crops {

namespace {

// Proposed by openNew when no plot is chosen or when the plot names no irrigation system.
constexpr std::string_view kDefaultMode = "Arrosoir / seau";

std::string m3(double litres) { return french::number(litres / 1000, 2) + " m³"; }

// Rain-fed plots and plots without crops ask for no action and fall through to the plain style.
std::string_view stateStyle(std::string_view state) {
  if (state == irrigation::kGood) return "active";
  if (state == irrigation::kToWater) return "urgent";
  if (state == irrigation::kDeficit) return "warning";
  return "plain";
}

}  // namespace

IrrigationPage::IrrigationPage(AppContext& app) : RegisterPage(app, "irrigation", reg::Filters(reg::Filters::Defaults{})) {
  speakOnOwnLine();
  guardWhileUnreadable({"water"});
  RecordStore& store = app_.store();
  // Taken once, so the window, the form's proposed date and the check against future dates agree
  // on the same day for as long as the page lives.
  today_ = dates::today(app_.time());
  plots_ = plots::readPlots(store);
  // The index is made from plots_, so it comes after the read; formChanged, openNew, save and the
  // history find their plot through it.
  plotById_.refresh(plots_);
  cycles_ = plots::CyclesByPlot(readCycles(store));
  waterings_ = store.readCollection(keys::irrigation);
  // Comes last because the balance needs the day, the plots, the cycles and the waterings set
  // above; until then overview_ is null.
  wateringsChanged();
}

void IrrigationPage::wateringsChanged() {
  // The session's, kept from what changed.
  overview_ = &app_.derived().get<irrigation::KeptOverview>().of(plots_, cycles_, waterings_, today_, app_.time());
  // historyOf hands out pointers into waterings_, so an open history must get new rows once that
  // list has changed.
  if (history_.isOpen()) history_.refresh(irrigation::historyOf(waterings_, history_.owner()));
}

const Json* IrrigationPage::find(std::string_view id) const { return records::findById(waterings_, id); }

reg::DeletionTexts IrrigationPage::deletionTexts(const Json& w) const {
  return {.question = "Supprimer l’arrosage " + std::string(w.str("code")) + " ?", .body = Json()};
}

// ---------------------------------------------------------------- form

const reg::FormLayout& IrrigationPage::formLayout() const {
  // The first choice has an empty value: it matches no plot, and refusal then asks for one. Only
  // active plots follow, as in the balance table.
  std::vector<ui::Option> plotChoice{{"", "Choisir une parcelle"}};
  for (const Json& p : plots_.items())
    if (p.str("statut") == "Actif")
      plotChoice.push_back({std::string(p.str("id")), std::string(p.str("code")) + " · " + std::string(p.str("nom"))});
  // Built anew at each call so that the plot choices follow plots_. The returned reference is to
  // layout_, which the next call overwrites.
  layout_ = reg::FormLayout{.caption = "MODULE IRRIGATION",
                            .newTitle = "Nouvel arrosage",
                            .createLabel = "Enregistrer l’arrosage"};
  layout_.fields = {
      {.name = "parcelleId", .label = "Parcelle", .kind = "select", .options = std::move(plotChoice)},
      {.name = "date", .label = "Date", .kind = "date", .required = true},
      {.name = "heure", .label = "Heure", .kind = "time", .required = true, .placeholder = "07:00"},
      {.name = "volume", .label = "Volume d’eau (litres)", .kind = "number", .min = 1},
      {.name = "duree", .label = "Durée (minutes)", .kind = "number", .min = 0, .step = 1},
      {.name = "mode", .label = "Mode", .kind = "select", .options = reg::optionsOf(catalogs::irrigationSystems())},
      {.name = "observations",
       .label = "Observations",
       .kind = "textarea",
       .wide = true,
       .placeholder = "Ex. 40 arrosoirs de 15 L, motopompe 1 h, sol encore humide"},
  };
  return layout_;
}

ui::Children IrrigationPage::formNotes() const {
  ui::Children notes;
  if (form_.isOpen()) line_.addToForm(notes);
  return notes;
}

void IrrigationPage::formChanged(std::string_view name) {
  if (name != "parcelleId") return;
  // A plot that names its irrigation system replaces the mode in the form, even one the user had
  // picked; a plot without one leaves the mode as it is.
  if (const Json* p = plotById_.find(form_.value("parcelleId")); p && !p->str("irrigation").empty())
    form_.set("mode", p->str("irrigation"));
}

void IrrigationPage::openNew(std::string_view plotId) {
  // Without a given plot the first row is proposed. Rows are sorted by state, so that is a plot to
  // water whenever there is one.
  if (plotId.empty() && !overview_->rows.empty()) plotId = overview_->rows.front().plot->str("id");
  const Json* p = plotById_.find(plotId);
  line_.clear();
  // dialog() shows an open history before anything else, so one left open would hide the form.
  history_.close();
  // An id that matches no plot becomes the empty choice. The volume starts at 0, which refusal
  // turns down, so the user has to type one; a duration of 0 is accepted.
  form_.openNew(Json::object({{"parcelleId", p ? plotId : std::string_view()},
                              {"date", today_},
                              {"heure", "07:00"},
                              {"volume", "0"},
                              {"duree", "0"},
                              {"mode", p && !p->str("irrigation").empty() ? p->str("irrigation") : kDefaultMode},
                              {"observations", ""}}));
}

void IrrigationPage::save() {
  if (!form_.isOpen() || !formChecked()) return;
  const Json* p = plotById_.find(form_.value("parcelleId"));
  // Texts go in the order of the fields of Typed: plot, date, hour, volume, duration. They are all
  // views, so mixing up two of them would still compile.
  const std::string why = irrigation::refusal({form_.value("parcelleId"), form_.value("date"), form_.value("heure"),
                                               form_.value("volume"), form_.value("duree")},
                                              p, today_);
  if (!why.empty()) return say(why);
  // refusal has already parsed this text and found it above 0, so the optional holds a value here.
  // The same check ensures that p is not null below.
  const double volume = *numbers::parseTypedNumber(form_.value("volume"));
  const double duration = numbers::typedNumberOrZero(form_.value("duree"));
  // Taken from the list before the new record joins it; the record and the notice share this one
  // code.
  const std::string code = irrigation::nextCode(waterings_);
  // Needed only for the litres per m² in the notice; the surface is not stored with the watering.
  const double cultivated = irrigation::cultivated(*p, cycles_.of(p->str("id")));
  saveForm(
      keys::irrigation, waterings_,
      [&] {
        return Json::object({{"id", codes::newId()},
                             {"code", code},
                             {"parcelleId", p->str("id")},
                             {"date", form_.value("date")},
                             {"heure", form_.value("heure")},
                             {"volume", volume},
                             {"duree", duration},
                             {"mode", form_.value("mode")},
                             {"observations", french::trim(form_.value("observations"))},
                             {"createdAt", dates::nowIso(app_.time())}});
      },
      [](const Json& stored) { return stored; }, irrigation::savedNotice(code, volume, cultivated), {});
  // Runs whatever the outcome of saveForm: if waterings_ did not change, the kept overview is
  // returned as it was.
  wateringsChanged();
}

// ---------------------------------------------------------------- history

void IrrigationPage::openHistory(std::string_view plotId) {
  // An id that matches no plot does nothing, and leaves an open form open.
  if (!plotById_.find(plotId)) return;
  form_.close();
  history_.open(std::string(plotId), irrigation::historyOf(waterings_, plotId));
}

void IrrigationPage::askRemoval(std::string_view id) {
  // The id may name a watering that is no longer in the list; then no question is asked.
  if (const Json* w = find(id)) history_.askRemoval(app_, "l’arrosage", *w);
}

void IrrigationPage::removeAnswered(const Event& e) {
  if (!e.args["answer"].asBool()) return;
  // The balance and the history are renewed only when removeRecord reports success.
  if (removeRecord(keys::irrigation, waterings_, e.arg("id"), "Arrosage supprimé.")) wateringsChanged();
}

Json IrrigationPage::historyDialog() const {
  const Json* p = plotById_.find(history_.owner());
  // Without its plot the dialog has no title to show, so an empty value is returned instead.
  if (!p) return Json();
  // The curve and the table come from the same rows. Those are newest first, while curveChart puts
  // its points in date order itself, and shows a text instead of a curve when fewer than two days
  // qualify.
  return history_.render(
      {.caption = "HISTORIQUE DES ARROSAGES",
       .title = std::string(p->str("nom")),
       .above = {ui::heading("Litres apportés par jour", 3),
                 curveChart(irrigation::dailyPoints(history_.rows()), "L", app_.time(), 150)},
       .tableId = "irrigation-historique",
       .tableLabel = "Historique des arrosages",
       .columns = {{"Code"}, {"Date"}, {"Volume", "end"}, {"Durée", "end"}, {"Mode"}, {"Observations"}}},
      [](const Json& w) {
        const double duration = numbers::numberOrZero(w["duree"]);
        const std::string_view notes = w.str("observations");
        // The cells follow the order of the columns above; a duration of 0 and empty notes show as
        // a dash.
        return ui::Children{reg::strong(w.str("code")),
                            Json(dates::displayDate(w.str("date")) + " " + std::string(w.str("heure"))),
                            Json(french::number(w["volume"], 0) + " L"),
                            Json(duration == 0 ? std::string("—") : french::number(duration, 2) + " min"),
                            Json(w.str("mode")), Json(notes.empty() ? std::string_view("—") : notes)};
      });
}

Json IrrigationPage::dialog() {
  // The history has precedence; the base class supplies the dialog in the other cases.
  if (history_.isOpen()) return historyDialog();
  return RegisterPage::dialog();
}

void IrrigationPage::handle(std::string_view verb, const Event& e) {
  // Comes before the dispatch, so a refused verb reaches none of the branches below.
  if (refusedWhileUnreadable(verb)) return;
  if (verb == "new") openNew({});
  else if (verb == "water") openNew(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "history") openHistory(e.arg("id"));
  else if (history_.handle(verb, e)) return;
  else if (verb == "remove") askRemoval(e.arg("id"));
  else if (verb == "removeAnswer") removeAnswered(e);
  else if (verb == "dismiss") line_.clear();
  else if (verb != "delete") handleShared(verb, e);
}

// ---------------------------------------------------------------- page

Json IrrigationPage::rowOf(std::size_t index) const {
  // index is a place in the sorted rows of the overview, not in the plot list.
  const irrigation::PlotRow& r = overview_->rows[index];
  const Json& p = *r.plot;
  const std::string_view id = p.str("id");
  // overviewFrom sets age whenever it sets last, so the 0 is not what a row with a watering falls
  // back on.
  Json last = r.last ? reg::twoLines(ui::text(dates::displayDate(r.last->str("date")) + " " +
                                              std::string(r.last->str("heure"))),
                                     "il y a " + std::to_string(r.age.value_or(0)) + " j")
                     : ui::pill("Aucun", "muted");
  // A need of 0 also leaves the coverage empty, so a plot without crops shows a dash in both
  // columns.
  return ui::tableRow(
      id, {reg::twoLines(reg::strong(p.str("nom")), std::string(p.str("code")) + " · " + std::string(p.str("irrigation"))),
           Json(french::number(r.cultivated, 0) + " m²"), std::move(last), Json(m3(r.given)),
           Json(r.need == 0 ? std::string("—") : m3(r.need)),
           Json(r.coverage ? french::number(*r.coverage, 0) + " %" : std::string("—")),
           ui::pill(r.state, stateStyle(r.state)),
           reg::rowActions(module_, id,
                           {{"Arroser", "water", unreadable(), unreadable() ? reg::kUnreadableRefusal : std::string_view()},
                            {"Historique", "history", r.waterings == 0}})});
}

Json IrrigationPage::render() {
  // The figures' captions repeat the seven days, the two dry days, the 60 % and the 5 L as plain
  // text, so a change to kDays, kMaxDryDays, kDeficitBelow or plots::kDailyWaterPerM2 must be
  // carried over here by hand. The volume covers every watering of the window, so it can exceed
  // the sum of the rows, which are of active plots only.
  ui::Children page{
      ui::header("GESTION DE L’EAU", "Irrigation",
                 "Arrosages par parcelle : volume, durée et mode. Comparaison de l’eau apportée sur 7 jours avec le "
                 "besoin indicatif des cultures en place. L’eau est souvent le premier facteur limitant en maraîchage.",
                 {createButton("+ Nouvel arrosage", "new")}),
      registerFigures({{"Eau apportée (7 j)", french::number(overview_->volume / 1000, 1) + " m³",
                     reg::count(overview_->count) + " arrosage(s)"},
                    {"À arroser", reg::count(overview_->toWater), "parcelle(s) cultivée(s) sans arrosage depuis 2 jours"},
                    {"En déficit", reg::count(overview_->deficit), "moins de 60 % du besoin sur 7 jours"},
                    {"Besoin indicatif", "5 L/m²/j", "saison sèche, surface cultivée"}})};
  line_.addLine(page, action("dismiss"));
  warnIfUnreadable(page);
  constexpr std::string_view note =
      "Besoin indicatif : 5 L par m² cultivé et par jour en saison sèche fraîche ; jusqu’à 8 L en saison chaude, "
      "environ 30 % de moins en goutte-à-goutte. Arrosez tôt le matin ou en fin de journée, au pied des plants. Un "
      "arrosoir contient en général 10 à 15 litres.";
  // Without rows there is no table to carry the note, so it is added as a separate hint.
  if (overview_->rows.empty()) {
    page.push_back(ui::empty("💧", "Aucune parcelle active", "Créez vos parcelles dans le module Parcelles & planches."));
    page.push_back(ui::text(note, "hint"));
  } else {
    // The table is given places in the overview's rows, in their sorted order, and rowOf turns
    // each into cells.
    std::vector<std::size_t> listed(overview_->rows.size());
    for (std::size_t i = 0; i < listed.size(); ++i) listed[i] = i;
    page.push_back(table("Arrosages par parcelle",
                         {{"Parcelle"},
                          {"Surface cultivée", "end"},
                          {"Dernier arrosage"},
                          {"Apporté (7 j)", "end"},
                          {"Besoin (7 j)", "end"},
                          {"Couverture", "end"},
                          {"État"},
                          {"Actions"}},
                         listed, [&](std::size_t i) { return rowOf(i); }, note));
  }
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
