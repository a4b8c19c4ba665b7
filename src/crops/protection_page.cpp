/*
 * Shows the interventions as a register page and turns the user's actions into changes of the
 * stored list. Events enter through handle, which opens the form, saves, marks a plan done or
 * deletes; the checks and the expense are left to the protection functions. What render draws
 * comes from values that recordsChanged derives from the list and the cycles, among them the
 * overview, the date order, the blocked crops and the cycle choices. Several of these are
 * positions in the list, so a successful change must run written before the next draw.
 */
#include "crops/protection_page.h"

#include "crops/kept_cycle_records.h"
#include "crops/kept_protection_overview.h"

#include <algorithm>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "view/working_copies.h"

namespace norvel::crops {

namespace {

using protection::kDone;
using protection::kPlanned;

constexpr std::string_view kFrozen = "Coût déjà comptabilisé dans Finances : montant et statut non modifiables.";
// The box is no record field: check leaves it out and save reads it straight from the form, as the
// text "true".
constexpr std::string_view kPostBox = "depense";  // the form's finance check box

std::string orDash(std::string_view v) { return v.empty() ? std::string("—") : std::string(v); }

// The link to the expense is the only mark of posting. It locks the cost and the status in save
// and refuses deletion in askDelete, so that the record and its expense keep agreeing.
bool posted(const Json& r) { return !r.str("financeId").empty(); }

}  // namespace

// today_ is set before the body runs because recordsChanged already needs it for the overview and
// the pre-harvest ends. It is read once, so the form, the checks and the calendar share the same
// day.
ProtectionPage::ProtectionPage(AppContext& app)
    : RegisterPage(app, "protection", reg::Filters({{"search", ""}, {"type", "Tous"}})),
      today_(dates::today(app.time())) {
  speakOnOwnLine();
  recordsChanged();
}

// Rebuilds what the page derives from the records, at construction and after a successful change.
// The order counts: the cycles come first, since the index and the overview use them, and
// cycleRecords_ must be set before the loop asks it for pre-harvest ends.
void ProtectionPage::recordsChanged() {
  const WorkingCopies& c = app_.copies();
  cycles_ = c.cultures;
  cycleById_.refresh(cycles_);
  cycleRecords_ = &cycleRecordsOf(app_);
  overview_ = &app_.derived().get<protection::KeptOverview>().of(records(), cycles_, today_, app_.time());
  byDate_ = byDate(app_).of(records());
  // These texts are matched to records by position, and list remakes them only when the counts
  // differ. An edit keeps the count, so without this clearing a search would go on using the old
  // text.
  searchTexts_.clear();
  cycleChoiceStale_ = true;
  blocked_.clear();
  for (const Json& c : cycles_.items()) {
    if (c.str("statut") != "En cours") continue;
    const std::string end = cycleRecords_->preHarvestEnd(c.str("id"), today_, app_.time());
    if (!end.empty()) blocked_.push_back(catalogs::cropLabel(&c) + " (→ " + dates::displayDate(end) + ")");
  }
}

// Latest first, kept for the session from what changed (the page is made again at each visit).
KeptOrder& ProtectionPage::byDate(AppContext& app) {
  struct ByDate : KeptOrder {
    ByDate() : KeptOrder("date", true) {}
  };
  return app.derived().get<ByDate>();
}

Json& ProtectionPage::records() { return app_.copies().protection; }
const Json& ProtectionPage::records() const { return app_.copies().protection; }

// Null for an unknown id. The pointer leads into the current list, which a commit or an assignment
// to records() replaces, so copy beforehand what is needed afterwards.
const Json* ProtectionPage::find(std::string_view id) const { return records::findById(records(), id); }

// The label holds the count of living plants, so it goes out of date when losses are recorded;
// recordsChanged therefore has to mark the choices stale.
ui::Option ProtectionPage::cycleOption(const Json& c) const {
  const double inPlace = cycleRecords_->indicators(c, today_, app_.time()).plantsVivants;
  return {std::string(c.str("id")),
          catalogs::cropLabel(&c) + " · " + std::string(c.str("espece")) + " (" + french::number(inPlace, 0) + " plants)"};
}

std::string ProtectionPage::cropOf(const Json& r) const { return catalogs::cropLabel(cycle(r.str("cultureId"))); }

// ---------------------------------------------------------------- form

const reg::FormLayout& ProtectionPage::formLayout() const {
  // The layout is made again at each call from the form's present values, so a change of type or
  // status changes the title, the labels and the fields offered. The reference returned is to
  // layout_, which the next call overwrites.
  const std::string_view type = form_.value("type");
  const std::string_view chosen = form_.value("cultureId");
  // The choices of the cycles in progress cost a pass over the cycles: made
  // again only when the records change, not at each keystroke.
  if (cycleChoiceStale_) {
    cycleChoice_ = {{"", "Choisir une culture"}};
    for (const Json& c : cycles_.items())
      if (c.str("statut") == "En cours") cycleChoice_.push_back(cycleOption(c));
    cycleChoiceStale_ = false;
  }
  std::vector<ui::Option> cycleChoice = cycleChoice_;
  // A record may belong to a cycle no longer in progress. Without this entry the select would have
  // no option for the value already stored.
  if (const Json* c = cycle(chosen); c && c->str("statut") != "En cours") cycleChoice.push_back(cycleOption(*c));
  std::string title = type == protection::kLosses        ? "Déclarer des pertes de plants"
                      : protection::isSignal(type)       ? "Signaler un ravageur ou une maladie"
                      : form_.value("statut") == kPlanned ? "Planifier une intervention"
                                                          : "Nouvelle intervention";
  layout_ = reg::FormLayout{.caption = "MODULE PROTECTION",
                            .newTitle = std::move(title),
                            .editTitle = "Modifier l’intervention",
                            .createLabel = "Enregistrer"};
  const Json* stored = form_.editing() ? find(form_.id()) : nullptr;
  auto& f = layout_.fields;
  f = {
      {.name = "type", .label = "Type d’intervention", .kind = "select", .options = reg::optionsOf(protection::types())},
      {.name = "statut", .label = "Statut", .kind = "select", .options = reg::options({kDone, kPlanned})},
      {.name = "date", .label = "Date", .kind = "date", .required = true},
      {.name = "cultureId", .label = "Culture", .kind = "select", .options = std::move(cycleChoice)},
      {.name = "plantsPerdus", .label = "Plants perdus constatés", .kind = "number", .min = 0, .step = 1},
      {.name = "motif",
       .label = protection::isSignal(type)   ? "Ravageur ou maladie"
                : type == protection::kLosses ? "Cause probable"
                                              : "Cible / motif",
       .placeholder = "Choisir ou saisir",
       .suggestions = protection::motifSuggestions()},
  };
  if (protection::takesProduct(type)) {
    f.push_back({.name = "produit", .label = "Produit", .placeholder = "Ex. extrait de neem, Bacillus thuringiensis, Emamectine"});
    f.push_back({.name = "dose", .label = "Dose", .placeholder = "Ex. 1 L / 15 L d’eau"});
    f.push_back({.name = "mode", .label = "Mode d’application", .kind = "select", .options = reg::optionsOf(protection::modes())});
    f.push_back({.name = "darJours", .label = "Délai avant récolte (jours)", .kind = "number", .min = 0, .step = 1});
  }
  f.push_back({.name = "prochainPassage", .label = "Prochain passage", .kind = "date"});
  f.push_back({.name = "intervenant", .label = "Intervenant", .placeholder = "Ex. conseiller agricole, applicateur formé"});
  // Disabled when an expense exists. The status select above stays open, so save checks both
  // values again before writing.
  f.push_back({.name = "cout", .label = "Coût (FCFA)", .kind = "number", .disabled = stored && posted(*stored), .min = 0, .step = 1});
  // Offered only for a new done intervention, the one case in which create posts an expense;
  // saving an edit never posts one.
  if (!form_.editing() && form_.value("statut") == kDone)
    f.push_back({.name = std::string(kPostBox), .label = "Enregistrer le coût en dépense dans Finances", .kind = "checkbox"});
  f.push_back({.name = "observations",
               .label = "Observations",
               .kind = "textarea",
               .wide = true,
               .placeholder = "Symptômes, part de la parcelle touchée, conditions météo…"});
  return layout_;
}

ui::Children ProtectionPage::formNotes() const {
  ui::Children notes;
  if (form_.isOpen()) line_.addToForm(notes);
  return notes;
}

// Starts on the first cycle in progress. With none, the id stays empty, which is the value of
// "Choisir une culture". Numbers are given as text because check parses the form's values as
// typed.
void ProtectionPage::openNew(std::string_view type, std::string_view statut) {
  line_.clear();
  std::string_view first;
  for (const Json& c : cycles_.items())
    if (c.str("statut") == "En cours") {
      first = c.str("id");
      break;
    }
  form_.openNew(Json::object({{"date", today_},
                              {"type", type},
                              {"cultureId", first},
                              {"plantsPerdus", "0"},
                              {"motif", ""},
                              {"produit", ""},
                              {"dose", ""},
                              {"mode", protection::isTreatment(type) ? "Pulvérisation" : "Autre"},
                              {"intervenant", ""},
                              {"cout", "0"},
                              {"darJours", "0"},
                              {"prochainPassage", ""},
                              {"statut", statut},
                              {"observations", ""},
                              {kPostBox, "true"}}));
}

// Only kFields go into the form, so id, code, createdAt and financeId cannot be changed there;
// save keeps them by merging the checked fields onto the stored record.
void ProtectionPage::openEdit(std::string_view id) {
  const Json* r = find(id);
  if (!r) return;
  line_.clear();
  Json values = Json::object();
  for (auto f : protection::kFields) values.set(f, numbers::fieldText((*r)[f]));
  form_.openEdit(std::string(id), std::move(values));
}

// Prepares a new intervention from the one whose pass is due; the old record is not changed. Its
// pass leaves the calendar when a later done record of the same type and cycle is saved, which
// overviewOf finds by itself.
void ProtectionPage::recordPass(std::string_view id) {
  const Json* r = find(id);
  if (!r) return;
  const Json pending = *r;
  const std::string_view next = pending.str("prochainPassage");
  // A pass already due opens as done, a coming one as planned. With today on 12 June, a pass of 10
  // June opens as done on 12 June and one of 14 June as planned for 14 June, so the form does not
  // start with a done record in the future, which check would refuse.
  openNew(pending.str("type"), next <= today_ ? kDone : kPlanned);
  // Losses, cost, next pass and observations are not copied: they belong to the earlier
  // intervention and start from openNew's blanks.
  for (auto f : {"type", "cultureId", "motif", "produit", "dose", "mode", "intervenant", "darJours"})
    form_.set(f, numbers::fieldText(pending[f]));
  form_.set("date", next < today_ ? std::string_view(today_) : next);
}

// Has to follow a successful change of the list: byDate_ and the overview hold positions that a
// new, replaced or removed record can make wrong.
void ProtectionPage::written() {
  recordsChanged();
}

// An edit goes through commit and touches the interventions alone; a new record goes through
// create, which may write an expense with it. Both use the fields that check returns, not the raw
// form.
void ProtectionPage::save() {
  if (!form_.isOpen() || !formChecked()) return;
  const Json* stored = form_.editing() ? find(form_.id()) : nullptr;
  if (form_.editing() && !stored) {
    form_.close();
    return;
  }
  const Json* c = cycle(form_.value("cultureId"));
  const double inPlace = c ? protection::plantsInPlace(*c, *cycleRecords_, stored, today_, app_.time()) : 0;
  protection::Checked checked = protection::check(form_.values(), c, inPlace, today_);
  if (!checked.refusal.empty()) return say(checked.refusal);

  if (stored) {
    // Costs are compared as numbers, not as typed text. Other fields of a posted record may still
    // be changed, the date and the cause included.
    if (posted(*stored) && (numbers::numberOrZero((*stored)["cout"]) != checked.fields["cout"].asNumber() ||
                            stored->str("statut") != checked.fields.str("statut")))
      return say(kFrozen);
    const auto index = records::indexById(records(), form_.id());
    const bool ok = commit(keys::protection, records(),
                           records::withReplaced(records(), *index, records::merged(*stored, checked.fields)));
    // Closes before the result is tested, so a refused write does not keep the form open either.
    form_.close();
    if (!ok) return;
    written();
    return say("Intervention modifiée.");
  }
  const protection::Created created =
      protection::create(app_.store(), records(), checked.fields, form_.value(kPostBox) == "true",
                         dates::nowIso(app_.time()), [] { return codes::newId(); });
  form_.close();
  switch (created.outcome) {
    case protection::SaveOutcome::FinanceRefused:
      return say("Écriture financière impossible : intervention non enregistrée.");
    case protection::SaveOutcome::StoreRefused:
      return say(writeRefusedText());
    case protection::SaveOutcome::Saved:
      break;
  }
  // The treasury reads its operations again at the next change of module.
  records() = created.records;
  // create writes to the store without going through commit, so the working copy is replaced by
  // hand just above; written must come after that, as it derives its values from records().
  written();
  say(protection::createdText(created.record, created.expense));
}

// Changes the status and, if needed, the date. No expense is posted here, even when the planned
// record has a cost; the message sends the user to Finances for that.
void ProtectionPage::markDone(std::string_view id) {
  const auto index = records::indexById(records(), id);
  if (!index) return;
  const Json& r = records()[*index];
  if (r.str("statut") != kPlanned) return;
  // Copied before the commit: r refers to an element of the list that the commit replaces, and the
  // code is still needed for the message.
  const std::string code(r.str("code"));
  Json changed = r;
  changed.set("statut", kDone);
  // A done record may not lie in the future, a rule that check keeps as well. A plan for 20 June
  // marked done on 15 June is dated 15 June; one for 10 June keeps its date.
  if (r.str("date") > today_) changed.set("date", today_);
  if (!commit(keys::protection, records(), records::withReplaced(records(), *index, std::move(changed)))) return;
  written();
  say(code + " marquée comme réalisée. Le coût éventuel peut être saisi dans Finances.");
}

// Deletion takes two steps: this keeps the id in deleting_, and confirmDelete acts only on that
// id. A refusal clears it, so that a question asked earlier for another record does not stay open.
void ProtectionPage::askDelete(std::string_view id) {
  const Json* r = find(id);
  if (!r) return;
  if (posted(*r)) {
    deleting_.clear();
    return say("Intervention comptabilisée dans Finances : suppression refusée pour préserver la traçabilité.");
  }
  deleting_ = std::string(id);
}

reg::DeletionTexts ProtectionPage::deletionTexts(const Json& r) const {
  ui::Children body{ui::text("L’intervention"), reg::strong(r.str("type")),
                    ui::text("du " + dates::displayDate(r.str("date")) + " sera supprimée de cet ordinateur.")};
  // Nothing needs writing to the cycle: its plants in place are worked out from the recorded
  // losses, so removing the record is enough to give them back.
  const double lost = numbers::numberOrZero(r["plantsPerdus"]);
  if (lost > 0)
    body.push_back(ui::text("Les " + french::number(lost, 0) + " plants perdus seront réintégrés à la culture."));
  return {.question = "Supprimer " + std::string(r.str("code")) + " ?", .body = ui::row(std::move(body), "xs")};
}

void ProtectionPage::handle(std::string_view verb, const Event& e) {
  // Tested before handleShared, so that a posted record is refused here before any shared handling
  // of the verb.
  if (verb == "delete") return askDelete(e.arg("id"));
  if (verb == "calendarWindow") return calendarWindow_.scrollTo(e);
  if (verb == "lossesWindow") return lossesWindow_.scrollTo(e);
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew(e.arg("type").empty() ? "Ravageur observé" : e.arg("type"), e.arg("statut") == kPlanned ? kPlanned : kDone);
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "pass") recordPass(e.arg("id"));
  else if (verb == "done") markDone(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "confirmDelete") {
    if (e.arg("id") != deleting_) return;
    // Success is read from the list: the record was there before and is gone after. If the write
    // was refused it is still there, and nothing is rebuilt.
    const bool had = find(deleting_) != nullptr;
    removeAsked(keys::protection, records(), "Intervention supprimée.");
    if (had && !find(e.arg("id"))) written();
    deleting_.clear();
  } else if (verb == "dismiss") line_.clear();
}

