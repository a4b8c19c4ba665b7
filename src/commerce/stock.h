// Stock articles and their movements. A balance changes only through a
// movement written first in the movement list, together with its article:
// every operation here returns both whole lists, for one grouped or
// journalled write. Harvest posting, fertilisation, sales and purchases use
// the same operations as the stock page.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace norvel::stock {

inline constexpr std::string_view kEntree = "Entrée";
inline constexpr std::string_view kSortie = "Sortie";
inline constexpr std::string_view kAjustement = "Ajustement";
inline constexpr std::string_view kInitialMotif = "Stock initial";

const std::vector<std::string_view>& categories();
// The units of the article form.
const std::vector<std::string_view>& units();
const std::vector<std::string_view>& operations();

// A field read as the web's Number() reads it; nothing when that is not a
// finite number (missing, unreadable text, an object…).
std::optional<double> finiteNumber(const Json& record, std::string_view field);

// At its threshold: seuilAlerte > 0 and quantite ≤ seuilAlerte.
bool atThreshold(const Json& article);

// The next "STK" code over these articles.
std::string nextCode(const Json& articles);

// Search over code, produit, categorie, unite, emplacement and observations.
bool matches(const Json& article, std::string_view query);

// Any movement of this article (an article with a history is never deleted).
bool hasHistory(const Json& mouvements, std::string_view articleId);

// What new records are stamped with.
struct Stamp {
  std::string now;                     // createdAt
  std::function<std::string()> newId;  // one call per new record
};

// Why a change was refused; nothing is written then.
enum class Refusal {
  None,
  InvalidArticle,   // empty product, or a quantity or threshold not finite or negative
  ArticleMissing,   // the article is no longer in the list
  UnitChanged,      // an edit may not change the unit
  InvalidQuantity,  // not finite, negative, or 0 for an entry or an exit
  Insufficient,     // the balance would be negative or is not a number
  NoReason,         // empty reason
};

// The lists after a change, with what it wrote.
struct Change {
  Refusal refusal = Refusal::None;
  Json stocks;         // the whole article list
  Json mouvements;     // the whole movement list (the one given when no movement)
  Json article;        // the article as written
  Json movement;       // the movement written first, or null
  bool ok() const { return refusal == Refusal::None; }
};

// An article's own fields.
struct ArticleFields {
  std::string produit;
  std::string categorie = "Production";
  double quantite = 0;
  std::string unite = "kg";
  std::string emplacement = "Magasin principal";
  double seuilAlerte = 0;
  std::string observations;
};

// A new form's values (text, in the record's field order): the defaults with
// the presets set over them (fertilisation: categorie "Intrant", emplacement
// "Magasin à intrants").
Json newArticleForm(const Json& presets = Json());
// The form of a stored article: its fields without id, code and createdAt, as text.
Json articleFormOf(const Json& article);
// The form read: produit trimmed, quantity and threshold as typed numbers
// (empty is 0, a French comma is read). Nothing when the product is empty or a number is not finite or negative.
// The quantity is left out on an edit, where the form cannot change it.
std::optional<ArticleFields> readArticleForm(const Json& form, bool withQuantity = true);

// A new article first in the list. A starting quantity above 0 is an "Entrée"
// from 0 written first in the movements, with this reason.
Change createArticle(const ArticleFields& fields, const Json& stocks, const Json& mouvements, const Stamp& stamp,
                     std::string_view motif = kInitialMotif);

// The article edited in its place: every field but the balance, which only a
// movement changes, and the unit, which never changes.
Change editArticle(const ArticleFields& fields, std::string_view articleId, const Json& stocks,
                   const Json& mouvements);

struct Movement {
  std::string_view type;  // "Entrée", "Sortie" or "Ajustement"
  double quantity = 0;    // moved; the new balance for "Ajustement"
  std::string_view motif;
};
// The article's balance moved: b + q, b − q or q, computed without binary
// residue (1 − 0.9 − 0.1 is 0); the movement records the balance before and
// after. Refused when the article is gone, the quantity invalid, the new
// balance negative, or the reason empty.
Change move(const Json& stocks, const Json& mouvements, std::string_view articleId, const Movement& movement,
            const Stamp& stamp);

struct Figures {
  std::size_t lines = 0;
  double kg = 0;  // kg, and tonnes × 1000
  // "litres", "sacs", "unités" and "doses", in this order, when their sum is not 0.
  std::vector<std::pair<std::string_view, double>> otherUnits;
  std::size_t products = 0;  // different non-empty product names
  std::size_t alerts = 0;    // articles at their threshold
};
Figures figuresOf(const Json& stocks);

}  // namespace norvel::stock
