/*
 * Builds the home page from the application's working copies and turns its button presses into
 * navigation. render() makes one pass or more over each record list, accumulating totals and two
 * lookup tables (plot names and crop cycles by id) that the activity panel reads further down, so
 * the order of the blocks matters. The figures become sections appended to one page, followed by a
 * grid of three panels: alerts, crop activity and growers. Nothing is kept between calls: each
 * render recomputes from the current records. The action names set on the buttons come back to
 * handle() without their "dashboard." prefix.
 */
#include "shell/dashboard_page.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "commerce/finances.h"
#include "commerce/stock.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "crops/alerts.h"
#include "crops/crop_cycles.h"
#include "crops/plots.h"
#include "registers/growers.h"
#include "shell/modules.h"
#include "shell/working_copies.h"
#include "view/ui.h"

namespace norvel::shell {

namespace {

using numbers::numberOrZero;

std::string whole(double v) { return french::number(v, 0); }
std::string count(std::size_t n) { return std::to_string(n); }

// One decimal with a decimal point, as the yearly comparison writes it.
std::string oneDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Entries that are not objects are skipped, so they count in no total. The callback cannot end the
// loop; returning from it only moves on to the next record, which is how the callers below filter.
template <class F>
void eachRecord(const Json& list, F&& f) {
  for (const Json& r : list.items())
    if (r.isObject()) f(r);
}

// A null pill is left out of the face, so callers without a badge, such as the crop activity,
// simply omit the argument.
Json entry(std::string_view icon, std::string_view title, std::string_view below, std::string_view action,
           Json args = Json(), Json pill = Json()) {
  ui::Children face = {ui::icon(icon), ui::stack({ui::text(title, "strong"), ui::text(below, "small")}, "s")};
  if (!pill.isNull()) face.push_back(std::move(pill));
  return ui::richButton(std::move(face), action, std::move(args));
}

// One line of the crop activity panel. The strings are owned copies because most are assembled
// from several fields. The date stays in its stored form for sorting and is formatted only on
// display.
struct ActivityEvent {
  std::string date;
  std::string icon, text, detail;
};

}  // namespace

Json DashboardPage::render() {
  const WorkingCopies& c = app_.copies();
  const TimeContext& time = app_.time();
  // Read once, so that the year totals and the plot availability below all refer to the same day
  // even if midnight passes during the render.
  const std::string today = dates::today(time);
  const std::string year = today.substr(0, 4);
  // With today in 2025, year is "2025" and lastYear "2024"; both stay text because they are
  // compared with the first four characters of stored dates.
  const std::string lastYear = std::to_string(std::atoi(year.c_str()) - 1);

  const Json welcome = ui::section(
      {}, {},
      {ui::row(
          {ui::stack({ui::pill("✓ NORVEL Maraîchage Pro v1.0 · Pilotage", "active"),
                      ui::heading("Pilotez vos parcelles et vos cultures maraîchères", 1),
                      ui::text("Les indicateurs ci-dessous sont calculés automatiquement à partir des données déjà "
                               "enregistrées dans NORVEL Maraîchage : cultures, protection, suivi, irrigation, "
                               "récoltes et finances."),
                      ui::row({ui::button("Enregistrer une exploitation", "dashboard.newFarm", Json(),
                                          {.style = "primary"}),
                               ui::button("Ouvrir les cultures", "dashboard.openCrops", Json(), {.style = "secondary"}),
                               ui::button("Configurer la structure", "dashboard.configure", Json(),
                                          {.style = "secondary"})},
                              "s")},
                     "m"),
           ui::image("/logo-norvel.png", "NORVEL Maraîchage Pro", "l")},
          "l", "between")},
      {}, "welcome");

  // People and land.
  std::size_t growers = 0, women = 0, young = 0;
  // The comparisons add 1 or 0. A grower can count as both a woman and young, so the two figures
  // are not shares that add up to the total.
  eachRecord(c.maraichers, [&](const Json& g) {
    ++growers;
    women += g.str("sexe") == "Femme";
    young += g.str("categorieAge") == "Jeune";
  });
  std::size_t farms = 0, activeFarms = 0;
  double farmSurface = 0;
  // Farms of any status add to the count and the surface; only activeFarms looks at the status.
  // Plots below work differently: inactive ones enter neither the count nor the surface.
  eachRecord(c.exploitations, [&](const Json& f) {
    ++farms;
    activeFarms += f.str("statut") == "Actif";
    farmSurface += numberOrZero(f["superficie"]);
  });
  // The cycles are indexed once here, then looked up by plot id for each active plot.
  const plots::CyclesByPlot byPlot(c.cultures);
  std::size_t activePlots = 0, plotsInCrop = 0;
  double plotSurface = 0;
  // Keys and values are views that own no text, so the plot records must stay unchanged until the
  // activity panel has used them.
  std::unordered_map<std::string_view, std::string_view> plotNames;
  eachRecord(c.parcelles, [&](const Json& p) {
    // Stored before the status test, so a cycle on an inactive plot still finds its plot's name.
    // If two plots share an id, emplace keeps the first.
    plotNames.emplace(p.str("id"), p.str("nom"));
    if (p.str("statut") != "Actif") return;
    ++activePlots;
    plotSurface += numberOrZero(p["surface"]);
    if (plots::availability(p, byPlot.of(p.str("id")), today, time).libelle == "En culture") ++plotsInCrop;
  });

  // Crops in place.
  const crops::CycleRecords records(c.protection, c.observations, c.production);
  std::size_t running = 0;
  double cultivated = 0, expected = 0, plantsSet = 0;
  struct Species {
    std::size_t cycles = 0;
    double surface = 0, kg = 0;
  };
  // A vector rather than a map keeps species in order of first appearance, which the stable sort
  // below relies on for ties. The search is linear, over distinct species and not over cycles.
  std::vector<std::pair<std::string, Species>> species;
  std::unordered_map<std::string_view, const Json*> cycleById;
  eachRecord(c.cultures, [&](const Json& cy) {
    // Registered before the status test, so harvests and treatments of cycles no longer in
    // progress can still show their code. The pointers refer to the records in c.cultures, which
    // must not change during the render.
    cycleById.emplace(cy.str("id"), &cy);
    // Plants are counted by planting date, whatever the status: a cycle planted and finished this
    // year counts here but not among the running crops.
    if (cy.str("dateMiseEnPlace").substr(0, 4) == year && cy.str("dateMiseEnPlace").size() >= 4)
      plantsSet += numberOrZero(cy["nombrePlants"]);
    if (cy.str("statut") != "En cours") return;
    ++running;
    const double surface = numberOrZero(cy["surface"]);
    const double kg = records.indicators(cy, today, time).kgAttendus;
    cultivated += surface;
    expected += kg;
    const std::string name(cy.str("espece"));
    auto it = std::find_if(species.begin(), species.end(), [&](const auto& s) { return s.first == name; });
    if (it == species.end()) it = species.insert(species.end(), {name, Species{}});
    ++it->second.cycles;
    it->second.surface += surface;
    it->second.kg += kg;
  });
  // Largest surface first. With 300, 500 and 300 m² in order of appearance, the 500 m² species
  // moves to the front and the other two keep their order.
  std::stable_sort(species.begin(), species.end(),
                   [](const auto& a, const auto& b) { return a.second.surface > b.second.surface; });

  // Harvests.
  std::size_t harvests = 0;
  double harvestedKg = 0, value = 0, kgYear = 0, kgLastYear = 0;
  eachRecord(c.production, [&](const Json& h) {
    ++harvests;
    // Weights are converted from the recorded unit so that they can be added together. The value
    // below multiplies the unconverted quantity by the unit price: 10 units at 500 add 5000,
    // whatever they weigh.
    const double kg = numbers::kgEquivalent(h["quantite"], h.str("unite"));
    harvestedKg += kg;
    value += numberOrZero(h["quantite"]) * numberOrZero(h["prixUnitaire"]);
    const std::string_view d = h.str("dateProduction");
    if (d.substr(0, 4) == year && d.size() >= 4) kgYear += kg;
    if (d.substr(0, 4) == lastYear && d.size() >= 4) kgLastYear += kg;
  });
  double plantsLost = 0;
  // Only losses from completed operations dated this year count, to match the plants set this year
  // that they are divided by below.
  eachRecord(c.protection, [&](const Json& p) {
    if (p.str("statut") == "Réalisé" && p.str("date").substr(0, 4) == year && p.str("date").size() >= 4)
      plantsLost += numberOrZero(p["plantsPerdus"]);
  });

  const Json impact = ui::section(
      "IMPACT", "Indicateurs essentiels",
      {ui::grid({ui::figure("Maraîchers", count(growers), count(women) + " femme(s) · " + count(young) + " jeune(s)"),
                 ui::figure("Exploitations", count(farms),
                            count(activeFarms) + " active(s) · " + french::number(farmSurface, 3) + " ha"),
                 ui::figure("Parcelles & planches", count(activePlots),
                            count(plotsInCrop) + " en culture · " + whole(plotSurface) + " m²"),
                 ui::figure("Cultures en cours", count(running), whole(cultivated) + " m² cultivés"),
                 ui::figure("Récolte attendue", whole(expected) + " kg", "cultures en cours"),
                 harvests ? ui::figure("Récoltes enregistrées", whole(harvestedKg) + " kg",
                                       count(harvests) + " récolte(s) · " + whole(value) + " FCFA")
                          : ui::figure("Récoltes enregistrées", "Aucune récolte", "à saisir dans Récoltes")},
                "Indicateurs d’impact", 3)});

  ui::Children page = {welcome, impact};

  // Without a running crop there would be no card to show, so the whole section is left out.
  if (running > 0) {
    ui::Children cards;
    for (const auto& [name, s] : species)
      cards.push_back(ui::figure(name, whole(s.surface) + " m²",
                                 count(s.cycles) + " culture(s) · ≈ " + whole(s.kg) + " kg attendus"));
    page.push_back(ui::section("CULTURES", "Cultures en place par espèce", {ui::grid(std::move(cards))},
                               "Cultures par espèce"));
  }

  const finances::Totals totals = finances::totalsOf(c.finances);
  const stock::Figures stockFigures = stock::figuresOf(c.stocks);
  page.push_back(ui::section(
      "GESTION", "Impact économique",
      {ui::grid({ui::figure("Recettes", french::fcfa(totals.income), "opérations enregistrées"),
                 ui::figure("Dépenses", french::fcfa(totals.expenses), "charges enregistrées"),
                 ui::figure("Solde", french::fcfa(totals.balance), "recettes − dépenses"),
                 ui::figure("Stocks", count(stockFigures.products), count(stockFigures.alerts) + " alerte(s) de seuil")},
                {}, 4)},
      "Indicateurs économiques"));

  // The test on last year's weight prevents a division by zero. 1200 kg after 1000 kg gives "+20.0
  // %", and 900 kg gives "-10.0 %": the minus sign comes from the number itself, so only zero and
  // gains need a "+" added.
  const std::string change =
      kgLastYear > 0 ? "évolution " + std::string((kgYear - kgLastYear) / kgLastYear * 100 >= 0 ? "+" : "") +
                           oneDecimal((kgYear - kgLastYear) / kgLastYear * 100) + " %"
                     : std::string("Ajoutez des données sur deux années");
  // The loss rate has the same kind of guard: 30 plants lost out of 1200 set gives "2.5 %", and a
  // year without planting shows a sentence instead.
  page.push_back(ui::section(
      "PRODUCTION", "Comparaison annuelle",
      {ui::grid({ui::figure("Récoltes " + year, whole(kgYear) + " kg", "légumes récoltés (en kg)"),
                 ui::figure("Récoltes " + lastYear, whole(kgLastYear) + " kg", change),
                 ui::figure("Plants mis en place " + year, whole(plantsSet), "repiquages et semis directs"),
                 ui::figure("Pertes de plants " + year, whole(plantsLost),
                            plantsSet > 0 ? oneDecimal(plantsLost / plantsSet * 100) + " % des plants de l’année"
                                          : std::string("aucune mise en place cette année"))},
                {}, 4)},
      "Comparaison annuelle"));

  // Priority alerts.
  const std::vector<alerts::Alert> all = alerts::computeFor(app_);
  ui::Children alertItems;
  std::size_t priority = 0;
  for (const auto& a : all) {
    if (a.priorite == alerts::kInformation) continue;
    // Counting goes on after the fifth card so that the panel can announce the full number. With
    // seven priority alerts and two informational ones, five cards appear, the text says "7 à
    // suivre" and the link shows 9.
    if (++priority > 5) continue;
    const bool urgent = a.priorite == alerts::kUrgent;
    alertItems.push_back(entry(urgent ? "⚠️" : "🔔", a.titre, a.domaine + " · " + a.detail, "dashboard.openAlert",
                               Json::object({{"module", a.module}}), ui::pill(a.priorite, urgent ? "urgent" : "active")));
  }
  // Tests the priority count and not the whole list: when only informational alerts exist, this
  // message appears together with the link to them.
  if (priority == 0)
    alertItems.push_back(ui::empty("✅", "Aucune alerte urgente",
                                   "Ravageurs, arrosages, récoltes, traitements et stocks sont à jour."));
  if (!all.empty())
    alertItems.push_back(ui::button("Voir toutes les alertes (" + count(all.size()) + ")", "dashboard.openAlerts",
                                    Json(), {.style = "link"}));
  Json alertPanel = ui::section({}, "Alertes prioritaires", std::move(alertItems), {}, "panel");
  alertPanel.set("text", count(priority) + " à suivre");

  // Crop activity: cycles, then harvests, then protection, latest first.
  std::vector<ActivityEvent> events;
  eachRecord(c.cultures, [&](const Json& cy) {
    std::string detail(cy.str("espece"));
    if (!cy.str("variete").empty()) detail += " " + std::string(cy.str("variete"));
    // A cycle whose plot is unknown shows the generic word "parcelle" instead of a name.
    const auto plot = plotNames.find(cy.str("parcelleId"));
    detail += " · " + whole(numberOrZero(cy["surface"])) + " m² · " +
              std::string(plot != plotNames.end() ? plot->second : "parcelle");
    events.push_back({std::string(cy.str("dateMiseEnPlace")), "🌱",
                      std::string(cy.str("mode")) + " · " + std::string(cy.str("code")), detail});
  });
  // An unknown id gives an empty code rather than reading past the end of the table.
  auto codeOf = [&](std::string_view id) {
    const auto found = cycleById.find(id);
    return std::string(found != cycleById.end() ? found->second->str("code") : "");
  };
  eachRecord(c.production, [&](const Json& h) {
    // A harvest tied to no cycle is left out of this panel, though it was counted in the harvest
    // totals above.
    if (h.str("cultureId").empty()) return;
    std::string detail = french::number(h["quantite"]) + " " + std::string(h.str("unite")) + " de " +
                         french::lower(h.str("produit"));
    if (!h.str("qualite").empty()) detail += " · " + std::string(h.str("qualite"));
    const std::string_view type = h.str("typeRecolte");
    events.push_back({std::string(h.str("dateProduction")), "🧺",
                      std::string(type.empty() ? "Récolte" : type) + " · " + codeOf(h.str("cultureId")), detail});
  });
  eachRecord(c.protection, [&](const Json& p) {
    const std::string_view type = p.str("type");
    // Planned operations and technical visits are not shown as activity.
    if (p.str("statut") != "Réalisé" || type == "Visite technique") return;
    const double lost = numberOrZero(p["plantsPerdus"]);
    std::string_view what = p.str("motif");
    // The reason is preferred, then the product, then a fixed wording, so the detail never starts
    // empty.
    if (what.empty()) what = p.str("produit");
    if (what.empty()) what = "à identifier";
    std::string detail(what);
    if (lost != 0) detail += " · " + french::number(lost, 3) + " plant(s) perdu(s)";
    events.push_back({std::string(p.str("date")), lost > 0 ? "✝" : type.substr(0, 9) == "Traitement" ? "🧴" : "🐛",
                      std::string(type) + " · " + codeOf(p.str("cultureId")), detail});
  });
  // Sorts positions instead of the events, so no strings are moved and each position still tells
  // the order of insertion.
  std::vector<std::size_t> order(events.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Keeps begin() + shown within the vector when there are fewer than five events.
  const std::size_t shown = std::min<std::size_t>(5, order.size());
  std::partial_sort(order.begin(), order.begin() + shown, order.end(), [&](std::size_t a, std::size_t b) {
    // Stored dates start with the year and are compared as text, latest first, so an empty date
    // goes last. partial_sort is not stable, hence the tie on position: a cycle and a harvest of
    // the same day appear in that order.
    return events[a].date != events[b].date ? events[a].date > events[b].date : a < b;
  });
  ui::Children activity;
  for (std::size_t i = 0; i < shown; ++i) {
    const ActivityEvent& e = events[order[i]];
    activity.push_back(entry(e.icon, e.text, dates::displayDate(e.date) + " · " + e.detail, "dashboard.openCrops"));
  }
  if (activity.empty())
    activity.push_back(ui::empty("🥬", "Aucune culture enregistrée",
                                 "Mettez en place une culture pour suivre plants, stade, récoltes et pertes.",
                                 {ui::button("Ouvrir les cultures", "dashboard.openCrops", Json(), {.style = "primary"})}));
  Json cropPanel = ui::section({}, "Activité des cultures", std::move(activity), {}, "panel");
  cropPanel.set("text", "Mises en place, récoltes, protection");

  // Growers, most recently created first as the register keeps them.
  ui::Children people;
  eachRecord(c.maraichers, [&](const Json& g) {
    // Four cards at most; the remaining records are visited but ignored.
    if (people.size() >= 4) return;
    std::string_view place = g.str("commune");
    // The place shown is the commune, else the region, else a fixed wording.
    if (place.empty()) place = g.str("region");
    if (place.empty()) place = "Localisation non renseignée";
    const std::string_view status = g.str("statut");
    people.push_back(ui::richButton(
        {ui::badge(growers::initials(g), {}, "initials"),
         ui::stack({ui::text(growers::fullName(g), "strong"),
                    ui::text(std::string(g.str("code")) + " · " + std::string(place), "small")},
                   "s"),
         ui::pill(status, status == "Actif" ? "active" : "plain")},
        "dashboard.editGrower", Json::object({{"id", g.str("id")}})));
  });
  if (people.empty())
    people.push_back(ui::empty("🧑🏾", "Aucun maraîcher enregistré", "Commencez par créer la première fiche.",
                               {ui::button("Ajouter un maraîcher", "dashboard.newGrower", Json(), {.style = "primary"})}));
  Json growerPanel = ui::section({}, "Activité récente", std::move(people), {}, "panel");
  growerPanel.set("text", "Maraîchers");

  // The panels are moved into the grid, so any change to them, such as setting their text, must
  // come before this line.
  page.push_back(ui::grid({std::move(alertPanel), std::move(cropPanel), std::move(growerPanel)}, {}, 3));
  return ui::stack(std::move(page), "l");
}

// An unknown verb does nothing. For openAlert, the module named by the event is opened only if
// findModule() knows it; otherwise the alerts page opens. The grower and farm verbs pass a "form"
// argument along with the module, plus the grower's id when editing.
void DashboardPage::handle(std::string_view verb, const Event& e) {
  if (verb == "newFarm")
    app_.openModule("exploitations", Json::object({{"form", "new"}}));
  else if (verb == "openCrops")
    app_.openModule("cultures");
  else if (verb == "configure")
    app_.openStructureDialog();
  else if (verb == "openAlerts")
    app_.openModule("alertes");
  else if (verb == "openAlert")
    app_.openModule(findModule(e.arg("module")) ? e.arg("module") : "alertes");
  else if (verb == "newGrower")
    app_.openModule("maraichers", Json::object({{"form", "new"}}));
  else if (verb == "editGrower")
    app_.openModule("maraichers", Json::object({{"form", "edit"}, {"id", e.arg("id")}}));
}

}  // namespace norvel::shell
