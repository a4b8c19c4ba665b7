/*
 * Shows the harvest register and carries out its actions: opening the form, posting a harvest into
 * stock, and deleting one with the effect on its crop cycle. Rendering refreshes the lookups,
 * reads the journal and computes the figures before it builds the list, because the rows and the
 * empty messages depend on them. The actions repeat the posting and journal checks that lock a
 * row, since a rendered row may be out of date. Filtered positions, figures and grouped treatments
 * are cached and rebuilt when the identity of their source list changes, so a changed list must
 * take the place of the old one in the working copies.
 */
#include "registers/harvests_page.h"

#include "core/memo.h"

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "registers/farms.h"
#include "registers/growers.h"
#include "registers/harvests_cycles.h"
#include "registers/harvests_posting.h"
#include "view/working_copies.h"

namespace norvel::registers {

namespace {

constexpr std::string_view kNote =
    "Une récolte faite pendant le délai avant récolte (DAR) d’un traitement phytosanitaire est signalée « À écarter » "
    "et ne peut pas entrer en stock commercialisable. Les écarts de tri restent comptés dans le rendement mais pas "
    "dans le stock vendable.";

// Compares identity() instead of contents, which is what the caches here use to tell whether the
// list they were built from is still the current one.
bool same(const Json& a, const Json& b) { return a.identity() == b.identity(); }

}  // namespace

HarvestsPage::HarvestsPage(AppContext& app)
    : RegisterPage(app, "production", reg::Filters(std::vector<std::pair<std::string, std::string>>{{"search", ""}})),
      today_(dates::today(app.time())),
      utcDate_(dates::utcDate(app.time())),
      protection_(app.derived().get<TreatmentsByCycle>()) {}

void HarvestsPage::start(const Json& intent) {
  if (intent.str("form") == "new") openNew();
  else if (intent.str("form") == "edit") openEdit(intent.str("id"));
}

const Json* HarvestsPage::find(std::string_view id) const {
  const Json& all = app_.copies().production;
  // Records without a text id cannot be found, and with duplicate ids the first wins. The pointer
  // leads into the production copy, so it must not be used after that list is replaced.
  for (const Json& h : all.items())
    if (h.isObject() && h["id"].isString() && h.str("id") == id) return &h;
  return nullptr;
}

reg::DeletionTexts HarvestsPage::deletionTexts(const Json& h) const {
  return {"Supprimer cette production ?", "La production " + std::string(h.str("code")) + " · " +
                                              std::string(h.str("produit")) + " sera supprimée de cet ordinateur."};
}

bool HarvestsPage::pending(std::string_view harvestId) {
  // Reads the journal afresh and keeps it in journal_, which rowOf also uses for its locks, so
  // this test updates the page's state as well as answering.
  journal_ = harvests::journalState(app_.store());
  return journal_.present && !harvestId.empty() && journal_.productionId == harvestId;
}

void HarvestsPage::cyclesChanged() {
  // Ending or reopening a cycle writes to the store directly, so the working copy has to be read
  // again before the index of cycles is refreshed from it.
  app_.copies().cultures = app_.store().readCollection(keys::cultures);
  refreshLookups();
}

// ---------------------------------------------------------------- lookups

void HarvestsPage::refreshLookups() {
  const WorkingCopies& c = app_.copies();
  // The search reads the names of growers, farms and cycles.
  if (growerById_.refresh(c.maraichers)) listedOf_ = Json();
  if (farmById_.refresh(c.exploitations)) listedOf_ = Json();
  if (cycleById_.refresh(c.cultures)) listedOf_ = Json();
  // Postings are not part of the search, so a change here leaves the filtered list alone; rowOf
  // looks them up as it builds a row.
  postingByHarvest_.refresh(c.productionEntrees);
  // Grouping by cycle lets a row's flag go through its own treatments instead of the whole
  // register. Treatments that cannot start an interval are left out: one "Réalisé" with darJours 7
  // is kept, while one with 0 days, another status or no cycle is not.
  if (protection_.of.isNull() || !same(protection_.of, c.protection)) {
    protection_.of = c.protection;
    protection_.byCycle.clear();
    for (const Json& p : protection_.of.items())
      if (p["cultureId"].isString() && !p.str("cultureId").empty() && p.str("statut") == "Réalisé" &&
          numbers::numberOrZero(p["darJours"]) > 0)
        protection_.byCycle[p.str("cultureId")].push_back(p);
  }
}

const Json& HarvestsPage::protectionOf(std::string_view cycleId) const {
  // Static so that a cycle without treatments can be answered by reference too. A reference into
  // the grouping lasts until refreshLookups clears it.
  static const Json none = Json::array();
  const auto it = protection_.byCycle.find(cycleId);
  return it == protection_.byCycle.end() ? none : it->second;
}

std::string HarvestsPage::flagOf(const Json& h) const {
  return harvests::preHarvestFlag(h, protectionOf(harvests::cycleOf(h)), app_.time());
}

// ---------------------------------------------------------------- actions

void HarvestsPage::handle(std::string_view verb, const Event& e) {
  // Verbs taken by the shared handler stop here and do not reach the branches below.
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew();
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
  else if (verb == "post") askPosting(e.arg("id"));
  else if (verb == "postAnswered") postAnswered(e);
}

void HarvestsPage::askPosting(std::string_view id) {
  // The question carries the id, not the record, so postAnswered looks the harvest up again and
  // does nothing if it has gone in the meantime.
  if (const Json* h = find(id)) app_.confirm(harvests::postingQuestion(*h), action("postAnswered"), Json::object({{"id", id}}));
}

void HarvestsPage::postAnswered(const Event& e) {
  if (!e.args["answer"].asBool()) return;
  const Json* h = find(e.arg("id"));
  if (!h) return;
  // The answer can come well after the question, so the postings and treatments handed to post
  // must be brought up to date first.
  refreshLookups();
  WorkingCopies& c = app_.copies();
  const Json harvest = *h;
  const harvests::PostResult r = harvests::post(
      app_.store(), harvest,
      {.postings = c.productionEntrees,
       .cycles = c.cultures,
       .farms = c.exploitations,
       .protection = protectionOf(harvests::cycleOf(harvest)),
       .time = app_.time(),
       .now = dates::nowIso(app_.time()),
       .newId = codes::newId});
  // The three lists change together, and only after success; a refusal leaves the copies as they
  // were. The next render indexes the new posting and shows its stock code in the row.
  if (r.done) {
    c.stocks = r.stocks;
    c.mouvements = r.mouvements;
    c.productionEntrees = r.postings;
  }
  if (r.done) app_.notice(r.notice);
  else app_.refusal(r.notice);
}

void HarvestsPage::confirmDelete(std::string_view id) {
  // deleting_ holds the harvest whose dialog is open; a confirmation for another id is ignored.
  if (id != deleting_) return;
  const Json* h = find(id);
  if (!h) {
    deleting_.clear();
    return;
  }
  refreshLookups();
  // The row's locked button is not enough, as a posting may have been made or left unfinished
  // since it was drawn. Clearing deleting_ closes the dialog before the refusal is shown.
  if (postingByHarvest_.find(id) || pending(id)) {
    deleting_.clear();
    app_.refusal(postingByHarvest_.find(id)
                    ? "Suppression refusée : récolte liée à une entrée en stock"
                    : "Suppression refusée : entrée en stock en attente de reprise, redémarrez NORVEL Maraîchage");
    return;
  }
  // Copied because removeAsked replaces the list that h points into, while the type, cycle and
  // date are still needed afterwards.
  const Json harvest = *h;
  removeAsked(keys::production, app_.copies().production, "Récolte supprimée", true);
  if (!deleting_.empty()) return;  // refused: the dialog stays
  if (harvests::typeOf(harvest) != harvests::kLast) return;
  // A refusal leaves the cycle ended; the harvest is gone either way.
  if (harvests::reopenCycle(app_.store(), harvests::cycleOf(harvest), harvest.str("dateProduction"),
                            dates::nowIso(app_.time())))
    cyclesChanged();
}

// ---------------------------------------------------------------- list

Json HarvestsPage::rowOf(const Json& h, std::size_t i) const {
  // A record whose id is not text gets an empty one here, which skips the posting lookup, keys the
  // row by its position and disables the stock button.
  const std::string_view id = h["id"].isString() ? h.str("id") : std::string_view();
  const Json* farm = farmById_.find(h.str("exploitationId"));
  const Json* grower = growerById_.find(h.str("maraicherId"));
  const Json* cycle = harvests::cycleOf(h).empty() ? nullptr : cycleById_.find(harvests::cycleOf(h));
  const Json* posting = id.empty() ? nullptr : postingByHarvest_.find(id);
  const bool locked = posting || (journal_.present && journal_.productionId == id);

  const std::string_view quality = h.str("qualite");
  // Sorting rejects take precedence, so a last harvest of rejects shows the bin and not the flag.
  const std::string_view icon = quality == harvests::kReject               ? "🗑️"
                                : h.str("typeRecolte") == harvests::kLast ? "🏁"
                                                                           : "🧺";
  std::string perM2;
  if (cycle) {
    // The yield needs a positive area and a weight: 2 tonnes on 500 m² gives 2000 / 500 = 4 kg/m².
    // A harvest counted in another unit has 0 kg and shows no yield.
    const double surface = numbers::numberOrZero((*cycle)["surface"]);
    const double kg = harvests::kg(h);
    if (surface > 0 && kg > 0) perM2 = french::number(kg / surface, 2) + " kg/m²";
  }
  const double price = numbers::numberOrZero(h["prixUnitaire"]);

  Json stock;
  // The order of these cases sets what the user sees: a posted harvest shows its article even if
  // an interval would now flag it, and rejects picked during an interval show "À écarter" with the
  // date. The button remains for a harvest that none of the cases holds back.
  if (posting) {
    stock = ui::text("✓ " + std::string(posting->str("stockCode")), "strong");
  } else if (locked) {
    stock = ui::pill("Entrée en attente", "warning");
    stock.set("tooltip", "Entrée en stock inachevée : elle sera terminée au prochain démarrage");
  } else if (const std::string flag = flagOf(h); !flag.empty()) {
    stock = ui::pill("À écarter", "plain");
    stock.set("tooltip", "Délai avant récolte jusqu'au " + dates::displayDate(flag));
  } else if (quality == harvests::kReject) {
    stock = ui::pill("Non commercialisable", "plain");
  } else {
    stock = ui::button("+ Entrer en stock", action("post"), Json::object({{"id", id}}),
                       {.style = "secondary",
                        .disabled = id.empty(),
                        .tooltip = id.empty() ? reg::kUnusableId : "Créer un article de stock traçable"});
  }

  return ui::tableRow(
      id.empty() ? "r" + std::to_string(i) : std::string(id),
      {reg::strong(h.str("code")),
       // Left-aligned, so that the badges of the rows line up.
       ui::row({ui::badge(icon), reg::twoLines(reg::strong(h.str("produit")), harvests::detailLine(h))}, "s"),
       Json(grower ? growers::fullName(*grower) : std::string("Non rattaché")),
       reg::twoLines(ui::text(farm ? farm->str("nom") : std::string_view("Non rattaché")),
                     cycle ? std::string(cycle->str("code")) + " · " + std::string(cycle->str("nom")) : std::string()),
       Json(dates::displayDate(h.str("dateProduction"))),
       reg::twoLines(reg::strong(french::number(h["quantite"]) + " " + std::string(h.str("unite"))), perM2),
       Json(price == 0 ? std::string("—") : french::number(price) + " FCFA"), std::move(stock),
       reg::recordActions(module_, h, {{"Modifier", "edit", locked}, {"Supprimer", "delete", locked}})});
}

Json HarvestsPage::list() {
  const Json& all = app_.copies().production;
  const auto items = all.items();
  const std::string& search = filters_["search"];
  const period::Period period = listedPeriod();
  // listed_ holds positions in the harvest list, so it is valid for that very list alone.
  // refreshLookups empties listedOf_ when a grower, farm or cycle changes, which forces this
  // rebuild even though the harvests are the same.
  if (!same(listedOf_, all) || listedSearch_ != search || listedPeriod_ != period.key()) {
    listedOf_ = all;
    listedSearch_ = search;
    listedPeriod_ = period.key();
    listed_.clear();
    // Within this block the name stands for "no search text" and hides the harvest list of the
    // same name. An empty search skips the lookups, but the period still applies.
    const bool all = french::trim(search).empty();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Json& h = items[i];
      if (!h.isObject() || !period.contains(h.str("dateProduction"))) continue;
      if (all) {
        listed_.push_back(i);
        continue;
      }
      const Json* grower = growerById_.find(h.str("maraicherId"));
      const Json* farm = farmById_.find(h.str("exploitationId"));
      const Json* cycle = harvests::cycleOf(h).empty() ? nullptr : cycleById_.find(harvests::cycleOf(h));
      if (french::searchMatch(search, {h.str("code"), h.str("produit"), h.str("dateProduction"), h.str("unite"),
                                       grower ? grower->str("nom") : std::string_view(),
                                       grower ? grower->str("prenom") : std::string_view(),
                                       farm ? farm->str("nom") : std::string_view(),
                                       cycle ? cycle->str("nom") : std::string_view()}))
        listed_.push_back(i);
    }
  }
  if (listed_.empty()) {
    // The figures cover the whole register, not the filtered rows, so 0 means nothing has been
    // recorded, while any other count means the search or period excludes everything. This relies
    // on render computing them before it calls list().
    if (figures_.harvests == 0)
      return emptyOr(ui::empty("🧺", "Aucune récolte enregistrée",
                       "Ajoutez votre première récolte (passage de cueillette, arrachage, dernière récolte…).",
                       {createButton("Nouvelle récolte", "new")}));
    return emptyOr(ui::empty("🧺", "Aucun résultat", "Modifiez votre recherche."));
  }
  return table("Liste des récoltes",
               {{"Code"},
                {"Légume"},
                {"Maraîcher"},
                {"Exploitation / culture"},
                {"Date"},
                {"Quantité", "end"},
                {"Prix unitaire", "end"},
                {"Entrée stock"},
                {"Actions"}},
               listed_, [&](std::size_t i) { return rowOf(items[i], i); }, kNote);
}

