/*
 * Builds the fertilisation page: the inputs in stock, the applications per running crop cycle and
 * the form that records an application. refresh() derives figures from the working copies into f_,
 * and render(), dialog(), openNew() and save() call it before they read them. Saving passes the
 * form's text to fertilisation::apply, which works out the changed article, its movement and the
 * application, then stores them in one write. Creating, editing or moving an input goes to the
 * stock dialogs instead. The figures hold positions in and pointers to the lists, so they count
 * only after a refresh() against the current copies.
 */
#include "registers/fertilisation_page.h"

#include <unordered_set>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "view/working_copies.h"

namespace norvel::registers {

namespace {

// The status must match exactly; a list element that is not an object is passed over instead of
// being read.
bool running(const Json& cycle) { return cycle.isObject() && cycle.str("statut") == "En cours"; }

}  // namespace

// f_ refers to figures owned by the application's derived store, so a new page starts with what an
// earlier visit worked out.
FertilisationPage::FertilisationPage(AppContext& app)
    : RegisterPage(app, "fertilisation", reg::Filters(reg::Filters::Defaults{})),
      dialogs_(app, "fertilisation"),
      f_(app.derived().get<Figures>()) {}

// Four blocks, each run again only when a list it reads has another identity than the one kept
// last time. A new list of applications alone thus leaves the choices of inputs and cycles as they
// are. Each block must end by keeping the lists it used, or it would run at every call.
void FertilisationPage::refresh() {
  const WorkingCopies& c = app_.copies();
  // Until the first pass sets made_, nothing counts as unchanged, so every block runs once and the
  // choice lists get their blank entry even when the copies are empty.
  const auto same = [&](const Json& kept, const Json& now) { return f_.made_ && kept.identity() == now.identity(); };
  const std::string since = fertilisation::recentSince(app_.time());
  // The day matters as much as the list: without any new application, a later date still moves the
  // start of the recent period and so changes the pace of use.
  if (!same(f_.overviewOf_, c.fertilisations) || f_.since_ != since) {
    f_.overview_ = fertilisation::overview(c.fertilisations, since);
    f_.overviewOf_ = c.fertilisations;
    f_.since_ = since;
  }
  // The count depends on both lists, since an article's category decides whether its movements are
  // counted; a change in either one starts it again.
  if (!same(f_.movementsOf_, c.mouvements) || !same(f_.movementStocksOf_, c.stocks)) {
    // The set holds views into the ids of c.stocks, so it must stay local to this block and never
    // be kept with the figures.
    std::unordered_set<std::string_view> inputs;
    for (const Json& a : c.stocks.items())
      if (fertilisation::isInput(a) && a["id"].isString()) inputs.insert(a.str("id"));
    f_.inputMovements_ = 0;
    for (const Json& m : c.mouvements.items())
      if (m["stockId"].isString() && inputs.contains(m.str("stockId"))) ++f_.inputMovements_;
    f_.movementsOf_ = c.mouvements;
    f_.movementStocksOf_ = c.stocks;
  }
  if (!same(f_.stocksOf_, c.stocks)) {
    f_.inputs_.clear();
    f_.atThreshold_ = 0;
    f_.available_ = false;
    f_.inputChoice_ = {{"", "Choisir un intrant"}};
    const auto items = c.stocks.items();
    // Positions in the stock list are kept, not articles. inputsTable() reads the current list
    // with them, which holds only while that list is the one seen here.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Json& a = items[i];
      if (!fertilisation::isInput(a)) continue;
      f_.inputs_.push_back(i);
      // Counted before the availability test: an input whose quantity is 0 stays in the table and
      // can count here, though the form does not offer it.
      if (stock::atThreshold(a)) ++f_.atThreshold_;
      if (!fertilisation::isAvailable(a)) continue;
      f_.available_ = true;
      if (a["id"].isString())
        f_.inputChoice_.push_back({std::string(a.str("id")), std::string(a.str("code")) + " · " +
                                                              std::string(a.str("produit")) + " · " +
                                                              french::number(a["quantite"], 3) + " " +
                                                              std::string(a.str("unite")) + " disponibles"});
    }
    f_.stocksOf_ = c.stocks;
  }
  // running_ points straight at elements of the cultures list. The pointers go with that list, so
  // a new identity has to rebuild them before anyone follows one.
  if (!same(f_.culturesOf_, c.cultures)) {
    f_.running_.clear();
    f_.cycleChoice_ = {{"", "Choisir une culture"}};
    for (const Json& cycle : c.cultures.items()) {
      if (!running(cycle)) continue;
      f_.running_.push_back(&cycle);
      f_.cycleChoice_.push_back({std::string(cycle.str("id")),
                              catalogs::cropLabel(&cycle) + " · " + french::number(cycle["surface"], 0) + " m²"});
    }
    f_.culturesOf_ = c.cultures;
  }
  f_.made_ = true;
}