// ---------------------------------------------------------------- page

Json ProtectionPage::rowOf(std::size_t index) const {
  const Json& r = records()[index];
  const std::string_view id = r.str("id");
  const bool planned = r.str("statut") == kPlanned;
  ui::Children date{ui::text(dates::displayDate(r.str("date")))};
  if (planned) date.push_back(ui::text("planifiée", "warning"));
  const double lost = numbers::numberOrZero(r["plantsPerdus"]);
  std::string below(r.str("dose"));
  // The mode is shown only next to a product, because openNew gives a mode, at least "Autre", to
  // records without a product as well. A dose of "1 L" with "Poudrage" gives "1 L · Poudrage".
  if (!r.str("produit").empty() && !r.str("mode").empty()) below += (below.empty() ? "" : " · ") + std::string(r.str("mode"));
  const double days = numbers::numberOrZero(r["darJours"]);
  const double cost = numbers::numberOrZero(r["cout"]);
  // One text that wraps within its narrow column; the arrow stays with its date.
  Json dar("—");
  // The end is counted from the day of the intervention: 7 days from 3 June lead to 10 June. With
  // 0 days the cell keeps its dash.
  if (days != 0)
    dar = ui::text(french::number(days, 2) + " j →\u00A0" +
                       dates::displayDate(dates::addDays(app_.time(), r.str("date"), days)),
                   "flow");
  Json rowButtons = planned ? reg::rowActions(module_, id, {{"Réalisée", "done"}, {"Modifier", "edit"}, {"Supprimer", "delete"}})
                            : reg::rowActions(module_, id);
  return ui::tableRow(
      id, {reg::strong(r.str("code")), ui::stack(std::move(date)),
           reg::twoLines(ui::pill(r.str("type"), protection::pillStyle(r.str("type"))), orDash(r.str("motif"))),
           Json(cropOf(r)), lost != 0 ? reg::strong(french::number(lost, 0)) : Json("—"),
           reg::twoLines(ui::text(orDash(r.str("produit"))), below), Json(orDash(r.str("intervenant"))), std::move(dar),
           Json(r.str("prochainPassage").empty() ? std::string("—") : dates::displayDate(r.str("prochainPassage"))),
           reg::twoLines(ui::text(cost != 0 ? french::number(cost, 0) + " FCFA" : std::string("—")),
                         posted(r) ? "✓ comptabilisé" : ""),
           std::move(rowButtons)});
}

