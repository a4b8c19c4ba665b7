/*
 * Draws the sales and purchases page and routes its events to dialogs, saves and printing. On
 * construction it settles the payment journal, loads the payments into the shared working copies
 * and restores the last form choices; each event then passes through handle, which stores those
 * choices again. render refreshes the derived data first (paid amounts, culture and plot indexes,
 * headline figures) and then builds the tables from it. Derived data is kept next to the list it
 * came from and is recomputed when that list's identity changes.
 */
#include "commerce/sales_page.h"

#include "core/memo.h"

#include "commerce/payments.h"
#include "commerce/sales.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "view/working_copies.h"

namespace norvel::commerce {

namespace {

constexpr std::string_view kNote =
    "Une vente de produit déduit le stock une seule fois ; une vente sur pied cède la culture entière et la "
    "termine. Une culture en délai avant récolte (traitement récent) ne peut pas être vendue sur pied. Un "
    "versement confirmé crée une recette protégée dans Finances ; un achat crée une dépense protégée.";

}  // namespace

// The order in the body matters: replayJournal may still complete a payment in the store, so
// reading the payments before it would leave that payment out of the working copy and out of the
// balances. Its returned text is kept for journalBanner.
SalesPage::SalesPage(AppContext& app)
    : RegisterPage(app, "ventes-achats", reg::Filters(std::vector<std::pair<std::string, std::string>>{})),
      fiscal_(fiscal::read(app.store())),
      paid_(app.derived().get<Paid>()) {
  fiscalId_ = fiscal_.identifiantFiscal;
  // What the page shows is read after any unfinished payment was finished.
  journalError_ = payments::replayJournal(app.store());
  app.copies().encaissements = payments::read(app.store());
  recall();
}

// Memory is kept per module_. When nothing has been stored yet the function returns early, so the
// members keep the values they had instead of being overwritten from absent keys.
void SalesPage::recall() {
  const Json& kept = app_.runMemory(module_);
  if (kept.size() == 0) return;
  lastClient_ = std::string(kept.str("client"));
  lastPaiement_ = std::string(kept.str("paiement"));
  lastMode_ = std::string(kept.str("mode"));
  taxName_ = std::string(kept.str("taxName"));
  taxRate_ = std::string(kept.str("taxRate"));
}

// Const because it changes the application's run memory and not the page. The five keys must stay
// the same as those read in recall, otherwise a choice is lost when the page is built again.
void SalesPage::remember() const {
  Json& kept = app_.runMemory(module_);
  kept.set("client", lastClient_);
  kept.set("paiement", lastPaiement_);
  kept.set("mode", lastMode_);
  kept.set("taxName", taxName_);
  kept.set("taxRate", taxRate_);
}

// Opens the form named by the intent that led to the page. A missing or unknown form name opens
// nothing and leaves the plain page.
void SalesPage::start(const Json& intent) {
  const std::string_view form = intent.str("form");
  if (form == "produit") openSale(sales::kProduit);
  else if (form == "pied") openSale(sales::kSurPied);
  else if (form == "client") openClient();
  else if (form == "fiscal") openFiscal();
  else if (form == "achat") openPurchase();
}

// Returns a pointer into the ventes working copy, so it must not be kept once that list is changed
// or replaced. A sale whose id is not text is passed over, whatever id is asked for. The first
// match wins if an id occurs twice.
const Json* SalesPage::find(std::string_view id) const {
  for (const Json& s : app_.copies().ventes.items())
    if (s.isObject() && s["id"].isString() && s.str("id") == id) return &s;
  return nullptr;
}

// Sums payments per sale again only when the payments list is a different one from last time,
// judged by identity and not by content. The sums are computed from the kept list itself, so
// paid_.of and paid_.bySale describe the same payments.
void SalesPage::refreshPaid() {
  const Json& payments = app_.copies().encaissements;
  if (!paid_.of.isNull() && paid_.of.identity() == payments.identity()) return;
  paid_.of = payments;
  paid_.bySale = sales::paidBySale(paid_.of);
}

// Saving the choices here, after the event, covers each return path of handleEvent, including
// refused events and those taken by a dialog.
void SalesPage::handle(std::string_view verb, const Event& e) {
  handleEvent(verb, e);
  remember();
}

// The order decides who gets a verb: first the refusal while data is unreadable, then the dialogs,
// then the shared register verbs, and last the page's own. A verb matched by none of them is
// ignored.
void SalesPage::handleEvent(std::string_view verb, const Event& e) {
  if (refusedWhileUnreadable(verb)) return;
  if (handleDialogs(verb, e) || handleShared(verb, e)) return;
  // A nature other than kSurPied, including a missing one, is treated as a product sale.
  if (verb == "sell") openSale(e.arg("nature") == sales::kSurPied ? sales::kSurPied : sales::kProduit);
  else if (verb == "save") saveSale();
  else if (verb == "pay") openPayment(e.arg("id"));
  else if (verb == "clientSearch") {
    // A new query changes which clients are listed, so the scroll window of the previous list no
    // longer applies and is reset with it.
    clientSearch_ = std::string(e.value());
    clientsWindow_.reset();
  } else if (verb == "clientsWindow") clientsWindow_.scrollTo(e);
  else if (verb == "receiptsWindow") receiptsWindow_.scrollTo(e);
  else if (verb == "purchasesWindow") purchasesWindow_.scrollTo(e);
  else if (verb == "invoice") printInvoice(e.arg("id"));
  else if (verb == "receipt") printReceipt(e.arg("id"));
}

// One dialog is shown at a time. If several were open the first in this order would win, and the
// register's own dialog comes last.
Json SalesPage::dialog() {
  if (client_.isOpen()) return clientDialog();
  if (purchase_.isOpen()) return purchaseDialog();
  if (payment_.isOpen()) return paymentDialog();
  if (fiscalOpen_) return fiscalDialog();
  return RegisterPage::dialog();
}

// ---------------------------------------------------------------- tables

Json SalesPage::rowOf(const Json& s) const {
  const std::string_view id = s.str("id");
  // A total that is not a number counts as zero here, as it does in the revenue computed by
  // render.
  const double total = numbers::numberOrZero(s["total"]);
  // A sale with no payment has no entry in the map, which means nothing has been paid. The map
  // must have been brought up to date by refreshPaid beforehand.
  const auto found = paid_.bySale.find(id);
  const double paid = found == paid_.bySale.end() ? 0 : found->second;
  // The balance never goes below zero: a total of 10000 with 4000 paid leaves 6000, while 12000
  // paid leaves 0 and not -2000.
  const double remaining = std::max(total - paid, 0.0);
  std::string standing;
  // The culture is looked up first because the plot is reached through its parcelleId. If the
  // culture is gone, null is passed for both and the row is still built.
  if (sales::natureOf(s) == sales::kSurPied && !s.str("cultureId").empty()) {
    const Json* cycle = cycleById_.find(s.str("cultureId"));
    standing = sales::standingDescription(cycle, cycle ? plotById_.find(cycle->str("parcelleId")) : nullptr);
  }
  // The flag on the payment action is set once paid reaches the total, so a sale with a total of 0
  // has it from the start (0 >= 0). Both actions have it set when the sale has no id, since their
  // handlers find the sale by id.
  return ui::tableRow(
      id, {reg::strong(s.str("code")), Json(dates::displayTimestamp(app_.time(), s.str("createdAt"), false)),
           Json(s.str("client")), reg::twoLines(ui::text(s.str("produit")), standing),
           Json(french::number(s["quantite"], 3) + " " + std::string(s.str("unite"))),
           reg::strong(french::fcfa(total)),
           ui::stack({reg::strong(french::fcfa(paid)), ui::text("Reste : " + french::fcfa(remaining), "small"),
                      ui::text(sales::statusOf(paid, total), "small")}),
           reg::rowActions(module_, id,
                           {{"Imprimer facture", "invoice", id.empty()}, {"+ Encaisser", "pay", paid >= total || id.empty()}})});
}

Json SalesPage::salesTable() {
  const Json& all = app_.copies().ventes;
  const auto items = all.items();
  // Holds positions in items, not copies of sales; the row builder at the end turns each position
  // back into its sale.
  std::vector<std::size_t> listed;
  const period::Period period = listedPeriod();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].isObject() && period.contains(items[i].str("date"))) listed.push_back(i);
  // An empty result under a chosen period keeps the period bar, so the user can widen the period.
  // The next case, with the whole period selected, offers a first sale instead.
  if (listed.empty() && !period.whole)
    return ui::stack({periodBar(module_, filters_, periodToday()),
                      ui::empty("🛒", "Aucun résultat", "Aucune vente sur la période choisie.")},
                     "l");
  if (listed.empty())
    return emptyOr(ui::empty("🛒", "Aucune vente enregistrée",
                     "Vendez un produit présent dans Stocks (tomates, oignons…) ou une culture sur pied.",
                     {createButton("Vendre un produit", "sell", Json::object({{"nature", sales::kProduit}}))}));
  return ui::stack({periodBar(module_, filters_, periodToday()),
                    table("Liste des ventes",
                          {{"Facture"},
                           {"Date"},
                           {"Client"},
                           {"Objet"},
                           {"Quantité", "end"},
                           {"Montant TTC", "end"},
                           {"Encaissé / Solde", "end"},
                           {"Action"}},
                          listed, [&](std::size_t i) { return rowOf(items[i]); })},
                   "l");
}