Json HarvestsPage::render() {
  // Must come before list(), which would otherwise compare against stale names and keep an
  // outdated filter result.
  refreshLookups();
  journal_ = harvests::journalState(app_.store());
  const Json& all = app_.copies().production;
  if (!same(figuresOf_, all)) {
    figuresOf_ = all;
    // Kept for the session while the harvests stay as they are.
    struct Kept {
      Memo<harvests::Figures> memo;
    };
    figures_ = app_.derived().get<Kept>().memo.get({all}, {}, [&] { return harvests::figuresOf(all); });
  }
  const harvests::Figures& f = figures_;
  std::string units;
  for (const auto& [unit, sum] : f.byUnit) {
    if (!units.empty()) units += " · ";
    units += french::number(sum) + " " + unit;
  }
  if (units.empty()) units = "0";
  // The rejected part of the weight: 50 kg out of 1000 kg gives 50 / 1000 × 100 = 5 %. Without any
  // weight the text is "0", which avoids dividing by zero.
  const std::string share = f.kg > 0 ? french::number(f.rejectKg / f.kg * 100, 1) : std::string("0");

  ui::Children page{
      ui::header("PRODUCTION", "Récoltes",
                 "Enregistrez chaque passage de récolte par culture, avec sa qualité (1er choix, 2e choix, écart de "
                 "tri), et créez des articles de stock traçables. Une « dernière récolte » termine la culture et "
                 "libère la parcelle.",
                 {createButton("+ Nouvelle récolte", "new")}),
      registerFigures({{"Récoltes", reg::count(f.harvests), reg::count(f.lastHarvests) + " culture(s) terminée(s) par récolte"},
                    {"Légumes récoltés", french::number(f.kg, 0) + " kg",
                     french::number(f.saleableKg, 0) + " kg commercialisables"},
                    {"Écarts de tri", share + " %", french::number(f.rejectKg, 0) + " kg non commercialisables"},
                    {"Valeur estimée", french::fcfa(numbers::roundAmount(f.value)),
                     reg::count(f.products) + " légume(s) · " + units}})};
  // A journal that a restart can finish is shown as a warning; one with an error, which a replay
  // cannot finish, as an error.
  if (journal_.present)
    page.push_back(ui::banner(harvests::journalNotice(journal_, false), journal_.error.empty() ? "warning" : "error"));
  page.push_back(reg::searchBar(module_, filters_, "Rechercher",
                                "Rechercher par code, légume, maraîcher, exploitation, culture…", periodToday()));
  page.push_back(list());
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::registers
