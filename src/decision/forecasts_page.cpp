/*
 * Shows the forecasts as a page with two sliders, four tabs and one sortable, windowed table.
 * load() fetches the grouped data, through a memo kept for the session, and handle() changes only
 * the page's state: percentages, tab, window and sort order. render() then rebuilds the whole page
 * from that state, and simulation() multiplies the loaded totals by the current factors. Moving a
 * slider therefore reads nothing from the store. The pages's table is built for the current tab
 * alone.
 */
#include "decision/forecasts_page.h"

#include "core/memo.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "crops/kept_cycle_records.h"
#include "view/ui.h"

namespace norvel::decision {

namespace {

// The fields first and third are the headings of the table's first and third columns; the other
// headings are the same on each tab.
struct Tab {
  std::string_view id, label, title, explanation, first, third;
};
// The ids are compared as text in simulation(), so renaming one here alone would send its tab to
// the harvest data. The first entry is also the fallback of tabOf().
constexpr Tab kTabs[] = {
    {"recoltes", "🧺 Récoltes", "Simulation des récoltes",
     "Quantités regroupées par produit et unité, sans conversion implicite.", "Produit", "Référence"},
    {"attendues", "🥬 Récoltes attendues", "Simulation des récoltes attendues",
     "Récolte restant attendue des cultures en cours par légume (kg) : rendement estimé × surface, moins les kilos "
     "déjà récoltés ; les variations traduisent une saison plus ou moins favorable.",
     "Légume", "Référence"},
    {"stocks", "📦 Stocks", "Simulation des stocks",
     "Seuils cumulés par produit et unité. L'alerte compare chaque scénario au seuil correspondant.", "Produit",
     "Référence"},
    {"transformation", "🏭 Transformation", "Simulation de transformation",
     "Rendement historique = somme des sorties / somme des entrées pour chaque produit et unité.", "Produit",
     "Rendement"},
};

// An unknown id gives the first tab, so the reference is always valid; it points into the constant
// table and can be kept.
const Tab& tabOf(std::string_view id) {
  for (const Tab& t : kTabs)
    if (t.id == id) return t;
  return kTabs[0];
}

std::string qty(double v) { return french::number(v, 2); }

// A slider position: a multiple of 5 within 0..max, or nothing.
std::optional<int> sliderValue(std::string_view text, int max) {
  const auto v = numbers::parseTypedNumber(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // Rounds to the nearest step of 5: 23 / 5 = 4.6 becomes 5, hence 25, while 22 gives 20. The
  // clamp then brings 95 down to 80 when max is 80, and a negative value up to 0.
  const int n = static_cast<int>(std::lround(*v / 5)) * 5;
  return std::clamp(n, 0, max);
}

// A scenario value of a stock: red with a warning at or below the threshold.
Json stockCell(double value, double threshold) {
  // A threshold of 0 means that none was set and raises no alert. Equality does alert: 10 in stock
  // against a threshold of 10 is shown in red.
  if (threshold > 0 && value <= threshold) {
    Json p = ui::pill(qty(value) + " ⚠️", "urgent");
    p.set("tooltip", "Stock au seuil d'alerte ou en dessous");
    return p;
  }
  return Json(qty(value));
}

}  // namespace

// The data is loaded on construction, so render() can be called right away.
ForecastsPage::ForecastsPage(AppContext& app) : app_(app) { load(); }

void ForecastsPage::load() {
  // Kept for the session until the store or the day changes.
  struct Kept {
    Memo<ForecastData> memo;
    crops::KeptCycleRecords cycleRecords;  // of the store's lists
  };
  RecordStore& store = app_.store();
  const std::string today = dates::today(app_.time());
  Kept& kept = app_.derived().get<Kept>();
  // Covers each list that computeForecasts reads. Protection and observations belong here because
  // the cycle indicators are worked out from them; leaving one out would keep serving old
  // forecasts after it changed.
  const std::string read = store.changesOf({keys::production, keys::cultures, keys::stocks, keys::transformation,
                                            keys::protection, keys::observations});
  // The day is part of the key because the indicators depend on it: the same records can give
  // other expected harvests tomorrow.
  data_ = kept.memo.get({}, read + today,
                        [&] { return computeForecasts(store, today, app_.time(), &kept.cycleRecords); });
}

void ForecastsPage::handle(std::string_view verb, const Event& event) {
  if (verb == "refresh") {
    // A refresh goes through the same memo, so it recomputes only when the lists or the day have
    // changed.
    load();
  } else if (verb == "decrease") {
    // Text that is not a number leaves the percentage as it was. The limit has to agree with the
    // slider's max in render().
    if (auto v = sliderValue(event.value(), 80)) decrease_ = *v;
  } else if (verb == "increase") {
    if (auto v = sliderValue(event.value(), 100)) increase_ = *v;
  } else if (verb == "tab") {
    // Stores the id of a known tab and not the argument itself, so tab_ always matches one of the
    // buttons. The window restarts because the new table has its own rows and length.
    tab_ = std::string(tabOf(event.arg("tab")).id);
    window_.reset();
  } else if (verb == "window") {
    window_.scrollTo(event);
  } else if (verb == "sort") {
    reg::pressHeading(sorts_, event);
    // A new order puts other rows at the current position, so the view goes back to the start.
    window_.reset();
  }
}

// Builds the current tab's panel: every group becomes a row, the rows are sorted, and only the
// visible window goes into the table.
Json ForecastsPage::simulation() const {
  const Tab& tab = tabOf(tab_);
  const Factors f = factorsOf(decrease_, increase_);
  ui::Children rows;
  std::size_t total = 0;
  auto nameCell = [](const std::string& name, std::string sub) {
    if (sub.empty()) return ui::text(name, "strong");
    return ui::stack({ui::text(name, "strong"), ui::text(sub, "small")});
  };
  if (tab.id == "transformation") {
    const auto& groups = data_.processing;
    total = groups.size();
    for (std::size_t i = 0; i < total; ++i) {
      const ProcessingGroup& g = groups[i];
      // The yield stays fixed and only the input is scaled. With 200 in and 50 out the yield is
      // 0.25, so a factor of 0.8 gives 200 × 0.8 × 0.25 = 40. The central column shows the
      // recorded output as it is.
      const double y = g.yield();
      rows.push_back(ui::tableRow(
          g.name + "\x1f" + g.unit,
          {nameCell(g.name, "Entrée : " + qty(g.input) + " " + g.unit), Json(g.unit), Json(qty(y * 100) + " %"),
           Json(qty(g.input * f.pessimistic * y)), Json(qty(g.output)), Json(qty(g.input * f.optimistic * y))}));
    }
  } else {
    // The harvest groups serve any tab that is not named here, which is the "recoltes" tab.
    const auto& groups = tab.id == "attendues" ? data_.expected : tab.id == "stocks" ? data_.stocks : data_.harvests;
    const bool stocks = tab.id == "stocks";
    total = groups.size();
    for (std::size_t i = 0; i < total; ++i) {
      const ForecastGroup& g = groups[i];
      // All three scenarios scale the same total: 50 with the default 20 % settings gives 40, 50
      // and 60.
      const double p = g.quantity * f.pessimistic, c = g.quantity * f.central, o = g.quantity * f.optimistic;
      // The threshold is written under the name only when there is one, by the same test as in
      // stockCell().
      const std::string sub = stocks && g.threshold > 0 ? "Seuil : " + qty(g.threshold) + " " + g.unit : "";
      // The row's key joins name and unit because one product can have a row for each of its
      // units. Each scenario is checked against the threshold separately, so a stock may alert in
      // the pessimistic column alone.
      rows.push_back(ui::tableRow(
          g.name + "\x1f" + g.unit,
          {nameCell(g.name, sub), Json(g.unit), Json(qty(g.quantity)), stocks ? stockCell(p, g.threshold) : Json(qty(p)),
           stocks ? stockCell(c, g.threshold) : Json(qty(c)), stocks ? stockCell(o, g.threshold) : Json(qty(o))}));
    }
  }
  ui::Children body = {ui::text(tab.explanation, "muted")};
  if (total == 0) {
    body.push_back(ui::text("Aucune donnée exploitable pour cette simulation. Vérifiez les quantités et leurs unités "
                            "dans le module d'origine.",
                            "hint"));
  } else {
    // A few groups per product: all made and sorted, the window sent.
    const std::vector<ui::Column> columns = sorts_.columns(
        tab.title, {{std::string(tab.first), ""},
                    {"Unité", ""},
                    {std::string(tab.third), "end"},
                    {"Pessimiste", "end"},
                    {"Central", "end"},
                    {"Optimiste", "end"}});
    // Sorting comes before the window is cut; otherwise only the visible rows would be put in
    // order among themselves.
    sorts_.sort(tab.title, rows);
    // Moves the visible rows out, so the vector must not be read after this. The table still
    // receives the full count, and the position of its first row, for scrolling.
    ui::Children shown(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(window_.begin(total))),
                       std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(window_.end(total))));
    Json table = ui::table(std::string("previsions-") + std::string(tab.id), tab.title, columns, std::move(shown),
                           window_.begin(total), total, "previsions.window");
    // Heading presses are sent under this action, whose verb handle() passes on to the sorter.
    table.set("sortAction", "previsions.sort");
    body.push_back(std::move(table));
  }
  body.push_back(ui::text("Valeurs indicatives arrondies à deux décimales. Aucune transaction, entrée de stock, culture "
                          "ou modification de récolte n'est créé.",
                          "small"));
  return ui::section({}, tab.title, std::move(body), {}, "panel");
}