Json SalesPage::clientsPanel() {
  const WorkingCopies& c = app_.copies();
  // Entries that are not objects are dropped here, so the positions in listed refer to this vector
  // and not to c.clients. If the first entry is dropped, position 0 is the second entry.
  std::vector<const Json*> clients;
  for (const Json& client : c.clients.items())
    if (client.isObject()) clients.push_back(&client);
  // Counts the whole register, so the number in the title does not move while the user searches.
  const std::string title = "Registre des clients (" + reg::count(clients.size()) + ")";
  ui::Children children{ui::field({.name = "clientSearch",
                                   .label = "Rechercher un client",
                                   .kind = "search",
                                   .value = clientSearch_,
                                   .action = action("clientSearch"),
                                   .labelHidden = true,
                                   .placeholder = "Rechercher un client par nom, code, téléphone ou adresse…"})};
  if (clients.empty()) {
    children.push_back(
        ui::text("Aucune fiche client. Les clients des ventes restent visibles dans l'historique des ventes.", "muted"));
    return ui::section({}, title, std::move(children), {}, "panel");
  }
  // The query as typed, lower-cased (not trimmed).
  const std::string query = french::lower(clientSearch_);
  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Json* client = clients[i];
    if (query.empty()) {
      listed.push_back(i);
      continue;
    }
    // The fields are joined with single spaces and searched as one text, so a query may run across
    // two of them: name "Ferme Sud" and phone "77" are found by "sud 77".
    const std::string joined = std::string(client->str("code")) + " " + std::string(client->str("nom")) + " " +
                               std::string(client->str("telephone")) + " " + std::string(client->str("adresse"));
    if (french::lower(joined).find(query) != std::string::npos) listed.push_back(i);
  }
  // Counting sales per client walks the whole sales list, so it is done again only when that list
  // has been replaced, not at each keystroke in the search field.
  if (countedOf_.isNull() || countedOf_.identity() != c.ventes.identity()) {
    countedOf_ = c.ventes;
    // Kept for the session while the sales stay as they are.
    struct Kept {
      Memo<std::unordered_map<std::string, std::size_t>> memo;
    };
    salesByClient_ = app_.derived().get<Kept>().memo.get({countedOf_}, {}, [&] { return sales::salesByClient(countedOf_); });
  }
  const auto& counts = salesByClient_;
  auto orDash = [](std::string_view v) { return Json(v.empty() ? std::string_view("—") : v); };
  auto rowOf = [&](std::size_t i) {
    const Json& client = *clients[i];
    // Sales are tied to a client by lower-cased name, not by id. Two client records named "Ferme
    // Sud" and "ferme sud" therefore show the same count, and renaming a client changes which
    // sales are counted for it.
    const auto n = counts.find(french::lower(client.str("nom")));
    return ui::tableRow(client.str("id"),
                        {reg::strong(client.str("code")), Json(client.str("nom")), orDash(client.str("telephone")),
                         orDash(client.str("adresse")), Json(reg::count(n == counts.end() ? 0 : n->second)),
                         orDash(client.str("observations"))});
  };
  children.push_back(table("clients", "Registre des clients",
                           {{"Code"},
                            {"Client"},
                            {"Téléphone"},
                            {"Adresse"},
                            {"Ventes associées au nom", "end"},
                            {"Observations"}},
                           listed, rowOf, clientsWindow_, "clientsWindow"));
  return ui::section({}, title, std::move(children), {}, "panel");
}

