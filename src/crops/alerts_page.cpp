/*
 * Shows the alerts as filtered cards under four summary figures. The page holds its own copy of
 * the list, taken by refresh(), so filtering and paging work on that copy and do not run the
 * engine again. handle() only changes the filters, the number of cards shown or the copy, or opens
 * another module; render() then derives the figures, the filter choices and the cards from that
 * state.
 */
#include "crops/alerts_page.h"

#include <algorithm>

#include "core/french.h"
#include "view/register_page.h"
#include "view/ui.h"

namespace norvel::crops {

namespace {

// The renderer's style names of the three priorities.
std::string_view styleOf(std::string_view priority) {
  // A priority that is neither Urgent nor Attention takes the information style, the same fallback
  // as the counting in render().
  return priority == alerts::kUrgent ? "alert-urgent" : priority == alerts::kAttention ? "alert-attention" : "alert-information";
}

}  // namespace

AlertsPage::AlertsPage(AppContext& app) : app_(app) { refresh(); }

void AlertsPage::refresh() { alerts_ = alerts::computeFor(app_); }

void AlertsPage::handle(std::string_view verb, const Event& e) {
  if (verb == "refresh") {
    // The filters survive a refresh; only the paging goes back to the first 50 cards.
    refresh();
    shown_ = kPage;
  } else if (verb == "filter") {
    // The event carries the name of the field that changed, so one event sets one filter and
    // leaves the other as it was.
    if (e.name() == "priorite") priority_ = std::string(e.value());
    if (e.name() == "domaine") domain_ = std::string(e.value());
    shown_ = kPage;
  } else if (verb == "reset") {
    priority_ = "Toutes";
    domain_ = "Tous";
    shown_ = kPage;
  } else if (verb == "more") {
    shown_ += kPage;
  } else if (verb == "open") {
    // A module the application does not have leads back to this page instead of failing.
    const std::string_view module = e.arg("module");
    app_.openModule(app_.hasModule(module) ? module : "alertes");
  }
}

Json AlertsPage::render() {
  std::size_t urgent = 0, attention = 0, information = 0;
  std::vector<std::string> domains;
  // Figures and domains come from the whole list, before filtering, so they stay the same while
  // the user changes the filters.
  for (const auto& a : alerts_) {
    (a.priorite == alerts::kUrgent ? urgent : a.priorite == alerts::kAttention ? attention : information)++;
    if (std::find(domains.begin(), domains.end(), a.domaine) == domains.end()) domains.push_back(a.domaine);
  }
  std::sort(domains.begin(), domains.end(),
            [](const std::string& a, const std::string& b) { return french::compare(a, b) < 0; });

  ui::Children figures = {
      ui::figure("Urgentes", reg::count(urgent), "à traiter immédiatement", "alert-urgent"),
      ui::figure("À surveiller", reg::count(attention), "dans les prochains jours", "alert-attention"),
      ui::figure("Informations", reg::count(information), "pour mémoire", "alert-information"),
      ui::figure("Domaines", reg::count(domains.size()), "concernés"),
  };

  std::vector<ui::Option> priorities;
  // These texts are compared with the alerts' priorite below, so they must match the engine's
  // constants exactly; "Toutes" is the value that turns the filter off.
  for (std::string_view p : {"Toutes", "Urgent", "Attention", "Information"})
    priorities.push_back({std::string(p), std::string(p)});
  std::vector<ui::Option> domainOptions = {{"Tous", "Tous"}};
  for (const auto& d : domains) domainOptions.push_back({d, d});
  const Json filters = ui::row(
      {ui::field({.name = "priorite", .label = "Filtrer par priorité", .kind = "select", .value = priority_,
                  .action = "alertes.filter", .labelHidden = true, .options = priorities}),
       ui::field({.name = "domaine", .label = "Filtrer par domaine", .kind = "select", .value = domain_,
                  .action = "alertes.filter", .labelHidden = true, .options = domainOptions}),
       ui::button("Réinitialiser", "alertes.reset", Json(), {.style = "ghost"})},
      "s");

  ui::Children cards;
  std::size_t matching = 0;
  for (const auto& a : alerts_) {
    if (priority_ != "Toutes" && a.priorite != priority_) continue;
    if (domain_ != "Tous" && a.domaine != domain_) continue;
    // Counting goes on past the limit because the total is needed below. With 120 matches and
    // shown_ at 50, 50 cards are built and matching ends at 120; two more clicks raise shown_ to
    // 150 and all 120 appear.
    if (++matching > shown_) continue;
    ui::Children actions;
    if (app_.hasModule(a.module))
      actions.push_back(ui::button("Ouvrir le module", "alertes.open", Json::object({{"module", a.module}}),
                                   {.style = "secondary"}));
    Json card = ui::section(french::upper(a.priorite) + " · " + french::upper(a.domaine), a.titre,
                            {ui::text(a.detail)}, {}, styleOf(a.priorite));
    if (!actions.empty()) card.set("actions", Json::array(std::move(actions)));
    // The alert's id identifies its card from one rendering to the next.
    card.set("key", a.id);
    cards.push_back(std::move(card));
  }
  Json list;
  // shown_ is never below 50, so no cards means that nothing matched; the two messages below tell
  // a filter without matches from a list without alerts.
  if (!cards.empty()) {
    if (matching > shown_)
      cards.push_back(ui::row({ui::text(reg::count(shown_) + " premières alertes affichées sur " + reg::count(matching) +
                                            ".",
                                        "small"),
                               ui::button("Afficher les alertes suivantes", "alertes.more", Json(),
                                          {.style = "secondary"})},
                              "m", "between"));
    list = ui::stack(std::move(cards), "s");
  } else if (!alerts_.empty())
    list = ui::empty("🔔", "Aucune alerte dans ce filtre", "Modifiez les filtres.");
  else
    list = ui::empty("🔔", "Aucune alerte",
                     "Les règles actuelles ne détectent aucun point de vigilance. L’absence d’alerte ne garantit "
                     "pas l’absence de risque.");

  return ui::stack(
      {ui::header("VIGILANCE", "Alertes",
                  "Ravageurs non traités, pertes de plants, récoltes proches, arrosages, repiquages, délais avant "
                  "récolte, semences et stocks : calculés automatiquement à partir de vos registres.",
                  {ui::button("↻ Actualiser", "alertes.refresh", Json(), {.style = "secondary"})}),
       ui::grid(std::move(figures), {}, 4), filters, list,
       ui::text("Moteur de règles local, sans réseau. Seuils indicatifs : ravageur ou maladie sans traitement "
                "(urgent après 3 jours), pertes de plants de 10 % (attention) ou 25 % (urgent) en 7 jours, parcelle "
                "cultivée sans arrosage depuis 2 jours, récolte prévue sous 7 jours, repiquage dépassé de 5 jours, "
                "factures non soldées après 30 jours.",
                "hint")},
      "l");
}

}  // namespace norvel::crops