Json ForecastsPage::render() {
  ui::Children page = {ui::header({}, "📈 Prévisions et simulations maraîchères",
                                  "Scénarios indicatifs, calculés localement à partir des données enregistrées.",
                                  {ui::button("↻ Actualiser les données", "previsions.refresh", Json(),
                                              {.style = "secondary"})})};
  // The banner is made with an empty text, which is then replaced by children so that it can hold
  // a strong line and a plain one.
  Json banner = ui::banner("", "info");
  banner.remove("text");
  banner.set("children", Json::array({ui::text("🔒 Simulation uniquement — aucune modification des données réelles",
                                               "strong"),
                                      ui::text("Aucune écriture dans le stockage local. Les scénarios ne sont ni des "
                                               "prévisions météorologiques ni des engagements de production. Les "
                                               "unités ne sont jamais mélangées et les productions déjà entrées en "
                                               "stock ne sont pas additionnées aux stocks.")}));
  page.push_back(std::move(banner));
  // The unreadable lists already count as empty in the data, so this banner is what tells the user
  // that a zero may not be a real one.
  if (!data_.unreadable.empty()) {
    std::string names;
    for (auto k : data_.unreadable) names += (names.empty() ? "" : ", ") + std::string(k);
    page.push_back(ui::banner("Données illisibles pour : " + names + ". Ces sources sont ignorées.", "error"));
  }
  // The order must match the counts filled by computeForecasts: harvests, crop cycles, stocks,
  // processing.
  static constexpr std::string_view captions[] = {"Récoltes", "Cultures", "Stocks", "Transformations"};
  ui::Children tiles;
  for (std::size_t i = 0; i < 4; ++i)
    tiles.push_back(ui::figure(std::string(captions[i]) + " enregistrés",
                               french::number(static_cast<double>(data_.counts[i]), 0)));
  page.push_back(ui::grid(std::move(tiles), "Sources des simulations", 4));

  ui::FieldSpec down{.name = "baisse", .label = "🔻 Pessimiste : baisse de " + std::to_string(decrease_) + " %",
                     .kind = "range", .value = std::to_string(decrease_), .action = "previsions.decrease"};
  // The same range and step as sliderValue() enforces; a wider range here would offer positions
  // that are then pulled back.
  down.min = 0, down.max = 80, down.step = 5;
  ui::FieldSpec up{.name = "hausse", .label = "🔺 Optimiste : hausse de " + std::to_string(increase_) + " %",
                   .kind = "range", .value = std::to_string(increase_), .action = "previsions.increase"};
  up.min = 0, up.max = 100, up.step = 5;
  Json downField = ui::field(down), upField = ui::field(up);
  downField.set("ariaLabel", "Baisse pessimiste");
  upField.set("ariaLabel", "Hausse optimiste");
  page.push_back(ui::section(
      {}, "Hypothèses des scénarios",
      {ui::row({downField, upField}, "l"),
       ui::text("Central = données observées (0 %). Les variations s'appliquent aux quantités, pas aux prix. Pour la "
                "transformation, le rendement historique reste constant et seule la quantité d'entrée varie.",
                "muted")},
      {}, "panel"));

  ui::Children tabs;
  for (const Tab& t : kTabs)
    tabs.push_back(ui::button(t.label, "previsions.tab", Json::object({{"tab", t.id}}),
                              {.style = t.id == tab_ ? "primary" : "secondary"}));
  page.push_back(ui::row(std::move(tabs), "s"));
  page.push_back(simulation());
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::decision
