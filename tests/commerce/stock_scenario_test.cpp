/*
 * Drives the Stocks page through scripted steps written as JSON, then checks the result twice: in
 * the screen text that a run gives back and in the lists held by the store. The fixture's two
 * helpers, one creating an article and one recording a movement, replay what a user would click
 * and type, and hand back the last screen. Open dialogs, typed text and store faults carry over
 * from one run to the next inside a test. A dialog left open after a refusal is therefore
 * cancelled, or finished, before another is opened. Balances and movements are followed as pairs,
 * because a quantity may not change without its line of history.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Serves as the fill key in addArticle, so it has to match the label on the form character for
// character, including the accents and the « » marks.
constexpr const char* kQuantityLabel = "Quantité initiale (modifications via « Mouvement »)";

// GoogleTest builds a new fixture for each test, so no test sees another's articles. That is why
// the first article created is STK-0001 again in several tests.
class Stocks : public ::testing::Test {
 protected:
  // Must stay declared before app: members are built in declaration order and destroyed in
  // reverse, so the directory exists before the scenario takes its path and outlives it.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Reads the list from the store rather than from the screen, so a test can tell a saved change
  // from one that is merely displayed.
  Json stored(std::string_view key) { return app.store().readList(key); }

  // Opens the page itself, so it can be called from wherever the previous step ended. The extra
  // argument is raw JSON spliced in after the quantity, so it must begin with a comma, as in
  // ,"Unité":"litres". Nothing is escaped: a double quote in a name or quantity would break the
  // step. Quantities go in as text, just as a user types them.
  std::string addArticle(const std::string& produit, const std::string& quantite, const std::string& extra = "") {
    return app.run({R"({"open":"Stocks"})", R"({"click":"+ Nouveau stock"})",
                    R"({"fill":{"Produit":")" + produit + R"(",")" + kQuantityLabel + R"(":")" + quantite + "\"" +
                        extra + "}}",
                    R"({"click":"Créer le stock"})"});
  }
  // The movement dialog of the article in the row, one operation, saved.
  std::string moveStock(const std::string& row, const std::string& type, const std::string& quantity,
                        const std::string& motif) {
    // The operation is chosen in a run of its own, before the fill, because the label of the
    // quantity field depends on it: "Nouveau solde" for an Ajustement, "Quantité" for the others.
    // Filling first would look for a field that is not on the screen.
    app.run({R"({"click":"Mouvement","row":")" + row + "\"}", R"({"select":{"Opération":")" + type + "\"}}"});
    const std::string label = type == "Ajustement" ? "Nouveau solde" : "Quantité";
    return app.run({R"({"fill":{")" + label + R"(":")" + quantity + R"(","Motif obligatoire":")" + motif + "\"}}",
                    R"({"click":"Enregistrer le mouvement"})"});
  }
};

// A starting quantity creates a movement, and a movement blocks deletion. The test follows Tomates
// (5 kg, one movement, deletion refused) and then Compost (0, no movement, deletion accepted).
TEST_F(Stocks, ArticleWithAStartingQuantityWritesStockInitialAndCanNoLongerBeDeleted) {
  std::string screen = app.run({R"({"open":"Stocks"})"});
  EXPECT_TRUE(hasLine(screen, "Aucun stock enregistré"));
  EXPECT_TRUE(hasLine(screen, "Ajoutez votre premier produit en stock."));
  EXPECT_TRUE(hasLine(screen, "Aucun mouvement enregistré."));
  // Looks at the defaults of the blank form and cancels, so nothing is stored before addArticle
  // runs. This step uses the button label without the plus sign, while addArticle uses the one
  // with it.
  screen = app.run({R"({"click":"Nouveau stock"})"});
  for (const char* line : {"MODULE STOCKS", "Nouveau stock", "Produit: ", "Catégorie: Production",
                           "Quantité initiale (modifications via « Mouvement »): 0", "Unité: kg",
                           "Emplacement: Magasin principal", "Seuil d’alerte: 0", "Observations: ", "[Créer le stock]"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  app.run({R"({"click":"Annuler"})"});

  // The spaces around the name are there to be trimmed: the row, the history and the stored
  // article below all show it without them.
  screen = addArticle("  Tomates 1er choix ", "5", R"(,"Observations":"calibre moyen")");
  EXPECT_TRUE(hasLine(screen, "✓ Article créé"));
  EXPECT_TRUE(hasLine(screen, "STK-0001 | 📦 · Tomates 1er choix · calibre moyen | Production | 5 kg | Magasin principal | "
                              "Disponible | [Mouvement] · [Modifier] · [Supprimer]"));
  EXPECT_TRUE(hasLine(screen, "Historique des mouvements (1)"));
  // The stored time is 11:00 UTC and the screen shows 12:00 local time. The three figures after
  // the type are the quantity moved, the balance before (0) and the balance after (5).
  EXPECT_TRUE(hasLine(screen, "10/03/2026 12:00:00 | STK-0001 · Tomates 1er choix | Entrée | 5 kg | 0 | 5 | Stock initial"));
  Json a = stored(keys::stocks)[0];
  Json m = stored(keys::mouvements)[0];
  // The id is not a fixed value here, so its length and its link to the movement's stockId are
  // checked, and it is then removed. What remains can be compared as one string, which also pins
  // the key order and shows that the typed "5" was stored as a number.
  const std::string id(a.str("id"));
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(m.str("stockId"), id);
  a.remove("id");
  EXPECT_EQ(a.stringify(),
            R"({"produit":"Tomates 1er choix","categorie":"Production","quantite":5,"unite":"kg",)"
            R"("emplacement":"Magasin principal","seuilAlerte":0,"observations":"calibre moyen","code":"STK-0001",)"
            R"("createdAt":"2026-03-10T11:00:00.000Z"})");

  // Clicking in the row merely asks for confirmation. The history is examined after the second
  // click, and the refusal closes the question while leaving the article in the list.
  screen = app.run({R"({"click":"Supprimer","row":"Tomates"})"});
  EXPECT_TRUE(hasLine(screen, "Supprimer ce stock ?"));
  EXPECT_TRUE(hasLine(screen, "Le stock STK-0001 · Tomates 1er choix sera supprimé de cet ordinateur."));
  screen = app.run({R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : cet article possède un historique"));
  EXPECT_FALSE(hasLine(screen, "Supprimer ce stock ?"));
  EXPECT_EQ(stored(keys::stocks).size(), 1u);

  // Starting at 0: no movement, and the article can go.
  screen = addArticle("Compost", "0");
  // Still 1, the movement of Tomates: Compost started at 0 and added none, which is what lets its
  // deletion through.
  EXPECT_TRUE(hasLine(screen, "Historique des mouvements (1)"));
  screen = app.run({R"({"click":"Supprimer","row":"Compost"})", R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Article supprimé"));
  EXPECT_EQ(stored(keys::stocks).size(), 1u);
  // Searches the whole screen, so the name must be gone from the history as well as from the
  // table.
  EXPECT_EQ(screen.find("Compost"), std::string::npos);
}

// Uses one article throughout, so the counts build up: one starting movement, two withdrawals,
// then an entry and an adjustment make five.
TEST_F(Stocks, MovementDialogGuardsAndExactBalances) {
  addArticle("Huile de neem", "1", R"(,"Unité":"litres")");
  std::string screen = app.run({R"({"click":"Mouvement","row":"Huile de neem"})"});
  for (const char* line : {"MODULE STOCKS", "Mouvement : Huile de neem", "Quantité actuelle : 1 litres",
                           "Opération: Entrée", "Quantité: 0", "Motif obligatoire: ", "[Enregistrer le mouvement]"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  screen = app.run({R"({"select":{"Opération":"Ajustement"}})"});
  EXPECT_TRUE(hasLine(screen, "Nouveau solde: 0"));
  // Closes the dialog opened by hand above, since moveStock opens its own from the row.
  app.run({R"({"click":"Annuler"})"});

  // 1 − 0.9 − 0.1 leaves exactly 0; one more hundredth is refused.
  screen = moveStock("Huile de neem", "Sortie", "0,9", "traitement");
  EXPECT_TRUE(hasLine(screen, "✓ Mouvement enregistré"));
  EXPECT_FALSE(hasLine(screen, "Mouvement : Huile de neem"));
  // In plain doubles 1 − 0.9 − 0.1 gives about −2.8e-17, a negative balance that would make this
  // withdrawal look larger than the stock. It passes because balances are rounded. The two calls
  // also show that a comma and a point both work as the decimal mark.
  screen = moveStock("Huile de neem", "Sortie", "0.1", "traitement");
  EXPECT_NE(screen.find("| 0 litres | Magasin principal |"), std::string::npos);
  EXPECT_EQ(stored(keys::stocks)[0]["quantite"], Json(0));
  // Index 0 is the latest movement, as new ones go to the front of the list.
  EXPECT_EQ(stored(keys::mouvements)[0]["apres"], Json(0));

  struct Refusal {
    const char* type;
    const char* quantity;
    const char* motif;
    const char* notice;
  };
  // The balance is exactly 0 here, so even 0.01 cannot be withdrawn. A reason made of spaces gets
  // past the field check, which stops an empty one, and is refused on saving, hence a notice
  // instead of a message on the field.
  for (const Refusal& r : {Refusal{"Sortie", "0.01", "perte", "✕ Mouvement refusé : stock insuffisant ou invalide"},
                           Refusal{"Entrée", "0", "réception", "✕ Quantité invalide"},
                           Refusal{"Sortie", "0", "perte", "✕ Quantité invalide"},
                           Refusal{"Entrée", "3", "   ", "✕ Indiquez le motif du mouvement"}}) {
    SCOPED_TRACE(std::string(r.type) + " " + r.quantity);
    screen = moveStock("Huile de neem", r.type, r.quantity, r.motif);
    EXPECT_TRUE(hasLine(screen, r.notice));
    EXPECT_TRUE(hasLine(screen, "Mouvement : Huile de neem")) << "the dialog stays open";
    // Three is the starting movement plus the two withdrawals; a refusal adds nothing.
    EXPECT_EQ(stored(keys::mouvements).size(), 3u);
    // A refused dialog stays open, so it is closed before the next row of the table opens a new
    // one.
    app.run({R"({"click":"Annuler"})"});
  }
  // Field checks come first: a negative quantity and an empty reason are shown on their fields.
  screen = moveStock("Huile de neem", "Entrée", "-2", "");
  EXPECT_TRUE(hasLine(screen, "La valeur doit être supérieure ou égale à 0."));
  EXPECT_TRUE(hasLine(screen, "Veuillez renseigner ce champ."));
  app.run({R"({"click":"Annuler"})"});

  screen = moveStock("Huile de neem", "Entrée", "20", "Réception fournisseur");
  // Zero is refused for an Entrée or a Sortie but is a valid new balance. For an Ajustement the
  // stored quantity is that new balance, not the difference: 0 here, with 20 before and 0 after.
  screen = moveStock("Huile de neem", "Ajustement", "0", "inventaire");
  EXPECT_TRUE(hasLine(screen, "✓ Mouvement enregistré"));
  const Json last = stored(keys::mouvements)[0];
  EXPECT_EQ(last.str("type"), "Ajustement");
  EXPECT_EQ(last["quantite"], Json(0));
  EXPECT_EQ(last["avant"], Json(20));
  EXPECT_EQ(last["apres"], Json(0));
  EXPECT_TRUE(hasLine(screen, "Historique des mouvements (5)"));
  EXPECT_TRUE(hasLine(screen, "10/03/2026 12:00:00 | STK-0001 · Huile de neem | Ajustement | 0 litres | 20 | 0 | inventaire"));
}

// Keeps one edit form open through two refused saves, so each later step relies on what was typed
// earlier.
TEST_F(Stocks, EditKeepsTheBalanceRefusesAUnitChangeAndFollowsTheThreshold) {
  addArticle("Oignon violet", "40");
  std::string screen = app.run({R"({"click":"Modifier","row":"Oignon violet"})"});
  EXPECT_TRUE(hasLine(screen, "Modifier le stock"));
  EXPECT_TRUE(hasLine(screen, "Quantité initiale (modifications via « Mouvement »): 40"));
  // The raw string needs the delimiter j because the label ends in a parenthesis followed by a
  // quote, which would close a plain R"( string too early.
  EXPECT_NE(app.refused(R"j({"fill":{"Quantité initiale (modifications via « Mouvement »)":"99"}})j").find("désactivé"),
            std::string::npos);

  screen = app.run({R"({"select":{"Unité":"sacs"}})", R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Changement d’unité interdit : créez une nouvelle fiche pour éviter une incohérence "
                              "d’historique."));
  EXPECT_EQ(stored(keys::stocks)[0].str("unite"), "kg");

  // Puts the unit back first, as the refused save left "sacs" selected. The blank name then blocks
  // the save, but the threshold of 50 and the new location stay in the form, so the next step
  // needs to retype just the name.
  screen = app.run({R"({"select":{"Unité":"kg"}})",
                    R"({"fill":{"Seuil d’alerte":"50","Emplacement":"Chambre fraîche","Produit":"   "}})",
                    R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Vérifiez le produit et les quantités."));
  screen = app.run({R"({"fill":{"Produit":"Oignon violet de Galmi"}})", R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Fiche article modifiée"));
  EXPECT_TRUE(hasLine(screen, "STK-0001 | 📦 · Oignon violet de Galmi · Sans observation | Production | 40 kg | "
                              "Chambre fraîche | À réapprovisionner | [Mouvement] · [Modifier] · [Supprimer]"));
  // Label, figure and note are matched together across their line breaks, which ties the 1 to the
  // alerts and not to another figure.
  EXPECT_NE(screen.find("Alertes\n1\nau seuil minimum"), std::string::npos);
  const Json a = stored(keys::stocks)[0];
  EXPECT_EQ(a["quantite"], Json(40));
  EXPECT_EQ(a["seuilAlerte"], Json(50));
  EXPECT_EQ(stored(keys::mouvements).size(), 1u) << "an edit writes no movement";

  // The shorter name still finds the renamed row. 40 + 10.5 gives 50.5, above the threshold of 50,
  // so the status returns to Disponible and the alert count falls to 0.
  screen = moveStock("Oignon violet", "Entrée", "10.5", "récolte");
  EXPECT_TRUE(hasLine(screen, "STK-0001 | 📦 · Oignon violet de Galmi · Sans observation | Production | 50,5 kg | "
                              "Chambre fraîche | Disponible | [Mouvement] · [Modifier] · [Supprimer]"));
  EXPECT_NE(screen.find("Alertes\n0\nau seuil minimum"), std::string::npos);
}

// A movement touches two lists, and a failure on one must leave both as they were. The comparison
// uses the raw stored text, so even a rewrite in another form would show.
TEST_F(Stocks, RefusedWritesChangeNeitherTheArticleNorTheHistory) {
  addArticle("Urée", "10", R"(,"Unité":"sacs")");
  const std::string stocksBefore = *app.store().readText(keys::stocks);
  const std::string movesBefore = *app.store().readText(keys::mouvements);

  // The movement list refuses: the article's balance must not change alone.
  app.run({R"({"storeFault":{"key":"norvel-mar-stock-mouvements-v1"}})"});
  std::string screen = moveStock("Urée", "Sortie", "4", "apport");
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  EXPECT_FALSE(hasLine(screen, "✓ Mouvement enregistré"));
  EXPECT_TRUE(hasLine(screen, "Mouvement : Urée")) << "the typing is kept for another try";
  EXPECT_TRUE(hasLine(screen, "Historique des mouvements (1)"));
  EXPECT_NE(screen.find("| 10 sacs |"), std::string::npos);
  EXPECT_EQ(*app.store().readText(keys::stocks), stocksBefore);
  EXPECT_EQ(*app.store().readText(keys::mouvements), movesBefore);

  // A new article with a starting quantity is refused whole too.
  screen = app.run({R"({"click":"Annuler"})"});
  // Uses a quantity of 3 because a start at 0 writes no movement and would not touch the failing
  // list.
  screen = addArticle("Fumier", "3");
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  EXPECT_TRUE(hasLine(screen, "Nouveau stock"));
  EXPECT_EQ(*app.store().readText(keys::stocks), stocksBefore);

  app.run({R"({"storeFault":{"clear":true}})"});
  // No field is filled again: the form kept its values after the refusal, so one click is enough
  // once the fault is cleared.
  screen = app.run({R"({"click":"Créer le stock"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Article créé"));
  screen = moveStock("Urée", "Sortie", "4", "apport");
  EXPECT_TRUE(hasLine(screen, "✓ Mouvement enregistré"));
  // After the restart the page is opened again, so the figures below show what was really saved.
  // Three movements are the two starting ones and the withdrawal, and 10 − 4 leaves 6 sacs.
  app.restart();
  screen = app.run({R"({"open":"Stocks"})"});
  EXPECT_TRUE(hasLine(screen, "Historique des mouvements (3)"));
  EXPECT_NE(screen.find("| 6 sacs |"), std::string::npos);
}

TEST_F(Stocks, FiguresSearchAndHistoryOfStoredArticles) {
  // Writes the lists straight to the store to set up rows with an empty location and a movement
  // whose article is gone, then restarts so that the page is opened on them.
  ASSERT_TRUE(app.store().writeValue(
      keys::stocks,
      *Json::parse(R"([{"produit":"Tomate","categorie":"Production","quantite":1200.5,"unite":"kg","emplacement":"",)"
                   R"("seuilAlerte":0,"observations":"","id":"a","code":"STK-0001"},)"
                   R"({"produit":"Tomate","categorie":"Production","quantite":1.5,"unite":"tonnes","emplacement":"Chambre froide",)"
                   R"("seuilAlerte":0,"observations":"","id":"b","code":"STK-0002"},)"
                   R"({"produit":"Tomate","categorie":"Production","quantite":120,"unite":"caisses","emplacement":"",)"
                   R"("seuilAlerte":0,"observations":"","id":"c","code":"STK-0003"},)"
                   R"({"produit":"Neem","categorie":"Phytosanitaire","quantite":2.5,"unite":"litres",)"
                   R"("emplacement":"Armoire phytosanitaire","seuilAlerte":3,"observations":"","id":"d","code":"STK-0004"}])")));
  ASSERT_TRUE(app.store().writeValue(
      keys::mouvements,
      *Json::parse(R"([{"id":"m2","stockId":"disparu","stockCode":"STK-0009","produit":"Chou","type":"Sortie",)"
                   R"("quantite":1234.5678,"avant":1300,"apres":65.4322,"motif":"vente","createdAt":"2026-03-09T23:30:00.000Z"}])")));
  app.restart();
  std::string screen = app.run({R"({"open":"Stocks"})"});
  EXPECT_NE(screen.find("Lignes de stock\n4\nenregistrements locaux"), std::string::npos);
  EXPECT_NE(screen.find("Quantité totale\n2\u202F700,5 kg\n2,5 litres\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Produits\n2\nréférences différentes"), std::string::npos);
  // Neem is the one alert, with 2.5 against a threshold of 3. The other three rows have a
  // threshold of 0, which raises none.
  EXPECT_NE(screen.find("Alertes\n1\nau seuil minimum"), std::string::npos);
  EXPECT_TRUE(hasLine(screen, "STK-0001 | 📦 · Tomate · Sans observation | Production | 1\u202F200,5 kg | — | Disponible | "
                              "[Mouvement] · [Modifier] · [Supprimer]"));
  EXPECT_TRUE(hasLine(screen, "STK-0004 | 📦 · Neem · Sans observation | Phytosanitaire | 2,5 litres | "
                              "Armoire phytosanitaire | À réapprovisionner | [Mouvement] · [Modifier] · [Supprimer]"));
  // Local time (UTC+1) and no unit for an article that is gone.
  EXPECT_TRUE(hasLine(screen, "10/03/2026 00:30:00 | STK-0009 · Chou | Sortie | 1\u202F234,568 | 1\u202F300 | 65,432 | vente"));

  // The search ignores case and outer spaces, and finds Neem by its location. The checks look for
  // a code followed by " |", the form used in the article table, because history rows put " ·"
  // after the code.
  screen = app.run({R"({"fill":{"Rechercher":"  ARMOIRE "}})"});
  EXPECT_NE(screen.find("STK-0004 |"), std::string::npos);
  EXPECT_EQ(screen.find("STK-0001 |"), std::string::npos);
  screen = app.run({R"({"fill":{"Rechercher":"caisses"}})"});
  EXPECT_NE(screen.find("STK-0003 |"), std::string::npos);
  EXPECT_EQ(screen.find("STK-0004 |"), std::string::npos);
  screen = app.run({R"({"fill":{"Rechercher":"carotte"}})"});
  EXPECT_TRUE(hasLine(screen, "Aucun résultat"));
  EXPECT_TRUE(hasLine(screen, "Modifiez votre recherche."));
  EXPECT_FALSE(hasLine(screen, "[Nouveau stock]"));
  EXPECT_TRUE(hasLine(screen, "Historique des mouvements (1)")) << "the history is not filtered";
  screen = app.run({R"({"click":"Réinitialiser"})"});
  EXPECT_NE(screen.find("STK-0001 |"), std::string::npos);

  // Without litres, sacs, unités or doses, the second line says how kg are counted.
  screen = app.run({R"({"click":"Mouvement","row":"Neem"})", R"({"select":{"Opération":"Ajustement"}})",
                    R"({"fill":{"Nouveau solde":"0","Motif obligatoire":"inventaire"}})",
                    R"({"click":"Enregistrer le mouvement"})"});
  EXPECT_NE(screen.find("Quantité totale\n2\u202F700,5 kg\nkg et tonnes convertis en kg\n"), std::string::npos);
}

// Plays the part of another page by calling openModule on the session. That call is not a scripted
// step, so a "screen" step follows each time to read what is now displayed.
TEST_F(Stocks, AnotherPageOpensTheFormsWithPresets) {
  app.run({R"({"open":"Stocks"})"});
  app.session().openModule(
      "stocks", Json::object({{"form", "new"},
                              {"presets", Json::object({{"categorie", "Intrant"}, {"emplacement", "Magasin à intrants"}})}}));
  std::string screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "Catégorie: Intrant"));
  EXPECT_TRUE(hasLine(screen, "Emplacement: Magasin à intrants"));
  screen = app.run({R"j({"fill":{"Produit":"NPK 15-15-15","Quantité initiale (modifications via « Mouvement »)":"8"}})j",
                    R"({"select":{"Unité":"sacs"}})", R"({"click":"Créer le stock"})"});
  EXPECT_TRUE(hasLine(screen, "STK-0001 | 📦 · NPK 15-15-15 · Sans observation | Intrant | 8 sacs | Magasin à intrants | "
                              "Disponible | [Mouvement] · [Modifier] · [Supprimer]"));

  const std::string id(stored(keys::stocks)[0].str("id"));
  // The preset quantity is the number 2 and is shown as text in the field. The reason has no
  // preset and is typed before saving; 8 − 2 then leaves 6 sacs.
  app.session().openModule("stocks", Json::object({{"form", "movement"},
                                                   {"id", id},
                                                   {"presets", Json::object({{"type", "Sortie"}, {"quantite", 2}})}}));
  screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "Mouvement : NPK 15-15-15"));
  EXPECT_TRUE(hasLine(screen, "Opération: Sortie"));
  EXPECT_TRUE(hasLine(screen, "Quantité: 2"));
  screen = app.run({R"({"fill":{"Motif obligatoire":"Apport planche 3"}})", R"({"click":"Enregistrer le mouvement"})"});
  EXPECT_NE(screen.find("| 6 sacs |"), std::string::npos);

  app.session().openModule("stocks", Json::object({{"form", "edit"}, {"id", id}}));
  screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "Modifier le stock"));
  EXPECT_TRUE(hasLine(screen, "Produit: NPK 15-15-15"));
}


// An article stored with an id the page cannot name it by (a number here)
// is listed with its actions off and the reason, never with buttons that do
// nothing; the others work, and it is kept as stored.
TEST_F(Stocks, ArticleWithANumericIdShowsItsActionsDisabledWithTheReason) {
  // Kept as exact text and stored with writeText, so that the end of the test can compare the
  // entry character for character, with its id still the number 7.
  const std::string odd =
      R"({"id":7,"code":"STK-0007","produit":"Oignons violets","categorie":"Production","quantite":120,"unite":"kg",)"
      R"("emplacement":"Magasin principal","seuilAlerte":0,"observations":""})";
  const std::string fine =
      R"({"id":"a1","code":"STK-0001","produit":"Compost","categorie":"Intrant","quantite":10,"unite":"kg",)"
      R"("emplacement":"Magasin principal","seuilAlerte":0,"observations":""})";
  ASSERT_TRUE(app.store().writeText(keys::stocks, "[" + odd + "," + fine + "]"));
  std::string screen = app.run({R"({"open":"Stocks"})"});
  EXPECT_TRUE(hasLine(screen, "STK-0007 | 📦 · Oignons violets · Sans observation | Production | 120 kg | "
                              "Magasin principal | Disponible | [Mouvement] (désactivé) · [Modifier] (désactivé) · "
                              "[Supprimer] (désactivé)"))
      << screen;
  // The reason is looked for in the full reply to the last run, so this check comes before further
  // steps are sent.
  EXPECT_NE(app.lastReply().stringify().find(
                "Action indisponible : cet enregistrement n’a pas d’identifiant lisible"),
            std::string::npos);
  for (const char* label : {"Mouvement", "Modifier", "Supprimer"})
    EXPECT_NE(app.refused(std::string(R"({"click":")") + label + R"(","row":"Oignons"})").find("désactivé"),
              std::string::npos)
        << label;

  // Saving a movement on Compost writes the article list again, the moment at which the odd entry
  // could be altered or dropped. The checks below confirm it is still there, in first place and
  // unchanged.
  screen = moveStock("Compost", "Entrée", "5", "Livraison");
  EXPECT_TRUE(hasLine(screen, "STK-0001 | 📦 · Compost · Sans observation | Intrant | 15 kg | Magasin principal | "
                              "Disponible | [Mouvement] · [Modifier] · [Supprimer]"))
      << screen;
  const Json articles = stored(keys::stocks);
  ASSERT_EQ(articles.size(), 2u);
  EXPECT_EQ(articles[0].stringify(), odd);
}

}  // namespace
}  // namespace norvel
