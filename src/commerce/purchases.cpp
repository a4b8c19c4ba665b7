/*
 * Saves a purchase with everything it brings: a stock entry for fertiliser and plant protection
 * products, a seed lot for seeds, and an expense for every nature. save() checks the input and
 * builds each changed list in memory, collecting them in one set of writes that goes to the store
 * at the very end, so a refusal on the way stores nothing. The purchase record is made last
 * because it holds the ids of the article, movement, lot and expense. Its code is made early
 * because those records quote it.
 */
#include "commerce/purchases.h"

#include <cmath>

#include "commerce/finances.h"
#include "commerce/payments.h"
#include "commerce/stock.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "crops/seed_lots.h"

namespace norvel::purchases {

// save() refuses any nature outside this list, so a new one must be added here and then given its
// branch and its expense category.
const std::vector<std::string_view>& natures() {
  static const std::vector<std::string_view> v{kSemences, kEngrais, kPhyto, kMateriel, kAutre};
  return v;
}

// The units a new article may take. save() falls back to "kg" for another value instead of
// refusing it.
const std::vector<std::string_view>& articleUnits() {
  static const std::vector<std::string_view> v{"kg", "sacs", "tonnes", "litres", "unités"};
  return v;
}

// An empty result means the nature keeps no stock. save() chooses its branch on that, so giving
// another nature a category also makes it create stock entries.
std::string_view stockCategory(std::string_view nature) {
  if (nature == kEngrais) return "Intrant";
  if (nature == kPhyto) return "Phytosanitaire";
  return {};
}

std::string presetArticle(std::string_view nature, const Json& stocks) {
  const std::string_view category = stockCategory(nature);
  if (category.empty()) return {};
  // The first match in list order wins; with none the result is empty, which articleIn() treats as
  // no choice.
  for (const Json& a : stocks.items())
    if (a.isObject() && a["id"].isString() && a.str("categorie") == category) return std::string(a.str("id"));
  return {};
}

namespace {

// Seeds are filed under their own wording, three natures serve as their own category, and the rest
// goes to kAutre.
std::string_view expenseCategory(std::string_view nature) {
  if (nature == kSemences) return "Semences et plants";
  if (nature == kEngrais || nature == kPhyto || nature == kMateriel) return nature;
  return kAutre;
}

// A typed quantity: finite and above 0, else nothing.
std::optional<double> positive(std::string_view typed) {
  const auto q = numbers::parseTypedNumber(typed);
  if (!q || !std::isfinite(*q) || *q <= 0) return std::nullopt;
  return *q + 0.0;
}

Outcome refused(std::string_view text) { return {.notice = std::string(text)}; }

// The category must match as well as the id, so an article of another category counts as not
// chosen and save() goes on to ask for a new name. The pointer leads into the given list and must
// not outlive it.
const Json* articleIn(const Json& stocks, std::string_view id, std::string_view category) {
  if (id.empty()) return nullptr;
  for (const Json& a : stocks.items())
    if (a.isObject() && a["id"].isString() && a.str("id") == id && a.str("categorie") == category) return &a;
  return nullptr;
}

}  // namespace

Outcome save(RecordStore& store, const Request& r) {
  const Input& in = r.input;
  const std::string nature(in.nature);
  bool known = false;
  for (auto n : natures()) known = known || n == nature;
  if (!known) return refused(kInvalid);
  const std::string fournisseur(french::trim(in.fournisseur));
  const std::string date(in.date);
  // Text that is not a number becomes 0, which the check below refuses together with zero and
  // negative amounts.
  const double amount = numbers::roundAmount(numbers::parseTypedNumber(in.montant).value_or(0)) + 0.0;
  // The dates are compared as text, which follows the calendar because the year comes first.
  // Validity is tested before that comparison; today is accepted and a later day refused.
  if (fournisseur.empty() || !dates::isCalendarDate(date) || date > dates::utcDate(r.time) ||
      !finances::positiveWholeAmount(amount))
    return refused(kInvalid);

  // Taken before the branches because the new article, the movement, the seed lot and the expense
  // all quote it.
  const std::string code = codes::nextCode(r.achats, "ACH", codes::CodeNumber::AllDigits);
  std::string libelle(french::trim(in.libelle));
  std::string unite;
  double quantite = 0;
  Outcome out;
  std::vector<KeyWrite> writes;
  std::string stockId, movementId, semenceId, lotCode;

  const std::string_view category = stockCategory(nature);
  if (!category.empty()) {
    // Fertiliser and plant protection products must have a quantity above 0, as a stock movement
    // is made from it.
    const auto q = positive(in.quantite);
    if (!q) return refused("Indiquez la quantité achetée");
    // Only the collections this purchase changes are read for writing; a
    // damaged one is refused rather than written over.
    if (store.readRows(keys::stocks).error || store.readRows(keys::mouvements).error) return refused(kWriteRefused);
    Json stocks = store.readList(keys::stocks);
    Json mouvements = store.readList(keys::mouvements);
    const stock::Stamp stamp{r.now, r.newId};
    const Json* chosen = articleIn(stocks, in.stockId, category);
    std::string articleId;
    if (chosen) {
      articleId = std::string(chosen->str("id"));
    } else {
      const std::string name(french::trim(in.nomArticle));
      if (name.empty()) return refused("Choisissez un article existant ou nommez le nouvel article");
      bool unitKnown = false;
      for (auto u : articleUnits()) unitKnown = unitKnown || u == in.uniteArticle;
      // The article starts at 0 because the entry below brings the whole quantity: buying 25 gives
      // 0 + 25 = 25. Putting 25 here as well would count the purchase twice.
      const stock::ArticleFields fields{
          .produit = name,
          .categorie = std::string(category),
          .quantite = 0,
          .unite = unitKnown ? std::string(in.uniteArticle) : std::string("kg"),
          .emplacement = nature == kEngrais ? "Magasin à intrants" : "Armoire phytosanitaire fermée",
          .seuilAlerte = 0,
          .observations = "Créé par l'achat " + code};
      stock::Change created = stock::createArticle(fields, stocks, mouvements, stamp);
      if (!created.ok()) return refused(kWriteRefused);
      // The movement below looks for articleId in this list, so the list with the new article has
      // to replace the one read from the store.
      stocks = created.stocks;
      articleId = std::string(created.article.str("id"));
    }
    const std::string motif = "Achat " + code + " · " + fournisseur;
    // Works on the lists in memory and returns new ones; they reach the store only with the
    // grouped write at the end.
    const stock::Change moved =
        stock::move(stocks, mouvements, articleId, {.type = stock::kEntree, .quantity = *q, .motif = motif}, stamp);
    // A balance that is no number cannot take an entry with a before and after.
    if (!moved.ok()) return refused("Mouvement refusé : stock insuffisant ou invalide");
    quantite = *q;
    // The unit comes from the article, not from the form: a purchase for an existing article is
    // recorded in the unit that article already has.
    unite = std::string(moved.article.str("unite"));
    stockId = articleId;
    movementId = std::string(moved.movement.str("id"));
    // Without a typed label the article and quantity make one: product "Urée" with 25 kg gives
    // "Urée (25 kg)".
    if (libelle.empty())
      libelle = std::string(moved.article.str("produit")) + " (" + numbers::fieldText(Json(*q)) + " " + unite + ")";
    out.stocks = moved.stocks;
    out.mouvements = moved.mouvements;
    writes.push_back({std::string(keys::stocks), out.stocks, true});
    writes.push_back({std::string(keys::mouvements), out.mouvements, true});
  } else if (nature == kSemences) {
    const auto q = positive(in.quantiteSemence);
    if (!q) return refused("Indiquez la quantité de semences achetée");
    const std::string_view typedRate = french::trim(in.tauxGermination);
    // An empty rate is stored as 0, while text that is not a number yields nothing and is refused
    // by the next check. Both 0 and 100 are accepted.
    const auto rate = typedRate.empty() ? std::optional<double>(0) : numbers::parseTypedNumber(typedRate);
    if (!rate || !std::isfinite(*rate) || *rate < 0 || *rate > 100) return refused("Taux de germination invalide (0 à 100 %)");
    // An expiry date is optional. When given it may equal the purchase date but not come before
    // it.
    if (!in.datePeremption.empty() && std::string(in.datePeremption) < date)
      return refused("Date de péremption antérieure à l’achat");
    if (store.readRows(keys::semences).error) return refused(kWriteRefused);
    // An unknown seed unit falls back to "g", unlike new articles, which fall back to "kg".
    bool unitKnown = false;
    for (auto u : seeds::units()) unitKnown = unitKnown || u == in.uniteSemence;
    unite = unitKnown ? std::string(in.uniteSemence) : std::string("g");
    // The lot repeats the purchase code, supplier and date. Adding 0.0 to the rate turns a typed
    // minus zero, which passes the range check, into plain 0.
    const Json lot = seeds::purchasedLot({.purchaseCode = code,
                                          .espece = in.espece,
                                          .variete = in.variete,
                                          .fournisseur = fournisseur,
                                          .numeroLot = in.numeroLot,
                                          .quantite = *q,
                                          .unite = unite,
                                          .dateAchat = date,
                                          .datePeremption = in.datePeremption,
                                          .tauxGermination = *rate + 0.0,
                                          .now = r.now},
                                         store.readCollection(keys::semences));
    quantite = *q;
    semenceId = std::string(lot.str("id"));
    lotCode = std::string(lot.str("code"));
    // For "Tomate", variety "Roma" and 50 g this gives "Semences de tomate Roma (50 g)"; a blank
    // variety is left out.
    if (libelle.empty()) {
      libelle = "Semences de " + french::lower(in.espece);
      const std::string variete(french::trim(in.variete));
      if (!variete.empty()) libelle += " " + variete;
      libelle += " (" + numbers::fieldText(Json(*q)) + " " + unite + ")";
    }
    // The whole stored list: elements outside the filtered view keep their places.
    out.semences = records::withFirst(store.readList(keys::semences), lot);
    writes.push_back({std::string(keys::semences), out.semences, true});
  } else if (libelle.empty()) {
    // Other natures have no article or lot from which to make a label, so the user must type one.
    // Their purchase keeps quantity 0, an empty unit and empty stock and seed links.
    return refused("Décrivez l'objet de l'achat");
  }

  // Built after the branches because its label uses the final libelle, which they may have filled
  // in.
  const finances::Added expense = finances::prepareOperation(
      store,
      {.type = std::string(finances::kDepense),
       .dateOperation = date,
       .libelle = "Achat " + code + " · " + libelle + " · " + fournisseur,
       .categorie = std::string(expenseCategory(nature)),
       .montant = amount,
       .modePaiement = std::string(in.modePaiement),
       .observations = "Écriture créée par l'achat " + code + " — écriture protégée",
       .origine = "Achat " + code},
      r.now, r.newId, codes::CodeNumber::AllDigits);
  if (!expense.ok()) return refused(kWriteRefused);
  // The purchases are checked before their list is extended, since writing over a damaged register
  // would lose its contents.
  if (store.readRows(keys::achats).error) return refused(kWriteRefused);
  const Json& e = expense.record;
  // The expense in the field order of the operations other modules create.
  Json operation = Json::object({{"id", e["id"]},
                                 {"code", e["code"]},
                                 {"type", e["type"]},
                                 {"dateOperation", e["dateOperation"]},
                                 {"libelle", e["libelle"]},
                                 {"categorie", e["categorie"]},
                                 {"montant", e["montant"]},
                                 {"modePaiement", e["modePaiement"]},
                                 {"observations", e["observations"]},
                                 {"createdAt", e["createdAt"]},
                                 {"origine", e["origine"]}});
  out.finances = expense.finances;
  // Position 0 is the expense just prepared. It is replaced by the copy with reordered fields, so
  // the rest of the list must stay untouched.
  out.finances.setItem(0, operation);
  writes.push_back({std::string(keys::finances), out.finances, true});

  // Links that do not apply stay empty text, so every purchase has the same fields whatever its
  // nature. A seed purchase, for example, has a semenceId but empty stockId and movementId.
  out.purchase = Json::object({{"id", r.newId()},
                               {"code", code},
                               {"date", date},
                               {"fournisseur", fournisseur},
                               {"nature", nature},
                               {"libelle", libelle},
                               {"quantite", quantite},
                               {"unite", unite},
                               {"montant", amount},
                               {"modePaiement", in.modePaiement},
                               {"financeId", e["id"]},
                               {"financeCode", e["code"]},
                               {"stockId", stockId},
                               {"movementId", movementId},
                               {"semenceId", semenceId},
                               {"observations", french::trim(in.observations)},
                               {"createdAt", r.now}});
  // Extends the full stored list, with the new purchase first.
  out.achats = records::withFirst(store.readList(keys::achats), out.purchase);
  writes.push_back({std::string(keys::achats), out.achats, true});

  // The only write in this function. On failure a fresh refusal is returned, so the lists built in
  // out never reach the caller as if they had been saved.
  if (!store.groupedWrite(writes)) return refused(kWriteRefused);
  out.done = true;
  out.notice = "Achat " + code + " enregistré · dépense " + std::string(e.str("code"));
  // The ending follows the branch taken above: the lot code for seeds, the stock entry for stocked
  // natures, and nothing more for the others.
  if (nature == kSemences) out.notice += " · lot de semences " + lotCode + " créé";
  else if (!category.empty()) out.notice += " · entrée en stock";
  return out;
}

}  // namespace norvel::purchases