// ---------------------------------------------------------------- application form

const reg::FormLayout& FertilisationPage::formLayout() const {
  // Built again at each call because two fields take their options from the figures, which change
  // with the stock and the cycles. The reference returned is to a member that the next call
  // overwrites.
  layout_ = reg::FormLayout{.caption = "MODULE FERTILISATION",
                            .newTitle = "Enregistrer un apport",
                            .createLabel = "Enregistrer et sortir du stock"};
  layout_.fields = {
      {.name = "cultureId", .label = "Culture fertilisée", .kind = "select", .required = true, .options = f_.cycleChoice_},
      {.name = "stockId", .label = "Engrais ou amendement", .kind = "select", .required = true, .options = f_.inputChoice_},
      {.name = "quantite", .label = "Quantité apportée", .kind = "number", .required = true, .min = 0.01},
      {.name = "date", .label = "Date", .kind = "date", .required = true},
      {.name = "observations",
       .label = "Observations",
       .kind = "textarea",
       .wide = true,
       .placeholder = "Ex. fumure de fond, apport en couverture au pied, suivi d’un arrosage"},
  };
  return layout_;
}

// Both indexes are brought up to date before the lookups, as the hint reads the chosen cycle and
// article themselves and not the labels of the choices. An empty hint adds no line under the form.
ui::Children FertilisationPage::formFooter() const {
  const WorkingCopies& c = app_.copies();
  cycleById_.refresh(c.cultures);
  articleById_.refresh(c.stocks);
  const std::string hint = fertilisation::doseHint(cycleById_.find(form_.value("cultureId")),
                                                   articleById_.find(form_.value("stockId")), form_.value("quantite"));
  if (hint.empty()) return {};
  return {ui::text(hint, "hint")};
}

// Answers from the kept figures, so the caller must have refreshed them: once the last input is
// used up, an older answer would still be true.
bool FertilisationPage::canSave() const { return f_.available_; }

// Prefills the first running cycle and the first available input in list order; with none, the
// value is empty and selects the blank choice.
void FertilisationPage::openNew() {
  refresh();
  const std::string_view cycle = f_.running_.empty() ? std::string_view() : f_.running_.front()->str("id");
  std::string_view article;
  for (const Json& a : app_.copies().stocks.items())
    if (fertilisation::isAvailable(a)) {
      article = a.str("id");
      break;
    }
  // The quantity opens at 0, below the field's minimum of 0.01, so the user has to type one. The
  // date is the UTC day, the same reference that save() hands to apply.
  form_.openNew(Json::object({{"cultureId", cycle},
                              {"stockId", article},
                              {"quantite", "0"},
                              {"date", dates::utcDate(app_.time())},
                              {"observations", ""}}));
}

void FertilisationPage::save() {
  refresh();
  // The order counts: refresh() has just run, so canSave() sees the present stock, and the fields
  // are checked last, only for an open form that can be saved.
  if (!form_.isOpen() || !canSave() || !formChecked()) return;
  WorkingCopies& c = app_.copies();
  // apply takes the lists as const and returns new values, so a refusal leaves the working copies
  // untouched. The request holds views of the form's values, which is why the form is closed only
  // later.
  const auto applied = fertilisation::apply(
      {form_.value("cultureId"), form_.value("stockId"), form_.value("quantite"), form_.value("date"),
       form_.value("observations")},
      c.cultures, c.stocks, c.mouvements, c.fertilisations, dates::utcDate(app_.time()),
      {dates::nowIso(app_.time()), codes::newId});
  if (!applied.refusal.empty()) return app_.refusal(applied.refusal);
  // The article, its movement and the application together, or nothing.
  if (!commerce::writeStockChange(app_, applied.change,
                                  {{keys::fertilisations, &c.fertilisations, applied.fertilisations}}))
    return app_.refusal(fertilisation::kWriteRefused);
  // Reached only after the write succeeded; on either refusal above the form stays open with what
  // was typed.
  form_.close();
  app_.notice("Apport " + std::string(applied.application.str("code")) + " enregistré · sortie de stock enregistrée");
}

// ---------------------------------------------------------------- page

Json FertilisationPage::dialog() {
  // An open stock dialog comes before the application form. Otherwise the figures are refreshed
  // first, because formLayout() and canSave() read them without checking their age.
  if (dialogs_.isOpen()) return dialogs_.dialog();
  refresh();
  return RegisterPage::dialog();
}

