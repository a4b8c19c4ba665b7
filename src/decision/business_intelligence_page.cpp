/*
 * Shows the business figures as tiles, bars, indicators and a table of sources, either for this
 * device's store or for the source chosen in the consolidation part. load() is the step that fills
 * figures_, and it runs on opening, on a refresh and when the consolidation changes. render() then
 * draws from figures_ without reading the registers, so sorting the table or changing the domain
 * costs no new computation. Local figures go through a session memo, which makes reopening the
 * page cheap while the registers stay the same.
 */
#include "decision/business_intelligence_page.h"

#include "core/memo.h"

#include <algorithm>
#include <charconv>

#include "core/french.h"
#include "view/ui.h"

namespace norvel::decision {

namespace {

std::string grouped(std::size_t n) { return french::number(static_cast<double>(n), 0); }

// Without grouping, as a plain number reads.
std::string plain(double v) {
  char buf[32];
  // Adding 0.0 turns a negative zero into a plain 0, which would otherwise print as "-0". With no
  // precision given, to_chars writes the shortest text that reads back as the same value, so 12
  // gives "12" and 2.5 gives "2.5"; 32 characters are enough for any double.
  const auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0);
  return std::string(buf, r.ptr);
}

Json tile(std::string_view label, std::string_view value, std::string_view caption) {
  return ui::figure(label, value, caption);
}

}  // namespace

namespace {

// The figures of the whole store, kept for the session until it changes.
BiFigures keptBi(AppContext& app) {
  struct Kept {
    Memo<BiFigures> memo;
  };
  RecordStore& store = app.store();
  std::vector<std::string_view> read;
  for (const auto& source : biSources()) read.push_back(source.key);
  // The memo has no input lists here: the store's change mark for the eighteen keys stands for
  // their contents. The keys come from biSources(), the same table computeBi() reads, so a
  // register added there is watched as well.
  return app.derived().get<Kept>().memo.get({}, store.changesOf(read), [&] { return computeBi(store); });
}

}  // namespace

BusinessIntelligencePage::BusinessIntelligencePage(AppContext& app) : app_(app), consolidation_(app, "decision") {
  // The callback covers changes that the consolidation makes outside handle(). The direct call
  // after it is needed because render() expects figures_ to be filled already.
  consolidation_.onChange([this] { load(); });
  load();
}

void BusinessIntelligencePage::load() {
  // Both a chosen source and an open database are required; if either is missing, the page falls
  // back to this device's own store.
  Consolidation* c = consolidation_.source() ? consolidation_.db() : nullptr;
  figures_ = c ? c->bi(*consolidation_.source()) : keptBi(app_);
}

void BusinessIntelligencePage::handle(std::string_view verb, const Event& event) {
  // The consolidation sees each event first, and one it accepts goes no further than the reload.
  // The verbs below are therefore tried only on events it declined.
  if (consolidation_.handle(verb, event)) {
    load();
  } else if (verb == "refresh") {
    // Refreshed before load(), so that figures taken from a consolidated source are read after the
    // update rather than before it.
    consolidation_.refresh();
    load();
  } else if (verb == "sort") {
    reg::pressHeading(sorts_, event);
  } else if (verb == "domain") {
    // Accepted only if it is one of kBiDomains; another value keeps the current filter. No reload
    // is needed, as the domain only selects which counts render() draws.
    const std::string_view v = event.args.str("value");
    for (auto d : kBiDomains)
      if (v == d) domain_ = std::string(d);
  }
}

