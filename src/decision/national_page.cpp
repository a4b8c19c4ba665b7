/*
 * Builds the dashboard of growers, farms, cultivated surface, harvests and stock alerts, narrowed
 * by sector, territory and species. load() takes the session's shared snapshot of the registers,
 * recompute() turns it and filters_ into figures_ and extras_, and render() lays those out without
 * computing figures again. With a consolidation source chosen and its database available,
 * recompute() takes both from there instead. handle() edits filters_ and recomputes; it checks
 * department, commune and species against the lists in extras_, so those must belong to the data
 * on screen.
 */
#include "decision/national_page.h"

#include "core/memo.h"
#include "core/store_keys.h"

#include <algorithm>

#include "core/french.h"
#include "view/ui.h"

namespace norvel::decision {

namespace {

std::string num(double v) { return french::number(v, 2); }
// Counts pass through double to share one format. With both overloads present a plain int argument
// is ambiguous and does not compile.
std::string num(std::size_t n) { return french::number(static_cast<double>(n), 2); }

Json tile(std::string_view label, std::string_view value, std::string_view caption, std::string_view icon) {
  Json f = ui::figure(label, value, caption);
  f.set("icon", icon);
  return f;
}

// Each choice is both the value and the text of its option. The blank value stands for "all",
// which is also how a cleared filter is stored, so an empty filter points at the allLabel option;
// an empty allLabel leaves that option out.
Json select(std::string_view name, std::string_view label, std::string_view allLabel, const std::string& value,
            const std::vector<std::string>& choices, std::string_view action) {
  ui::FieldSpec s{.name = std::string(name), .label = std::string(label), .kind = "select", .value = value,
                  .action = std::string(action)};
  if (!allLabel.empty()) s.options.push_back({"", std::string(allLabel)});
  for (const auto& c : choices) s.options.push_back({c, c});
  return ui::field(s);
}

// The choice when it is one of the list (in folded form), else nothing.
std::string chosen(std::string_view value, const std::vector<std::string>& choices) {
  // "tera" against a list holding "Téra" returns "Téra": the filter takes the list's spelling, so
  // it equals an option value in select().
  const std::string key = french::fold(value);
  for (const auto& c : choices)
    if (french::fold(c) == key) return c;
  // Empty means no restriction, so a name absent from the list widens the view to all.
  return {};
}

}  // namespace

// The callback holds this, so the page must stay at one address while consolidation_ can call it.
// load() runs here so that figures_ and extras_ are filled before the first render().
NationalPage::NationalPage(AppContext& app) : app_(app), consolidation_(app, "national") {
  consolidation_.onChange([this] { recompute(); });
  load();
}

void NationalPage::load() {
  struct Kept {
    Memo<std::shared_ptr<const NationalData>> memo;
  };
  RecordStore& store = app_.store();
  // This text is the key of the memo: the snapshot is rebuilt when it differs. A register newly
  // read by loadNational() must be added to the list, or its changes would leave old figures on
  // screen.
  const std::string read = store.changesOf(
      {keys::maraichers, keys::exploitations, keys::production, keys::stocks, keys::cultures, keys::transformation});
  data_ = app_.derived().get<Kept>().memo.get({}, read, [&] {
    return std::make_shared<const NationalData>(loadNational(store));
  });
  recompute();
}

void NationalPage::recompute() {
  // Both a chosen source and a database are needed; lacking either, the local snapshot is used.
  if (Consolidation* c = consolidation_.source() ? consolidation_.db() : nullptr) {
    extras_ = c->nationalExtras(*consolidation_.source(), filters_);
    figures_ = c->national(*consolidation_.source(), filters_);
    return;
  }
  // The last figures are kept for the session: a visit with the data and the
  // filters of the last one costs nothing.
  struct Kept {
    std::shared_ptr<const NationalData> of;
    std::string filters;
    NationalFigures figures;
    std::vector<std::string> departements, communes, species;
  };
  // This Kept and the one in load() are distinct local types, so the two do not share an entry in
  // derived().
  Kept& kept = app_.derived().get<Kept>();
  // The separator keeps neighbouring fields apart: without it, region "ab" with department "c"
  // would give the same key as "a" with "bc".
  const std::string filters = filters_.sector + '\x1f' + filters_.region + '\x1f' + filters_.departement + '\x1f' +
                              filters_.commune + '\x1f' + filters_.species;
  // Pointers are compared, not contents. kept.of owns its snapshot, so the address cannot be
  // reused by a newer one while it serves as the key. On first use it is null and the figures are
  // computed.
  if (kept.of != data_ || kept.filters != filters) {
    // No list is narrowed by its own filter: communes follow region and department but not the
    // chosen commune, so the user can go straight from one commune to another.
    kept.departements = departementChoices(*data_, filters_.region);
    kept.communes = communeChoices(*data_, filters_.region, filters_.departement);
    kept.species = speciesChoices(*data_, filters_.sector);
    kept.figures = computeNational(*data_, filters_);
    kept.of = data_;
    kept.filters = filters;
  }
  extras_.departements = kept.departements;
  extras_.communes = kept.communes;
  extras_.species = kept.species;
  extras_.stockLines = data_->stockLines;
  extras_.alertCount = data_->alerts.size();
  // At most eight lines are copied, and the bound keeps the end iterator in range: 3 alerts give 3
  // lines, 20 give 8, while alertCount keeps the full total.
  extras_.firstAlerts.assign(data_->alerts.begin(), data_->alerts.begin() + std::min<std::size_t>(8, data_->alerts.size()));
  extras_.lots = data_->lots;
  figures_ = kept.figures;
}

void NationalPage::handle(std::string_view verb, const Event& event) {
  const std::string_view v = event.value();
  // The consolidation panel sees each event first; what it accepts never reaches the branches
  // below.
  if (consolidation_.handle(verb, event)) {
    if (verb == "source") {
      // These three were picked from lists drawn from the previous source. Region and sector come
      // from fixed lists, so they stay valid.
      filters_.departement.clear();
      filters_.commune.clear();
      filters_.species.clear();
    }
    recompute();
    return;
  }
  if (verb == "refresh") {
    consolidation_.refresh();
    // The sector survives a refresh; load() then recomputes with the cleared filters.
    filters_.region.clear();
    filters_.departement.clear();
    filters_.commune.clear();
    filters_.species.clear();
    load();
    return;
  }
  // Sorting changes the order of rows at the next render(), not the figures, so nothing is
  // recomputed.
  if (verb == "sort") return reg::pressHeading(sorts_, event);
  if (verb == "sector") {
    // The id is taken from the sector found, not from the event. The species list depends on the
    // sector, so the old species is dropped.
    filters_.sector = std::string(sectorOf(event.arg("id")).id);
    filters_.species.clear();
  } else if (verb == "region") {
    // Only an exact name from kRegions is kept; the blank "all" value matches none and leaves the
    // filter empty. Department and commune are cleared because their lists depend on the region.
    filters_.region.clear();
    for (auto r : kRegions)
      if (r == v) filters_.region = std::string(r);
    filters_.departement.clear();
    filters_.commune.clear();
  } else if (verb == "departement") {
    filters_.departement = chosen(v, extras_.departements);
    filters_.commune.clear();
  } else if (verb == "commune") {
    filters_.commune = chosen(v, extras_.communes);
  } else if (verb == "espece") {
    filters_.species = chosen(v, extras_.species);
  } else {
    return;
  }
  recompute();
}

// Takes the place of the figures when the processing sector is chosen. From the local snapshot,
// the lot count is the whole total whatever the territory filters.
Json NationalPage::processingPanel() const {
  const Sector& s = sectorOf("transformation");
  return ui::section(
      {}, s.label,
      {ui::icon(s.icon),
       ui::text("Espace de pilotage des unités de transformation des légumes (séchoirs solaires, ateliers de conserves "
                "et de purées) et de leurs opérations. Les registres spécialisés et leurs indicateurs devront être "
                "développés et vérifiés avant toute consolidation nationale."),
       ui::banner(num(extras_.lots) +
                      " opération(s) de transformation présentes dans le registre local (non ventilés "
                      "géographiquement).",
                  "info"),
       ui::text("Architecture prête pour une future extension multi-pays, après intégration de référentiels "
                "administratifs vérifiés.",
                "muted")},
      {}, "panel");
}

Json NationalPage::figuresPanels() const {
  const NationalFigures& f = figures_;
  const Sector& sector = sectorOf(filters_.sector);
  // Stock lines carry no place, so under a territory filter the alerts show as a dash rather than
  // a national count that would look local.
  const bool territorial = filters_.territorial();
  const Json tiles = ui::grid(
      {tile("Maraîchers", num(f.growers), "Personnes enregistrées", "👥"),
       tile("Exploitations maraîchères", num(f.farms), "Sites enregistrés", "🏡"),
       tile("Surface des sites", num(f.siteSurface), "Hectares déclarés, non certifiés", "📐"),
       tile("Surface en culture", num(f.cultivated) + " m²",
            num(f.cycles) + " culture(s) · " + std::string(sector.id == "toutes" ? "tous légumes" : sector.label),
            sector.icon),
       tile("Récoltes", num(f.harvests), "Enregistrements filtrés", "🧺"),
       tile("Stocks en alerte", territorial ? "—" : num(extras_.alertCount),
            territorial ? "Non ventilables par territoire" : "Seuils du registre", "⚠️")},
      "Indicateurs", 3);

  ui::Children products = {ui::text("Volumes regroupés par produit et par unité, sans conversion implicite.", "muted")};
  if (f.byProduct.empty()) products.push_back(ui::text("Aucune récolte correspondant à la sélection.", "hint"));
  // Local labels join product and unit, so one product recorded in kilograms and in sacks gives
  // two rows and the sums never mix units.
  for (const auto& [label, sum] : f.byProduct)
    products.push_back(ui::row({ui::text(label), ui::text(num(sum), "strong")}, "s", "between"));
  products.push_back(ui::heading("Surface en culture par légume", 3));
  if (f.bySpecies.empty()) products.push_back(ui::text("Aucune culture en cours pour cette sélection.", "hint"));
  for (const auto& [name, surface] : f.bySpecies)
    products.push_back(ui::row({ui::text(name), ui::text(num(surface) + " m²", "strong")}, "s", "between"));

  // Starting at 1 avoids dividing by zero when no surface is recorded. With 200 m² the largest, a
  // region of 50 m² fills a quarter of its meter.
  double largest = 1;
  for (const auto& r : f.regions) largest = std::max(largest, r.surface);
  ui::Children coverage = {ui::text("Surfaces en culture (m²) enregistrées dans les huit régions du Niger.", "muted")};
  ui::Children rows;
  for (std::size_t i = 0; i < kRegions.size(); ++i) {
    // f.regions follows the order of kRegions, so one index serves both.
    const auto& r = f.regions[i];
    coverage.push_back(ui::row({ui::text(kRegions[i], "strong"), ui::meter(r.surface / largest, kRegions[i]),
                                ui::text(num(r.surface))},
                               "s", "between"));
    // One non-zero figure is enough to count as known; all zeros are marked as not reported, not
    // as zero production.
    const bool known = r.growers > 0 || r.farms > 0 || r.surface > 0;
    rows.push_back(ui::tableRow(kRegions[i], {Json(kRegions[i]), Json(num(r.growers)), Json(num(r.farms)),
                                              Json(num(r.surface)),
                                              known ? ui::pill("Données locales", "active")
                                                    : ui::pill("Non renseigné", "warning")}));
  }

  ui::Children stock;
  if (territorial) {
    stock.push_back(ui::text("Les stocks du registre ne possèdent pas de rattachement territorial fiable. Les alertes "
                             "par région, département ou commune ne sont donc pas calculées.",
                             "muted"));
  } else {
    stock.push_back(ui::text(num(extras_.stockLines) + " ligne(s) de stock · " + num(extras_.alertCount) +
                                 " alerte(s) au regard des seuils enregistrés.",
                             "muted"));
    if (extras_.firstAlerts.empty())
      stock.push_back(ui::text("Aucune alerte détectée selon les seuils enregistrés.", "hint"));
    for (const auto& alert : extras_.firstAlerts) stock.push_back(ui::text(alert, "warning"));
  }

  return ui::stack(
      {tiles,
       ui::row({ui::section({}, "Récoltes par produit", std::move(products), {}, "panel"),
                ui::section({}, "Couverture territoriale", std::move(coverage), {}, "panel")},
               "l"),
       ui::section({}, "Synthèse par région",
                   {ui::text("Un territoire sans donnée enregistrée n'est pas assimilé à une production nulle.", "muted"),
                    reg::sortedTable(sorts_,
                                     {"national-regions", "Synthèse par région",
                                      {{"Région", ""},
                                       {"Maraîchers", "end"},
                                       {"Exploitations", "end"},
                                       {"Surface en culture (m²)", "end"},
                                       {"Couverture", ""}},
                                      "national.window", "national.sort"},
                                     std::move(rows))},
                   {}, "panel"),
       ui::section({}, "Vigilance sur les stocks", std::move(stock), {}, "panel")},
      "l");
}

Json NationalPage::render() {
  Json header = ui::section(
      "NORVEL MARAÎCHAGE PRO · OBSERVATOIRE TERRITORIAL", "🇳🇪 Tableau national du Niger",
      {ui::text("Pilotage maraîcher · Territoires · Filières légumières · Indicateurs opérationnels"),
       ui::row({ui::pill("● HORS LIGNE", "info"), ui::pill("LECTURE SEULE", "muted")}, "s"),
       ui::text("Périmètre : données enregistrées dans cette installation NORVEL Maraîchage. Aucun chiffre présenté "
                "ici ne constitue une statistique nationale officielle.",
                "small")},
      {}, "welcome");

  ui::Children buttons;
  // Name and subtitle on lines of their own, so that five sectors read side by side at any width.
  for (const Sector& s : sectors()) {
    Json button = ui::richButton({ui::stack({ui::text(s.label, "strong"), ui::text(s.subtitle, "small")}, "s")},
                                 "national.sector", Json::object({{"id", s.id}}),
                                 std::string(s.icon) + " " + std::string(s.label) + " — " + std::string(s.subtitle));
    button.set("icon", s.icon);
    // The button whose id equals the current filter is the highlighted one.
    button.set("style", s.id == filters_.sector ? "primary" : "secondary");
    buttons.push_back(std::move(button));
  }

  // Regions come from the fixed list, not the registers, so one without records can still be
  // chosen.
  std::vector<std::string> regions(kRegions.begin(), kRegions.end());
  // The single option is fixed and tied to no field of filters_.
  ui::FieldSpec country{.name = "pays", .label = "Pays", .kind = "select", .value = "NE", .action = "national.pays"};
  country.options.push_back({"NE", "🇳🇪 Niger"});
  const Json territory = ui::section(
      {}, "Explorer le territoire",
      {ui::row({ui::text("Référentiel : 8 régions du Niger · Départements et communes disponibles dans les registres "
                         "locaux",
                         "muted"),
                ui::button("↻ Actualiser / Réinitialiser", "national.refresh", Json(), {.style = "secondary"})},
               "m", "between"),
       ui::form({ui::field(country),
                 select("region", "Région", "Toutes les régions", filters_.region, regions, "national.region"),
                 select("departement", "Département", "Tous les départements", filters_.departement, extras_.departements,
                        "national.departement"),
                 select("commune", "Commune", "Toutes les communes", filters_.commune, extras_.communes, "national.commune"),
                 select("espece", "Espèce", "Toutes les espèces", filters_.species, extras_.species, "national.espece")}),
       ui::text("Les départements et communes ne constituent pas encore un référentiel national exhaustif. Les noms "
                "issus des registres sont rapprochés sans distinction de casse ou d'accents. Une région sans "
                "enregistrement reste visible.",
                "hint")},
      {}, "panel");

  ui::Children page = {header};
  // The source choice and the scope note are each left out when the panel returns null.
  if (Json choice = consolidation_.sourceChoice(); !choice.isNull()) page.push_back(std::move(choice));
  if (Json note = consolidation_.scopeNote(); !note.isNull()) page.push_back(std::move(note));
  return ui::stack(
      {ui::stack(std::move(page), "l"), ui::grid(std::move(buttons), "Filières", 5), territory,
       filters_.sector == "transformation" ? processingPanel() : figuresPanels(), consolidation_.section(),
       ui::text("NORVEL Maraîchage Pro · Données locales exclusivement · Lecture seule · Hors ligne · Unités de "
                "production conservées séparément · Aucun ajout aux stocks.",
                "small")},
      "l");
}

}  // namespace norvel::decision
