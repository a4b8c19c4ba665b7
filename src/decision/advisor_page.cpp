/*
 * Draws the read-only advice page from a list of recommendations held in the session's derived
 * data. Events change a little state (the operations registers as read, the priority filter, the
 * number of cards) and leave the rest to render(). A filter or paging event raises sameAdvice_, so
 * the next draw reuses advice_; otherwise render() gathers the farm collections and the current
 * alerts and asks the memo for the list. The tiles count the whole list, while the cards show the
 * first matches of the filter.
 */
#include "decision/advisor_page.h"

#include "core/memo.h"
#include "crops/kept_cycle_records.h"

#include "core/dates.h"
#include "core/french.h"
#include "view/register_page.h"
#include "view/ui.h"

namespace norvel::decision {

namespace {

constexpr std::string_view kPriorities[] = {alerts::kUrgent, alerts::kAttention, alerts::kInformation};

// The renderer's style names of the three priorities (the alerts' colours).
std::string_view styleOf(std::string_view priority) {
  // Any value other than the first two takes the information style, so an unexpected priority
  // still gets a style name.
  return priority == alerts::kUrgent      ? "alert-urgent"
         : priority == alerts::kAttention ? "alert-attention"
                                          : "alert-information";
}

Json card(const advisor::Advice& a) {
  Json c = ui::section(
      french::upper(a.priorite) + " · " + a.domaine, a.titre,
      {ui::row({ui::text("Constat :", "strong"), ui::text(a.explication)}, "s"),
       ui::row({ui::text("Conseil :", "strong"), ui::text(a.recommandation)}, "s")},
      {}, styleOf(a.priorite));
  c.set("key", a.id);
  return c;
}

}  // namespace

AdvisorPage::AdvisorPage(AppContext& app) : app_(app), operations_(advisor::readOperations(app.store())) {}

void AdvisorPage::handle(std::string_view verb, const Event& event) {
  if (verb == "refresh") {
    operations_ = advisor::readOperations(app_.store());
    shown_ = kPage;
  } else if (verb == "more") {
    shown_ += kPage;
    sameAdvice_ = true;
  } else if (verb == "priority") {
    shown_ = kPage;
    sameAdvice_ = true;
    // The value must equal "Toutes" or one of kPriorities; anything else leaves the current filter
    // in place, though the cards still go back to the first 50.
    const std::string_view v = event.value();
    if (v == "Toutes") priority_ = "Toutes";
    for (std::string_view p : kPriorities)
      if (v == p) priority_ = std::string(p);
  }
}

Json AdvisorPage::render() {
  // The null test covers a filter or paging event that comes before the first draw, when there is
  // no list to reuse.
  if (!sameAdvice_ || !advice_) {
    // Kept until a register it reads, the alerts or the day change.
    struct Kept {
      Memo<std::shared_ptr<const std::vector<advisor::Advice>>> memo;
      std::shared_ptr<const std::vector<alerts::Alert>> alerts;  // held: its address cannot come back
      std::uint64_t alertsSeen = 0;
    };
    Kept& kept = app_.derived().get<Kept>();
    const std::string today = dates::today(app_.time());
    const alerts::Sources farm = alerts::sourcesOf(app_);
    const auto latest = alerts::latestFor(app_);
    // The alerts enter the memo key as a counter rather than by content: a different pointer means
    // a new list and moves the counter by one, so the key changes. The cost is the same however
    // many alerts there are.
    if (latest != kept.alerts) {
      kept.alerts = latest;
      ++kept.alertsSeen;
    }
    // Whatever the rules read must be represented here or in the key below, otherwise old advice
    // would outlive a change to it. The key carries what is not a list, including the day, so a
    // full draw after midnight computes again.
    std::vector<Json> inputs;
    for (const auto& s : operations_) inputs.push_back(s.rows);
    for (const Json* list : {&farm.cultures, &farm.protection, &farm.observations, &farm.pepiniere, &farm.parcelles,
                             &farm.irrigation, &farm.semences, &farm.fertilisations, &farm.production, &farm.stocks,
                             &farm.ventes, &farm.encaissements, &farm.maintenances})
      inputs.push_back(*list);
    const std::string key = today + ' ' + std::to_string(kept.alertsSeen) + ' ' + farm.derniereSauvegarde + ' ' +
                            (farm.hasRecords ? "1" : "0");
    // The memo and advice_ share one immutable vector, so the page's list stays valid even if the
    // memo later replaces its own.
    advice_ = kept.memo.get(std::move(inputs), key, [&] {
      return std::make_shared<const std::vector<advisor::Advice>>(
          advisor::compute(operations_, farm, *latest, today, app_.time(), &crops::cycleRecordsOf(app_)));
    });
    cycles_ = farm.cultures.size();
  }
  // Reuse holds for a single draw: the next one checks the inputs again unless another filter or
  // paging event comes first.
  sameAdvice_ = false;
  const std::vector<advisor::Advice>& advice = *advice_;

  const Json header = ui::section(
      "AIDE À LA DÉCISION EN MARAÎCHAGE", "Conseiller Intelligent",
      {ui::text("Recommandations explicables calculées sur cet appareil, à partir de vos données NORVEL Maraîchage."),
       ui::row({ui::pill("100 % hors ligne · Lecture seule", "info"),
                ui::button("↻ Actualiser les conseils", "conseiller-intelligent.refresh", Json(),
                           {.style = "primary"})},
               "m", "between")},
      {}, "welcome");

  ui::Children tiles;
  for (std::string_view p : kPriorities) {
    std::size_t n = 0;
    for (const auto& a : advice) n += a.priorite == p;
    tiles.push_back(ui::figure(p, reg::count(n), "recommandation(s)", styleOf(p)));
  }
  // The other farm collections feed the rules but are not in this total. An unreadable register
  // adds 0, its rows being empty. With 12 cycles and registers of 5, 0 and 3 rows, the tile shows
  // 20.
  std::size_t analysed = cycles_;
  for (const auto& s : operations_) analysed += s.rows.size();
  tiles.push_back(ui::figure("Enregistrements analysés", reg::count(analysed), "cultures et modules opérationnels"));

  ui::Children page = {header, ui::grid(std::move(tiles), "Conseils par priorité", 4)};

  std::string unreadable;
  for (const auto& s : operations_)
    if (s.unreadable) unreadable += (unreadable.empty() ? "" : ", ") + std::string(s.title);
  if (!unreadable.empty())
    page.push_back(ui::banner("Format de stockage non reconnu : " + unreadable +
                                  ". Ces données sont exclues des conseils. Aucun enregistrement n'a été modifié.",
                              "warning"));

  ui::FieldSpec filter{.name = "priorite", .label = "Priorité", .kind = "select", .value = priority_,
                       .action = "conseiller-intelligent.priority", .labelHidden = true};
  filter.options.push_back({"Toutes", "Toutes"});
  for (std::string_view p : kPriorities) filter.options.push_back({std::string(p), std::string(p)});
  // Large farms raise thousands of alerts: the cards come a page at a time.
  ui::Children cards;
  // Counting goes on to the end of the list after the last card is drawn, because the footer needs
  // the total. With 120 matches and shown_ at 50, 50 cards are built and matching ends at 120; two
  // presses of the button bring shown_ to 150, and the button goes away.
  std::size_t matching = 0;
  for (const auto& a : advice) {
    if (priority_ != "Toutes" && a.priorite != priority_) continue;
    if (++matching <= shown_) cards.push_back(card(a));
  }
  ui::Children list = {ui::text("Chaque conseil indique le constat et l'action proposée.", "muted"),
                       ui::row({ui::text("Priorité :", "strong"), ui::field(filter)}, "s")};
  if (cards.empty()) {
    list.push_back(ui::text("Aucun conseil pour ce niveau de priorité.", "hint"));
  } else {
    list.push_back(ui::stack(std::move(cards), "s"));
    if (matching > shown_)
      list.push_back(ui::row({ui::text(reg::count(shown_) + " premiers conseils affichés sur " + reg::count(matching) +
                                           ".",
                                       "small"),
                              ui::button("Afficher les conseils suivants", "conseiller-intelligent.more", Json(),
                                         {.style = "secondary"})},
                             "m", "between"));
  }
  page.push_back(ui::section({}, "Recommandations et priorités", std::move(list), {}, "panel"));

  ui::Children sources;
  for (const auto& s : operations_)
    sources.push_back(ui::row({ui::text(std::string(s.title) + " :", "strong"),
                               s.unreadable ? ui::text("· format à vérifier", "warning")
                                            : ui::text(reg::count(s.rows.size()) + " enregistrement(s)")},
                              "s"));
  page.push_back(ui::section({}, "Sources consultées", std::move(sources), {}, "panel"));

  page.push_back(ui::text("Moteur de règles local, sans IA générative ni appel réseau. Les conseils sont indicatifs et "
                          "ne remplacent pas un diagnostic phytosanitaire, un contrôle qualité ou une décision "
                          "professionnelle.",
                          "small"));
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::decision
