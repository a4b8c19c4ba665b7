/*
 * Shows the stock register: figures on top, then the searchable article table, then the history of
 * movements. Everything is drawn from the working copies of the two lists, and the costlier
 * results (matching rows, units by article, totals) are kept in session memos tied to the lists
 * they were made from. Verbs go first to the stock dialogs, then to the shared register handling,
 * and last to the page's own actions. Creating, editing and moving stock happen in the dialogs;
 * the page itself only deletes, and not when the article has movements.
 */
#include "commerce/stock_page.h"

#include <unordered_map>

#include "core/dates.h"
#include "core/french.h"
#include "core/memo.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "view/working_copies.h"

namespace norvel::commerce {

// The dialogs get the same module id as the page, because their actions are named after it and
// must come back to this page's handle().
StockPage::StockPage(AppContext& app)
    : RegisterPage(app, "stocks", reg::Filters(std::vector<std::pair<std::string, std::string>>{{"search", ""}})),
      dialogs_(app, "stocks") {}

reg::DeletionTexts StockPage::deletionTexts(const Json& a) const {
  return {"Supprimer ce stock ?",
          "Le stock " + std::string(a.str("code")) + " · " + std::string(a.str("produit")) +
              " sera supprimé de cet ordinateur."};
}

const Json* StockPage::find(std::string_view id) const { return records::findById(app_.copies().stocks, id); }

// An unknown form name opens nothing, and neither does an edit or a movement whose article is no
// longer in the list.
void StockPage::start(const Json& intent) {
  const std::string_view form = intent.str("form");
  if (form == "new") dialogs_.openNewArticle(intent["presets"]);
  else if (form == "edit") dialogs_.openEditArticle(intent.str("id"));
  else if (form == "movement") dialogs_.openMovement(intent.str("id"), intent["presets"]);
}

Json StockPage::dialog() {
  // The article and movement forms take precedence; the register's own dialog shows only when both
  // are closed.
  if (dialogs_.isOpen()) return dialogs_.dialog();
  return RegisterPage::dialog();
}

void StockPage::handle(std::string_view verb, const Event& e) {
  // This test comes first so that a refused verb reaches neither the dialogs nor a deletion.
  if (refusedWhileUnreadable(verb)) return;
  // A verb taken by the dialogs or the shared handling never reaches the list below, so a new page
  // verb must not reuse one of theirs.
  if (dialogs_.handle(verb, e) || handleShared(verb, e)) return;
  if (verb == "new") dialogs_.openNewArticle();
  else if (verb == "edit") dialogs_.openEditArticle(e.arg("id"));
  else if (verb == "move") dialogs_.openMovement(e.arg("id"));
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
  else if (verb == "historyWindow") historyWindow_.scrollTo(e);
}

void StockPage::confirmDelete(std::string_view id) {
  // Only the article whose deletion was asked can be confirmed; a late confirmation for another id
  // is ignored.
  if (id != deleting_) return;
  // The history is checked at confirmation, so a movement recorded after the question was asked
  // still blocks the deletion. Movements name their article by id, and the history below takes
  // their unit from it.
  if (stock::hasHistory(app_.copies().mouvements, id)) {
    deleting_.clear();
    app_.refusal("Suppression refusée : cet article possède un historique");
    return;
  }
  removeAsked(keys::stocks, app_.copies().stocks, "Article supprimé", true);
}

// index is the position in the whole article list, not in the search results, so a record without
// a usable id keeps the same row key, such as "r3", whatever the search.
Json StockPage::rowOf(const Json& a, std::size_t index) const {
  const std::string_view observations = a.str("observations");
  const std::string_view place = a.str("emplacement");
  return ui::tableRow(
      reg::hasUsableId(a) ? std::string(a.str("id")) : "r" + std::to_string(index),
      {reg::strong(a.str("code")),
       ui::row({ui::badge("📦"),
                reg::twoLines(reg::strong(a.str("produit")), observations.empty() ? "Sans observation" : observations)},
               "s", "center"),
       Json(a.str("categorie")), reg::strong(french::number(a["quantite"]) + " " + std::string(a.str("unite"))),
       Json(place.empty() ? std::string_view("—") : place),
       stock::atThreshold(a) ? ui::pill("À réapprovisionner", "plain") : ui::pill("Disponible", "active"),
       reg::recordActions(module_, a, {{"Mouvement", "move"}, {"Modifier", "edit"}, {"Supprimer", "delete"}})});
}

Json StockPage::articles() {
  const Json& all = app_.copies().stocks;
  const auto items = all.items();
  // Kept for the session until the articles or the search change.
  struct Listed {
    // Tells an empty register, which offers to create a stock, from a search that matches nothing,
    // which asks to change the search.
    bool any = false;
    // Positions in the whole list: if the second of three entries is not an object and the others
    // match, this holds 0 and 2.
    std::vector<std::size_t> listed;
  };
  struct KeptListed {
    Memo<Listed> memo;
  };
  const Listed& kept = app_.derived().get<KeptListed>().memo.get({all}, filters_["search"], [&] {
    Listed l;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].isObject()) continue;
      l.any = true;
      if (stock::matches(items[i], filters_["search"])) l.listed.push_back(i);
    }
    return l;
  });
  const bool any = kept.any;
  const std::vector<std::size_t>& listed = kept.listed;
  if (!any)
    return emptyOr(ui::empty("📦", "Aucun stock enregistré", "Ajoutez votre premier produit en stock.",
                     {createButton("Nouveau stock", "new")}));
  if (listed.empty()) return emptyOr(ui::empty("📦", "Aucun résultat", "Modifiez votre recherche."));
  return table("Liste des stocks",
               {{"Code"},
                {"Produit"},
                {"Catégorie"},
                {"Quantité", "end"},
                {"Emplacement"},
                {"Alerte"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(items[i], i); });
}

