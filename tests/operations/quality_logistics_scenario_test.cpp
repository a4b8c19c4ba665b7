/*
 * Exercises the Qualité and Logistique pages, two registers with the same cycle: fill in the form,
 * save, edit in place, delete after a confirmation. Each step is checked in the rendered text, in
 * the stored JSON and, for several messages, in the style of the banner that carries them. Both
 * tests start from a list with one record the page does not show, to prove that it keeps its place
 * through changes to the others. Form contents and store faults last from one run to the next.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class OperationsRegisters : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  Json stored(std::string_view key) { return app.store().readList(key); }
  void seed(std::string_view key, const char* json) { ASSERT_TRUE(app.store().writeValue(key, *Json::parse(json))); }
  bool has(const std::string& screen, std::string_view text) { return screen.find(text) != std::string::npos; }
  // The style of the banner holding this text in the last reply.
  std::string bannerStyle(std::string_view text) {
    // Searches the reply as text instead of walking its JSON, and takes the first style found
    // after the banner's text. This relies on the style following the text in the same object, and
    // on a text without characters that JSON escapes.
    const std::string reply = app.lastReply().stringify();
    const auto at = reply.find("\"text\":\"" + std::string(text) + "\"");
    if (at == std::string::npos) return "absent";
    const auto style = reply.find("\"style\":\"", at);
    // 9 is the length of "style":" with its quotes, so the cut starts at the value and ends before
    // its closing quote.
    return reply.substr(style + 9, reply.find('"', style + 9) - style - 9);
  }
};

TEST_F(OperationsRegisters, QualityChecksAreRecordedEditedInPlaceAndDeleted) {
  // q0 has the same fields as q1; the small "n" in its result is what keeps it off the page.
  seed(keys::qualite,
       R"j([{"id":"q0","date":"2026-02-01","produitLot":"Oignons","resultat":"non conforme","observations":""},
            {"id":"q1","date":"2026-02-03","produitLot":"Tomates CUL-0003","resultat":"Conforme","observations":""}])j");
  std::string screen = app.run({R"j({"open":"Qualité"})j"});
  EXPECT_EQ(screen.find("Oignons"), std::string::npos) << "a result in lower case is neither shown";
  EXPECT_TRUE(has(screen, "Total contrôles\n1\nConformes\n1\nNon conformes\n0\n")) << "nor counted";
  EXPECT_TRUE(hasLine(screen, "Date du contrôle: 2026-03-10")) << "today";
  EXPECT_TRUE(hasLine(screen, "03/02/2026 | Tomates CUL-0003 | Conforme | — | [Modifier] · [Supprimer]"));

  // The date is already filled with today, so a product made of spaces is what counts as missing.
  screen = app.run({R"j({"fill":{"Produit / Lot":"   "}})j", R"j({"click":"Enregistrer le contrôle"})j"});
  EXPECT_TRUE(hasLine(screen, "Renseignez la date et le produit / lot avant d'enregistrer."));
  EXPECT_EQ(bannerStyle("Renseignez la date et le produit / lot avant d'enregistrer."), "error");

  screen = app.run({R"j({"fill":{"Produit / Lot":" Chou – CUL-0009 ","Observations":" Calibre irrégulier "}})j",
                    R"j({"select":{"Résultat du contrôle":"Non conforme"}})j", R"j({"click":"Enregistrer le contrôle"})j"});
  EXPECT_TRUE(hasLine(screen, "Contrôle qualité enregistré avec succès."));
  EXPECT_EQ(bannerStyle("Contrôle qualité enregistré avec succès."), "success");
  EXPECT_TRUE(hasLine(screen, "10/03/2026 | Chou – CUL-0009 | Non conforme | Calibre irrégulier | [Modifier] · [Supprimer]"));
  // "Non conforme" had been chosen, so this shows that saving resets the form.
  EXPECT_TRUE(hasLine(screen, "Résultat du contrôle: À vérifier"));
  // New checks go to the end of the list, unlike processing lots, which go to the front. Index 2
  // comes after the hidden q0 and after q1.
  Json added = stored(keys::qualite)[2];
  added.remove("id");
  EXPECT_EQ(added.stringify(), R"j({"date":"2026-03-10","produitLot":"Chou – CUL-0009","resultat":"Non conforme",)j"
                               R"j("observations":"Calibre irrégulier"})j");

  screen = app.run({R"j({"click":"Modifier","row":"Tomates"})j"});
  EXPECT_TRUE(hasLine(screen, "Modification en cours : ajustez les champs, puis enregistrez."));
  EXPECT_TRUE(hasLine(screen, "Les changements seront appliqués au contrôle sélectionné."));
  screen = app.run({R"j({"select":{"Résultat du contrôle":"À vérifier"}})j", R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Contrôle qualité modifié avec succès."));
  // The edit landed on the stored element at index 1. Places in the store differ from places on
  // the page, since q0 takes up index 0 unseen.
  EXPECT_EQ(stored(keys::qualite)[1].str("id"), "q1");
  EXPECT_EQ(stored(keys::qualite)[1].str("resultat"), "À vérifier");
  EXPECT_EQ(stored(keys::qualite)[0].str("resultat"), "non conforme") << "the hidden check keeps its place";

  // Deleting the check being edited resets the form.
  screen = app.run({R"j({"click":"Modifier","row":"Chou"})j", R"j({"click":"Supprimer","row":"Chou"})j"});
  EXPECT_TRUE(hasLine(screen, "10/03/2026 | Chou – CUL-0009 | Non conforme | Calibre irrégulier | "
                              "Confirmer la suppression ? · [Confirmer] · [Annuler]"));
  // When the write fails, the three checks remain and the question stays open, so the next run can
  // click "Confirmer" again without "Supprimer".
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"Confirmer"})j"});
  EXPECT_TRUE(hasLine(screen, "Suppression impossible. Les données existantes ont été conservées."));
  EXPECT_EQ(stored(keys::qualite).size(), 3u);
  screen = app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Confirmer"})j"});
  EXPECT_TRUE(hasLine(screen, "Contrôle qualité supprimé avec succès."));
  EXPECT_TRUE(hasLine(screen, "Nouveau contrôle qualité"));
  EXPECT_EQ(stored(keys::qualite).size(), 2u);
  EXPECT_EQ(stored(keys::qualite)[0].str("id"), "q0");

  // Valid JSON, but an object where a list is expected. The fault was cleared above, so the
  // refusal comes from this content.
  ASSERT_TRUE(app.store().writeText(keys::qualite, "{\"id\":1}"));
  screen = app.run({R"j({"fill":{"Produit / Lot":"Laitue"}})j", R"j({"click":"Enregistrer le contrôle"})j"});
  EXPECT_TRUE(hasLine(screen, "Enregistrement impossible. Vérifiez l'espace de stockage disponible."));
  EXPECT_EQ(*app.store().readText(keys::qualite), "{\"id\":1}");
}

TEST_F(OperationsRegisters, DeliveriesShowTheirRouteAndStatusAndKeepOlderRecords) {
  seed(keys::logistique,
       R"j([{"date":"2025-11-02","reference":"BL-OLD","produit":"Oignons","origine":"","destination":"Niamey",
             "transporteur":"","statut":"Livrée","observations":"","id":"old"},
            {"date":"2026-03-01","reference":"BL-001","produit":"Tomates","quantite":"40 caisses","origine":"",
             "destination":"Katako","transporteur":"","statut":"Annulée","observations":"","id":"l1"}])j");
  std::string screen = app.run({R"j({"open":"Logistique"})j"});
  // The field has to be there but may be empty: BL-002 below is stored with an empty quantity and
  // is shown.
  EXPECT_EQ(screen.find("BL-OLD"), std::string::npos) << "no quantite: not shown";
  EXPECT_TRUE(hasLine(screen, "01/03/2026 | BL-001 | Tomates · 40 caisses | — → Katako | — | Annulée | [Modifier] · [Supprimer]"));
  // The one delivery shown is "Annulée", which adds to the total but to none of the other
  // counters.
  EXPECT_TRUE(has(screen, "Total livraisons\n1\nPlanifiées\n0\nEn cours\n0\nLivrées\n0\n"));
  EXPECT_TRUE(hasLine(screen, "Registre des livraisons (1)"));

  // The destination is missing. The reference and the product stay in the form, so the next run
  // fills in the rest and saves.
  screen = app.run({R"j({"fill":{"Référence / Bon de livraison":"BL-002","Légumes ou produits transportés":"Chou"}})j",
                    R"j({"click":"Enregistrer la livraison"})j"});
  EXPECT_TRUE(hasLine(screen, "Veuillez renseigner la date, la référence, le produit et la destination."));
  // A form with missing fields gives a warning here, where the Qualité page gives an error.
  EXPECT_EQ(bannerStyle("Veuillez renseigner la date, la référence, le produit et la destination."), "warning");

  screen = app.run({R"j({"fill":{"Destination":" Marché de Say ","Lieu de départ":"Kollo","Transporteur / Chauffeur":" Issa "}})j",
                    R"j({"select":{"Statut de livraison":"En cours"}})j", R"j({"click":"Enregistrer la livraison"})j"});
  EXPECT_TRUE(hasLine(screen, "Livraison enregistrée avec succès."));
  EXPECT_EQ(bannerStyle("Livraison enregistrée avec succès."), "success");
  // Without a quantity the product stands alone, with no dot after it; BL-001 above shows "Tomates
  // · 40 caisses".
  EXPECT_TRUE(hasLine(screen, "10/03/2026 | BL-002 | Chou | Kollo → Marché de Say | Issa | En cours | [Modifier] · [Supprimer]"));
  Json added = stored(keys::logistique)[2];
  // The id differs from one delivery to the next, so its length is checked and its content left
  // out of the comparison.
  EXPECT_EQ(added.str("id").size(), 36u);
  added.remove("id");
  EXPECT_EQ(added.stringify(), R"j({"date":"2026-03-10","reference":"BL-002","produit":"Chou","quantite":"",)j"
                               R"j("origine":"Kollo","destination":"Marché de Say","transporteur":"Issa",)j"
                               R"j("statut":"En cours","observations":""})j");

  screen = app.run({R"j({"click":"Modifier","row":"BL-001"})j"});
  EXPECT_TRUE(hasLine(screen, "Modification en cours : enregistrez ou annulez vos changements."));
  EXPECT_EQ(bannerStyle("Modification en cours : enregistrez ou annulez vos changements."), "warning");
  // Leaves an unsaved date in the form of the delivery about to be deleted. Finding today's date
  // afterwards proves that the deletion dropped the pending edit.
  screen = app.run({R"j({"fill":{"Date de livraison":"2026-03-02"}})j", R"j({"click":"Supprimer","row":"BL-001"})j",
                    R"j({"click":"Confirmer"})j"});
  EXPECT_TRUE(hasLine(screen, "Livraison supprimée."));
  EXPECT_EQ(bannerStyle("Livraison supprimée."), "warning");
  EXPECT_TRUE(hasLine(screen, "Nouvelle livraison"));
  EXPECT_TRUE(hasLine(screen, "Date de livraison: 2026-03-10")) << "back to today";
  // BL-001 stood between the older delivery and BL-002, which are left in that order.
  const Json list = stored(keys::logistique);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].str("id"), "old") << "the older delivery keeps its place";

  // Opening and filling the form work despite the fault; it is the save that fails, and the stored
  // quantity stays empty.
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"Modifier","row":"BL-002"})j",
                    R"j({"fill":{"Quantité et unité":"30 sacs"}})j", R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Échec de l'enregistrement. Vérifiez l'espace de stockage disponible."));
  EXPECT_EQ(stored(keys::logistique)[1].str("quantite"), "");
  // No step has cleared the fault, so this deletion is refused as well.
  screen = app.run({R"j({"click":"Supprimer","row":"BL-002"})j", R"j({"click":"Confirmer"})j"});
  EXPECT_TRUE(hasLine(screen, "La suppression n'a pas pu être enregistrée."));
}

}  // namespace
}  // namespace norvel
