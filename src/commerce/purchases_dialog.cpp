// The purchase form of the sales page and the panel of purchases.
#include "commerce/purchases.h"
#include "commerce/sales_page.h"
#include "commerce/finances.h"
#include "commerce/stock.h"
#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "crops/seed_lots.h"
#include "view/working_copies.h"

namespace norvel::commerce {

namespace {

constexpr std::string_view kCaption = "VENTES & ACHATS";

// A nature is stocked when stockCategory gives it a category: fertilisers and crop-protection
// products have one, while seeds, equipment and the rest give an empty view. The form's fields and
// the banner both branch on this test, so what the dialog asks for and what it announces stay in
// step.
bool inStock(std::string_view nature) { return !purchases::stockCategory(nature).empty(); }

// The same word becomes the option's value and its label, so the form holds exactly the word
// shown. The views are copied into strings that the options own.
std::vector<ui::Option> optionsOf(std::span<const std::string_view> values) {
  std::vector<ui::Option> out;
  for (auto v : values) out.push_back({std::string(v), std::string(v)});
  return out;
}

}  // namespace

void SalesPage::openPurchase() {
  // The other dialogs are closed before this one opens, so two of them are not on screen together.
  // A dialog added to the page has to be closed here too.
  form_.close();
  client_.close();
  payment_.close();
  fiscalOpen_ = false;
  // The form starts on fertilisers. The preset article below is computed from this same variable
  // because the article list shows one category at a time: an id from another category would match
  // none of its options.
  const std::string nature(purchases::kEngrais);
  // Fields of all natures get a starting value, including those the current nature hides, so a
  // change of nature finds them filled. The amount starts at 0, below the field's minimum of 1, so
  // a real amount has to be typed.
  purchase_.openNew(Json::object({{"nature", nature},
                                  {"fournisseur", ""},
                                  {"date", dates::utcDate(app_.time())},
                                  {"montant", "0"},
                                  {"modePaiement", "Espèces"},
                                  {"libelle", ""},
                                  {"stockId", purchases::presetArticle(nature, app_.copies().stocks)},
                                  {"quantite", "0"},
                                  {"nomArticle", ""},
                                  {"uniteArticle", "kg"},
                                  {"espece", "Tomate"},
                                  {"variete", ""},
                                  {"quantiteSemence", "0"},
                                  {"uniteSemence", "g"},
                                  {"numeroLot", ""},
                                  {"datePeremption", ""},
                                  {"tauxGermination", "85"},
                                  {"observations", ""}}));
}

void SalesPage::purchaseInput(const Event& e) {
  // The typing is stored first because the lines below read the new value back. A new nature
  // replaces the article with the first one of its category, or with an empty id, which brings up
  // the new-article fields. A new species empties the variety, whose suggestions belonged to the
  // previous species.
  purchase_.input(e);
  if (e.name() == "nature")
    purchase_.set("stockId", purchases::presetArticle(purchase_.value("nature"), app_.copies().stocks));
  else if (e.name() == "espece")
    purchase_.set("variete", "");
}

// The layout is built from the values typed so far, so a change of nature, article or species
// shows up the next time the dialog is drawn.
reg::FormLayout SalesPage::purchaseLayout() const {
  const std::string_view nature = purchase_.value("nature");
  reg::FormLayout layout{.caption = std::string(kCaption),
                         .newTitle = "Nouvel achat",
                         .createLabel = "Enregistrer l’achat",
                         .constraintsBlock = false};
  // Equipment and other purchases have neither an article nor a seed lot to say what was bought,
  // so the label drops "(facultatif)" for them. The field itself is not marked required in either
  // case.
  const bool described = nature == purchases::kMateriel || nature == purchases::kAutre;
  layout.fields = {
      {.name = "nature", .label = "Nature de l’achat", .kind = "select", .options = reg::optionsOf(purchases::natures())},
      {.name = "fournisseur",
       .label = "Fournisseur",
       .required = true,
       .placeholder = "Ex. agro-dealer, coopérative, semencier"},
      {.name = "date", .label = "Date", .kind = "date", .required = true},
      {.name = "montant", .label = "Montant total payé (FCFA)", .kind = "number", .required = true, .min = 1, .step = 1},
      {.name = "modePaiement",
       .label = "Mode de paiement",
       .kind = "select",
       .options = reg::optionsOf(finances::paymentModes())},
      {.name = "libelle",
       .label = described ? "Libellé" : "Libellé (facultatif)",
       .placeholder = "Ex. arrosoir, tuyau 50 m, pulvérisateur à dos"},
  };
  // Stocked natures get the article fields and seeds get the lot fields. Equipment and other
  // purchases match neither branch and keep just the common fields.
  if (inStock(nature)) {
    const std::string_view category = purchases::stockCategory(nature);
    ui::FieldSpec article{.name = "stockId", .label = "Article de stock", .kind = "select"};
    // The empty value stands for a new article, the same meaning Input gives to an empty stockId.
    // It is also what presetArticle returns when the category has no article, so the select then
    // rests on this choice.
    article.options.push_back({"", "Nouvel article…"});
    // Entries that are not objects or have no string id are passed over, since the id is the
    // option's value and the link sent on saving. The label adds the quantity in stock so that
    // similar articles can be told apart.
    for (const Json& a : app_.copies().stocks.items())
      if (a.isObject() && a["id"].isString() && a.str("categorie") == category)
        article.options.push_back({std::string(a.str("id")), std::string(a.str("code")) + " · " +
                                                                 std::string(a.str("produit")) + " (" +
                                                                 french::number(a["quantite"], 3) + " " +
                                                                 std::string(a.str("unite")) + ")"});
    layout.fields.push_back(std::move(article));
    layout.fields.push_back(
        {.name = "quantite", .label = "Quantité achetée", .kind = "number", .required = true, .min = 0.01});
    // The name and unit are asked for just when no existing article is chosen; an existing one
    // already has both.
    if (purchase_.value("stockId").empty()) {
      layout.fields.push_back({.name = "nomArticle",
                               .label = "Nom du nouvel article",
                               .placeholder = nature == purchases::kEngrais
                                                  ? "Ex. NPK 15-15-15, urée 46 %, fumier"
                                                  : "Ex. huile de neem, insecticide homologué"});
      layout.fields.push_back({.name = "uniteArticle",
                               .label = "Unité du nouvel article",
                               .kind = "select",
                               .options = reg::optionsOf(purchases::articleUnits())});
    }
  } else if (nature == purchases::kSemences) {
    layout.fields.push_back({.name = "espece", .label = "Espèce", .kind = "select", .options = optionsOf(catalogs::crops())});
    ui::FieldSpec variete{.name = "variete", .label = "Variété"};
    // The varieties are suggestions, not options, so a name outside the catalogue can still be
    // typed. They follow the species currently chosen.
    for (auto v : catalogs::varieties(purchase_.value("espece"))) variete.suggestions.emplace_back(v);
    layout.fields.push_back(std::move(variete));
    // Seeds have their own quantity and unit fields, separate from "quantite" and "uniteArticle".
    // Switching nature back and forth therefore does not carry a seed quantity over to a
    // fertiliser.
    layout.fields.push_back(
        {.name = "quantiteSemence", .label = "Quantité", .kind = "number", .required = true, .min = 0.01});
    layout.fields.push_back({.name = "uniteSemence", .label = "Unité", .kind = "select", .options = optionsOf(seeds::units())});
    layout.fields.push_back({.name = "numeroLot", .label = "N° de lot du fournisseur", .placeholder = "Facultatif"});
    layout.fields.push_back({.name = "datePeremption", .label = "Date de péremption", .kind = "date"});
    // The hint closes the seed fields, before "Observations".
    layout.fields.push_back({.name = "tauxGermination",
                             .label = "Taux de germination annoncé (%)",
                             .kind = "number",
                             .min = 0,
                             .step = 1,
                             .hint = "Un nouveau lot sera créé dans le registre Semences, utilisable ensuite en "
                                     "pépinière ou en semis direct."});
  }
  // Added after the branches so that it ends the form whatever the nature.
  layout.fields.push_back({.name = "observations", .label = "Observations", .kind = "textarea", .wide = true});
  return layout;
}

Json SalesPage::purchaseDialog() const {
  const std::string_view nature = purchase_.value("nature");
  ui::Children after;
  // The sentence is put together from the nature: seeds add the lot, stocked natures add the stock
  // entry, and the others mention the expense alone. It has to be kept in line with what
  // purchases::save writes.
  after.push_back(ui::banner(std::string("L’achat est considéré comme payé : il crée une dépense protégée dans Finances") +
                                 (nature == purchases::kSemences ? " et un lot dans le registre Semences"
                                  : inStock(nature)              ? " et une entrée dans Stocks"
                                                                 : "") +
                                 ".",
                             "warning"));
  return purchase_.render(action("purchase"), purchaseLayout(), {}, std::move(after));
}

void SalesPage::savePurchase() {
  // A successful save closes the form, so a second save event arriving afterwards stops here
  // instead of recording the purchase twice.
  if (!purchase_.isOpen()) return;
  WorkingCopies& c = app_.copies();
  const auto v = [&](std::string_view name) { return purchase_.value(name); };
  // All fields are passed whatever the nature, including values left in hidden ones; the nature
  // tells save which apply. The request refers to c.achats without copying it and the input is
  // made of views, so neither the list nor the form may change before the call returns.
  const purchases::Outcome r = purchases::save(app_.store(), {.input = {.nature = v("nature"),
                                                                        .fournisseur = v("fournisseur"),
                                                                        .date = v("date"),
                                                                        .montant = v("montant"),
                                                                        .modePaiement = v("modePaiement"),
                                                                        .libelle = v("libelle"),
                                                                        .observations = v("observations"),
                                                                        .stockId = v("stockId"),
                                                                        .quantite = v("quantite"),
                                                                        .nomArticle = v("nomArticle"),
                                                                        .uniteArticle = v("uniteArticle"),
                                                                        .espece = v("espece"),
                                                                        .variete = v("variete"),
                                                                        .quantiteSemence = v("quantiteSemence"),
                                                                        .uniteSemence = v("uniteSemence"),
                                                                        .numeroLot = v("numeroLot"),
                                                                        .datePeremption = v("datePeremption"),
                                                                        .tauxGermination = v("tauxGermination")},
                                                              .achats = c.achats,
                                                              .time = app_.time(),
                                                              .now = dates::nowIso(app_.time()),
                                                              .newId = codes::newId});
  // On a refusal the working copies are left as they were.
  if (!r.done) {
    app_.refusal(r.notice);  // the form stays with the typing
    return;
  }
  // Purchases and finances are read back from the store, so the page shows what was written,
  // including the expense created along with the purchase.
  c.achats = app_.store().readCollection(keys::achats);
  c.finances = finances::read(app_.store());
  // A null here means the purchase wrote no stock, and copying it would wipe the working list.
  // Stocks and movements are replaced together so that quantities and their history agree. A new
  // seed lot needs nothing here: purchasesPanel rereads the lots when the identity of c.achats
  // changes.
  if (!r.stocks.isNull()) {
    c.stocks = r.stocks;
    c.mouvements = r.mouvements;
  }
  purchase_.close();
  app_.notice(r.notice);
}

Json SalesPage::purchasesPanel() {
  const WorkingCopies& c = app_.copies();
  // These pointers lead into c.achats, so that list must not be replaced while the panel is being
  // built. Entries that are not objects are dropped first, which keeps the count in the title
  // equal to the rows that can be shown.
  std::vector<const Json*> listed;
  for (const Json& a : c.achats.items())
    if (a.isObject()) listed.push_back(&a);
  const std::string title = "Achats (" + reg::count(listed.size()) + ")";
  if (listed.empty())
    return ui::section({}, title,
                       {ui::text("Aucun achat enregistré. Un achat crée la dépense correspondante dans Finances et, "
                                 "selon sa nature, une entrée de stock ou un lot dans le registre Semences.",
                                 "muted")},
                       {}, "panel");
  // The seed lots are read from the store again just when the purchase list is a different one
  // from last time, since a purchase can create a lot. Other redraws reuse seedLots_ and avoid the
  // read.
  if (lotsFor_.isNull() || lotsFor_.identity() != c.achats.identity()) {
    lotsFor_ = c.achats;
    seedLots_ = app_.store().readCollection(keys::semences);
  }
  // Both indexes are refreshed before the rows are built, so each link is a lookup by id and not a
  // scan of the whole register.
  articleById_.refresh(c.stocks);
  lotById_.refresh(seedLots_);
  const records::Index& articles = articleById_;
  const records::Index& lots = lotById_;
  const std::vector<std::size_t>& at = everyRow("achats", listed.size());
  // The index counts positions in `listed`, not in c.achats. If c.achats holds an object, a null
  // and another object, row 1 is the third entry.
  auto rowOf = [&](std::size_t i) {
    const Json& a = *listed[i];
    std::string links(a.str("financeCode"));
    // The link keeps showing when the article can no longer be found: the word "stock" then takes
    // the place of its code. A purchase without stockId adds nothing.
    if (!a.str("stockId").empty()) {
      const Json* article = articles.find(a.str("stockId"));
      links += " · " + (article ? std::string(article->str("code")) : std::string("stock"));
    }
    // The same fallback for a seed lot, with the word "semence".
    if (!a.str("semenceId").empty()) {
      const Json* lot = lots.find(a.str("semenceId"));
      links += " · " + (lot ? std::string(lot->str("code")) : std::string("semence"));
    }
    return ui::tableRow(
        a.str("id"), {reg::strong(a.str("code")), Json(dates::displayDate(a.str("date"))), Json(a.str("fournisseur")),
                      Json(a.str("nature")), Json(a.str("libelle")),
                      ui::stack({reg::strong(french::fcfa(numbers::numberOrZero(a["montant"]))),
                                 ui::text(a.str("modePaiement"), "small")}),
                      ui::text(links, "small")});
  };
  return ui::section({}, title,
                     {table("achats", "Achats",
                            {{"Code"}, {"Date"}, {"Fournisseur"}, {"Nature"}, {"Objet"}, {"Montant", "end"}, {"Liens"}},
                            at, rowOf, purchasesWindow_, "purchasesWindow")},
                     {}, "panel");
}

}  // namespace norvel::commerce
