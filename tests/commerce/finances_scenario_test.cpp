/*
 * Drives the Finances screen through JSON steps and checks both the text it renders and the
 * records left in the store. Each run continues from the state of the one before: an open form,
 * its typed values and the filters carry over, so the order of steps matters. One test starts from
 * an empty store and takes a manual operation from creation to deletion. The other seeds finances
 * and a payment directly in the store, then checks totals, protection, filters and numbering.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// A purchase's expense (protected by its origin), an income named by a payment
// (protected without an origin) and a manual expense.
constexpr const char* kFinances = R"j([
  {"id":"f3","code":"FIN-0003","type":"Dépense","dateOperation":"2026-03-05","libelle":"Achat ACH-0001 · Urée · Agro Kollo","categorie":"Engrais et amendements","montant":7000,"modePaiement":"Espèces","observations":"","createdAt":"2026-03-05T10:00:00.000Z","origine":"Achat ACH-0001"},
  {"id":"f2","code":"FIN-0002","type":"Recette","dateOperation":"2026-03-04","libelle":"Versement client","categorie":"Vente de légumes","montant":5000,"modePaiement":"Espèces","observations":"","createdAt":"2026-03-04T10:00:00.000Z","origine":""},
  {"id":"f1","code":"FIN-0001","type":"Dépense","dateOperation":"2026-03-01","libelle":"Carburant","categorie":"Irrigation","montant":1500,"modePaiement":"Espèces","observations":"pompe","createdAt":"2026-03-01T10:00:00.000Z"}])j";
// The financeId "f2" is the only thing that protects FIN-0002, whose own origin is empty. Without
// this payment the protected count would be 1 instead of 2.
constexpr const char* kPayments = R"j([{"id":"p1","code":"REC-0001","venteId":"s1","venteCode":"VTE-0001","montant":5000,"mode":"Espèces","date":"2026-03-04","createdAt":"2026-03-04T10:00:00.000Z","financeId":"f2","financeCode":"FIN-0002"}])j";

// The directory is declared before the scenario because the scenario is built on its path, and
// members are constructed in declaration order and destroyed in reverse. The fixed day makes the
// form's default date and the createdAt values predictable.
class Finances : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path(), "2026-03-10"};
  // Goes to the store rather than to the screen, so a check can tell what was saved from what is
  // merely shown.
  Json stored() { return app.store().readList(keys::finances); }
};

TEST_F(Finances, ManualOperationsAreCreatedEditedAndDeleted) {
  std::string screen = app.run({R"j({"open":"Finances"})j"});
  for (const char* line : {"GESTION", "Finances", "Aucune opération enregistrée", "Ajoutez votre première recette ou dépense.",
                           "[Nouvelle opération]", "0 FCFA", "0 protégée(s)"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  screen = app.run({R"j({"click":"+ Nouvelle opération"})j"});
  for (const char* line : {"MODULE FINANCES", "Nouvelle opération", "Type: Dépense", "Date: 2026-03-10", "Libellé: ",
                           "Catégorie: Engrais et amendements", "Montant (FCFA): 0", "Mode de paiement: Espèces",
                           "[Créer l’opération]"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // The amount is valid here, so the refusal can come only from the label, which counts as empty
  // when it holds nothing but spaces.
  screen = app.run({R"j({"fill":{"Libellé":"   ","Montant (FCFA)":"1500"}})j", R"j({"click":"Créer l’opération"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Libellé et montant positif obligatoires"));
  // Now the label is good and the amount is zero, which isolates the other half of the rule. This
  // label, trailing space included, stays in the form for the steps that follow.
  screen = app.run({R"j({"fill":{"Libellé":"Salaire du gardien ","Montant (FCFA)":"0"}})j", R"j({"click":"Créer l’opération"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Libellé et montant positif obligatoires"));
  screen = app.run({R"j({"fill":{"Montant (FCFA)":"2,5"}})j", R"j({"click":"Créer l’opération"})j"});
  EXPECT_TRUE(hasLine(screen, "Nouvelle opération"));  // the form's step refuses it before the core does
  // After three refused attempts the key does not exist at all: a refusal does not even write an
  // empty list.
  EXPECT_FALSE(app.store().has(keys::finances));

  // The fault is set before the click so that the save itself fails. The form must stay open with
  // its values, because the retry below clears the fault and clicks again without filling anything
  // in.
  screen = app.run({R"j({"fill":{"Montant (FCFA)":"45000"}})j", R"j({"select":{"Catégorie":"Main-d’œuvre"}})j",
                    R"j({"storeFault":{"full":true}})j", R"j({"click":"Créer l’opération"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  EXPECT_TRUE(hasLine(screen, "Nouvelle opération"));
  screen = app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Créer l’opération"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Opération financière enregistrée"));
  Json op = stored()[0];
  EXPECT_EQ(op.str("code"), "FIN-0001");
  EXPECT_EQ(op.str("libelle"), "Salaire du gardien ");  // stored as typed
  // The id is generated and not predictable here, so it is removed before the exact comparison.
  // That comparison also fixes the field order and shows that a manual operation has no "origine"
  // field.
  op.remove("id");
  EXPECT_EQ(op.stringify(),
            R"j({"type":"Dépense","dateOperation":"2026-03-10","libelle":"Salaire du gardien ","categorie":"Main-d’œuvre",)j"
            R"j("montant":45000,"modePaiement":"Espèces","observations":"","code":"FIN-0001","createdAt":"2026-03-10T11:00:00.000Z"})j");
  // The two spaces after "gardien" come from the label's stored trailing space. Thousands are
  // grouped with a narrow no-break space (U+202F), so an ordinary space in the expected text would
  // not match.
  EXPECT_TRUE(hasLine(screen, "FIN-0001 | Dépense | 10/03/2026 | ↘ · Salaire du gardien  · Sans observation | "
                              "Main-d’œuvre | 45\u202F000 FCFA | Espèces | [Modifier] · [Supprimer]"))
      << screen;
  EXPECT_TRUE(hasLine(screen, "-45\u202F000 FCFA"));  // a negative balance keeps its sign

  // The row is picked by its code, since each row has its own "Modifier" button. The form shows
  // the bare 45000, not the grouped amount of the table.
  screen = app.run({R"j({"click":"Modifier","row":"FIN-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Modifier l’opération"));
  EXPECT_TRUE(hasLine(screen, "Montant (FCFA): 45000"));
  screen = app.run({R"j({"select":{"Type":"Recette"}})j", R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Opération financière modifiée"));
  // The edit changes the record in place: the type follows the form while the code keeps its
  // number.
  EXPECT_EQ(stored()[0].str("type"), "Recette");
  EXPECT_EQ(stored()[0].str("code"), "FIN-0001");

  // Deleting takes two steps. This click only opens the confirmation; the record goes with the
  // second one.
  screen = app.run({R"j({"click":"Supprimer","row":"FIN-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Supprimer cette opération ?"));
  EXPECT_TRUE(hasLine(screen, "L’opération FIN-0001 · Salaire du gardien  sera supprimée de cet ordinateur."));
  screen = app.run({R"j({"click":"Supprimer définitivement"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Opération financière supprimée"));
  EXPECT_EQ(stored().size(), 0u);
}

TEST_F(Finances, ProtectedOperationsFiguresAndFilters) {
  ASSERT_TRUE(app.store().writeText(keys::finances, kFinances));
  ASSERT_TRUE(app.store().writeText(keys::encaissements, kPayments));
  std::string screen = app.run({R"j({"open":"Finances"})j"});
  // Income is 5000 and expenses are 7000 + 1500 = 8500, so the balance is 5000 - 8500 = -3500.
  // FIN-0003 and FIN-0002 are the two protected rows, with both buttons disabled; FIN-0001 has no
  // "origine" field and stays editable.
  for (const char* line : {"Recettes", "5\u202F000 FCFA", "entrées enregistrées", "Dépenses", "8\u202F500 FCFA", "Solde",
                           "-3\u202F500 FCFA", "recettes − dépenses", "Opérations", "3", "2 protégée(s)",
                           "FIN-0003 | Dépense | 05/03/2026 | ↘ · Achat ACH-0001 · Urée · Agro Kollo · 🔒 Achat ACH-0001 | "
                           "Engrais et amendements | 7\u202F000 FCFA | Espèces | [Modifier] (désactivé) · [Supprimer] (désactivé)",
                           "FIN-0002 | Recette | 04/03/2026 | ↗ · Versement client · Sans observation | Vente de légumes | "
                           "5\u202F000 FCFA | Espèces | [Modifier] (désactivé) · [Supprimer] (désactivé)",
                           "FIN-0001 | Dépense | 01/03/2026 | ↘ · Carburant · pompe | Irrigation | 1\u202F500 FCFA | "
                           "Espèces | [Modifier] · [Supprimer]"})
    EXPECT_TRUE(hasLine(screen, line)) << line;

  // The buttons are disabled; the actions themselves refuse too.
  screen = app.run({R"j({"action":"finances.edit","args":{"id":"f2"}})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Écriture liée à un autre module : modification interdite"));
  EXPECT_FALSE(hasLine(screen, "Modifier l’opération"));
  // The confirming click is included so that the whole deletion path is tried. The three records
  // must still be there afterwards.
  screen = app.run({R"j({"action":"finances.delete","args":{"id":"f3"}})j", R"j({"click":"Supprimer définitivement"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Écriture liée à un autre module : suppression interdite"));
  EXPECT_EQ(stored().size(), 3u);

  screen = app.run({R"j({"select":{"Type":"Recette"}})j"});
  EXPECT_TRUE(hasLine(screen, "FIN-0002 | Recette | 04/03/2026 | ↗ · Versement client · Sans observation | Vente de légumes | "
                              "5\u202F000 FCFA | Espèces | [Modifier] (désactivé) · [Supprimer] (désactivé)"));
  // Searching for the code followed by the column separator targets the table row, not a mention
  // of the code elsewhere on the screen.
  EXPECT_EQ(screen.find("FIN-0001 |"), std::string::npos);
  // The reset is needed first: the Type filter still set to "Recette" would hide FIN-0003, which
  // is an expense. The lowercase search finds "ACH-0001", so case is ignored.
  screen = app.run({R"j({"click":"Réinitialiser"})j", R"j({"fill":{"Rechercher":"ach-0001"}})j"});
  EXPECT_NE(screen.find("FIN-0003 |"), std::string::npos);
  EXPECT_EQ(screen.find("FIN-0001 |"), std::string::npos);
  screen = app.run({R"j({"fill":{"Rechercher":"introuvable"}})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun résultat"));
  EXPECT_TRUE(hasLine(screen, "Modifiez votre recherche."));

  // A new manual operation continues the numbering, and every stored element stays.
  screen = app.run({R"j({"click":"Réinitialiser"})j", R"j({"click":"+ Nouvelle opération"})j",
                    R"j({"fill":{"Libellé":"Cotisation","Montant (FCFA)":"2000"}})j", R"j({"click":"Créer l’opération"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Opération financière enregistrée"));
  // The highest stored code is FIN-0003, so the new one is FIN-0004. It is placed at the head of
  // the list, ahead of the three seeded records.
  EXPECT_EQ(stored()[0].str("code"), "FIN-0004");
  EXPECT_EQ(stored().size(), 4u);
}

}  // namespace
}  // namespace norvel