Json FertilisationPage::newInputButton(std::string_view label, std::string_view style) const {
  // A new input writes stock only: an unreadable register of applications does not block it.
  const bool blocked = app_.store().unreadableList(keys::stocks);
  // The button is disabled on the same condition that handle() tests for "newInput", so the two
  // must change together.
  return ui::button(label, action("newInput"), Json(),
                    {.style = style, .disabled = blocked, .tooltip = blocked ? reg::kUnreadableRefusal : std::string_view()});
}

// The gates run in order: "newInput" is first refused on unreadable stocks, then the general check
// applies, then the stock dialogs may take the event, and only what they leave reaches the page's
// own verbs. "delete" is dropped at the end: find() returns no record here, as applications are
// not deleted from this page.
void FertilisationPage::handle(std::string_view verb, const Event& e) {
  if (verb == "newInput" && app_.store().unreadableList(keys::stocks)) return sayRefusal(reg::kUnreadableRefusal);
  if (refusedWhileUnreadable(verb)) return;
  if (dialogs_.handle(verb, e)) return;
  if (verb == "newInput")
    dialogs_.openNewArticle(Json::object({{"produit", ""},
                                          {"categorie", fertilisation::kInput},
                                          {"quantite", 0},
                                          {"unite", "kg"},
                                          {"emplacement", "Magasin à intrants"}}));
  else if (verb == "move") dialogs_.openMovement(e.arg("id"));
  else if (verb == "editInput") dialogs_.openEditArticle(e.arg("id"));
  else if (verb == "new") openNew();
  else if (verb == "save") save();
  else if (verb == "cyclesWindow") cyclesWindow_.scrollTo(e);
  else if (verb == "applicationsWindow") applicationsWindow_.scrollTo(e);
  else if (verb != "delete") handleShared(verb, e);
}

Json FertilisationPage::inputsTable() {
  const auto items = app_.copies().stocks.items();
  const std::vector<std::size_t>& listed = f_.inputs_;
  if (listed.empty())
    return emptyOr(ui::empty("🌱", "Aucun intrant enregistré",
                     "Créez votre premier engrais ou amendement (fumier, compost, NPK 15-15-15, urée…). Il apparaîtra "
                     "également dans Stocks.",
                     {newInputButton("Créer un intrant", "primary")}));
  return table("Intrants", {{"Code"}, {"Intrant"}, {"Quantité", "end"}, {"Emplacement"}, {"Autonomie"}, {"Seuil"}, {"Actions"}},
               listed, [&](std::size_t i) {
                 const Json& a = items[i];
                 const std::string_view id = a.str("id");
                 // Without recent use there is no pace, so the cell shows a dash. Otherwise the
                 // pill turns plain below 15 days: 14 is plain, 15 is still active.
                 const auto days = f_.overview_.autonomy(a);
                 const std::string_view place = a.str("emplacement");
                 return ui::tableRow(
                     id, {reg::strong(a.str("code")), reg::twoLines(reg::strong(a.str("produit")), a.str("observations")),
                          Json(french::number(a["quantite"]) + " " + std::string(a.str("unite"))),
                          Json(place.empty() ? std::string_view("—") : place),
                          days ? ui::pill(french::number(static_cast<double>(*days), 0) + " jour(s)",
                                          *days < 15 ? "plain" : "active")
                               : Json("—"),
                          stock::atThreshold(a) ? ui::pill("À réapprovisionner", "plain") : ui::pill("Disponible", "active"),
                          reg::rowActions(module_, id, {{"Entrée / sortie", "move"}, {"Modifier", "editInput"}})});
               });
}

