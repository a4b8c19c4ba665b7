/*
 * Checks a sale or a new client and turns it into stored records. save() works out the code, the
 * client and the price, then picks productSale or standingSale by nature; both validate first,
 * build the tax breakdown and the new lists in memory, and end in one grouped write, so a refusal
 * leaves the stored lists as they were. The caller passes its working copies in and may take the
 * new lists from the result only when done is true. The client functions write nothing themselves:
 * they judge the input and build the record for the caller to store.
 */
#include "commerce/sales.h"

#include <algorithm>
#include <cmath>

#include "commerce/stock.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "core/utf.h"
#include "crops/crop_cycles.h"

namespace norvel::sales {

namespace {

SaleResult refused(std::string notice) { return {.notice = std::move(notice)}; }

// Parsed numbers that are infinite or NaN count as no number, so later comparisons and products
// stay meaningful. Adding 0.0 turns a typed -0 into plain 0, which keeps a negative zero out of
// the stored record.
std::optional<double> typed(std::string_view text) {
  const auto v = numbers::parseTypedNumber(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v + 0.0;
}

// The sale's own fields, up to the unit; the caller adds the rest in order.
Json saleHead(const SaleInput& in, std::string_view id, std::string_view code, std::string_view client) {
  return Json::object({{"id", id},
                       {"code", code},
                       {"date", dates::utcDate(in.time)},
                       {"client", client},
                       {"nature", in.nature}});
}

SaleResult productSale(RecordStore& store, const SaleInput& in, const std::string& code, const std::string& client,
                       double price) {
  const auto q = typed(in.quantity);
  // The position is looked up once and drives the balance below: an unknown article gives no index
  // and therefore no balance, and both end in the same refusal.
  const auto index = records::indexById(in.stocks, in.articleId);
  const std::optional<double> balance =
      index ? stock::finiteNumber(in.stocks[*index], "quantite") : std::optional<double>();
  // Selling the exact balance is allowed: with 5 in stock, 5 passes and 5.01 is refused.
  if (in.articleId.empty() || !index || !q || *q <= 0 || !balance || *q > *balance)
    return refused("Vente refusée : client, quantité, prix ou stock invalide");
  // The taxable base is quantity times unit price, so 2.5 at 400 gives 1000 before the chosen
  // taxes.
  const fiscal::Breakdown b = fiscal::breakdown(*q * price, in.settings, in.taxIds);
  // A total of 0 passes here, unlike in a standing sale, where the price must be above zero.
  if (!fiscal::safeWhole(b.ttc) || b.ttc < 0 || !fiscal::safeWhole(b.ht)) return refused("Montant fiscal invalide");

  // The move works on the caller's lists and hands back changed ones. They reach the store only in
  // the grouped write below, so returning before it costs nothing.
  const stock::Change change = stock::move(in.stocks, in.mouvements, in.articleId,
                                           {.type = stock::kSortie, .quantity = *q, .motif = "Vente " + code + " · " + client},
                                           {in.now, in.newId});
  if (!change.ok()) return refused("Vente refusée : client, quantité, prix ou stock invalide");
  // Damaged lists read as empty: a sale must not write over them.
  if (store.readRows(keys::stocks).error || store.readRows(keys::mouvements).error ||
      store.readRows(keys::ventes).error)
    return refused(std::string(kSaleWriteRefused));

  // The article fields are copied into the sale, so the record keeps its own code, name and unit
  // whatever later happens to the stock entry.
  const Json& article = change.article;
  Json sale = saleHead(in, in.newId(), code, client);
  sale.set("stockId", article["id"]);
  sale.set("stockCode", article["code"]);
  sale.set("produit", article["produit"]);
  sale.set("quantite", *q);
  sale.set("unite", article["unite"]);
  sale.set("prixUnitaire", price);
  sale.set("total", b.ttc);
  sale.set("paiement", in.paiement);
  sale.set("createdAt", in.now);
  sale.set("fiscal", b.record);

  SaleResult r;
  r.sales = records::withFirst(in.sales, sale);
  // Stock, movement and sale go together: a sale written alone would leave the sold quantity
  // available, and an exit written alone would have no sale behind it.
  if (!store.groupedWrite({{std::string(keys::stocks), change.stocks, true},
                           {std::string(keys::mouvements), change.mouvements, true},
                           {std::string(keys::ventes), r.sales, true}}))
    return refused(std::string(kSaleWriteRefused));
  r.done = true;
  r.notice = "Vente " + code + " enregistrée";
  r.stocks = change.stocks;
  r.mouvements = change.mouvements;
  r.sale = std::move(sale);
  return r;
}

SaleResult standingSale(RecordStore& store, const SaleInput& in, const std::string& code, const std::string& client,
                        double price) {
  // The cycles come from the store and not from SaleInput, so the status checked here is the
  // stored one. The reference taken below points into this list, which must outlive it.
  const Json cultures = store.readList(keys::cultures);
  const auto index = in.cycleId.empty() ? std::nullopt : records::indexById(cultures, in.cycleId);
  if (!index || !cultures[*index].isObject() || cultures[*index].str("statut") != "En cours")
    return refused("Vente refusée : choisissez une culture en cours");
  const Json& cycle = cultures[*index];
  const std::string today = dates::today(in.time);
  // A non-empty end date means the interval is still running today. It is tested before the price,
  // so the user learns of the blocked harvest first.
  if (const std::string end = crops::preHarvestEnd(in.cycleId, in.protection, today, in.time); !end.empty())
    return refused("Vente refusée : délai avant récolte de " + std::string(cycle.str("code")) + " jusqu'au " +
                   dates::displayDate(end));
  // The price covers the whole crop and is taxed as it stands; the surface plays no part in the
  // amount.
  const fiscal::Breakdown b = fiscal::breakdown(price, in.settings, in.taxIds);
  if (!fiscal::safeWhole(b.ttc) || b.ttc <= 0 || !fiscal::safeWhole(b.ht))
    return refused("Indiquez le prix convenu pour la récolte sur pied");
  // The list loaded above carries no error with it, so damage is looked for here, before that list
  // is written back.
  if (store.readRows(keys::cultures).error || store.readRows(keys::ventes).error)
    return refused(std::string(kSaleWriteRefused));

  const double surface = numbers::numberOrZero(cycle["surface"]);
  std::string produit = std::string(cycle.str("espece")) + " sur pied";
  if (const std::string_view variete = cycle.str("variete"); !variete.empty())
    produit += " (" + std::string(variete) + ")";
  Json sale = saleHead(in, in.newId(), code, client);
  sale.set("stockId", "");
  sale.set("stockCode", "");
  sale.set("produit", produit);
  // A missing or unreadable surface counts as 0 and does not block the sale.
  sale.set("quantite", surface + 0.0);
  sale.set("unite", "m²");
  sale.set("cultureId", in.cycleId);
  // The unit price is derived for display per square metre: 50000 over 200 m² gives 250. Below 1
  // m² the divisor is held at 1, which avoids a division by zero and makes the unit price equal
  // the agreed price.
  sale.set("prixUnitaire", numbers::roundAmount(price / std::max(surface, 1.0)) + 0.0);
  sale.set("total", b.ttc);
  sale.set("paiement", in.paiement);
  sale.set("createdAt", in.now);
  sale.set("fiscal", b.record);

  // A copy is edited because cycle refers into cultures, which is still needed to build the
  // replaced list and the notice.
  Json ended = cycle;
  ended.set("statut", "Terminée");
  ended.set("dateFin", sale["date"]);
  ended.set("updatedAt", in.now);
  SaleResult r;
  r.sales = records::withFirst(in.sales, sale);
  r.cultures = records::withReplaced(cultures, *index, std::move(ended));
  // Both or neither: a sold cycle left "En cours" could be sold or harvested again.
  if (!store.groupedWrite({{std::string(keys::ventes), r.sales, true}, {std::string(keys::cultures), r.cultures, true}}))
    return refused(std::string(kSaleWriteRefused));
  r.done = true;
  r.notice = "Vente " + code + " enregistrée · culture " + std::string(cycle.str("code")) +
             " vendue sur pied et terminée";
  r.sale = std::move(sale);
  return r;
}

}  // namespace

const std::vector<std::string_view>& paymentModes() {
  static const std::vector<std::string_view> list = {"Espèces", "Mobile Money", "Virement", "À crédit"};
  return list;
}

std::string_view natureOf(const Json& sale) {
  const Json* n = sale.find("nature");
  return n ? n->asString() : kProduit;
}

std::string nextCode(const Json& sales) { return codes::nextCode(sales, "VTE", codes::CodeNumber::LastSegment); }

// The order of the tests matters: a sale with total 0 and nothing paid is already settled, because
// paid >= total is tried first.
std::string_view statusOf(double paid, double total) {
  if (paid >= total) return "Soldée";
  if (paid <= 0) return "À confirmer";
  return "Partiellement payée";
}

// Several payments for one sale add up: 3000 and 2000 give 5000. The keys are views into the
// payments, so that list must stay alive and unchanged while the map is used.
std::unordered_map<std::string_view, double> paidBySale(const Json& payments) {
  std::unordered_map<std::string_view, double> paid;
  for (const Json& p : payments.items()) paid[p.str("venteId")] += p["montant"].asNumber();
  return paid;
}

// Without a cycle the text is empty; without a plot the rest is kept and only the last part stays
// blank.
std::string standingDescription(const Json* cycle, const Json* plot) {
  if (!cycle) return {};
  return "Culture " + std::string(cycle->str("code")) + " · " + std::string(cycle->str("nom")) + " · " +
         french::number((*cycle)["surface"], 0) + " m² · " + std::string(plot ? plot->str("nom") : "");
}

std::string standingDescription(const Json& sale, const Json& cycles, const Json& plots) {
  const std::string_view cycleId = sale.str("cultureId");
  if (cycleId.empty()) return {};
  const Json* cycle = records::findById(cycles, cycleId);
  return standingDescription(cycle, cycle ? records::findById(plots, cycle->str("parcelleId")) : nullptr);
}

// The code is computed from in.sales before the checks, but it is only used up once the sale is
// written. A price of 0 passes here, and the branch taken decides whether a zero total is
// acceptable. Any nature other than kSurPied is handled as a product sale.
SaleResult save(RecordStore& store, const SaleInput& in) {
  const std::string code = nextCode(in.sales);
  const std::string client(french::trim(in.client));
  const auto price = typed(in.price);
  if (client.empty() || !price || *price < 0) return refused("Vente refusée : client ou prix invalide");
  return in.nature == kSurPied ? standingSale(store, in, code, client, *price)
                               : productSale(store, in, code, client, *price);
}

std::string clientRefusal(const ClientInput& in, const Json& clients) {
  const std::string_view nom = french::trim(in.nom);
  if (nom.empty()) return "Nom du client obligatoire";
  // Lengths are counted in UTF-16 units after trimming, so an accented letter such as é counts
  // once although it takes two bytes in UTF-8.
  if (utf::utf16Length(nom) > 160 || utf::utf16Length(french::trim(in.telephone)) > 60 ||
      utf::utf16Length(french::trim(in.adresse)) > 200 || utf::utf16Length(french::trim(in.observations)) > 500)
    return "Fiche client trop longue : nom 160, téléphone 60, adresse 200 et observations 500 caractères au plus";
  const std::string folded = french::lower(nom);
  // Existing names are lower-cased but not trimmed, while the typed name is both. Entries whose
  // name is not a string are passed over.
  for (const Json& c : clients.items())
    if (c["nom"].isString() && french::lower(c.str("nom")) == folded) return "Ce nom de client existe déjà";
  return {};
}

// Expects input that clientRefusal has accepted, since nothing is checked here. The fields are
// trimmed again because ClientInput still holds the raw typing.
Json clientRecord(const ClientInput& in, const Json& clients, std::string id, std::string_view now) {
  return Json::object({{"id", std::move(id)},
                       {"code", codes::nextCode(clients, "CLI", codes::CodeNumber::AllDigits)},
                       {"nom", french::trim(in.nom)},
                       {"telephone", french::trim(in.telephone)},
                       {"adresse", french::trim(in.adresse)},
                       {"observations", french::trim(in.observations)},
                       {"createdAt", now}});
}

// Lookups must use a name lower-cased by french::lower too: sales to "Awa" and "AWA" are counted
// together under "awa".
std::unordered_map<std::string, std::size_t> salesByClient(const Json& sales) {
  std::unordered_map<std::string, std::size_t> counts;
  for (const Json& s : sales.items())
    if (s["client"].isString()) ++counts[french::lower(s.str("client"))];
  return counts;
}

}  // namespace norvel::sales
