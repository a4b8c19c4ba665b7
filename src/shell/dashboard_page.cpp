/*
 * Builds the dashboard as a tree of UI nodes from the working copies, and routes the events of its
 * buttons to modules, dialogs or an embedded grower form. A render first lists the registers that
 * cannot be read, then takes its figures from memos held in the app's derived data, and last puts
 * the sections together in display order. Register figures pass through one lambda that shows a
 * placeholder when a source is unreadable, so that list must be complete before the first figure
 * is built. Button actions named "dashboard.x" come back to handle() as the verb "x".
 */
#include <charconv>
#include "shell/dashboard_page.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "commerce/finances.h"
#include "commerce/stock.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/memo.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "crops/alerts.h"
#include "crops/crop_cycles.h"
#include "crops/kept_cycle_records.h"
#include "crops/plots.h"
#include "registers/growers.h"
#include "reports/backup.h"
#include "shell/first_steps.h"
#include "shell/modules.h"
#include "view/working_copies.h"
#include "view/register_page.h"
#include "view/ui.h"

namespace norvel::shell {

namespace {

using numbers::numberOrZero;

// Serves both as the tooltip of the disabled button and as the refusal in handle(), so the two
// give the same reason.
constexpr std::string_view kGrowerFirst =
    "Ajoutez d’abord un maraîcher : une exploitation appartient à un maraîcher.";

// Rounding happens here, at display; the sums behind it keep their full precision.
std::string whole(double v) { return french::number(v, 0); }
std::string count(std::size_t n) { return french::number(static_cast<double>(n), 0); }

// One decimal with a decimal point, as the yearly comparison writes it.
std::string oneDecimal(double v) {
  char buf[400];  // any double written out in fixed form
  // std::to_chars ignores the locale, so the separator stays a point, unlike the texts made by
  // french::number. The "fixed" format rules out exponents: 12.345 gives "12.3".
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  // std::to_chars writes no terminating zero, so the end of the text has to come from r.ptr.
  return std::string(buf, r.ptr);
}

// Entries that are not objects are skipped, so callbacks can read fields straight away and counts
// made through here leave such entries out. A callback cannot stop the walk; its return only moves
// on to the next record.
template <class F>
void eachRecord(const Json& list, F&& f) {
  for (const Json& r : list.items())
    if (r.isObject()) f(r);
}

// The whole row is one button that fires the action with args. A null pill, the default, adds no
// third element.
Json entry(std::string_view icon, std::string_view title, std::string_view below, std::string_view action,
           Json args = Json(), Json pill = Json()) {
  ui::Children face = {ui::icon(icon), ui::stack({ui::text(title, "strong"), ui::text(below, "small")}, "s")};
  if (!pill.isNull()) face.push_back(std::move(pill));
  return ui::richButton(std::move(face), action, std::move(args));
}

// The registers the figures are computed from, with the name a user knows them by.
struct Source {
  // The key is compared with the source lists given to the figures; the name goes into the warning
  // banner.
  std::string_view key, name;
};
// A register named as a figure's source must be listed here too, or its unreadable state goes
// unnoticed and the figure shows a computed value. The banner names registers in this order.
constexpr Source kSources[] = {{keys::maraichers, "Maraîchers"},       {keys::exploitations, "Exploitations"},
                               {keys::parcelles, "Parcelles & planches"}, {keys::cultures, "Cultures"},
                               {keys::protection, "Protection des cultures"}, {keys::observations, "Suivi des cultures"},
                               {keys::production, "Récoltes"},         {keys::finances, "Finances"},
                               {keys::stocks, "Stocks"}};

// Owns its strings because the memo keeps events after the render that made them, when views into
// the records could have gone stale.
struct ActivityEvent {
  std::string date;
  std::string icon, text, detail;
};

// The women and young counts are independent subsets of growers: one record can add to both.
struct People {
  std::size_t growers = 0, women = 0, young = 0;
};
// The surface, in hectares, sums every farm record, not just those counted as active.
struct Farms {
  std::size_t farms = 0, active = 0;
  double surface = 0;
};
// All three values cover active plots only, so inCrop cannot exceed active. The surface is in
// square metres.
struct Plots {
  std::size_t active = 0, inCrop = 0;
  double surface = 0;
};
// Totals over the running cycles of one species; kg is the harvest still expected, not what was
// picked.
struct Species {
  std::size_t cycles = 0;
  double surface = 0, kg = 0;
};
// plantsSet follows the current year whatever the cycle's status, while the other fields cover
// running cycles only. Species are held in a vector because their display order matters.
struct Crops {
  std::size_t running = 0;
  double cultivated = 0, expected = 0, plantsSet = 0;
  std::vector<std::pair<std::string, Species>> species;
};
// The count, kg and value span all recorded years; kgYear and kgLastYear are the parts of kg that
// fall in the two calendar years compared.
struct Harvests {
  std::size_t count = 0;
  double kg = 0, value = 0, kgYear = 0, kgLastYear = 0;
};

// The five latest events of crop activity: cycles, then harvests, then
// protection, latest first (equal dates in that order).
std::vector<ActivityEvent> activityOf(const WorkingCopies& c) {
  // Dates first: only the events shown get their texts.
  struct Candidate {
    // Points into the working copy, as record does, so a candidate must not outlive this call.
    std::string_view date;
    int source;  // 0 cycle, 1 harvest, 2 protection
    const Json* record;
  };
  std::vector<Candidate> all;
  eachRecord(c.cultures, [&](const Json& cy) { all.push_back({cy.str("dateMiseEnPlace"), 0, &cy}); });
  eachRecord(c.production, [&](const Json& h) {
    // A harvest with no crop cycle attached is not crop activity and stays out.
    if (!h.str("cultureId").empty()) all.push_back({h.str("dateProduction"), 1, &h});
  });
  eachRecord(c.protection, [&](const Json& p) {
    // Planned or cancelled work has not happened yet as an event, so only completed interventions
    // count, and technical visits are left out.
    if (p.str("statut") == "Réalisé" && p.str("type") != "Visite technique") all.push_back({p.str("date"), 2, &p});
  });
  // Capped by the number of candidates, because the middle iterator of the partial sort must not
  // pass the end.
  const std::size_t shown = std::min<std::size_t>(5, all.size());
  // Stored order breaks ties, as a stable sort over the events would.
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown), all.end(),
                    [](const Candidate& a, const Candidate& b) {
                      // Dates are compared as text, which gives time order for dates written year
                      // first. An empty date is the smallest text and sorts last.
                      if (a.date != b.date) return a.date > b.date;
                      // Two candidates of the same source point into the same list, so the lower
                      // address is the earlier record. This last test makes the order total, which
                      // matters because std::partial_sort does not keep equal elements in place.
                      return a.source != b.source ? a.source < b.source : a.record < b.record;
                    });
  all.resize(shown);

