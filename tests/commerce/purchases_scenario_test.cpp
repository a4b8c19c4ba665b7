/*
 * Drives the purchase form through the running application with JSON steps, then compares both the
 * screen and the stored collections. A purchase always brings an expense and, by its nature, a
 * stock entry or a seed lot; the tests check that these records link to each other and are written
 * together or not at all. The application keeps its state between calls to run, so a later call
 * continues with the form and the typing that an earlier one left, and the order of the steps
 * matters.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// An input whose balance is text, a crop-protection product, and stored
// elements without an id in the seed lots and the treasury.
constexpr const char* kStocks = R"j([
  {"produit":"Urée 46 %","categorie":"Intrant","quantite":"beaucoup","unite":"kg","emplacement":"Magasin à intrants","seuilAlerte":0,"observations":"","id":"u1","code":"STK-0001","createdAt":"2026-01-01T00:00:00.000Z"},
  {"produit":"Huile de neem","categorie":"Phytosanitaire","quantite":1.5,"unite":"litres","emplacement":"Armoire","seuilAlerte":0,"observations":"","id":"n1","code":"STK-0002","createdAt":"2026-01-01T00:00:00.000Z"}])j";
// The null and the element without id must survive a purchase in their order; SEM-0004 makes the
// next lot SEM-0005.
constexpr const char* kSeeds = R"j([null,{"espece":"Oignon","note":"sans identifiant"},{"id":"s1","code":"SEM-0004","espece":"Chou"}])j";
// FIN-0007 makes the first expense FIN-0008, and the line without id must still be there
// afterwards.
constexpr const char* kFinances = R"j([{"libelle":"ligne ancienne sans id","montant":5},{"id":"f1","code":"FIN-0007","type":"Recette","montant":100}])j";

class Purchases : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Declared after dir, whose path it takes. The fixed day fills the form's date and is the latest
  // purchase date accepted.
  Scenario app{dir.path(), "2026-03-10"};

  void SetUp() override {
    // Purchases and movements are left absent, so a test can show that nothing was written by
    // checking that the key does not exist. A failed ASSERT here keeps the test body from running
    // on half the data.
    for (const auto& [key, value] : {std::pair{keys::stocks, kStocks}, std::pair{keys::semences, kSeeds},
                                     std::pair{keys::finances, kFinances}})
      ASSERT_TRUE(app.store().writeText(key, value));
  }
  Json stored(std::string_view key) { return app.store().readList(key); }
  // A missing key gives "(absent)", which cannot be confused with a key that holds an empty text.
  std::string text(std::string_view key) { return app.store().readText(key).value_or("(absent)"); }
  std::string open() {
    return app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"+ Nouvel achat"})j"});
  }
};

TEST_F(Purchases, TwoSacksOfANewFertiliserEnterStockWithAProtectedExpense) {
  std::string screen = open();
  // The form starts on the first stored input. Its balance, the text "beaucoup", is shown as 0 kg,
  // though a movement on it is refused further down.
  for (const char* line : {"VENTES & ACHATS", "Nouvel achat", "Nature de l’achat: Engrais et amendements",
                           "Date: 2026-03-10", "Mode de paiement: Espèces", "Article de stock: STK-0001 · Urée 46 % (0 kg)",
                           "L’achat est considéré comme payé : il crée une dépense protégée dans Finances et une entrée "
                           "dans Stocks."})
    EXPECT_TRUE(hasLine(screen, line)) << line << "\n" << screen;
  screen = app.run({R"j({"select":{"Article de stock":"Nouvel article…"}})j"});
  EXPECT_TRUE(hasLine(screen, "Unité du nouvel article: kg")) << screen;
  screen = app.run({R"j({"fill":{"Fournisseur":"  Agro Sahel ","Montant total payé (FCFA)":"15000","Quantité achetée":"2"}})j",
                    R"j({"click":"Enregistrer l’achat"})j"});
  // Submitted without a name on purpose. The refusal keeps the typing, so the next steps add only
  // the name and the unit.
  EXPECT_TRUE(hasLine(screen, "✕ Choisissez un article existant ou nommez le nouvel article"));
  screen = app.run({R"j({"fill":{"Nom du nouvel article":"NPK 15-15-15"}})j",
                    R"j({"select":{"Unité du nouvel article":"sacs"}})j", R"j({"click":"Enregistrer l’achat"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Achat ACH-0001 enregistré · dépense FIN-0008 · entrée en stock")) << screen;

  // New records go to the front of their collections, which is why place 0 is read throughout.
  const Json article = stored(keys::stocks)[0];
  EXPECT_EQ(article.str("code"), "STK-0003");
  EXPECT_EQ(article.str("produit"), "NPK 15-15-15");
  EXPECT_EQ(article.str("categorie"), "Intrant");
  // Compared as Json, so the typed "2" must be stored as a number and not as text.
  EXPECT_EQ(article["quantite"], Json(2));
  EXPECT_EQ(article.str("unite"), "sacs");
  EXPECT_EQ(article.str("emplacement"), "Magasin à intrants");
  EXPECT_EQ(article.str("observations"), "Créé par l'achat ACH-0001");
  const Json movement = stored(keys::mouvements)[0];
  EXPECT_EQ(stored(keys::mouvements).size(), 1u);
  EXPECT_EQ(movement.str("type"), "Entrée");
  // A new article starts from 0, so its whole first quantity comes in through the movement, 0 to
  // 2, and the history explains the balance.
  EXPECT_EQ(movement["avant"], Json(0));
  EXPECT_EQ(movement["apres"], Json(2));
  EXPECT_EQ(movement.str("motif"), "Achat ACH-0001 · Agro Sahel");
  const Json finances = stored(keys::finances);
  ASSERT_EQ(finances.size(), 3u) << "the stored line without id is kept";
  // The id is generated, so only the start of the record is compared: id must be its first key.
  EXPECT_EQ(finances[0].stringify().substr(0, 7), R"({"id":")");
  EXPECT_EQ(finances[0].str("categorie"), "Engrais et amendements");
  EXPECT_EQ(finances[0].str("type"), "Dépense");
  EXPECT_EQ(finances[0].str("libelle"), "Achat ACH-0001 · NPK 15-15-15 (2 sacs) · Agro Sahel");
  EXPECT_EQ(finances[0].str("origine"), "Achat ACH-0001");
  EXPECT_EQ(finances[1].str("libelle"), "ligne ancienne sans id");
  const Json purchase = stored(keys::achats)[0];
  EXPECT_EQ(purchase.str("libelle"), "NPK 15-15-15 (2 sacs)");
  EXPECT_EQ(purchase.str("fournisseur"), "Agro Sahel");
  // The purchase holds the ids of the article, the movement and the expense it created, so each
  // can be found from it.
  EXPECT_EQ(purchase.str("stockId"), article.str("id"));
  EXPECT_EQ(purchase.str("movementId"), movement.str("id"));
  EXPECT_EQ(purchase.str("financeId"), finances[0].str("id"));
  EXPECT_EQ(text(keys::semences), kSeeds) << "a fertiliser purchase leaves the seed lots alone";
  EXPECT_TRUE(hasLine(screen, "Achats (1)"));
  EXPECT_TRUE(hasLine(screen, "ACH-0001 | 10/03/2026 | Agro Sahel | Engrais et amendements | NPK 15-15-15 (2 sacs) | "
                              "15\u202F000 FCFA · Espèces | FIN-0008 · STK-0003"))
      << screen;
  EXPECT_TRUE(hasLine(screen, "15\u202F000 FCFA"));  // the "Achats" figure

  // Into the existing crop-protection article, whatever its unit; then into an input whose balance is no number.
  screen = app.run({R"j({"click":"+ Nouvel achat"})j", R"j({"select":{"Nature de l’achat":"Produits phytosanitaires"}})j"});
  EXPECT_TRUE(hasLine(screen, "Article de stock: STK-0002 · Huile de neem (1,5 litres)")) << screen;
  screen = app.run({R"j({"fill":{"Fournisseur":"Bio Niger","Montant total payé (FCFA)":"2500","Quantité achetée":"0,5"}})j",
                    R"j({"click":"Enregistrer l’achat"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Achat ACH-0002 enregistré · dépense FIN-0009 · entrée en stock")) << screen;
  // Still three articles: the purchase adds to the existing one and creates none.
  EXPECT_EQ(stored(keys::stocks).size(), 3u);
  // Huile de neem is now last, behind the new article and the urea. The comma in "0,5" is read as
  // a decimal mark: 1.5 + 0.5 = 2.
  EXPECT_EQ(stored(keys::stocks)[2]["quantite"], Json(2));
  EXPECT_EQ(stored(keys::finances)[0].str("categorie"), "Produits phytosanitaires");

  // Taken after two accepted purchases, so the comparison below covers only the refused one.
  const std::string stocks = text(keys::stocks), movements = text(keys::mouvements), treasury = text(keys::finances);
  screen = app.run({R"j({"click":"+ Nouvel achat"})j", R"j({"select":{"Article de stock":"STK-0001 · Urée 46 % (0 kg)"}})j",
                    R"j({"fill":{"Fournisseur":"Agro Sahel","Montant total payé (FCFA)":"9000","Quantité achetée":"1"}})j",
                    R"j({"click":"Enregistrer l’achat"})j"});
  // The balance is shown as 0 but is not treated as 0: adding 1 to "beaucoup" would replace an
  // unknown quantity with an invented one, so the entry is refused, and the expense and the
  // purchase with it.
  EXPECT_TRUE(hasLine(screen, "✕ Mouvement refusé : stock insuffisant ou invalide")) << screen;
  EXPECT_EQ(text(keys::stocks), stocks);
  EXPECT_EQ(text(keys::mouvements), movements);
  EXPECT_EQ(text(keys::finances), treasury);
  EXPECT_EQ(stored(keys::achats).size(), 2u);
}

TEST_F(Purchases, ASeedPurchaseChecksExpiryAndGerminationThenCreatesALot) {
  open();
  std::string screen = app.run({R"j({"select":{"Nature de l’achat":"Semences"}})j",
                                R"j({"fill":{"Fournisseur":"Semencier du Sahel","Montant total payé (FCFA)":"7500,4"}})j",
                                R"j({"fill":{"Variété":" Mongal F1 ","Quantité":"50","Date de péremption":"2026-03-09"}})j"});
  EXPECT_TRUE(hasLine(screen, "Espèce: Tomate"));
  EXPECT_TRUE(hasLine(screen, "Taux de germination annoncé (%): 85"));
  const std::string hint =
      "Un nouveau lot sera créé dans le registre Semences, utilisable ensuite en pépinière ou en semis direct.";
  EXPECT_TRUE(hasLine(screen, hint));
  // With the seed fields, before "Observations".
  EXPECT_LT(screen.find("Taux de germination annoncé (%): 85"), screen.find(hint));
  EXPECT_LT(screen.find(hint), screen.find("Observations: "));
  struct Case {
    const char* fill;
    const char* notice;
  };
  // The fills build on each other: each row repairs the fault of the row before and adds the next.
  // The expiry moves from the day before the purchase to the day itself, then germination is 101,
  // then the quantity is 0. In the last row the purchase is dated the day after the application's
  // day. The expiry of 2026-03-10 is then too early as well, but the notice is about the date, so
  // that rule is checked first.
  for (const Case& c : {Case{R"j({"fill":{"Date de péremption":"2026-03-09"}})j", "✕ Date de péremption antérieure à l’achat"},
                        Case{R"j({"fill":{"Date de péremption":"2026-03-10","Taux de germination annoncé (%)":"101"}})j",
                             "✕ Taux de germination invalide (0 à 100 %)"},
                        Case{R"j({"fill":{"Taux de germination annoncé (%)":"90","Quantité":"0"}})j",
                             "✕ Indiquez la quantité de semences achetée"},
                        Case{R"j({"fill":{"Quantité":"50","Date":"0000-03-10"}})j",
                             "✕ Achat refusé : fournisseur, date ou montant invalide"},
                        Case{R"j({"fill":{"Date":"2026-03-11"}})j",
                             "✕ Achat refusé : fournisseur, date ou montant invalide"}}) {
    screen = app.run({c.fill, R"j({"click":"Enregistrer l’achat"})j"});
    EXPECT_TRUE(hasLine(screen, c.notice)) << c.notice << "\n" << screen;
    EXPECT_EQ(text(keys::semences), kSeeds);
    EXPECT_FALSE(app.store().has(keys::achats));
  }
  // The purchase date is the only fault left by the last row, so this one fill is enough.
  screen = app.run({R"j({"fill":{"Date":"2026-03-10"}})j", R"j({"click":"Enregistrer l’achat"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Achat ACH-0001 enregistré · dépense FIN-0008 · lot de semences SEM-0005 créé")) << screen;
  const Json lots = stored(keys::semences);
  // Three stored elements plus the new lot at the front; the null moves from place 0 to place 1.
  ASSERT_EQ(lots.size(), 4u) << "the stored elements without an id keep their places";
  EXPECT_TRUE(lots[1].isNull());
  EXPECT_EQ(lots[2].str("note"), "sans identifiant");
  const Json lot = lots[0];
  EXPECT_EQ(lot.str("code"), "SEM-0005");
  EXPECT_EQ(lot.str("variete"), "Mongal F1");
  // An expiry on the day of purchase is accepted; only an earlier one is refused.
  EXPECT_EQ(lot.str("datePeremption"), "2026-03-10");
  EXPECT_EQ(lot["tauxGermination"], Json(90));
  EXPECT_EQ(lot.str("statut"), "Disponible");
  EXPECT_EQ(lot.str("observations"), "Acheté (ACH-0001)");
  const Json purchase = stored(keys::achats)[0];
  // The typed 7500,4 is rounded to whole francs, where a payment or a manual operation would be
  // refused for its fraction.
  EXPECT_EQ(purchase["montant"], Json(7500));
  EXPECT_EQ(purchase.str("libelle"), "Semences de tomate Mongal F1 (50 g)");
  EXPECT_EQ(purchase.str("semenceId"), lot.str("id"));
  EXPECT_EQ(stored(keys::finances)[0].str("categorie"), "Semences et plants");
  // A seed purchase goes to the lots alone: stock keeps its exact text and no movement is
  // recorded.
  EXPECT_EQ(text(keys::stocks), kStocks);
  EXPECT_FALSE(app.store().has(keys::mouvements));
  EXPECT_TRUE(hasLine(screen, "ACH-0001 | 10/03/2026 | Semencier du Sahel | Semences | Semences de tomate Mongal F1 (50 g) | "
                              "7\u202F500 FCFA · Espèces | FIN-0008 · SEM-0005"))
      << screen;
}

TEST_F(Purchases, EquipmentWritesOnlyTheExpenseAndThePurchaseAndLeavesADamagedStockAlone) {
  // Damaged before the form opens. Equipment does not enter stock, so the purchase must go through
  // without reading or replacing this text.
  ASSERT_TRUE(app.store().writeText(keys::stocks, "{oops"));
  open();
  std::string screen = app.run({R"j({"select":{"Nature de l’achat":"Matériel"}})j",
                                R"j({"fill":{"Fournisseur":"Quincaillerie","Montant total payé (FCFA)":"12000"}})j",
                                R"j({"click":"Enregistrer l’achat"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Décrivez l'objet de l'achat")) << screen;
  screen = app.run({R"j({"fill":{"Libellé":"Pulvérisateur à dos"}})j", R"j({"click":"Enregistrer l’achat"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Achat ACH-0001 enregistré · dépense FIN-0008")) << screen;
  EXPECT_EQ(text(keys::stocks), "{oops");
  EXPECT_FALSE(app.store().has(keys::mouvements));
  EXPECT_EQ(text(keys::semences), kSeeds);
  const Json purchase = stored(keys::achats)[0];
  // Fields that do not apply are stored as 0 or empty text and not left out, so purchases of
  // different natures keep these keys.
  EXPECT_EQ(purchase["quantite"], Json(0));
  EXPECT_EQ(purchase.str("unite"), "");
  EXPECT_EQ(purchase.str("stockId"), "");
  EXPECT_EQ(stored(keys::finances)[0].str("categorie"), "Matériel");

  // A fertiliser cannot be bought into the damaged stock: refused, nothing written.
  const std::string treasury = text(keys::finances);
  screen = app.run({R"j({"click":"+ Nouvel achat"})j",
                    R"j({"fill":{"Fournisseur":"Agro Sahel","Montant total payé (FCFA)":"5000","Quantité achetée":"1"}})j",
                    R"j({"fill":{"Nom du nouvel article":"Fumier"}})j",
                    R"j({"click":"Enregistrer l’achat"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : aucun achat validé")) << screen;
  EXPECT_EQ(text(keys::stocks), "{oops");
  EXPECT_EQ(text(keys::finances), treasury);
}

TEST_F(Purchases, AFailureOnTheLastWriteRollsBackEveryOther) {
  // The stored texts before the attempt; a rollback must bring back exactly these.
  const std::string stocks = text(keys::stocks), treasury = text(keys::finances);
  open();
  // stocks, mouvements, finances, achats: the fourth write fails.
  std::string screen = app.run(
      {R"j({"select":{"Article de stock":"Nouvel article…"}})j", R"j({"fill":{"Fournisseur":"Agro Sahel","Montant total payé (FCFA)":"5000","Quantité achetée":"1","Nom du nouvel article":"Fumier"}})j",
       R"j({"storeFault":{"failAtWrite":4}})j", R"j({"click":"Enregistrer l’achat"})j"});
  // Stock, movement and expense are already written when the purchase fails, and all three have to
  // be undone. Keys that did not exist before must be absent again, not left as empty lists.
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : aucun achat validé")) << screen;
  EXPECT_TRUE(hasLine(screen, "Nouvel achat")) << "the form stays with the typing";
  EXPECT_EQ(text(keys::stocks), stocks);
  EXPECT_FALSE(app.store().has(keys::mouvements));
  EXPECT_EQ(text(keys::finances), treasury);
  EXPECT_FALSE(app.store().has(keys::achats));
  // With the fault cleared, one click is enough because the typing was kept. The codes are again
  // ACH-0001 and FIN-0008: the failed attempt used up no number.
  screen = app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Enregistrer l’achat"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Achat ACH-0001 enregistré · dépense FIN-0008 · entrée en stock")) << screen;
}

}  // namespace
}  // namespace norvel
