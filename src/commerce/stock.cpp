/*
 * Holds the stock rules: reading the article form, creating and editing articles, moving
 * quantities and totalling the result. Form text becomes typed fields, and these with the current
 * lists go to an operation that returns a Change holding the new article and movement lists, or a
 * refusal with the lists as they came. Nothing is saved here and the lists passed in are left
 * alone, so the caller has to take over the returned ones. A quantity set at creation above zero,
 * or changed later, goes with a movement, which keeps the history in step with the stock.
 */
#include "commerce/stock.h"

#include <cmath>
#include <limits>
#include <set>

#include "core/codes.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"

namespace norvel::stock {

namespace {

// The form's fields in the record's order.
constexpr std::string_view kFormFields[] = {"produit",     "categorie",   "quantite",    "unite",
                                            "emplacement", "seuilAlerte", "observations"};

// A number typed in the form (a French comma accepted, as the field check
// accepts it); empty is 0.
std::optional<double> formNumber(std::string_view text) {
  // Blank text is a valid zero, so an untouched field doesn't block the form. No value is left to
  // mean text that isn't a number.
  if (french::trim(text).empty()) return 0.0;
  return numbers::parseTypedNumber(text);
}

// The finite tests matter because infinity would pass >= 0. Zero is allowed for both numbers.
bool validFields(const ArticleFields& f) {
  return !french::trim(f.produit).empty() && std::isfinite(f.quantite) && f.quantite >= 0 &&
         std::isfinite(f.seuilAlerte) && f.seuilAlerte >= 0;
}

// Returns the lists unchanged, so a caller that stores them whatever the outcome loses nothing.
// The article and movement stay unset.
Change refused(Refusal why, const Json& stocks, const Json& mouvements) {
  Change c;
  c.refusal = why;
  c.stocks = stocks;
  c.mouvements = mouvements;
  return c;
}

// The article's code and name are copied in, so the history still reads as it did after a rename.
// The stockId is what ties the movement to its article.
Json movementRecord(const Json& article, std::string_view type, double quantity, double before, double after,
                    std::string_view motif, const Stamp& stamp) {
  return Json::object({{"id", stamp.newId()},
                       {"stockId", article["id"]},
                       {"stockCode", article["code"]},
                       {"produit", article["produit"]},
                       {"type", type},
                       {"quantite", quantity},
                       {"avant", before},
                       {"apres", after},
                       {"motif", motif},
                       {"createdAt", stamp.now}});
}

// A number the form keeps as text, or empty text for a missing value.
std::string fieldText(const Json& v) { return numbers::fieldText(v); }

}  // namespace

const std::vector<std::string_view>& categories() {
  static const std::vector<std::string_view> list = {"Production", "Intrant", "Phytosanitaire", "Autre"};
  return list;
}

const std::vector<std::string_view>& units() {
  static const std::vector<std::string_view> list = {"kg", "tonnes", "litres", "sacs", "caisses", "bottes", "unités"};
  return list;
}

const std::vector<std::string_view>& operations() {
  static const std::vector<std::string_view> list = {kEntree, kSortie, kAjustement};
  return list;
}

// Keeps "no number" apart from a stored 0, which the threshold, movement and total computations
// below treat differently.
std::optional<double> finiteNumber(const Json& record, std::string_view field) {
  const Json* v = record.find(field);
  return v ? numbers::finiteNumber(*v) : std::nullopt;  // a missing field is undefined: no number
}

// A threshold of 0 switches the alert off, even for an empty stock. Reaching the threshold counts:
// with 10 set, a quantity of 10 alerts and 10.5 doesn't.
bool atThreshold(const Json& article) {
  const auto threshold = finiteNumber(article, "seuilAlerte");
  const auto quantity = finiteNumber(article, "quantite");
  return threshold && quantity && *threshold > 0 && *quantity <= *threshold;
}

std::string nextCode(const Json& articles) { return codes::nextCode(articles, "STK", codes::CodeNumber::AllDigits); }

bool matches(const Json& a, std::string_view query) {
  return french::searchMatch(query, {a.str("code"), a.str("produit"), a.str("categorie"), a.str("unite"),
                                     a.str("emplacement"), a.str("observations")});
}

bool hasHistory(const Json& mouvements, std::string_view articleId) {
  return records::countWhere(mouvements, "stockId", articleId) > 0;
}

Json newArticleForm(const Json& presets) {
  const ArticleFields d;
  Json form = Json::object({{"produit", d.produit},
                            {"categorie", d.categorie},
                            {"quantite", "0"},
                            {"unite", d.unite},
                            {"emplacement", d.emplacement},
                            {"seuilAlerte", "0"},
                            {"observations", d.observations}});
  // Presets can only fill fields the form already has; other names are ignored. Values that aren't
  // text are converted, because readArticleForm reads each field as text.
  for (const auto& m : presets.members())
    if (form.has(m.name())) form.set(m.name(), m.value.isString() ? m.value : Json(fieldText(m.value)));
  return form;
}

Json articleFormOf(const Json& article) {
  Json form = Json::object();
  for (auto f : kFormFields) form.set(f, fieldText(article[f]));
  return form;
}

// Without withQuantity the quantity text is ignored and 0 stands in, so a bad value there can't
// block an edit. Only the product name is trimmed. An unreadable number, a negative one or a blank
// name gives no fields at all.
std::optional<ArticleFields> readArticleForm(const Json& form, bool withQuantity) {
  ArticleFields f;
  f.produit = std::string(french::trim(form.str("produit")));
  f.categorie = std::string(form.str("categorie"));
  f.unite = std::string(form.str("unite"));
  f.emplacement = std::string(form.str("emplacement"));
  f.observations = std::string(form.str("observations"));
  const auto threshold = formNumber(form.str("seuilAlerte"));
  const auto quantity = withQuantity ? formNumber(form.str("quantite")) : std::optional<double>(0.0);
  if (!threshold || !quantity) return std::nullopt;
  // Adding 0.0 turns a negative zero into plain zero. "-0" passes the >= 0 test, and the sign
  // would otherwise end up in the record.
  f.quantite = *quantity + 0.0;
  f.seuilAlerte = *threshold + 0.0;
  if (!validFields(f)) return std::nullopt;
  return f;
}

Change createArticle(const ArticleFields& f, const Json& stocks, const Json& mouvements, const Stamp& stamp,
                     std::string_view motif) {
  // Checked again here because the fields may come from a caller that didn't go through
  // readArticleForm.
  if (!validFields(f)) return refused(Refusal::InvalidArticle, stocks, mouvements);
  Change c;
  c.article = Json::object({{"produit", french::trim(f.produit)},
                            {"categorie", f.categorie},
                            {"quantite", f.quantite + 0.0},
                            {"unite", f.unite},
                            {"emplacement", f.emplacement},
                            {"seuilAlerte", f.seuilAlerte + 0.0},
                            {"observations", f.observations},
                            {"id", stamp.newId()},
                            {"code", nextCode(stocks)},
                            {"createdAt", stamp.now}});
  c.stocks = records::withFirst(stocks, c.article);
  c.mouvements = mouvements;
  // An opening stock is explained by an entry from 0: creating with 25 records quantite 25, avant
  // 0, apres 25. Creating with 0 leaves the history untouched. The article must be built first,
  // since the movement copies its id and code.
  if (f.quantite > 0) {
    c.movement = movementRecord(c.article, kEntree, f.quantite, 0, f.quantite, motif, stamp);
    c.mouvements = records::withFirst(mouvements, c.movement);
  }
  return c;
}

Change editArticle(const ArticleFields& f, std::string_view articleId, const Json& stocks, const Json& mouvements) {
  // The quantity in the fields is neither checked nor stored. It changes only through move, which
  // leaves a trace of it.
  if (french::trim(f.produit).empty() || !std::isfinite(f.seuilAlerte) || f.seuilAlerte < 0)
    return refused(Refusal::InvalidArticle, stocks, mouvements);
  const auto index = records::indexById(stocks, articleId);
  if (!index) return refused(Refusal::ArticleMissing, stocks, mouvements);
  const Json& stored = stocks[*index];
  // The stored quantity and past movements are plain numbers in this unit. Switching would change
  // their meaning without converting them: 5 sacs would become 5 tonnes.
  if (stored.str("unite") != f.unite) return refused(Refusal::UnitChanged, stocks, mouvements);
  // Starts from a copy of the stored record, so its id, code, creation time, quantity and other
  // fields survive the edit.
  Json article = stored;
  article.set("produit", french::trim(f.produit));
  article.set("categorie", f.categorie);
  article.set("unite", f.unite);
  article.set("emplacement", f.emplacement);
  article.set("seuilAlerte", f.seuilAlerte + 0.0);
  article.set("observations", f.observations);
  Change c;
  c.article = article;
  c.stocks = records::withReplaced(stocks, *index, std::move(article));
  c.mouvements = mouvements;
  return c;
}

Change move(const Json& stocks, const Json& mouvements, std::string_view articleId, const Movement& m,
            const Stamp& stamp) {
  const auto index = records::indexById(stocks, articleId);
  if (!index) return refused(Refusal::ArticleMissing, stocks, mouvements);
  const double q = m.quantity;
  const bool known = m.type == kEntree || m.type == kSortie || m.type == kAjustement;
  // Zero is accepted only for an adjustment, where it means the stock was counted as empty. An
  // entry or exit of 0 would record a movement that moves nothing.
  if (!known || !std::isfinite(q) || q < 0 || (q == 0 && m.type != kAjustement))
    return refused(Refusal::InvalidQuantity, stocks, mouvements);
  const Json& stored = stocks[*index];
  const auto before = finiteNumber(stored, "quantite");
  // Without a readable current quantity there is no "avant" to record, so even an entry or an
  // adjustment is refused.
  if (!before) return refused(Refusal::Insufficient, stocks, mouvements);
  const double b = *before;
  // For an adjustment, q is the new level and not a difference. From 10, an entry of 4 gives 14,
  // an exit of 4 gives 6 and an adjustment to 7 gives 7.
  const double after = m.type == kEntree   ? numbers::addQuantity(b, q)
                       : m.type == kSortie ? numbers::subtractQuantity(b, q)
                                           : q;
  // Stops an exit larger than the stock, such as 12 out of 10, and an entry so large that the sum
  // is no longer finite.
  if (!std::isfinite(after) || after < 0) return refused(Refusal::Insufficient, stocks, mouvements);
  const std::string_view motif = french::trim(m.motif);
  if (motif.empty()) return refused(Refusal::NoReason, stocks, mouvements);

  Json article = stored;
  article.set("quantite", after + 0.0);
  Change c;
  // quantite keeps the number as entered, so an adjustment from 10 to 7 records 7 with avant 10
  // and apres 7. Take the difference from avant and apres, not from quantite.
  c.movement = movementRecord(article, m.type, q + 0.0, b + 0.0, after + 0.0, motif, stamp);
  c.article = article;
  c.stocks = records::withReplaced(stocks, *index, std::move(article));
  c.mouvements = records::withFirst(mouvements, c.movement);
  return c;
}

Figures figuresOf(const Json& stocks) {
  static constexpr std::string_view kOther[] = {"litres", "sacs", "unités", "doses"};
  Figures f;
  double other[std::size(kOther)] = {};
  // The views point into the stocks argument, which outlives the set. Names are compared exactly,
  // so two lines of the same product count once.
  std::set<std::string_view> products;
  for (const Json& a : stocks.items()) {
    if (!a.isObject()) continue;
    ++f.lines;
    if (!a.str("produit").empty()) products.insert(a.str("produit"));
    if (atThreshold(a)) ++f.alerts;
    const auto q = finiteNumber(a, "quantite");
    // An article without a usable quantity still counts as a line and a product; it is only left
    // out of the sums.
    if (!q) continue;
    const std::string_view unit = a.str("unite");
    // Kilograms and tonnes share one total in kg: 500 kg and 2 tonnes give 2500.
    if (unit == "kg") f.kg = numbers::addQuantity(f.kg, *q);
    else if (unit == "tonnes") f.kg = numbers::addQuantity(f.kg, *q * 1000);
    for (std::size_t i = 0; i < std::size(kOther); ++i)
      if (unit == kOther[i]) other[i] = numbers::addQuantity(other[i], *q);
  }
  // Units that sum to zero are left out, and the rest follow the order of kOther rather than that
  // of the articles.
  for (std::size_t i = 0; i < std::size(kOther); ++i)
    if (other[i] != 0) f.otherUnits.emplace_back(kOther[i], other[i]);
  f.products = products.size();
  return f;
}

}  // namespace norvel::stock