  // A linear scan is enough here: it runs once for each event shown, so five times at most. With
  // duplicate ids the first record wins, and null means that no record has the id.
  auto firstWithId = [](const Json& list, std::string_view id) -> const Json* {
    for (const Json& r : list.items())
      if (r.isObject() && r.str("id") == id) return &r;
    return nullptr;
  };
  std::vector<ActivityEvent> out;
  for (const Candidate& e : all) {
    const Json& r = *e.record;
    if (e.source == 0) {
      std::string detail(r.str("espece"));
      if (!r.str("variete").empty()) detail += " " + std::string(r.str("variete"));
      // The plot may no longer be in its register; the event then says "parcelle" instead of a
      // name.
      const Json* plot = firstWithId(c.parcelles, r.str("parcelleId"));
      detail += " · " + whole(numberOrZero(r["surface"])) + " m² · " +
                std::string(plot ? plot->str("nom") : "parcelle");
      out.push_back({std::string(e.date), "🌱", std::string(r.str("mode")) + " · " + std::string(r.str("code")),
                     detail});
      continue;
    }
    // Harvests and protection both hang on a cycle. When that cycle cannot be found the event is
    // still shown, with an empty code.
    const Json* cycle = firstWithId(c.cultures, r.str("cultureId"));
    const std::string code(cycle ? cycle->str("code") : "");
    if (e.source == 1) {
      std::string detail = french::number(r["quantite"]) + " " + std::string(r.str("unite")) + " de " +
                           french::lower(r.str("produit"));
      if (!r.str("qualite").empty()) detail += " · " + std::string(r.str("qualite"));
      // A harvest without a type is titled "Récolte".
      const std::string_view type = r.str("typeRecolte");
      out.push_back({std::string(e.date), "🧺", std::string(type.empty() ? "Récolte" : type) + " · " + code, detail});
      continue;
    }
    const std::string_view type = r.str("type");
    const double lost = numberOrZero(r["plantsPerdus"]);
    // The subject falls back from the reason to the product, then to "à identifier", so the detail
    // line never starts empty.
    std::string_view what = r.str("motif");
    if (what.empty()) what = r.str("produit");
    if (what.empty()) what = "à identifier";
    std::string detail(what);
    if (lost != 0) detail += " · " + french::number(lost, 3) + " plant(s) perdu(s)";
    // A loss of plants outranks the type: a treatment with 3 plants lost gets the cross, the same
    // treatment with none lost gets the bottle, and other types get the insect.
    out.push_back({std::string(e.date), lost > 0 ? "✝" : type.starts_with("Traitement") ? "🧴" : "🐛",
                   std::string(type) + " · " + code, detail});
  }
  return out;
}

}  // namespace