Json SalesPage::receiptsPanel() {
  const Json& payments = app_.copies().encaissements;
  const std::size_t total = payments.size();
  const std::string title = "Reçus des encaissements confirmés (" + reg::count(total) + ")";
  if (total == 0)
    return ui::section({}, title,
                       {ui::text("Aucun paiement confirmé. Le mode de paiement déclaré sur une vente ne constitue pas "
                                 "une preuve d’encaissement.",
                                 "muted")},
                       {}, "panel");
  const auto items = payments.items();
  // No filter applies here: the list covers all positions from 0 to total - 1, in step with the
  // count in the title.
  const std::vector<std::size_t>& listed = everyRow("encaissements", total);
  auto rowOf = [&](std::size_t i) {
    const Json& p = items[i];
    // The invoice code comes from the payment record itself, so a row can be drawn even if its
    // sale cannot be found; printing the receipt does need the sale.
    return ui::tableRow(p.str("id"), {reg::strong(p.str("code")), Json(p.str("venteCode")), Json(p.str("date")),
                                      Json(french::fcfa(p["montant"].asNumber())), Json(p.str("mode")),
                                      reg::rowActions(module_, p.str("id"), {{"Imprimer reçu", "receipt", false}})});
  };
  return ui::section({}, title,
                     {table("encaissements", "Reçus des encaissements confirmés",
                            {{"Reçu"}, {"Facture"}, {"Date"}, {"Montant", "end"}, {"Mode"}, {"Action"}}, listed, rowOf,
                            receiptsWindow_, "receiptsWindow")},
                     {}, "panel");
}

