/*
 * Checks the yield text by itself, then follows processing lots from the Transformation form to
 * the store and back to the list. The page test is one long session: later steps use the form
 * contents, the lots and the store faults left by earlier ones, so its runs cannot be reordered. A
 * new lot goes to the front of the stored list, an edited one keeps its place, and a refused write
 * leaves the stored data as it was.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "operations/processing.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

TEST(ProcessingYield, ReadsQuantitiesAsTyped) {
  struct Case {
    const char* in;
    const char* out;
    const char* yield;
  };
  // The yield is output over input: 250 / 1000.5 is 0.249875, shown as 24,99 %. Spaces inside a
  // number are dropped, the narrow no-break space included, so 8 and 0 read as 80 and 20 / 80
  // gives 25 %. An empty output counts as 0, but an empty or zero input leaves nothing to divide
  // by and gives a dash. A yield above 100 is not capped.
  for (const Case& c : {Case{"1 000,5", "250", "24,99 %"}, Case{"100", "", "0 %"}, Case{"", "25", "—"},
                        Case{"0", "25", "—"}, Case{"100", "120", "120 %"}, Case{"abc", "1", "—"},
                        Case{"100", "-1", "—"}, Case{" 8\u202F0 ", "20", "25 %"}, Case{"3", "1", "33,33 %"}})
    EXPECT_EQ(processing::yieldText(c.in, c.out), c.yield) << c.in << " / " << c.out;
}

class ProcessingPage : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  Json stored() { return app.store().readList(keys::transformation); }
};

TEST_F(ProcessingPage, LotsAreCheckedListedNewestFirstAndKeepTheirPlace) {
  ASSERT_TRUE(app.store().writeValue(
      keys::transformation,
      *Json::parse(R"j([{"reference":"TR-OLD","matiere":"Oignons","produitFini":"Oignon séché","statut":"Terminée",
                         "id":"nodate"},
                        {"date":"2026-02-01","reference":"TR-001","matiere":"Tomates","produitFini":"Purée",
                         "quantiteEntree":"","quantiteSortie":"","unite":"kg","atelier":"","responsable":"",
                         "statut":"Annulée","observations":"","id":"t1"}])j")));
  std::string screen = app.run({R"j({"open":"Transformation"})j"});
  EXPECT_EQ(screen.find("TR-OLD"), std::string::npos);
  EXPECT_TRUE(hasLine(screen, "01/02/2026 | TR-001 | Tomates | Purée | — / — kg | — | Annulée | [Modifier] · [Supprimer]"));
  // TR-001 is "Annulée", a state without a counter of its own, so the total is 1 while the three
  // others are 0. TR-OLD is "Terminée" but hidden, and so is not counted.
  EXPECT_NE(screen.find("Total lots\n1\nPlanifiés\n0\nEn cours\n0\nTerminés\n0\n"), std::string::npos);

  struct Case {
    const char* fill;
    const char* message;
  };
  // The cases build on one another, because a refused save keeps the form. The second gives a new
  // reference and relies on the material and product typed in the first. After the last one, only
  // the output quantity is still wrong: "2,5,0" has two commas.
  for (const Case& c : {Case{R"j({"Référence du lot":" ","Matière première":"Tomates","Produit fini":"Tomate séchée"})j",
                             "Renseignez la date, la référence, la matière première et le produit fini."},
                        Case{R"j({"Référence du lot":"TR-002","Quantité entrante":"-5"})j",
                             "La quantité entrante doit être un nombre positif ou nul."},
                        Case{R"j({"Quantité entrante":"cinq"})j", "La quantité entrante doit être un nombre positif ou nul."},
                        Case{R"j({"Quantité entrante":"1 000,5","Quantité sortante":"2,5,0"})j",
                             "La quantité sortante doit être un nombre positif ou nul."}}) {
    // The case's text is already a JSON object, so it goes into the step as it is.
    screen = app.run({std::string(R"j({"fill":)j") + c.fill + "}", R"j({"click":"Enregistrer le lot"})j"});
    EXPECT_TRUE(hasLine(screen, c.message)) << c.fill;
  }
  // Typing clears the message; the yield follows the typing.
  screen = app.run({R"j({"fill":{"Quantité sortante":"250"}})j"});
  EXPECT_FALSE(hasLine(screen, "La quantité sortante doit être un nombre positif ou nul."));
  EXPECT_TRUE(hasLine(screen, "Rendement indicatif: 24,99 %"));
  // Saves what the refused attempts left in the form, with 250 as the corrected output.
  screen = app.run({R"j({"click":"Enregistrer le lot"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot de transformation enregistré avec succès."));
  EXPECT_TRUE(hasLine(screen, "10/03/2026 | TR-002 | Tomates | Tomate séchée | 1 000,5 / 250 kg | 24,99 % | Planifiée | "
                              "[Modifier] · [Supprimer]"));
  EXPECT_TRUE(hasLine(screen, "Quantité entrante: ")) << "the form is reset";
  const Json list = stored();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].str("reference"), "TR-002") << "new lots come first";
  EXPECT_EQ(list[1].str("id"), "nodate") << "the hidden lot is kept";
  // The id of a new lot cannot be known in advance, so it is taken out of a copy before the rest
  // is compared.
  Json added = list[0];
  added.remove("id");
  // Quantities are stored as typed, space and comma included; they are read as numbers for the
  // checks and the yield.
  EXPECT_EQ(added.stringify(), R"j({"date":"2026-03-10","reference":"TR-002","matiere":"Tomates",)j"
                               R"j("produitFini":"Tomate séchée","quantiteEntree":"1 000,5","quantiteSortie":"250",)j"
                               R"j("unite":"kg","atelier":"","responsable":"","statut":"Planifiée","observations":""})j");

  // Editing keeps the place.
  screen = app.run({R"j({"click":"Modifier","row":"TR-001"})j"});
  EXPECT_TRUE(hasLine(screen, "Modifier un lot"));
  // The other fields were loaded from the lot by "Modifier". An output larger than the input is
  // accepted.
  screen = app.run({R"j({"fill":{"Quantité entrante":"100","Quantité sortante":"120"}})j",
                    R"j({"select":{"Unité":"litres","Statut":"Terminée"}})j", R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot modifié avec succès."));
  EXPECT_TRUE(hasLine(screen, "01/02/2026 | TR-001 | Tomates | Purée | 100 / 120 litres | 120 % | Terminée | "
                              "[Modifier] · [Supprimer]"));
  EXPECT_EQ(stored()[2].str("id"), "t1");

  screen = app.run({R"j({"click":"Supprimer","row":"TR-002"})j", R"j({"click":"Confirmer"})j"});
  EXPECT_TRUE(hasLine(screen, "Lot supprimé."));
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(stored()[0].str("id"), "nodate");
  EXPECT_EQ(stored()[1].str("id"), "t1");

  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"Supprimer","row":"TR-001"})j",
                    R"j({"click":"Confirmer"})j"});
  EXPECT_TRUE(hasLine(screen, "Impossible d'enregistrer localement. Vérifiez l'espace disponible."));
  EXPECT_EQ(stored().size(), 2u);

  // Lifts the fault so that the test's own write succeeds and the next refusal comes from the
  // damaged text.
  app.run({R"j({"storeFault":{"clear":true}})j"});
  ASSERT_TRUE(app.store().writeText(keys::transformation, "[1,"));
  screen = app.run({R"j({"click":"Annuler"})j", R"j({"fill":{"Référence du lot":"TR-3","Matière première":"Oignons",
                                                           "Produit fini":"Oignon séché"}})j",
                    R"j({"click":"Enregistrer le lot"})j"});
  EXPECT_TRUE(hasLine(screen, "Impossible d'enregistrer localement. Vérifiez l'espace disponible."));
  EXPECT_TRUE(hasLine(screen, "Référence du lot: TR-3")) << "the form is kept";
  // The damaged text is not replaced by a list holding just the new lot. The page gives the same
  // message as for a full store.
  EXPECT_EQ(*app.store().readText(keys::transformation), "[1,");
}

}  // namespace
}  // namespace norvel