// The dashboard's figures, each kept until one of the registers it reads changes.
struct DashboardPage::Figures {
  // Each memo gets its registers and an extra text key at its get() call in render(). Whatever
  // else its function reads has to follow from one of those, or a stale result would be served.
  Memo<People> people;
  Memo<Farms> farms;
  Memo<Plots> plots;
  Memo<Crops> crops;
  Memo<Harvests> harvests;
  Memo<double> plantsLost;
  Memo<finances::Totals> totals;
  Memo<stock::Figures> stock;
  Memo<std::vector<ActivityEvent>> activity;
};

Json DashboardPage::render() {
  const WorkingCopies& c = app_.copies();
  // A register that cannot be read is unknown, never empty: its figures say "—".
  std::vector<std::string_view> unreadable;
  // Filled together with the key list, the names joined by commas for the banner.
  std::string unreadableNames;
  for (const Source& s : kSources)
    if (app_.store().unreadableList(s.key)) {
      unreadable.push_back(s.key);
      unreadableNames += (unreadableNames.empty() ? "" : ", ") + std::string(s.name);
    }
  // One unreadable source is enough to replace both value and detail. Callers still work out their
  // texts beforehand, and those are then dropped.
  auto figure = [&](std::string_view label, std::string value, std::string detail,
                    std::initializer_list<std::string_view> from) {
    for (std::string_view k : from)
      if (std::find(unreadable.begin(), unreadable.end(), k) != unreadable.end())
        return ui::figure(label, reg::kUnreadableFigure, reg::kUnreadableFigureDetail);
    return ui::figure(label, value, detail);
  };
  const TimeContext& time = app_.time();
  // Read once per render, so that the memo keys, the year filters and the titles agree even if
  // midnight passes meanwhile.
  const std::string today = dates::today(time);
  const std::string year = today.substr(0, 4);
  // In 2025 this gives "2024". It depends on year alone, which is why a memo keyed by year also
  // covers it.
  const std::string lastYear = std::to_string(std::atoi(year.c_str()) - 1);

  // A farm form cannot be saved before a grower exists: the first steps lead there.
  const FirstStepsState steps = firstStepsOf(app_);
  const Json welcome = ui::section(
      {}, {},
      {ui::row(
          {ui::stack({ui::pill("✓ NORVEL Maraîchage Pro v1.0 · Pilotage", "active"),
                      ui::heading("Pilotez vos parcelles et vos cultures maraîchères", 1),
                      ui::text("Les indicateurs ci-dessous sont calculés automatiquement à partir des données déjà "
                               "enregistrées dans NORVEL Maraîchage : cultures, protection, suivi, irrigation, "
                               "récoltes et finances."),
                      ui::row({ui::button("Enregistrer une exploitation", "dashboard.newFarm", Json(),
                                          {.style = "primary", .disabled = !steps.grower,
                                           .tooltip = steps.grower ? std::string_view() : kGrowerFirst}),
                               ui::button("Ouvrir les cultures", "dashboard.openCrops", Json(), {.style = "secondary"}),
                               ui::button("Configurer la structure", "dashboard.configure", Json(),
                                          {.style = "secondary"})},
                              "s")},
                     "m"),
           ui::image("/logo-norvel.png", "NORVEL Maraîchage Pro", "l")},
          "l", "between")},
      {}, "welcome");

  // The memos live in the app's derived data and not in the page, which declares only the Figures
  // type.
  Figures& f = app_.derived().get<Figures>();
  // People and land.
  const People& people_ = f.people.get({c.maraichers}, {}, [&] {
    People out;
    eachRecord(c.maraichers, [&](const Json& g) {
      ++out.growers;
      // The comparison yields 0 or 1, so the sum is a count.
      out.women += g.str("sexe") == "Femme";
      out.young += g.str("categorieAge") == "Jeune";
    });
    return out;
  });
  const std::size_t growers = people_.growers, women = people_.women, young = people_.young;
  const Farms& farms_ = f.farms.get({c.exploitations}, {}, [&] {
    Farms out;
    eachRecord(c.exploitations, [&](const Json& farm) {
      ++out.farms;
      out.active += farm.str("statut") == "Actif";
      // Added for inactive farms as well; a surface that is missing or not a number counts as 0.
      out.surface += numberOrZero(farm["superficie"]);
    });
    return out;
  });
  const std::size_t farms = farms_.farms, activeFarms = farms_.active;
  const double farmSurface = farms_.surface;
  // Keyed by the day because a plot's availability is judged at today's date: the same records can
  // give another count tomorrow.
  const Plots& plots_ = f.plots.get({c.parcelles, c.cultures}, today, [&] {
    Plots out;
    // Built once before the loop, so that each plot looks up its own cycles instead of going
    // through the whole crop register.
    const plots::CyclesByPlot byPlot(c.cultures);
    eachRecord(c.parcelles, [&](const Json& p) {
      if (p.str("statut") != "Actif") return;
      ++out.active;
      out.surface += numberOrZero(p["surface"]);
      // Matched on the label that availability returns: rewording it there without changing it
      // here would bring this count to zero.
      if (plots::availability(p, byPlot.of(p.str("id")), today, time).libelle == "En culture") ++out.inCrop;
    });
    return out;
  });
  const std::size_t activePlots = plots_.active, plotsInCrop = plots_.inCrop;
  const double plotSurface = plots_.surface;

  // Crops in place.
  const Crops& crops_ = f.crops.get({c.cultures, c.protection, c.observations, c.production}, today, [&] {
    Crops out;
    const crops::CycleRecords& records = crops::cycleRecordsOf(app_);
    eachRecord(c.cultures, [&](const Json& cy) {
      // Must stay ahead of the status test below: a cycle set up in January and finished in May
      // still counts in the year's plants, although it is no longer running.
      if (cy.str("dateMiseEnPlace").substr(0, 4) == year && cy.str("dateMiseEnPlace").size() >= 4)
        out.plantsSet += numberOrZero(cy["nombrePlants"]);
      if (cy.str("statut") != "En cours") return;
      ++out.running;
      const double surface = numberOrZero(cy["surface"]);
      const double kg = records.indicators(cy, today, time).kgAttendus;
      out.cultivated += surface;
      out.expected += kg;
      const std::string name(cy.str("espece"));
      // Species are matched by their exact name, so two spellings make two cards. The search is
      // linear over the few species in place.
      auto it = std::find_if(out.species.begin(), out.species.end(), [&](const auto& sp) { return sp.first == name; });
      // insert returns the iterator to the new element, so the additions below work the same for a
      // new species and a known one.
      if (it == out.species.end()) it = out.species.insert(out.species.end(), {name, Species{}});
      ++it->second.cycles;
      it->second.surface += surface;
      it->second.kg += kg;
    });
    // Largest surface first; the stable sort leaves species of equal surface in the order in which
    // the register first names them.
    std::stable_sort(out.species.begin(), out.species.end(),
                     [](const auto& a, const auto& b) { return a.second.surface > b.second.surface; });
    return out;
  });
  const std::size_t running = crops_.running;
  const double cultivated = crops_.cultivated, expected = crops_.expected, plantsSet = crops_.plantsSet;
  const auto& species = crops_.species;

  // Harvests.
  const Harvests& harvests_ = f.harvests.get({c.production}, year, [&] {
    Harvests out;
    eachRecord(c.production, [&](const Json& h) {
      ++out.count;
      // Converted so that harvests recorded in different units can be added together.
      const double kg = numbers::kgEquivalent(h["quantite"], h.str("unite"));
      out.kg += kg;
      // Uses the quantity as entered, not its kilogram equivalent, because the unit price goes
      // with the harvest's own unit: 10 crates at 2000 make 20000.
      out.value += numberOrZero(h["quantite"]) * numberOrZero(h["prixUnitaire"]);
      const std::string_view d = h.str("dateProduction");
      // The date's first four characters are its year; a harvest without a date counts in the
      // overall totals but in neither year.
      if (d.substr(0, 4) == year && d.size() >= 4) out.kgYear += kg;
      if (d.substr(0, 4) == lastYear && d.size() >= 4) out.kgLastYear += kg;
    });
    return out;
  });
  const std::size_t harvests = harvests_.count;
  const double harvestedKg = harvests_.kg, value = harvests_.value, kgYear = harvests_.kgYear,
               kgLastYear = harvests_.kgLastYear;
  const double plantsLost = f.plantsLost.get({c.protection}, year, [&] {
    double lost = 0;
    eachRecord(c.protection, [&](const Json& p) {
      // Only completed interventions of the current year count, the same year as plantsSet, since
      // the loss rate divides one by the other.
      if (p.str("statut") == "Réalisé" && p.str("date").substr(0, 4) == year && p.str("date").size() >= 4)
        lost += numberOrZero(p["plantsPerdus"]);
    });
    return lost;
  });

  // Both forms of the harvest figure name the production register as source, so an unreadable
  // register shows the placeholder and not "Aucune récolte".
  const Json impact = ui::section(
      "IMPACT", "Indicateurs essentiels",
      {ui::grid({figure("Maraîchers", count(growers), count(women) + " femme(s) · " + count(young) + " jeune(s)",
                        {keys::maraichers}),
                 figure("Exploitations", count(farms),
                        count(activeFarms) + " active(s) · " + french::number(farmSurface, 3) + " ha",
                        {keys::exploitations}),
                 figure("Parcelles & planches", count(activePlots),
                        count(plotsInCrop) + " en culture · " + whole(plotSurface) + " m²",
                        {keys::parcelles, keys::cultures}),
                 figure("Cultures en cours", count(running), whole(cultivated) + " m² cultivés", {keys::cultures}),
                 figure("Récolte attendue", whole(expected) + " kg", "cultures en cours",
                        {keys::cultures, keys::protection, keys::observations, keys::production}),
                 harvests ? figure("Récoltes enregistrées", whole(harvestedKg) + " kg",
                                   count(harvests) + " récolte(s) · " + whole(value) + " FCFA", {keys::production})
                          : figure("Récoltes enregistrées", "Aucune récolte", "à saisir dans Récoltes",
                                   {keys::production})},
                "Indicateurs d’impact", 3)});

  // The order of the push_back calls from here on is the order on screen: first steps and warnings
  // come before the figures they may explain.
  ui::Children page = {welcome};
  // A null result means the first steps are over, and no section is added.
  if (Json first = firstSteps(steps); !first.isNull()) page.push_back(std::move(first));
  if (!unreadable.empty())
    page.push_back(ui::banner("Registres illisibles sur cet ordinateur : " + unreadableNames +
                                  ". Leurs indicateurs ne sont pas calculés ; les données sont conservées telles "
                                  "quelles : restaurez une sauvegarde (Paramètres) pour les retrouver.",
                              "warning"));
  // An automatic backup that failed is said where the user looks first.
  if (const auto failure = reports::lastAutomaticFailure(app_.store()))
    page.push_back(ui::banner(
        reports::automaticFailureText(time, *failure, app_.store().readText(keys::sauvegardeDerniere)), "warning"));
  page.push_back(impact);

  // Without a running crop the section is left out, rather than shown with an empty grid.
  if (running > 0) {
    ui::Children cards;
    for (const auto& [name, s] : species)
      cards.push_back(ui::figure(name, whole(s.surface) + " m²",
                                 count(s.cycles) + " culture(s) · ≈ " + whole(s.kg) + " kg attendus"));
    page.push_back(ui::section("CULTURES", "Cultures en place par espèce", {ui::grid(std::move(cards))},
                               "Cultures par espèce"));
  }

  const finances::Totals& totals = f.totals.get({c.finances}, {}, [&] { return finances::totalsOf(c.finances); });
  const stock::Figures& stockFigures = f.stock.get({c.stocks}, {}, [&] { return stock::figuresOf(c.stocks); });
  page.push_back(ui::section(
      "GESTION", "Impact économique",
      {ui::grid({figure("Recettes", french::fcfa(totals.income), "opérations enregistrées", {keys::finances}),
                 figure("Dépenses", french::fcfa(totals.expenses), "charges enregistrées", {keys::finances}),
                 figure("Solde", french::fcfa(totals.balance), "recettes − dépenses", {keys::finances}),
                 figure("Stocks", count(stockFigures.products), count(stockFigures.alerts) + " alerte(s) de seuil",
                        {keys::stocks})},
                {}, 4)},
      "Indicateurs économiques"));

  // A rate needs a harvest last year, as it divides by it. With 200 kg then and 250 kg now, (250 −
  // 200) / 200 × 100 gives "évolution +25.0 %"; a fall to 150 kg gives "-25.0 %", the minus coming
  // from the number itself.
  const std::string change =
      kgLastYear > 0 ? "évolution " + std::string((kgYear - kgLastYear) / kgLastYear * 100 >= 0 ? "+" : "") +
                           oneDecimal((kgYear - kgLastYear) / kgLastYear * 100) + " %"
                     : std::string("Ajoutez des données sur deux années");
  page.push_back(ui::section(
      "PRODUCTION", "Comparaison annuelle",
      {ui::grid({figure("Récoltes " + year, whole(kgYear) + " kg", "légumes récoltés (en kg)", {keys::production}),
                 figure("Récoltes " + lastYear, whole(kgLastYear) + " kg", change, {keys::production}),
                 figure("Plants mis en place " + year, whole(plantsSet), "repiquages et semis directs",
                        {keys::cultures}),
                 figure("Pertes de plants " + year, whole(plantsLost),
                        plantsSet > 0 ? oneDecimal(plantsLost / plantsSet * 100) + " % des plants de l’année"
                                      : std::string("aucune mise en place cette année"),
                        {keys::cultures, keys::protection})},
                {}, 4)},
      "Comparaison annuelle"));

  // Priority alerts.
  const auto latest = alerts::latestFor(app_);
  const std::vector<alerts::Alert>& all = *latest;
  ui::Children alertItems;
  // Counts every alert above information level, including those not shown.
  std::size_t priority = 0;
  for (const auto& a : all) {
    if (a.priorite == alerts::kInformation) continue;
    // Keeps counting after the fifth item: with 7 such alerts the list shows 5 and the panel says
    // "7 à suivre".
    if (++priority > 5) continue;
    const bool urgent = a.priorite == alerts::kUrgent;
    alertItems.push_back(entry(urgent ? "⚠️" : "🔔", a.titre, a.domaine + " · " + a.detail, "dashboard.openAlert",
                               Json::object({{"module", a.module}}), ui::pill(a.priorite, urgent ? "urgent" : "active")));
  }
  if (priority == 0)
    alertItems.push_back(ui::empty("✅", "Aucune alerte urgente",
                                   "Ravageurs, arrosages, récoltes, traitements et stocks sont à jour."));
  // This total includes the information alerts skipped above, so it can be higher than the panel's
  // count.
  if (!all.empty())
    alertItems.push_back(ui::button("Voir toutes les alertes (" + count(all.size()) + ")", "dashboard.openAlerts",
                                    Json(), {.style = "link"}));
  Json alertPanel = ui::section({}, "Alertes prioritaires", std::move(alertItems), {}, "panel");
  alertPanel.set("text", count(priority) + " à suivre");

  // Crop activity: cycles, then harvests, then protection, latest first.
  const std::vector<ActivityEvent>& latestEvents =
      f.activity.get({c.cultures, c.production, c.protection, c.parcelles}, {}, [&] { return activityOf(c); });
  ui::Children activity;
  for (const ActivityEvent& e : latestEvents) {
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
    // The walk cannot be cut short from here, so records after the fourth card are passed over.
    if (people.size() >= 4) return;
    std::string_view place = g.str("commune");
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
  // An unreadable register also leaves this list without cards, so that case is tested first;
  // otherwise the page would invite the user to create a first grower over data that exists.
  if (people.empty() && std::find(unreadable.begin(), unreadable.end(), keys::maraichers) != unreadable.end())
    people.push_back(reg::unreadableNotice());
  else if (people.empty())
    people.push_back(ui::empty("🧑🏾", "Aucun maraîcher enregistré", "Commencez par créer la première fiche.",
                               {ui::button("Ajouter un maraîcher", "dashboard.newGrower", Json(), {.style = "primary"})}));
  Json growerPanel = ui::section({}, "Activité récente", std::move(people), {}, "panel");
  growerPanel.set("text", "Maraîchers");

  page.push_back(ui::grid({std::move(alertPanel), std::move(cropPanel), std::move(growerPanel)}, {}, 3));
  return ui::stack(std::move(page), "l");
}

// Besides the page's own buttons, this receives the verbs of the first steps section, whose
// actions carry the same prefix. Unknown verbs are ignored.
void DashboardPage::handle(std::string_view verb, const Event& e) {
  if (verb == "newFarm") {
    // The welcome button is disabled without a grower, but the verb is checked again here so that
    // the rule does not rest on the button's state.
    if (app_.copies().maraichers.empty()) return app_.refusal(kGrowerFirst);
    app_.openModule("exploitations", Json::object({{"form", "new"}}));
  } else if (verb == "newPlot")
    app_.openModule("parcelles", Json::object({{"form", "new"}}));
  else if (verb == "newCycle")
    app_.openModule("cultures", Json::object({{"form", "new"}}));
  else if (verb == "openCrops")
    app_.openModule("cultures");
  else if (verb == "configure")
    app_.openStructureDialog();
  else if (verb == "openAlerts")
    app_.openModule("alertes");
  else if (verb == "openAlert")
    app_.openModule(findModule(e.arg("module")) ? e.arg("module") : "alertes");
  else if (verb == "newGrower") {
    // The second argument is the prefix for the form's own actions. They return here as
    // "maraichers.x", and the branch below strips that part and passes "x" to the form. A new
    // click replaces any earlier form.
    growerForm_ = std::make_unique<registers::GrowersPage>(app_, "dashboard.maraichers");
    growerForm_->handle("new", e);
  } else if (verb.starts_with("maraichers.") && growerForm_)
    growerForm_->handle(verb.substr(std::string_view("maraichers.").size()), e);
  else if (verb == "editGrower")
    app_.openModule("maraichers", Json::object({{"form", "edit"}, {"id", e.arg("id")}}));
}

}  // namespace norvel::shell