// The store is asked again at each drawing, so the banner goes away once the journal is gone. The
// reason is added only when there is one; without it the sentence runs straight on to the full
// stop.
Json SalesPage::journalBanner() const {
  if (!payments::journalPresent(app_.store())) return ui::stack({});
  return ui::banner("Encaissement inachevé, reprise impossible" +
                        (journalError_.empty() ? std::string() : " : " + journalError_) +
                        ". Les soldes affichés n’en tiennent pas compte et les nouveaux encaissements restent bloqués "
                        "jusqu’à ce que le journal soit traité.",
                    "error");
}

Json SalesPage::render() {
  // These refreshes must come before salesTable, because rowOf reads the paid sums and both
  // indexes without checking that they are current.
  refreshPaid();
  const WorkingCopies& c = app_.copies();
  cycleById_.refresh(c.cultures);
  plotById_.refresh(c.parcelles);
  // The figures depend on two lists, so a change in either one recomputes them all. They cover the
  // complete lists and ignore the period chosen for the table.
  if (figuresOf_.isNull() || figuresOf_.identity() != c.ventes.identity() ||
      figuresPurchases_.identity() != c.achats.identity()) {
    figuresOf_ = c.ventes;
    figuresPurchases_ = c.achats;
    // Totals are accumulated below, so they must restart from zero or a second pass would add to
    // the first.
    saleCount_ = standingCount_ = 0;
    revenue_ = standingTotal_ = bought_ = 0;
    for (const Json& s : figuresOf_.items()) {
      if (!s.isObject()) continue;
      ++saleCount_;
      const double total = numbers::numberOrZero(s["total"]);
      revenue_ += total;
      // Standing sales are a part of the revenue, not an addition to it: a product sale of 5000
      // and a standing sale of 20000 give 2 sales and 25000, of which 1 and 20000 are standing.
      if (sales::natureOf(s) == sales::kSurPied) {
        ++standingCount_;
        standingTotal_ += total;
      }
    }
    for (const Json& a : figuresPurchases_.items()) bought_ += numbers::numberOrZero(a["montant"]);
  }
  const std::size_t count = saleCount_, standing = standingCount_;
  const double revenue = revenue_, standingTotal = standingTotal_, bought = bought_;

  // The nature travels as an event argument and is read back by handleEvent under the same key, so
  // both buttons share the verb "sell".
  auto sell = [&](std::string_view text, std::string_view nature, std::string_view style) {
    return createButton(text, "sell", Json::object({{"nature", nature}}), style);
  };
  ui::Children actions{ui::button("⚙ Fiscalité", action("fiscal.open"), Json(), {.style = "secondary"}),
                       createButton("+ Nouveau client", "client.new", Json(), "secondary"),
                       ui::button("+ Nouvel achat", action("purchase.new"), Json(), {.style = "secondary"}),
                       sell("+ Vendre un produit", sales::kProduit, "primary"),
                       sell("+ Vendre sur pied", sales::kSurPied, "secondary")};
  return ui::stack(
      {ui::header("GESTION COMMERCIALE", "Ventes & achats",
                  "Ventes de légumes en stock (au kg, à la caisse, au sac…) et ventes sur pied d’une culture, "
                  "factures, encaissements ; achats de semences, d’engrais, de produits phytosanitaires et de "
                  "matériel.",
                  std::move(actions)),
       registerFigures({{"Ventes", reg::count(count), "opérations validées"},
                     {"Chiffre d'affaires", french::fcfa(revenue), "montant des ventes, non encaissé automatiquement"},
                     {"Ventes sur pied", reg::count(standing), french::fcfa(standingTotal) + " · cultures cédées"},
                     {"Achats", french::fcfa(bought), reg::count(c.achats.size()) + " achat(s) · dépenses liées"}}),
       journalBanner(), salesTable(), purchasesPanel(), clientsPanel(), receiptsPanel(), ui::text(kNote, "hint")},
      "l");
}

}  // namespace norvel::commerce