Json FertilisationPage::cyclesPanel() {
  ui::Children children{ui::text(
      "Repères courants en maraîchage : fumure de fond de 2 à 4 kg/m² de fumier ou compost bien décomposé avant la "
      "mise en place, puis 2 ou 3 apports d’entretien d’engrais minéral de 20 à 30 g/m² (0,02 à 0,03 kg/m²), "
      "fractionnés, au pied des plants et suivis d’un arrosage.",
      "muted")};
  const std::vector<const Json*>& cycles = f_.running_;
  if (cycles.empty()) {
    children.push_back(ui::text("Aucune culture en cours.", "muted"));
  } else {
    const std::vector<std::size_t>& listed = everyRow("fertilisation-cultures", cycles.size());
    auto rowOf = [&](std::size_t i) {
      const Json& c = *cycles[i];
      const auto& t = f_.overview_.of(c.str("id"));
      // The dose is the cycle's kilograms over its surface: 150 kg on 50 m² gives 3 kg/m². A dash
      // stands for no kilograms or for a surface that is not above 0, while the number of
      // applications is shown in either case.
      const auto d = fertilisation::dose(t.kg, c);
      return ui::tableRow(
          c.str("id"),
          {reg::strong(std::string(c.str("code")) + " · " + std::string(c.str("nom"))),
           Json(french::number(c["surface"], 0) + " m²"), Json(reg::count(t.count)),
           Json(t.kg == 0 ? std::string("—") : french::number(t.kg, 1) + " kg"),
           !d || t.kg == 0 ? Json("—") : reg::strong(french::number(*d, 2) + " kg/m²"),
           t.latest.empty() ? ui::pill("Aucun", "plain") : Json(dates::displayDate(t.latest))});
    };
    children.push_back(table("fertilisation-cultures", "Apports par culture en cours",
                             {{"Culture"}, {"Surface", "end"}, {"Apports", "end"}, {"Total apporté", "end"},
                              {"Dose", "end"}, {"Dernier apport"}},
                             listed, rowOf, cyclesWindow_, "cyclesWindow"));
  }
  return ui::section({}, "Apports par culture en cours", std::move(children), {}, "panel");
}

Json FertilisationPage::applicationsPanel() {
  const WorkingCopies& copies = app_.copies();
  const Json& all = copies.fertilisations;
  const std::size_t total = all.size();
  const std::string title = "Apports enregistrés (" + reg::count(total) + ")";
  if (total == 0)
    return ui::section({}, title, {emptyOr(ui::text("Aucun apport enregistré.", "muted"))}, {}, "panel");
  const auto items = all.items();
  // This index covers the whole cultures list and not just running_, so an application to a cycle
  // that has ended can still be labelled.
  cycleById_.refresh(copies.cultures);
  const std::vector<std::size_t>& listed = everyRow("fertilisation-apports", total);
  // The input's code, name and unit come from the application itself, so a row needs no lookup in
  // the stock; only the crop label is read from the current cycles.
  auto rowOf = [&](std::size_t i) {
    const Json& a = items[i];
    const std::string_view notes = a.str("observations");
    return ui::tableRow(a.str("id"),
                        {reg::strong(a.str("code")), Json(dates::displayDate(a.str("date"))),
                         Json(catalogs::cropLabel(cycleById_.find(a.str("cultureId")))),
                         Json(std::string(a.str("stockCode")) + " · " + std::string(a.str("intrant"))),
                         Json(french::number(a["quantite"]) + " " + std::string(a.str("unite"))),
                         Json(notes.empty() ? std::string_view("—") : notes)});
  };
  return ui::section({}, title,
                     {table("fertilisation-apports", "Apports enregistrés",
                            {{"Code"}, {"Date"}, {"Culture"}, {"Intrant"}, {"Quantité", "end"}, {"Observations"}},
                            listed, rowOf, applicationsWindow_, "applicationsWindow")},
                     {}, "panel");
}

// refresh() must come first: the count below and the tables read f_ directly. With 5 running
// cycles of which 3 have an application, the figure reads "3 / 5".
Json FertilisationPage::render() {
  refresh();
  std::size_t fertilised = 0;
  for (const Json* cycle : f_.running_)
    if (f_.overview_.of(cycle->str("id")).count > 0) ++fertilised;
  return ui::stack(
      {ui::header("CONDUITE DES CULTURES", "Fertilisation",
                  "Engrais et amendements (fumier, compost, NPK, urée…), apports par culture et dose par m² : un seul "
                  "stock partagé avec le module Stocks.",
                  {newInputButton("+ Nouvel intrant", "secondary"),
                   createButton("+ Enregistrer un apport", "new")}),
       registerFigures({{"Intrants", reg::count(f_.inputs_.size()), reg::count(f_.atThreshold_) + " au seuil d’alerte"},
                     {"Apporté (30 j)", french::number(f_.overview_.recentKg, 0) + " kg",
                      reg::count(f_.overview_.recentCount) + " apport(s)"},
                     {"Cultures fertilisées", reg::count(fertilised) + " / " + reg::count(f_.running_.size()),
                      "cultures en cours avec au moins un apport"},
                     {"Mouvements", reg::count(f_.inputMovements_), "historique partagé avec Stocks"}}),
       inputsTable(), cyclesPanel(), applicationsPanel(),
       ui::text("Chaque apport crée une sortie de stock traçable (motif « Apport »). Saisissez les engrais en kg pour "
                "obtenir la dose par m². Les achats d’engrais se saisissent dans Ventes & achats.",
                "hint")},
      "l");
}

}  // namespace norvel::registers
