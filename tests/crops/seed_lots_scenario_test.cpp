/*
 * Drives the seed lots page through scripted clicks and fills, then compares the rendered text and
 * the stored list with what is expected. The fixture keeps one temporary directory and one
 * application per test, and page state such as an open form, a filter or a notice carries over
 * from one run call to the next, so the steps depend on their order. Lists written straight to the
 * store are followed by a restart, except where a test needs the page to meet data that changed
 * after it opened.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "crops/seed_lots.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Builds a lot as it would lie in the store, bought on 10/01/2026. The fixed updatedAt lets a test
// detect that an action rewrote the record.
Json lot(std::string_view id, std::string_view code, std::string_view species, std::string_view expiry,
         std::string_view statut = "Disponible", std::string_view variety = "") {
  return Json::object({{"espece", species}, {"variete", variety}, {"fournisseur", ""}, {"numeroLot", ""},
                       {"quantite", 100}, {"unite", "g"}, {"dateAchat", "2026-01-10"}, {"datePeremption", expiry},
                       {"tauxGermination", 85}, {"statut", statut}, {"observations", ""}, {"id", id}, {"code", code},
                       {"createdAt", "2026-01-10T10:00:00.000Z"}, {"updatedAt", "2026-01-10T10:00:00.000Z"}});
}

// Today is 10/03/2026 in every scenario.
class SeedLotsPage : public ::testing::Test {
 protected:
  // Declared before app, which is built from its path and must be destroyed before the directory
  // goes.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Reads the store afresh on each call, so it shows what was written and not what the page
  // displays.
  Json lots() { return app.store().readList(keys::semences); }

  // Replaces the whole list under the key, then restarts the application on it. A failed ASSERT
  // leaves just this helper; the calling test goes on.
  void store(std::string_view key, Json list) {
    ASSERT_TRUE(app.store().writeValue(key, list));
    app.restart();
  }
};

// With today at 10/03/2026, the soon window covers day 0 to day 60 inclusive: 09/05 is 60 days
// away and flagged, 10/05 is 61 and is not.
TEST_F(SeedLotsPage, ExpiryStatesFiguresAndOrder) {
  store(keys::semences, Json::array({lot("l1", "SEM-0001", "Tomate", ""),            // undated: last, never expired
                                     lot("l2", "SEM-0002", "Oignon", "2026-05-10"),  // T+61: nothing shown
                                     lot("l3", "SEM-0003", "Chou", "2026-05-09"),    // T+60: soon
                                     lot("l4", "SEM-0004", "Laitue", "2026-03-10"),  // today: soon, not expired
                                     lot("l5", "SEM-0005", "Piment", "2026-03-09"),  // yesterday: expired
                                     lot("l6", "SEM-0006", "Gombo", "2026-03-09", "Épuisé"),
                                     lot("l7", "SEM-0007", "Tomate", "")}));
  const std::string screen = app.run({R"j({"open":"Semences"})j"});
  // Six of the seven lots are available. The species figure is also 6, but for another reason:
  // Tomate appears twice, and Gombo counts although its lot is exhausted.
  for (auto line : {"Lots disponibles", "6", "6 espèce(s)", "Périmés", "à ne plus semer", "Péremption proche",
                    "dans les 60 jours", "Filtrer par statut: Disponibles"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  const auto at = [&](std::string_view row) { return screen.find(row); };
  // Rows are matched by their beginning, so most stop before the action buttons; the first is
  // written out in full to pin those too.
  const std::vector<std::string> rows = {
      "SEM-0005 | Piment · variété non précisée | — | 100 g | 85 % | 09/03/2026 · périmée | 0 | Disponible | "
      "[Modifier] · [Épuisé] · [Supprimer]",
      "SEM-0004 | Laitue · variété non précisée | — | 100 g | 85 % | 10/03/2026 · bientôt | 0 | Disponible |",
      "SEM-0003 | Chou · variété non précisée | — | 100 g | 85 % | 09/05/2026 · bientôt | 0 |",
      "SEM-0002 | Oignon · variété non précisée | — | 100 g | 85 % | 10/05/2026 | 0 |",
      "SEM-0001 | Tomate · variété non précisée | — | 100 g | 85 % | — | 0 |",
      "SEM-0007 | Tomate"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Must stop the test: npos is the largest position, so a missing row would pass the order
    // check below as if it came last.
    ASSERT_NE(at(rows[i]), std::string::npos) << rows[i];
    if (i) {
      EXPECT_LT(at(rows[i - 1]), at(rows[i])) << "earliest expiry first, undated last in stored order: " << rows[i];
    }
  }
  EXPECT_EQ(at("SEM-0006"), std::string::npos) << "an exhausted lot is not among the available ones";
  // Figures: one expired lot, two expiring soon among the available lots.
  EXPECT_NE(screen.find("Périmés\n1\nà ne plus semer"), std::string::npos);
  // The two are SEM-0003 and SEM-0004. SEM-0006 has also passed its date, but being exhausted it
  // leaves the expired figure at 1.
  EXPECT_NE(screen.find("Péremption proche\n2\ndans les 60 jours"), std::string::npos);
}

// One form is filled across the whole test, so values from earlier steps remain in later ones.
TEST_F(SeedLotsPage, SaveChecksInOrderThenCreates) {
  app.run({R"j({"open":"Semences"})j", R"j({"click":"+ Nouveau lot de semences"})j"});
  struct Step {
    const char* change;
    const char* message;
  };
  // Each step corrects the fault of the one before and adds the next: germination goes from 101 to
  // 100, then the purchase date from 11/03 to 01/03, which leaves the expiry of 28/02 as the last
  // obstacle.
  for (const Step& s : {
           Step{R"j({"fill":{"Taux de germination (%)":"101"}})j", "Le taux de germination va de 0 à 100 %."},
           Step{R"j({"fill":{"Taux de germination (%)":"100","Date d’achat":"2026-03-11"}})j", "Date d’achat dans le futur."},
           Step{R"j({"fill":{"Date d’achat":"2026-03-01","Date de péremption":"2026-02-28"}})j",
                "La péremption doit suivre l’achat."},
       }) {
    const std::string screen = app.run({s.change, R"j({"click":"Enregistrer le lot"})j"});
    EXPECT_TRUE(hasLine(screen, s.message)) << s.change;
    EXPECT_TRUE(hasLine(screen, "Nouveau lot de semences")) << "the form stays open: " << s.change;
  }
  // An empty purchase date accepts any expiry; texts are trimmed.
  std::string screen = app.run({R"j({"fill":{"Date d’achat":"","Variété":" Mongal F1 ","Fournisseur":" Agro Sahel ",)j"
                                R"j("Numéro de lot":" A12 ","Quantité":"250"}})j",
                                R"j({"click":"Enregistrer le lot"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot de semences SEM-0001 enregistré."));
  EXPECT_FALSE(hasLine(screen, "Nouveau lot de semences"));
  // The expiry of 28/02 and the rate of 100 were left by the loop above. A lot already expired can
  // be saved, and the row marks it as such.
  EXPECT_TRUE(hasLine(screen, "SEM-0001 | Tomate · Mongal F1 | Agro Sahel · lot A12 | 250 g | 100 % | 28/02/2026 · "
                              "périmée | 0 | Disponible | [Modifier] · [Épuisé] · [Supprimer]"));
  Json stored = lots()[0];
  // A new lot gets the same instant for both times; a later edit moves updatedAt alone.
  EXPECT_EQ(stored.str("createdAt"), stored.str("updatedAt"));
  // The id and times differ from run to run, so they are dropped before the exact comparison.
  for (auto f : {"id", "createdAt", "updatedAt"}) stored.remove(f);
  EXPECT_EQ(stored.stringify(),
            R"j({"espece":"Tomate","variete":"Mongal F1","fournisseur":"Agro Sahel","numeroLot":"A12","quantite":250,)j"
            R"j("unite":"g","dateAchat":"","datePeremption":"2026-02-28","tauxGermination":100,"statut":"Disponible",)j"
            R"j("observations":"","code":"SEM-0001"})j");

  // The crop-cycle form offers the lot just written.
  screen = app.run({R"j({"open":"Cultures"})j", R"j({"click":"+ Nouvelle culture"})j",
                    R"j({"select":{"Lot de semences":"SEM-0001 · Mongal F1 · lot A12"}})j"});
  // The lot can be chosen for a crop although it has expired.
  EXPECT_TRUE(hasLine(screen, "Lot de semences: SEM-0001 · Mongal F1 · lot A12"));
  // Leaves the crop form and returns to the seed page, where the next clicks find their buttons.
  app.run({R"j({"click":"Annuler"})j", R"j({"open":"Semences"})j"});

  // A refused write closes the form, says so and keeps the list.
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"+ Nouveau lot de semences"})j",
                    R"j({"click":"Enregistrer le lot"})j"});
  // Nothing was filled in, so the form's initial values pass the checks and the failure comes from
  // the write itself.
  EXPECT_TRUE(hasLine(screen, "Erreur : impossible de sauvegarder."));
  EXPECT_FALSE(hasLine(screen, "Nouveau lot de semences"));
  EXPECT_EQ(lots().size(), 1u);
}

TEST_F(SeedLotsPage, QuickStatusAndFiltersStartingOnAvailableLots) {
  store(keys::semences, Json::array({lot("l1", "SEM-0001", "Tomate", "2026-12-01", "Disponible", "Mongal F1"),
                                     lot("l2", "SEM-0002", "Oignon", "2026-12-01", "Épuisé", "Violet de Galmi")}));
  // Several rows can hold a button with the same label, so the row is named by its code.
  std::string screen = app.run({R"j({"open":"Semences"})j", R"j({"click":"Épuisé","row":"SEM-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "SEM-0001 marqué épuisé."));
  EXPECT_EQ(lots()[0].str("statut"), "Épuisé");
  EXPECT_NE(lots()[0].str("updatedAt"), "2026-01-10T10:00:00.000Z");
  // The page starts on available lots; once SEM-0001 is exhausted like SEM-0002, no row is left.
  EXPECT_TRUE(hasLine(screen, "Aucun résultat"));

  // The status filter is widened first, since SEM-0002 is exhausted at this point. GALMI then
  // matches the variety Violet de Galmi whatever the case.
  screen = app.run({R"j({"select":{"Filtrer par statut":"Tous"}})j", R"j({"fill":{"Rechercher une semence":"GALMI"}})j"});
  EXPECT_EQ(screen.find("SEM-0001 |"), std::string::npos);
  screen = app.run({R"j({"click":"Disponible","row":"SEM-0002"})j"});
  EXPECT_TRUE(hasLine(screen, "SEM-0002 de nouveau disponible."));
  screen = app.run({R"j({"click":"Réinitialiser"})j"});
  // A reset goes back to the starting filter, available lots, and not to all of them; it also
  // empties the search.
  EXPECT_TRUE(hasLine(screen, "Filtrer par statut: Disponibles"));
  EXPECT_TRUE(hasLine(screen, "Rechercher une semence: "));
  EXPECT_NE(screen.find("SEM-0002 |"), std::string::npos);
  EXPECT_EQ(screen.find("SEM-0001 |"), std::string::npos);

  // A refused write changes nothing and says so; the notice stays until clicked.
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"Épuisé","row":"SEM-0002"})j"});
  EXPECT_TRUE(hasLine(screen, "Erreur : impossible de sauvegarder."));
  // The stored status is read back because the screen alone would not prove that the refused write
  // left the list intact.
  EXPECT_EQ(lots()[1].str("statut"), "Disponible");
  screen = app.run({R"j({"click":"Fermer le message"})j"});
  EXPECT_FALSE(hasLine(screen, "Erreur : impossible de sauvegarder."));
}

TEST_F(SeedLotsPage, ALotNamedByANurseryBatchCannotBeDeleted) {
  // Written before the lots so that the restart inside store covers both lists.
  ASSERT_TRUE(app.store().writeValue(keys::pepiniere, Json::array({Json::object({{"id", "b1"}, {"code", "PEP-0001"},
                                                                                  {"semenceId", "l1"}})})));
  store(keys::semences, Json::array({lot("l1", "SEM-0001", "Tomate", "", "Disponible", "Mongal F1"),
                                     lot("l2", "SEM-0002", "Oignon", "")}));
  std::string screen = app.run({R"j({"open":"Semences"})j"});
  // The column before the status counts the records that name the lot, here the one nursery batch.
  EXPECT_NE(screen.find("SEM-0001 | Tomate · Mongal F1 | — | 100 g | 85 % | — | 1 | Disponible"), std::string::npos);
  EXPECT_NE(screen.find("Utilisations\n1\ncultures et pépinières tracées"), std::string::npos);
  screen = app.run({R"j({"click":"Supprimer","row":"SEM-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot utilisé par une culture ou une pépinière : suppression refusée (traçabilité)."));
  // The use check comes before the confirmation, so a lot in use does not get as far as the
  // question.
  EXPECT_FALSE(hasLine(screen, "Supprimer ce lot ?"));

  // Counted from the store: a crop cycle naming the other lot after the page opened.
  ASSERT_TRUE(app.store().writeValue(keys::cultures, Json::array({Json::object({{"id", "c1"}, {"semenceId", "l2"}})})));
  // No restart separates this click from the write above: the page must look up uses at the moment
  // of deletion, not when it opened.
  screen = app.run({R"j({"click":"Supprimer","row":"SEM-0002"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot utilisé par une culture ou une pépinière : suppression refusée (traçabilité)."));
  // With the crop cycles gone nothing names l2, and the same click now leads to the confirmation.
  ASSERT_TRUE(app.store().remove(keys::cultures));
  screen = app.run({R"j({"click":"Supprimer","row":"SEM-0002"})j"});
  EXPECT_TRUE(hasLine(screen, "Supprimer ce lot ?"));
  EXPECT_TRUE(hasLine(screen, "SEM-0002 · Oignon"));
  // The first click just asks; this second one removes the lot.
  screen = app.run({R"j({"click":"Supprimer définitivement"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot supprimé."));
  EXPECT_EQ(lots().size(), 1u);
}

TEST_F(SeedLotsPage, ALotWrittenByAPurchaseIsListedEditedAndNumberedAfter) {
  // The second argument is the list of existing lots, from which the next code is taken: after
  // SEM-0041 comes SEM-0042, though the list holds a single lot.
  const Json bought = seeds::purchasedLot({.purchaseCode = "ACH-0003",
                                           .espece = "Oignon",
                                           .variete = " Violet de Galmi ",
                                           .fournisseur = "Semencier du Fleuve",
                                           .numeroLot = "G-77",
                                           .quantite = 2,
                                           .unite = "kg",
                                           .dateAchat = "2026-03-02",
                                           .datePeremption = "2027-03-02",
                                           .tauxGermination = 90,
                                           .now = "2026-03-02T09:00:00.000Z"},
                                          Json::array({lot("l1", "SEM-0041", "Tomate", "")}));
  EXPECT_EQ(bought.str("code"), "SEM-0042");
  EXPECT_EQ(bought.str("observations"), "Acheté (ACH-0003)");
  // Field names are joined in stored order, to be compared again after the edit.
  std::string order;
  for (const auto& m : bought.members()) order += std::string(m.name()) + " ";
  EXPECT_EQ(order, "id code espece variete fournisseur numeroLot quantite unite dateAchat datePeremption tauxGermination "
                   "statut observations createdAt updatedAt ");
  // SEM-0041 served the numbering alone and is not stored, so the bought lot is the whole list.
  store(keys::semences, Json::array({bought}));

  std::string screen = app.run({R"j({"open":"Semences"})j"});
  // The variety was given with outer spaces and appears without them.
  EXPECT_NE(screen.find("SEM-0042 | Oignon · Violet de Galmi | Semencier du Fleuve · lot G-77 | 2 kg | 90 % | 02/03/2027 | 0 "
                        "| Disponible"),
            std::string::npos);
  screen = app.run({R"j({"click":"Modifier","row":"SEM-0042"})j"});
  EXPECT_TRUE(hasLine(screen, "Modifier le lot"));
  EXPECT_TRUE(hasLine(screen, "Observations: Acheté (ACH-0003)"));
  // A decimal comma is accepted: 1,5 is stored as the number 1.5.
  screen = app.run({R"j({"fill":{"Quantité":"1,5"}})j", R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot de semences modifié."));
  const Json edited = lots()[0];
  std::string after;
  for (const auto& m : edited.members()) after += std::string(m.name()) + " ";
  EXPECT_EQ(after, order) << "an edit keeps the purchase's field order";
  EXPECT_EQ(edited["quantite"], Json(1.5));
  // An edit keeps the creation time set by the purchase and renews updatedAt.
  EXPECT_EQ(edited.str("createdAt"), "2026-03-02T09:00:00.000Z");
  EXPECT_NE(edited.str("updatedAt"), "2026-03-02T09:00:00.000Z");

  screen = app.run({R"j({"click":"+ Nouveau lot de semences"})j", R"j({"click":"Enregistrer le lot"})j"});
  // The number follows the stored code 42, not the count of lots, which would have given SEM-0002.
  EXPECT_TRUE(hasLine(screen, "Lot de semences SEM-0043 enregistré."));
}

}  // namespace
}  // namespace norvel