Json BusinessIntelligencePage::render() {
  const BiFigures& f = figures_;
  const auto& sources = biSources();
  const Json header = ui::section(
      "PILOTAGE & ANALYSE", "Business Intelligence",
      {ui::text("Tableau de bord décisionnel · Indicateurs calculés à partir des données locales réellement "
                "enregistrées dans NORVEL Maraîchage."),
       ui::row({ui::button("↻ Actualiser les indicateurs", "decision.refresh", Json(), {.style = "primary"})})},
      {}, "welcome");

  const Json tiles = ui::grid(
      {tile("Enregistrements analysés", grouped(f.total), "Toutes sources confondues"),
       tile("Sources avec données", grouped(f.withData) + " / 18", "Modules détectés"),
       tile("Cultures en cours", grouped(f.cyclesRunning),
            grouped(f.cyclesOther) + " culture(s) terminée(s) · " + french::number(f.harvestedKg, 1) +
                " kg récoltés"),
       tile("Livraisons effectuées", grouped(f.deliveriesDone),
            grouped(f.deliveriesTotal) + " livraison(s) au total"),
       tile("Transformations terminées", grouped(f.lotsDone), grouped(f.lotsTotal) + " opération(s) au total")},
      "Indicateurs clés", 5);

  // Activity by source, bars scaled to the largest source listed.
  const std::vector<std::size_t> shown = biSourcesOf(domain_);
  // Starting at 1 rather than 0 avoids dividing 0 by 0 when the listed sources are all empty;
  // their bars then stay at 0. The scale follows the filter: counts of 40 and 10 give bars of 1
  // and 0.25, and the second fills its bar once the first is no longer listed.
  std::size_t largest = 1;
  for (std::size_t i : shown) largest = std::max(largest, f.counts[i]);
  ui::FieldSpec filter{.name = "domaine", .label = "Domaine", .kind = "select", .value = domain_,
                       .action = "decision.domain"};
  for (auto d : kBiDomains) filter.options.push_back({std::string(d), std::string(d)});
  ui::Children activity = {ui::text("Nombre d'enregistrements par source, sans addition de quantités incompatibles.",
                                    "muted"),
                           ui::field(filter)};
  for (std::size_t i : shown) {
    const double fraction = static_cast<double>(f.counts[i]) / static_cast<double>(largest);
    activity.push_back(ui::row({ui::text(sources[i].title, "strong"), ui::meter(fraction, sources[i].title),
                                ui::text(grouped(f.counts[i]))},
                               "s", "between"));
  }

  ui::Children indicators;
  for (const BiIndicator& ind : f.indicators)
    indicators.push_back(ui::row(
        {ui::stack({ui::text(ind.label, "strong"), ui::text(ind.caption, "small")}), ui::text(plain(ind.value), "big")},
        "s", "between"));
  // The mean-yield box: a banner made of several lines.
  Json yieldBox = ui::banner("", "info");
  // The banner is built with an empty text, which is then replaced by children so that the box can
  // hold three lines and keep the banner's look.
  yieldBox.remove("text");
  yieldBox.set("children",
               Json::array({ui::text("Rendement moyen des transformations renseignées", "strong"),
                            ui::text(f.meanYield ? french::number(*f.meanYield, 1) + " %" : "—", "big"),
                            ui::text(grouped(f.measurableLots) +
                                         " opération(s) avec quantités entrante et sortante valides · moyenne des "
                                         "rendements individuels (ex. tomate fraîche → séchée), à unité identique",
                                     "small")}));
  indicators.push_back(std::move(yieldBox));

  const Json panels = ui::row({ui::section({}, "Activité par module", std::move(activity), {}, "panel"),
                               ui::section({}, "Indicateurs opérationnels", std::move(indicators), {}, "panel")},
                              "l");

  ui::Children rows;
  std::string unreadable;
  // Goes through the whole table whatever the domain filter, which applies to the bars alone. The
  // unreadable flag is tested before the count because such a source also counts 0 and would
  // otherwise be shown as having no data.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Json state = f.unreadable[i]      ? ui::pill("Format à vérifier", "urgent")
                 : f.counts[i] > 0    ? ui::pill("Données disponibles", "active")
                                      : ui::pill("Aucune donnée", "active");
    rows.push_back(ui::tableRow(sources[i].key, {Json(sources[i].title), Json(sources[i].domain),
                                                 Json(grouped(f.counts[i])), state}));
    if (f.unreadable[i]) unreadable += (unreadable.empty() ? "" : ", ") + std::string(sources[i].title);
  }
  ui::Children state = {
      ui::text("Lecture seule : cette page ne modifie aucune donnée métier. Les modules sans enregistrement "
               "affichent zéro.",
               "muted"),
      reg::sortedTable(sorts_,
                       {"decision-sources", "État des sources de données",
                        {{"Module", ""}, {"Domaine", ""}, {"Enregistrements", "end"}, {"État", ""}}, "decision.window",
                        "decision.sort"},
                       std::move(rows))};
  if (!unreadable.empty())
    state.push_back(ui::banner("Attention : " + unreadable +
                                   " — format de stockage non reconnu. Ces sources sont exclues des calculs.",
                               "warning"));

  ui::Children top = {header};
  // The consolidation returns null when it has no choice or note to show, and the header then
  // stands alone without an empty block under it.
  if (Json choice = consolidation_.sourceChoice(); !choice.isNull()) top.push_back(std::move(choice));
  if (Json note = consolidation_.scopeNote(); !note.isNull()) top.push_back(std::move(note));
  return ui::stack(
      {ui::stack(std::move(top), "l"), tiles, panels, ui::section({}, "État des sources de données", std::move(state), {}, "panel"),
       consolidation_.section(),
       ui::text("Actualisation manuelle · Données conservées uniquement sur cet appareil · Les résultats dépendent "
                "des enregistrements présents et des formats de stockage des modules.",
                "small")},
      "l");
}

}  // namespace norvel::decision