Json ProtectionPage::list() {
  const auto items = records().items();
  const std::string_view query = filters_["search"];
  const bool searching = !french::trim(query).empty();
  if (searching && searchTexts_.size() != items.size()) {
    // Each record's searched text, lower-cased once for the whole typing.
    searchTexts_.clear();
    searchTexts_.reserve(items.size());
    for (const Json& r : items)
      searchTexts_.push_back(french::lower(std::string(r.str("code")) + " " + std::string(r.str("type")) + " " +
                                           std::string(r.str("motif")) + " " + std::string(r.str("produit")) + " " +
                                           std::string(r.str("intervenant")) + " " + cropOf(r)));
  }
  const std::string folded = searching ? french::lower(french::trim(query)) : std::string();
  std::vector<std::size_t> listed;
  const period::Period period = listedPeriod();
  if (!searching && filters_["type"] == "Tous" && period.whole) {
    listed = byDate_;  // nothing filtered: no pass over the records at each draw
  } else {
    // Going through byDate_ keeps the latest first without a sort; i is the position in items and
    // in searchTexts_ alike.
    for (std::size_t i : byDate_) {
      if (!filters_.accepts("type", items[i].str("type"))) continue;
      if (!period.contains(items[i].str("date"))) continue;
      if (searching && searchTexts_[i].find(folded) == std::string::npos) continue;
      listed.push_back(i);
    }
  }
  if (listed.empty()) {
    ui::Children actions;
    if (items.empty())
      actions.push_back(createButton("Signaler un ravageur", "new", Json::object({{"type", "Ravageur observé"}, {"statut", kDone}})));
    return emptyOr(ui::empty("🐛", items.empty() ? "Aucune intervention enregistrée" : "Aucun résultat",
                     "Signalez un ravageur ou une maladie dès qu’il apparaît, puis enregistrez le traitement.",
                     std::move(actions)));
  }
  return table("Liste des interventions",
               {{"Code"},
                {"Date"},
                {"Intervention"},
                {"Culture"},
                {"Plants perdus", "end"},
                {"Produit / dose"},
                {"Intervenant"},
                {"DAR"},
                {"Prochain passage"},
                {"Coût", "end"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(i); });
}

Json ProtectionPage::lossesPanel() {
  const auto& losses = overview_->losses;
  const std::size_t total = losses.size();
  ui::Children rows;
  for (std::size_t i = lossesWindow_.begin(total), end = lossesWindow_.end(total); i < end; ++i) {
    const auto& l = losses[i];
    // Limits are inclusive and tested on the unrounded rate: 30 lost of 200 plants is 15 %, hence
    // "À surveiller"; 50 lost is 25 %, hence "Grave".
    const Json level = l.rate >= 25   ? ui::pill("Grave : chercher la cause", "urgent")
                       : l.rate >= 10 ? ui::pill("À surveiller", "warning")
                                      : ui::pill("Faible", "muted");
    rows.push_back(ui::tableRow(l.cycle->str("id"), {reg::strong(catalogs::cropLabel(l.cycle)),
                                                     Json(french::number(l.lost, 0)),
                                                     Json(french::number(l.rate, 1) + " %"), level}));
  }
  Json s = ui::section({}, "Pertes de plants des 7 derniers jours",
                       {ui::table("protection-pertes", "Pertes de plants des 7 derniers jours",
                                  {{"Culture"}, {"Plants perdus", "end"}, {"Part des plants", "end"}, {"Niveau"}},
                                  std::move(rows), lossesWindow_.begin(total), total, action("lossesWindow"))},
                       {}, "panel");
  s.set("text", "par culture en cours");
  return s;
}

Json ProtectionPage::calendar() {
  const auto items = records().items();
  const std::size_t passes = overview_->passes.size();
  // Passes and plans share one window: the first positions are passes, the rest plans. With 3
  // passes and 2 plans, position 4 is planned[1].
  const std::size_t total = passes + overview_->planned.size();
  ui::Children rows;
  const auto what = [](const Json& r) {
    return !r.str("motif").empty() ? std::string(r.str("motif")) : orDash(r.str("produit"));
  };
  for (std::size_t i = calendarWindow_.begin(total), end = calendarWindow_.end(total); i < end; ++i) {
    if (i < passes) {
      const auto& p = overview_->passes[i];
      const Json& r = items[p.index];
      // The prefix keeps this row's id different from the same record's row in the main list,
      // which uses the bare id.
      rows.push_back(ui::tableRow(
          "pass-" + std::string(r.str("id")),
          {reg::strong(dates::displayDate(r.str("prochainPassage"))),
           Json("Passage " + french::lower(r.str("type")) + " · " + what(r)), Json(cropOf(r)),
           p.late ? ui::pill("En retard", "urgent") : ui::pill("À venir", "info"),
           ui::button("Enregistrer le passage", action("pass"), Json::object({{"id", r.str("id")}}), {.style = "link"})}));
    } else {
      const Json& r = items[overview_->planned[i - passes]];
      // A plan for today is not yet overdue; a past one stays in the calendar until its status or
      // date changes or it is deleted.
      const bool overdue = r.str("date") < today_;
      rows.push_back(ui::tableRow(
          "planned-" + std::string(r.str("id")),
          {reg::strong(dates::displayDate(r.str("date"))), Json(std::string(r.str("type")) + " · " + what(r)),
           Json(cropOf(r)), overdue ? ui::pill("Planifiée, dépassée", "warning") : ui::pill("Planifiée", "info"),
           ui::button("Marquer réalisée", action("done"), Json::object({{"id", r.str("id")}}), {.style = "link"})}));
    }
  }
  Json s = ui::section({}, "Calendrier de protection",
                       {ui::table("protection-calendrier", "Calendrier de protection",
                                  {{"Échéance"}, {"Intervention"}, {"Culture"}, {"État"}, {"Action"}}, std::move(rows),
                                  calendarWindow_.begin(total), total, action("calendarWindow"))},
                       {}, "panel");
  s.set("text", "Prochains passages et interventions planifiées");
  return s;
}

Json ProtectionPage::render() {
  const protection::Overview& o = *overview_;
  const std::vector<std::string>& blocked = blocked_;
  // These values come back as arguments of the "new" verb, where handle reads them under the same
  // two names.
  const auto preset = [&](std::string_view type, std::string_view statut) {
    return Json::object({{"type", type}, {"statut", statut}});
  };
  ui::Children page{
      ui::header("SANTÉ DES CULTURES", "Protection des cultures",
                 "Ravageurs et maladies observés, traitements (phytosanitaires ou biologiques), désherbages et pertes de "
                 "plants : délais avant récolte, prochains passages et coûts.",
                 {createButton("+ Planifier", "new", preset("Traitement phytosanitaire", kPlanned), "secondary"),
                  createButton("+ Traitement", "new", preset("Traitement phytosanitaire", kDone), "secondary"),
                  createButton("+ Pertes de plants", "new", preset(protection::kLosses, kDone), "secondary"),
                  createButton("+ Signaler un ravageur ou une maladie", "new", preset("Ravageur observé", kDone))}),
      registerFigures({{"Signalements à traiter", reg::count(o.signalsToTreat), "ravageur ou maladie sans traitement (7 j)"},
                    {"Passages", reg::count(o.passes.size()),
                     reg::count(o.late) + " en retard · " + reg::count(o.planned.size()) + " planifié(s)"},
                    {"Délai avant récolte", reg::count(blocked.size()), "culture(s) non récoltables"},
                    {"Coût de protection", french::number(o.doneCost, 0) + " FCFA", "interventions réalisées"}})};
  line_.addLine(page, action("dismiss"));
  if (!o.losses.empty()) page.push_back(lossesPanel());
  if (!o.passes.empty() || !o.planned.empty()) page.push_back(calendar());
  if (!blocked.empty()) {
    std::string items;
    for (const auto& b : blocked) items += (items.empty() ? "" : " · ") + b;
    page.push_back(ui::banner("⚠️ Délai avant récolte en cours : " + items +
                                  ". Ces légumes ne doivent être ni récoltés pour la consommation ni vendus.",
                              "warning"));
  }
  // "Tous" is also the filter's starting value and the text that list tests to skip filtering, so
  // the three must stay the same.
  std::vector<ui::Option> typeChoice{{"Tous", "Tous"}};
  for (auto t : protection::types()) typeChoice.push_back({std::string(t), std::string(t)});
  page.push_back(reg::filterBar(module_, filters_, "Rechercher par ravageur, maladie, produit, intervenant, culture…",
                                {{"type", "Filtrer par type", std::move(typeChoice)}}, "Rechercher une intervention", true,
                                periodToday()));
  page.push_back(list());
  page.push_back(ui::text(
      "Les plants perdus sont déduits des plants en place de la culture. Respectez toujours la dose et le délai avant "
      "récolte (DAR) indiqués sur l’étiquette du produit, portez une protection pendant le traitement, et privilégiez la "
      "lutte intégrée (filets, pièges, neem, rotation). Le DAR bloque la récolte et la vente de la culture concernée.",
      "hint"));
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
