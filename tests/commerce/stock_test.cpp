/*
 * Checks the stock rules as plain functions, with no screen or store: lists and fields go in, and
 * a change comes out holding a refusal code, the new lists, the article and the movement. A caller
 * makes several operations follow one another by passing the lists of one change to the next call.
 * Time and ids come from a stamp built by the tests, so whole results can be compared as text.
 * Many cases are tables in which a traced row names itself on failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commerce/stock.h"

namespace norvel {
namespace {

using stock::Refusal;

// Gives a fixed time and ids counted from id-1. The counter sits behind a shared_ptr so that
// copies of the function go on with the same count; each call to stamp() starts again at 1.
stock::Stamp stamp() {
  auto n = std::make_shared<int>(0);
  return {"2026-03-10T11:00:00.000Z", [n] { return "id-" + std::to_string(++*n); }};
}

// Quantity and threshold are taken as Json, not double, so that tests can pass text, objects or
// other values that stored data may hold. The product and code are the same for each article
// unless a test changes them.
Json article(std::string_view id, Json quantite, std::string_view unite = "kg", Json seuil = 0) {
  Json a = Json::object({{"produit", "Tomate"}, {"categorie", "Production"}, {"quantite", std::move(quantite)},
                         {"unite", unite}, {"emplacement", "Magasin principal"}, {"seuilAlerte", std::move(seuil)},
                         {"observations", ""}, {"id", id}, {"code", "STK-0001"}, {"createdAt", "2026-01-01T00:00:00.000Z"}});
  return a;
}

// Places the article second, behind "other", so the id has to be looked up and callers read the
// result at stocks[1].
stock::Change moveOne(Json quantite, std::string_view type, double q, std::string_view motif = "inventaire") {
  const Json stocks = Json::array({article("other", 7), article("a", std::move(quantite))});
  return stock::move(stocks, Json::array(), "a", {.type = type, .quantity = q, .motif = motif}, stamp());
}

TEST(StockMovement, BalancesAndGuards) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    Json before;
    std::string_view type;
    double q;
    Refusal refusal;
    double after;
  };
  // The expected values are exact: in plain doubles 0.3 − 0.1 gives 0.19999999999999998, so 0.2
  // needs rounding. A bad amount or an unknown type is InvalidQuantity, while an unreadable stored
  // balance is Insufficient, even for an Ajustement that would replace it. 1e308 + 1e308 overflows
  // to infinity and is refused too. The last field is not read for refused rows.
  const Case cases[] = {
      {10, "Entrée", 2.5, Refusal::None, 12.5},
      {0.2, "Entrée", 0.1, Refusal::None, 0.3},  // not 0.30000000000000004
      {10, "Sortie", 10, Refusal::None, 0},      // exactly the balance
      {10, "Sortie", 11, Refusal::Insufficient, 0},
      {0.3, "Sortie", 0.1, Refusal::None, 0.2},
      {10, "Ajustement", 0, Refusal::None, 0},
      {10, "Ajustement", 42.75, Refusal::None, 42.75},
      {10, "Entrée", 0, Refusal::InvalidQuantity, 0},
      {10, "Sortie", 0, Refusal::InvalidQuantity, 0},
      {10, "Entrée", -1, Refusal::InvalidQuantity, 0},
      {10, "Ajustement", -1, Refusal::InvalidQuantity, 0},
      {10, "Entrée", kNaN, Refusal::InvalidQuantity, 0},
      {10, "Entrée", kInf, Refusal::InvalidQuantity, 0},
      {10, "Transfert", 1, Refusal::InvalidQuantity, 0},
      {"12", "Sortie", 2, Refusal::None, 10},  // text balance of older data, read as a number
      {"abc", "Entrée", 1, Refusal::Insufficient, 0},
      {Json::object(), "Ajustement", 1, Refusal::Insufficient, 0},
      {1e308, "Entrée", 1e308, Refusal::Insufficient, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.stringify() + " " + std::string(c.type) + " " + std::to_string(c.q));
    const auto change = moveOne(c.before, c.type, c.q);
    EXPECT_EQ(change.refusal, c.refusal);
    // A refused change still carries the lists it was given, so they can be compared: same
    // balance, no movement, and the history as empty as it went in.
    if (c.refusal != Refusal::None) {
      EXPECT_TRUE(change.movement.isNull());
      EXPECT_EQ(change.stocks[1]["quantite"], c.before) << "a refusal changes nothing";
      EXPECT_TRUE(change.mouvements.empty());
      continue;
    }
    EXPECT_EQ(change.stocks[1]["quantite"], Json(c.after));
    EXPECT_EQ(change.movement["apres"], Json(c.after));
    EXPECT_EQ(change.mouvements[0], change.movement);
  }
}

TEST(StockMovement, ReasonAndArticleAreChecked) {
  // Spaces alone do not count as a reason.
  EXPECT_EQ(moveOne(5, "Entrée", 1, "   ").refusal, Refusal::NoReason);
  // The balance is checked before the reason.
  EXPECT_EQ(moveOne(5, "Sortie", 6, "").refusal, Refusal::Insufficient);
  const Json stocks = Json::array({article("a", 5)});
  EXPECT_EQ(stock::move(stocks, Json::array(), "gone", {.type = "Entrée", .quantity = 1, .motif = "x"}, stamp()).refusal,
            Refusal::ArticleMissing);
  // A missing balance is no number (not 0).
  Json noBalance = article("a", 0);
  noBalance.remove("quantite");
  EXPECT_EQ(stock::move(Json::array({noBalance}), Json::array(), "a", {.type = "Entrée", .quantity = 1, .motif = "x"},
                        stamp())
                .refusal,
            Refusal::Insufficient);
}

// Compares complete objects, so a field added, lost or moved in the movement shows up here.
TEST(StockMovement, WritesTheMovementFirstAndTheArticleInPlace) {
  const Json stocks = Json::array({article("other", 7), article("a", 5)});
  const Json older = Json::array({Json::object({{"id", "old"}})});
  const auto change =
      stock::move(stocks, older, "a", {.type = "Sortie", .quantity = 1.5, .motif = "  vente au marché "}, stamp());
  ASSERT_TRUE(change.ok());
  // The reason is trimmed, and the product and code are copied into the movement, which can thus
  // still be displayed when its article is gone. The balance goes from 5 to 3.5.
  EXPECT_EQ(change.movement.stringify(),
            R"({"id":"id-1","stockId":"a","stockCode":"STK-0001","produit":"Tomate","type":"Sortie","quantite":1.5,)"
            R"("avant":5,"apres":3.5,"motif":"vente au marché","createdAt":"2026-03-10T11:00:00.000Z"})");
  ASSERT_EQ(change.mouvements.size(), 2u);
  EXPECT_EQ(change.mouvements[1].str("id"), "old");
  EXPECT_EQ(change.stocks[0], stocks[0]);
  // Builds the expected article from the original and changes the balance alone, so an unwanted
  // change to another field would make the comparison fail.
  Json expected = stocks[1];
  expected.set("quantite", 3.5);
  EXPECT_EQ(change.stocks[1], expected) << "only the balance changes, in its place";
  EXPECT_EQ(change.article, expected);
  // The input lists must stay untouched, so a caller whose save fails still holds the earlier
  // state.
  EXPECT_EQ(stocks[1]["quantite"], Json(5)) << "the lists given are left as they were";
}

TEST(StockMovement, OneMinusNineTenthsMinusOneTenthIsExactlyZero) {
  auto c = stock::createArticle({.produit = "Huile de neem", .quantite = 1, .unite = "litres"}, Json::array(),
                                Json::array(), stamp());
  ASSERT_TRUE(c.ok());
  const std::string id(c.article.str("id"));
  for (double q : {0.9, 0.1}) {
    // Each pass feeds the lists of the previous change back in; the result replaces c after the
    // call has finished with them.
    c = stock::move(c.stocks, c.mouvements, id, {.type = "Sortie", .quantity = q, .motif = "traitement"}, stamp());
    ASSERT_TRUE(c.ok());
  }
  EXPECT_EQ(c.article["quantite"], Json(0));
  // 1 − 0.9 is 0.09999999999999998 in plain doubles. Finding exactly 0.1 here shows that the
  // balance is rounded at each movement, not just at the end.
  EXPECT_EQ(c.movement["avant"], Json(0.1));
  EXPECT_EQ(c.movement["apres"], Json(0));
  EXPECT_EQ(stock::move(c.stocks, c.mouvements, id, {.type = "Sortie", .quantity = 0.01, .motif = "x"}, stamp()).refusal,
            Refusal::Insufficient);
  EXPECT_EQ(c.mouvements.size(), 3u);
}

TEST(StockArticle, CreationCodesAndStartingMovement) {
  // The next code is the highest number plus one: 3 and 10 give STK-0011, and the gap between them
  // is not filled. The null entry has no code to count but stays in the list, which makes four
  // entries with the new article at the front.
  const Json existing = Json::array({Json::object({{"id", "x"}, {"code", "STK-0003"}}),
                                     Json::object({{"id", "y"}, {"code", "STK-0010"}}), Json()});
  auto c = stock::createArticle({.produit = "  NPK 15-15-15 ", .categorie = "Intrant", .quantite = 5, .unite = "sacs",
                                 .emplacement = "Magasin à intrants", .seuilAlerte = 2},
                                existing, Json::array(), stamp());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.article.stringify(),
            R"({"produit":"NPK 15-15-15","categorie":"Intrant","quantite":5,"unite":"sacs",)"
            R"("emplacement":"Magasin à intrants","seuilAlerte":2,"observations":"","id":"id-1","code":"STK-0011",)"
            R"("createdAt":"2026-03-10T11:00:00.000Z"})");
  EXPECT_EQ(c.stocks[0], c.article);
  EXPECT_EQ(c.stocks.size(), 4u);
  // The article takes its id first and the movement second, hence id-1 and id-2. The movement
  // needs the article's id for its stockId.
  EXPECT_EQ(c.movement.stringify(),
            R"({"id":"id-2","stockId":"id-1","stockCode":"STK-0011","produit":"NPK 15-15-15","type":"Entrée",)"
            R"("quantite":5,"avant":0,"apres":5,"motif":"Stock initial","createdAt":"2026-03-10T11:00:00.000Z"})");
  EXPECT_EQ(c.mouvements, Json::array({c.movement}));

  // A harvest posting names its own reason; a starting quantity of 0 writes no movement.
  c = stock::createArticle({.produit = "Tomate", .quantite = 120, .unite = "caisses"}, Json::array(), Json::array(),
                           stamp(), "Récolte REC-0004 — entrée initiale");
  EXPECT_EQ(c.movement.str("motif"), "Récolte REC-0004 — entrée initiale");
  EXPECT_EQ(c.article.str("code"), "STK-0001");
  // Only the name is given, so this also relies on the default quantity being 0.
  c = stock::createArticle({.produit = "Compost"}, Json::array(), Json::array(), stamp());
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c.movement.isNull());
  EXPECT_TRUE(c.mouvements.empty());

  // Each entry breaks one rule: blank name, negative quantity, negative threshold, and a quantity
  // that is not a number. They share one refusal code.
  for (const stock::ArticleFields& bad : {stock::ArticleFields{.produit = "   "},
                                          stock::ArticleFields{.produit = "x", .quantite = -1},
                                          stock::ArticleFields{.produit = "x", .seuilAlerte = -0.5},
                                          stock::ArticleFields{.produit = "x", .quantite = NAN}})
    EXPECT_EQ(stock::createArticle(bad, Json::array(), Json::array(), stamp()).refusal, Refusal::InvalidArticle);
}

TEST(StockArticle, FormIsReadAsTyped) {
  struct Case {
    const char* produit;
    const char* quantite;
    const char* seuil;
    bool accepted;
    double q;
    double s;
  };
  // Form fields hold text. A comma or a point is read as the decimal mark, and an empty threshold
  // counts as 0. Words and negative numbers are refused, as is 1e400, which is beyond the range of
  // a double.
  for (const Case& c : {Case{" Oignon ", "1,5", "", true, 1.5, 0}, Case{"Oignon", "2.25", "0,5", true, 2.25, 0.5},
                        Case{"  ", "1", "0", false, 0, 0}, Case{"Oignon", "-1", "0", false, 0, 0},
                        Case{"Oignon", "1", "-2", false, 0, 0}, Case{"Oignon", "beaucoup", "0", false, 0, 0},
                        Case{"Oignon", "1e400", "0", false, 0, 0}}) {
    SCOPED_TRACE(std::string(c.produit) + "|" + c.quantite + "|" + c.seuil);
    Json form = stock::newArticleForm();
    form.set("produit", c.produit);
    form.set("quantite", c.quantite);
    form.set("seuilAlerte", c.seuil);
    const auto f = stock::readArticleForm(form);
    ASSERT_EQ(f.has_value(), c.accepted);
    // For a refused row the missing result is all there is to check.
    if (!f) continue;
    EXPECT_EQ(f->produit, "Oignon");
    EXPECT_EQ(f->quantite, c.q);
    EXPECT_EQ(f->seuilAlerte, c.s);
  }
  // On an edit the disabled quantity is not read.
  Json form = stock::newArticleForm();
  form.set("produit", "Oignon");
  form.set("quantite", "abc");
  // The second argument turns off reading of the quantity; with it on, "abc" would be refused just
  // as "beaucoup" is above.
  EXPECT_TRUE(stock::readArticleForm(form, false).has_value());

  EXPECT_EQ(stock::newArticleForm().stringify(),
            R"({"produit":"","categorie":"Production","quantite":"0","unite":"kg","emplacement":"Magasin principal",)"
            R"("seuilAlerte":"0","observations":""})");
  // Presets replace the defaults for fields the form has, and the unknown key id is dropped. The
  // number 10 becomes the text "10", because form values are strings.
  EXPECT_EQ(stock::newArticleForm(Json::object({{"categorie", "Intrant"}, {"emplacement", "Magasin à intrants"},
                                                {"seuilAlerte", 10}, {"id", "ignored"}}))
                .stringify(),
            R"({"produit":"","categorie":"Intrant","quantite":"0","unite":"kg","emplacement":"Magasin à intrants",)"
            R"("seuilAlerte":"10","observations":""})");
  // The form of an existing article leaves out id, code and createdAt, and writes 12.5 with a
  // point whatever the screen shows.
  EXPECT_EQ(stock::articleFormOf(article("a", 12.5, "sacs", 3)).stringify(),
            R"({"produit":"Tomate","categorie":"Production","quantite":"12.5","unite":"sacs",)"
            R"("emplacement":"Magasin principal","seuilAlerte":"3","observations":""})");
}

TEST(StockArticle, EditKeepsTheBalanceAndRefusesAUnitChange) {
  const Json stocks = Json::array({article("a", 40, "kg", 0)});
  // The quantity of 999 is a decoy: the edited article keeps its 40, since a balance changes
  // through movements and not through an edit. The id, code and creation date are kept as well.
  stock::ArticleFields f{.produit = " Tomate ronde ", .categorie = "Production", .quantite = 999, .unite = "kg",
                         .emplacement = "Chambre fraîche", .seuilAlerte = 50, .observations = "calibre moyen"};
  auto c = stock::editArticle(f, "a", stocks, Json::array());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.stocks[0].stringify(),
            R"({"produit":"Tomate ronde","categorie":"Production","quantite":40,"unite":"kg",)"
            R"("emplacement":"Chambre fraîche","seuilAlerte":50,"observations":"calibre moyen","id":"a",)"
            R"("code":"STK-0001","createdAt":"2026-01-01T00:00:00.000Z"})");
  EXPECT_TRUE(c.movement.isNull());
  // The new threshold takes effect at once: 40 is under 50.
  EXPECT_TRUE(stock::atThreshold(c.stocks[0]));

  // The same fields are reused with one fault at a time, so the unit is put back to kg before the
  // missing article is tried.
  f.unite = "sacs";
  EXPECT_EQ(stock::editArticle(f, "a", stocks, Json::array()).refusal, Refusal::UnitChanged);
  f.unite = "kg";
  EXPECT_EQ(stock::editArticle(f, "gone", stocks, Json::array()).refusal, Refusal::ArticleMissing);
  f.produit = " ";
  EXPECT_EQ(stock::editArticle(f, "a", stocks, Json::array()).refusal, Refusal::InvalidArticle);
}

TEST(StockRules, LowStockRuleReadsBothAsNumbers) {
  struct Case {
    Json quantite;
    Json seuil;
    bool low;
  };
  // An article is low when its quantity is at or under its threshold, so 5 against 5 counts and
  // 5.01 does not. A threshold of 0 gives no alert, even with a balance of −1. Numeric text is
  // read as a number; if either side cannot be read, the answer is false.
  for (const Case& c : {Case{0, 0, false}, Case{5, 5, true}, Case{4.99, 5, true}, Case{5.01, 5, false},
                        Case{"3", "5", true}, Case{"abc", 5, false}, Case{3, "", false}, Case{3, Json::object(), false},
                        Case{-1, 0, false}}) {
    SCOPED_TRACE(c.quantite.stringify() + " / " + c.seuil.stringify());
    EXPECT_EQ(stock::atThreshold(article("a", c.quantite, "kg", c.seuil)), c.low);
  }
  Json noThreshold = article("a", 0);
  noThreshold.remove("seuilAlerte");
  EXPECT_FALSE(stock::atThreshold(noThreshold));
}

TEST(StockRules, FiguresSearchAndHistory) {
  Json named = article("n", 2, "kg");
  named.set("produit", "Oignon");
  Json emptyName = article("e", 1, "bottes");
  emptyName.set("produit", "");
  // The last two entries are not objects and are left out of the line count: 13 entries give 11
  // lines. The first article is the one meant to be low, with 10.1 against 20; the "abc" balance
  // has a threshold of 5 but cannot be compared.
  const Json stocks = Json::array({article("a", 10.1, "kg", 20), article("b", 0.25, "tonnes"),
                                   article("c", 120, "caisses"), article("d", 3, "litres"), article("e2", "2", "litres"),
                                   article("f", 0, "sacs"), article("g", 4, "doses"), article("h", 1.5, "unités"),
                                   article("i", "abc", "kg", 5), named, emptyName, Json(), Json::array()});
  const auto f = stock::figuresOf(stocks);
  EXPECT_EQ(f.lines, 11u);
  // 10.1 kg + 0.25 tonnes (250 kg) + 2 kg of Oignon = 262.1. The "abc" balance adds nothing.
  EXPECT_EQ(f.kg, 262.1);
  ASSERT_EQ(f.otherUnits.size(), 3u) << "litres, unités and doses; caisses and an empty sum left out";
  // Litres are 3 plus the text "2". The order of units is fixed rather than that of the list,
  // where doses come before unités.
  EXPECT_EQ(f.otherUnits[0], (std::pair<std::string_view, double>{"litres", 5}));
  EXPECT_EQ(f.otherUnits[1], (std::pair<std::string_view, double>{"unités", 1.5}));
  EXPECT_EQ(f.otherUnits[2], (std::pair<std::string_view, double>{"doses", 4}));
  // Tomate and Oignon; an empty name is not counted as a product.
  EXPECT_EQ(f.products, 2u);
  EXPECT_EQ(f.alerts, 1u);

  Json a = article("a", 1);
  a.set("observations", "Issu de la récolte REC-0001");
  a.set("emplacement", "Chambre froide");
  // Together these show that case and outer spaces are ignored and that code, location, category,
  // unit and observations are searched. The last text spans product and category, so a search is
  // not confined to one field.
  for (const char* q : {"stk-0001", " CHAMBRE ", "production", "kg", "rec-0001", "tomate production"})
    EXPECT_TRUE(stock::matches(a, q)) << q;
  EXPECT_FALSE(stock::matches(a, "oignon"));

  // The link is the movement's stockId, the value that a deletion has to look for, and not the
  // movement's own id.
  const Json moves = Json::array({Json::object({{"id", "m"}, {"stockId", "a"}})});
  EXPECT_TRUE(stock::hasHistory(moves, "a"));
  EXPECT_FALSE(stock::hasHistory(moves, "b"));
}

}  // namespace
}  // namespace norvel