Json StockPage::history() {
  const Json& movements = app_.copies().mouvements;
  const std::size_t total = movements.size();
  const std::string title = "Historique des mouvements (" + reg::count(total) + ")";
  if (total == 0) return ui::section({}, title, {ui::text("Aucun mouvement enregistré.", "muted")}, {}, "panel");

  struct KeptUnits {
    Memo<std::unordered_map<std::string_view, std::string_view>> memo;
  };
  const Json& stocks = app_.copies().stocks;
  // A movement is shown with its article's unit, found by stockId. The map holds views into the
  // article list, so it must never outlive that list; making the list the memo's key has it
  // rebuilt when the articles change. If two articles share an id, emplace keeps the first one's
  // unit.
  const auto& unitOf = app_.derived().get<KeptUnits>().memo.get({stocks}, {}, [&] {
    std::unordered_map<std::string_view, std::string_view> units;
    for (const Json& a : stocks.items())
      if (a["id"].isString()) units.emplace(a.str("id"), a.str("unite"));
    return units;
  });
  const auto items = movements.items();
  const std::vector<std::size_t>& listed = everyRow("stocks-mouvements", total);
  auto rowOf = [&](std::size_t i) {
    const Json& m = items[i];
    std::string quantity = french::number(m["quantite"], 3);
    // A movement whose article is not in the map shows its quantity without a unit.
    if (const auto unit = unitOf.find(m.str("stockId")); unit != unitOf.end())
      quantity += " " + std::string(unit->second);
    // The row key falls back to the position in the movement list, such as "m4", when the id is
    // not a string.
    const std::string key = m["id"].isString() ? std::string(m.str("id")) : "m" + std::to_string(i);
    return ui::tableRow(
        key,
        {Json(dates::displayTimestamp(app_.time(), m.str("createdAt"), true)),
         Json(std::string(m.str("stockCode")) + " · " + std::string(m.str("produit"))), Json(m.str("type")),
         Json(quantity), Json(french::number(m["avant"], 3)), Json(french::number(m["apres"], 3)),
         Json(m.str("motif"))});
  };
  return ui::section({}, title,
                     {table("stocks-mouvements", "Historique des mouvements",
                            {{"Date"},
                             {"Article"},
                             {"Type"},
                             {"Quantité", "end"},
                             {"Avant", "end"},
                             {"Après", "end"},
                             {"Motif"}},
                            listed, rowOf, historyWindow_, "historyWindow")},
                     {}, "panel");
}

Json StockPage::render() {
  struct KeptFigures {
    Memo<stock::Figures> memo;
  };
  const Json& stocks = app_.copies().stocks;
  // f refers to the memo's kept value, so the totals are not recounted at each rendering while the
  // articles stay the same. Tonnes are already within kg: 500 kg and 2 tonnes count as 2500.
  const stock::Figures& f =
      app_.derived().get<KeptFigures>().memo.get({stocks}, {}, [&] { return stock::figuresOf(stocks); });
  // Units that cannot be added to kilograms go in the caption under the total, for example "40
  // litres · 3 sacs"; with none, the caption explains the conversion instead.
  std::string others;
  for (const auto& [unit, sum] : f.otherUnits) {
    if (!others.empty()) others += " · ";
    others += french::number(sum) + " " + std::string(unit);
  }
  if (others.empty()) others = "kg et tonnes convertis en kg";
  return ui::stack(
      {ui::header("GESTION", "Stocks",
                  "Suivez les légumes récoltés, les engrais et amendements, les produits phytosanitaires et les "
                  "fournitures : mouvements, emplacements et seuils d’alerte.",
                  {createButton("+ Nouveau stock", "new")}),
       registerFigures({{"Lignes de stock", reg::count(f.lines), "enregistrements locaux"},
                     {"Quantité totale", french::number(f.kg) + " kg", others},
                     {"Produits", reg::count(f.products), "références différentes"},
                     {"Alertes", reg::count(f.alerts), "au seuil minimum"}}),
       reg::filterBar(module_, filters_, "Rechercher par produit, code, catégorie ou emplacement…", {}), articles(),
       history()},
      "l");
}

}  // namespace norvel::commerce
