/*
 * Plays scripted user steps against the sales and purchases page, then checks both the rendered
 * lines and the JSON left in the store. Each fixture test begins with its own temporary directory,
 * seeded lists and a scenario date of 10 March 2026. Steps act on the screen and form left by the
 * preceding run, so the order of the calls within a test matters and many later steps rely on
 * fields filled earlier. Faults are injected as steps as well, which lets the tests compare the
 * stored text before and after a refused write. One last test outside the fixture covers the
 * rounding of a harvest value.
 */
#include <gtest/gtest.h>

#include "commerce/sales.h"
#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Tomatoes in stock, an empty article, three crop cycles in progress: CUL-0001
// treated on 8 March with a 7-day pre-harvest interval, CUL-0002 of 0 m², CUL-0003.
constexpr const char* kStocks = R"j([
  {"produit":"Oignon","categorie":"Production","quantite":0,"unite":"kg","emplacement":"Magasin","seuilAlerte":0,"observations":"","id":"a0","code":"STK-0001","createdAt":"2026-01-01T00:00:00.000Z"},
  {"produit":"Tomate","categorie":"Production","quantite":10.5,"unite":"kg","emplacement":"Magasin","seuilAlerte":0,"observations":"","id":"a1","code":"STK-0002","createdAt":"2026-01-01T00:00:00.000Z"}])j";
// Accounts for the whole tomato stock: 0 before, 10.5 in, 10.5 after. Change it together with the
// quantity of STK-0002, or the ledger and the stock no longer agree.
constexpr const char* kMovements = R"j([{"id":"m0","stockId":"a1","stockCode":"STK-0002","produit":"Tomate","type":"Entrée","quantite":10.5,"avant":0,"apres":10.5,"motif":"Stock initial","createdAt":"2026-01-01T00:00:00.000Z"}])j";
// The id p1 is the one the three cycles point to, and the plot's name ends up in the register line
// of a standing crop sale.
constexpr const char* kPlots = R"j([{"nom":"Parcelle Nord","id":"p1","code":"PAR-0001"}])j";
// Expected yields on screen come from surface times rendementObjectif: 100 × 3 = 300 kg for
// CUL-0001 and 250 × 3 = 750 kg for CUL-0003. CUL-0002 has no objective and no area, so it shows 0
// kg.
constexpr const char* kCycles = R"j([
  {"nom":"Tomate saison sèche","espece":"Tomate","variete":"Mongal F1","parcelleId":"p1","dateMiseEnPlace":"2026-01-10","surface":100,"nombrePlants":250,"rendementObjectif":3,"statut":"En cours","dateFin":"","id":"c1","code":"CUL-0001"},
  {"nom":"Chou pépinière","espece":"Chou","variete":"","parcelleId":"p1","dateMiseEnPlace":"2026-01-10","surface":0,"nombrePlants":0,"statut":"En cours","dateFin":"","id":"c2","code":"CUL-0002"},
  {"nom":"Oignon violet","espece":"Oignon","variete":"","parcelleId":"p1","dateMiseEnPlace":"2025-12-01","surface":250,"nombrePlants":8000,"rendementObjectif":3,"statut":"En cours","dateFin":"","id":"c3","code":"CUL-0003"}])j";
// 8 March plus 7 days gives 15 March, five days after the scenario date, so c1 is still blocked.
// The other cycles have no treatment and stay free to sell.
constexpr const char* kProtection = R"j([
  {"date":"2026-03-08","type":"Traitement","cultureId":"c1","plantsPerdus":0,"darJours":7,"statut":"Réalisé","id":"t1"}])j";

// Fixture shared by the sales tests. Its lists are written straight to the store, while ventes,
// encaissements, finances and fiscalite are left out, so a test can tell a refused write by the
// key still being absent.
class Sales : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Declared after dir on purpose: members are built in declaration order and destroyed in
  // reverse, so the directory is there before the scenario opens it and outlasts it.
  Scenario app{dir.path(), "2026-03-10"};

  // A failed write here is a fatal failure, and GoogleTest then skips the test body instead of
  // running it on half the data.
  void SetUp() override {
    for (const auto& [key, value] :
         {std::pair{keys::stocks, kStocks}, std::pair{keys::mouvements, kMovements}, std::pair{keys::parcelles, kPlots},
          std::pair{keys::cultures, kCycles}, std::pair{keys::protection, kProtection}})
      ASSERT_TRUE(app.store().writeText(key, value));
  }
  Json stored(std::string_view key) { return app.store().readList(key); }
  // Gives the raw text, so comparisons catch even a reordered field or changed spacing. The marker
  // for a missing key keeps it distinct from a key holding an empty text.
  std::string text(std::string_view key) { return app.store().readText(key).value_or("(absent)"); }
};

TEST_F(Sales, AProductSaleWithATaxThenTwoPaymentsReachTheTreasury) {
  std::string screen = app.run({R"j({"open":"Ventes & achats"})j"});
  // Nothing has been sold yet, so these are the texts of the empty registers. The last one states
  // the rule the rest of the test follows: a declared payment mode is not a payment.
  for (const char* line : {"Aucune vente enregistrée", "Registre des clients (0)", "Reçus des encaissements confirmés (0)",
                           "Aucun paiement confirmé. Le mode de paiement déclaré sur une vente ne constitue pas une "
                           "preuve d’encaissement."})
    EXPECT_TRUE(hasLine(screen, line)) << line;

  // Only the rate is filled in: the name comes from the TVA preset that the dialog shows on its
  // first opening.
  screen = app.run({R"j({"click":"⚙ Fiscalité"})j", R"j({"fill":{"Taux (%)":"18"}})j", R"j({"click":"+ Ajouter cette taxe"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Paramètres fiscaux enregistrés"));
  EXPECT_TRUE(hasLine(screen, "TVA — 18 %"));
  app.run({R"j({"click":"Enregistrer et fermer"})j"});

  screen = app.run({R"j({"click":"+ Vendre un produit"})j"});
  // The onion article comes first in the list but has nothing left, so the form presets the
  // tomatoes. The configured tax is offered but starts unticked, which is why both totals begin
  // equal.
  for (const char* line : {"VENTES & ACHATS", "Vente de produit", "Article du stock: STK-0002 · Tomate · 10,5 kg disponibles",
                           "Quantité: 1", "Prix unitaire (FCFA): 0", "Total HT: 0 FCFA", "TVA — 18 %: non",
                           "Total TTC calculé: 0 FCFA", "[Valider la vente et sortir du stock]"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // The comma is read as a decimal sign: 10.51 × 1000 = 10 510 before tax, 18 % of that is 1
  // 891.8, and the total shows as 12 402 whole francs. The totals follow the fields even though
  // the quantity exceeds the stock.
  screen = app.run({R"j({"fill":{"Client":"  Awa  ","Quantité":"10,51","Prix unitaire (FCFA)":"1000"}})j",
                    R"j({"fill":{"TVA — 18 %":"true"}})j"});
  EXPECT_TRUE(hasLine(screen, "Total HT: 10\u202F510 FCFA"));
  EXPECT_TRUE(hasLine(screen, "Total TTC calculé: 12\u202F402 FCFA"));
  // 10.51 kg is more than the 10.5 kg in stock. The check comes before any write, so the sales
  // list is not even created.
  screen = app.run({R"j({"click":"Valider la vente et sortir du stock"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Vente refusée : client, quantité, prix ou stock invalide"));
  EXPECT_FALSE(app.store().has(keys::ventes));

  // Exactly the balance.
  screen = app.run({R"j({"fill":{"Quantité":"10.5"}})j", R"j({"click":"Valider la vente et sortir du stock"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Vente VTE-0001 enregistrée"));
  // Client, price and ticked tax carry over from the refused attempt. Only the quantity was
  // changed, which gives 10.5 × 1000 = 10 500, plus 1 890 of tax, so 12 390.
  const Json sale = stored(keys::ventes)[0];
  EXPECT_EQ(sale["quantite"], Json(10.5));
  // Compared as text, so the order of the fields is part of what is checked. The rate and amount
  // of the tax are kept inside the sale itself.
  EXPECT_EQ(sale["fiscal"].stringify(),
            R"j({"pays":"Niger","identifiantFiscal":"","ht":10500,"taxes":[{"nom":"TVA","taux":18,"montant":1890}],"ttc":12390})j");
  EXPECT_EQ(sale["total"], Json(12390));
  EXPECT_EQ(stored(keys::stocks)[1]["quantite"], Json(0));
  // New movements go to the front of the list: index 0 is the exit, ahead of the seeded entry. Its
  // reason also shows that the spaces typed around the client's name were trimmed.
  const Json exit = stored(keys::mouvements)[0];
  EXPECT_EQ(exit.str("type"), "Sortie");
  EXPECT_EQ(exit.str("motif"), "Vente VTE-0001 · Awa");
  EXPECT_EQ(exit["avant"], Json(10.5));
  EXPECT_EQ(exit["apres"], Json(0));
  // The whole amount is still due although the sale carries a payment mode, because only confirmed
  // receipts count as paid.
  EXPECT_TRUE(hasLine(screen, "VTE-0001 | 10/03/2026 | Awa | Tomate | 10,5 kg | 12\u202F390 FCFA | 0 FCFA · Reste : 12\u202F390 "
                              "FCFA · À confirmer | [Imprimer facture] · [+ Encaisser]"))
      << screen;

  // The row argument picks the button of that sale's line. The amount is preset to what remains
  // due, here the full total.
  screen = app.run({R"j({"click":"+ Encaisser","row":"VTE-0001"})j"});
  for (const char* line : {"ENCAISSEMENT", "Confirmer un versement", "VTE-0001 · Awa",
                           "Total facture : 12\u202F390 FCFA · Déjà encaissé : 0 FCFA · Reste : 12\u202F390 FCFA",
                           "Montant réellement reçu (FCFA): 12390", "Date du paiement: 2026-03-10",
                           "Mode de paiement: Espèces"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // One franc over the balance is enough to be refused, and the dialog stays open so that the
  // amount can be corrected in the next step.
  screen = app.run({R"j({"fill":{"Montant réellement reçu (FCFA)":"12391"}})j", R"j({"click":"Confirmer l’encaissement réel"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Montant refusé : vérifiez le solde restant"));
  EXPECT_TRUE(hasLine(screen, "Confirmer un versement"));
  // A part payment: 12 390 − 4 000 leaves 8 390, and the sale moves from unconfirmed to partly
  // paid while its payment button stays usable.
  screen = app.run({R"j({"fill":{"Montant réellement reçu (FCFA)":"4000"}})j", R"j({"select":{"Mode de paiement":"Mobile Money"}})j",
                    R"j({"click":"Confirmer l’encaissement réel"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ REC-0001 confirmé · 4\u202F000 FCFA"));
  EXPECT_TRUE(hasLine(screen, "VTE-0001 | 10/03/2026 | Awa | Tomate | 10,5 kg | 12\u202F390 FCFA | 4\u202F000 FCFA · Reste : 8\u202F390 "
                              "FCFA · Partiellement payée | [Imprimer facture] · [+ Encaisser]"));
  EXPECT_TRUE(hasLine(screen, "REC-0001 | VTE-0001 | 2026-03-10 | 4\u202F000 FCFA | Mobile Money | [Imprimer reçu]"));
  screen = app.run({R"j({"click":"+ Encaisser","row":"VTE-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Mode de paiement: Mobile Money"));  // the last choice is kept
  // No amount is typed this time. The preset has followed the new balance, so confirming at once
  // pays exactly the remaining 8 390 and disables the button.
  screen = app.run({R"j({"click":"Confirmer l’encaissement réel"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ REC-0002 confirmé · 8\u202F390 FCFA"));
  EXPECT_TRUE(hasLine(screen, "VTE-0001 | 10/03/2026 | Awa | Tomate | 10,5 kg | 12\u202F390 FCFA | 12\u202F390 FCFA · Reste : 0 "
                              "FCFA · Soldée | [Imprimer facture] · [+ Encaisser] (désactivé)"));

  // Both receipts have become income entries, 4 000 + 8 390 = 12 390. They are protected: their
  // edit and delete buttons are disabled on the finance page, so the entries can't drift from the
  // receipts through those buttons.
  screen = app.run({R"j({"open":"Finances"})j"});
  for (const char* line : {"Recettes", "12\u202F390 FCFA", "Opérations", "2", "2 protégée(s)",
                           "FIN-0002 | Recette | 10/03/2026 | ↗ · Encaissement REC-0002 · VTE-0001 · Awa · 🔒 Encaissement "
                           "REC-0002 | Vente de légumes | 8\u202F390 FCFA | Mobile Money | [Modifier] (désactivé) · "
                           "[Supprimer] (désactivé)"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
}

// Form values belong to the page and not to the dialog, so they survive closing the dialog and
// leaving the module. A restart is what clears them, as the end of the test shows.
TEST_F(Sales, WhatThePageKeepsOutlivesACancelAndAChangeOfModule) {
  // Going to another module and returning makes the page render anew, which would reveal a value
  // held only by the open dialog.
  const char* openStocksAndBack[] = {R"j({"open":"Stocks"})j", R"j({"open":"Ventes & achats"})j"};
  std::string screen =
      app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"+ Vendre un produit"})j", R"j({"fill":{"Client":"Awa"}})j",
               R"j({"select":{"Mode de paiement prévu (aucun encaissement automatique)":"Mobile Money"}})j",
               R"j({"click":"Annuler"})j", openStocksAndBack[0], openStocksAndBack[1],
               R"j({"click":"+ Vendre un produit"})j"});
  EXPECT_TRUE(hasLine(screen, "Client: Awa")) << screen;
  EXPECT_TRUE(hasLine(screen, "Mode de paiement prévu (aucun encaissement automatique): Mobile Money"));

  // A saved sale empties the client and keeps the mode.
  screen = app.run({R"j({"fill":{"Prix unitaire (FCFA)":"100"}})j", R"j({"click":"Valider la vente et sortir du stock"})j",
                    openStocksAndBack[0], openStocksAndBack[1], R"j({"click":"+ Vendre un produit"})j"});
  EXPECT_TRUE(hasLine(screen, "Client: ")) << screen;
  EXPECT_TRUE(hasLine(screen, "Mode de paiement prévu (aucun encaissement automatique): Mobile Money"));
  app.run({R"j({"click":"Annuler"})j"});

  // The payment dialog's last choice, even cancelled.
  screen = app.run({R"j({"click":"+ Encaisser","row":"VTE-0001"})j", R"j({"select":{"Mode de paiement":"Virement"}})j",
                    R"j({"click":"Annuler"})j", openStocksAndBack[0], openStocksAndBack[1],
                    R"j({"click":"+ Encaisser","row":"VTE-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Mode de paiement: Virement")) << screen;
  app.run({R"j({"click":"Annuler"})j"});

  // "TVA" only the first time after start: empty once a tax was added, whatever the module.
  screen = app.run({R"j({"click":"⚙ Fiscalité"})j", R"j({"fill":{"Taux (%)":"18"}})j", R"j({"click":"+ Ajouter cette taxe"})j",
                    R"j({"click":"Enregistrer et fermer"})j", openStocksAndBack[0], openStocksAndBack[1],
                    R"j({"click":"⚙ Fiscalité"})j"});
  EXPECT_TRUE(hasLine(screen, "Nom de taxe: ")) << screen;
  EXPECT_FALSE(hasLine(screen, "Nom de taxe: TVA"));
  // The added tax is in the store, yet the preset name returns: it depends on whether a tax was
  // added since the start, not on the list of configured taxes.
  app.restart();
  screen = app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"⚙ Fiscalité"})j"});
  EXPECT_TRUE(hasLine(screen, "Nom de taxe: TVA")) << "a new start begins afresh";
}

// A sale touches the sales, stock and movement lists, so a failure at one of them must leave the
// others as they were.
TEST_F(Sales, ARefusedSaleLeavesStockAndMovementsByteForByte) {
  const std::string stocks = text(keys::stocks), movements = text(keys::mouvements);
  app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"+ Vendre un produit"})j",
           R"j({"fill":{"Client":"Awa","Quantité":"2","Prix unitaire (FCFA)":"500"}})j"});
  // One fault is tied to a key and the other to the rank of the write, so the failure is not
  // tested at one chosen list only. The second pass merely clicks again, which works because the
  // refused form keeps its values.
  for (const char* fault : {R"j({"storeFault":{"key":"norvel-mar-ventes-v1"}})j", R"j({"storeFault":{"failAtWrite":2}})j"}) {
    const std::string screen = app.run({fault, R"j({"click":"Valider la vente et sortir du stock"})j"});
    EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : aucune vente validée")) << fault;
    EXPECT_TRUE(hasLine(screen, "Vente de produit"));  // the form stays
    EXPECT_EQ(text(keys::stocks), stocks);
    EXPECT_EQ(text(keys::mouvements), movements);
    EXPECT_FALSE(app.store().has(keys::ventes));
    // Cleared at the end of each pass, so that the next fault acts alone and the direct write
    // below can succeed.
    app.run({R"j({"storeFault":{"clear":true}})j"});
  }
  // A damaged sales register is not written over.
  ASSERT_TRUE(app.store().writeText(keys::ventes, "[{\"id\":"));
  // The form is still open and valid, and no fault is active any more, so the refusal comes from
  // the unreadable register alone. Treating it as an empty list would replace whatever could still
  // be recovered from it.
  const std::string screen = app.run({R"j({"click":"Valider la vente et sortir du stock"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : aucune vente validée"));
  EXPECT_EQ(text(keys::stocks), stocks);
  EXPECT_EQ(text(keys::ventes), "[{\"id\":");
}

// Selling a standing crop writes the sale and closes the crop cycle together. The test goes
// through the refusals first, on one open form, and then lets the same form succeed.
TEST_F(Sales, AStandingCropSaleEndsItsCycleInTheSameWrite) {
  std::string screen = app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"+ Vendre sur pied"})j"});
  // CUL-0001 is in its pre-harvest interval: shown disabled with its end, never preset, and not chosen.
  EXPECT_TRUE(hasLine(screen, "Culture vendue sur pied: CUL-0002 · Chou pépinière · 0 m² · environ 0 kg attendus")) << screen;
  // The label is spelled out in full because it serves twice: to find the option in the reply and
  // to try to select it.
  const std::string inInterval =
      "CUL-0001 · Tomate saison sèche · 100 m² · environ 300 kg attendus — délai avant récolte jusqu’au 15/03/2026";
  // Looks in the reply's component tree instead of the rendered text, because the disabled flag
  // has to be read on the option itself.
  const Json* option = testing::findComponent(app.lastReply()["screen"]["dialog"], "label", inInterval);
  ASSERT_NE(option, nullptr);
  EXPECT_TRUE((*option)["disabled"].asBool());
  EXPECT_FALSE((*testing::findComponent(app.lastReply()["screen"]["dialog"], "value", "c3"))["disabled"].asBool());
  // The scenario driver turns down a disabled option as a user's screen would, so this step never
  // reaches the sale's own check.
  EXPECT_NE(app.refused(R"j({"select":{"Culture vendue sur pied":")j" + inInterval + R"j("}})j").find("désactivé"),
            std::string::npos);
  // Sent anyway: the sale is refused with the interval's end.
  screen = app.run({R"j({"action":"ventes-achats.input","args":{"name":"cultureId","value":"c1"}})j",
                    R"j({"fill":{"Client":"Awa","Prix convenu pour toute la culture (FCFA)":"1000"}})j",
                    R"j({"click":"Valider la vente sur pied"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Vente refusée : délai avant récolte de CUL-0001 jusqu'au 15/03/2026")) << screen;
  EXPECT_FALSE(app.store().has(keys::ventes));

  // c2 may be sold and the client is filled in, so the price of 0 is the only thing left to
  // refuse.
  screen = app.run({R"j({"select":{"Culture vendue sur pied":"c2"}})j",
                    R"j({"fill":{"Client":"Coopérative Kollo","Prix convenu pour toute la culture (FCFA)":"0"}})j",
                    R"j({"click":"Valider la vente sur pied"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Indiquez le prix convenu pour la récolte sur pied"));

  // The store refuses the cycle: neither the sale nor the end of the cycle is written.
  app.run({R"j({"fill":{"Prix convenu pour toute la culture (FCFA)":"50000"}})j",
           R"j({"storeFault":{"key":"norvel-mar-cultures-v1"}})j"});
  const std::string cycles = text(keys::cultures);
  screen = app.run({R"j({"click":"Valider la vente sur pied"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : aucune vente validée"));
  EXPECT_EQ(text(keys::cultures), cycles);
  EXPECT_FALSE(app.store().has(keys::ventes));

  // The same form goes through once the fault is cleared, without filling anything in again. The
  // code is still VTE-0001: the refused attempts used up no number.
  screen = app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Valider la vente sur pied"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Vente VTE-0001 enregistrée · culture CUL-0002 vendue sur pied et terminée"));
  const Json sale = stored(keys::ventes)[0];
  Json shown = sale;
  // Both fields are taken out so that the rest can be compared with a fixed text. The creation
  // time is checked further down against the cycle.
  for (const char* f : {"id", "createdAt"}) shown.remove(f);
  // No stock article is involved, so its id and code stay empty and the quantity is in m². The
  // agreed price covers the whole crop and serves as both unit price and total, and without a tax
  // ht and ttc are equal.
  EXPECT_EQ(shown.stringify(),
            R"j({"code":"VTE-0001","date":"2026-03-10","client":"Coopérative Kollo","nature":"Vente sur pied",)j"
            R"j("stockId":"","stockCode":"","produit":"Chou sur pied","quantite":0,"unite":"m²","cultureId":"c2",)j"
            R"j("prixUnitaire":50000,"total":50000,"paiement":"Espèces",)j"
            R"j("fiscal":{"pays":"Niger","identifiantFiscal":"","ht":50000,"taxes":[],"ttc":50000}})j");
  // Index 1 is c2. Its end date is the day of the sale, and its update time equals the sale's
  // creation time, which ties the two changes to one operation.
  const Json cycle = stored(keys::cultures)[1];
  EXPECT_EQ(cycle.str("statut"), "Terminée");
  EXPECT_EQ(cycle.str("dateFin"), "2026-03-10");
  EXPECT_EQ(cycle.str("updatedAt"), sale.str("createdAt"));
  EXPECT_TRUE(hasLine(screen, "Ventes sur pied"));
  EXPECT_TRUE(hasLine(screen, "50\u202F000 FCFA · cultures cédées"));
  EXPECT_TRUE(hasLine(screen, "VTE-0001 | 10/03/2026 | Coopérative Kollo | Chou sur pied · Culture CUL-0002 · Chou "
                              "pépinière · 0 m² · Parcelle Nord | 0 m² | 50\u202F000 FCFA | 0 FCFA · Reste : 50\u202F000 FCFA · "
                              "À confirmer | [Imprimer facture] · [+ Encaisser]"))
      << screen;
  // The ended cycle is no longer offered.
  screen = app.run({R"j({"click":"+ Vendre sur pied"})j"});
  EXPECT_TRUE(hasLine(screen, "Culture vendue sur pied: CUL-0003 · Oignon violet · 250 m² · environ 750 kg attendus"))
      << screen;
}

// Names are trimmed and compared without regard to case, accented letters included. The same rule
// serves for duplicates, for counting a client's sales and for the search.
TEST_F(Sales, ClientsAreOneUnderFrenchLowerCasing) {
  std::string screen = app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"+ Nouveau client"})j",
                                R"j({"fill":{"Nom / raison sociale":" Élodie ","Téléphone":"90 00 00 00"}})j",
                                R"j({"click":"Enregistrer le client"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Client CLI-0001 enregistré"));
  EXPECT_TRUE(hasLine(screen, "CLI-0001 | Élodie | 90 00 00 00 | — | 0 | —"));
  // Needs É to be lowered to é. Lowering ASCII letters only would see two different names and
  // accept the duplicate.
  screen = app.run({R"j({"click":"+ Nouveau client"})j", R"j({"fill":{"Nom / raison sociale":"ÉLODIE"}})j",
                    R"j({"click":"Enregistrer le client"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Ce nom de client existe déjà"));
  // Spaces alone are trimmed to nothing, so the name counts as missing. The form is still open
  // from the refused duplicate.
  screen = app.run({R"j({"fill":{"Nom / raison sociale":"  "}})j", R"j({"click":"Enregistrer le client"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Nom du client obligatoire"));
  screen = app.run({R"j({"fill":{"Nom / raison sociale":"Awa"}})j", R"j({"storeFault":{"full":true}})j",
                    R"j({"click":"Enregistrer le client"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Impossible d'enregistrer le client"));
  EXPECT_TRUE(hasLine(screen, "Nouveau client"));
  // The fault has to go before the direct write below, which would otherwise fail as well.
  app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Annuler"})j"});

  // Sales under any letter case count for the client.
  ASSERT_TRUE(app.store().writeText(keys::ventes, R"j([{"id":"s1","code":"VTE-0001","client":"élodie","total":0},
    {"id":"s2","code":"VTE-0002","client":"ÉLODIE","total":0},{"id":"s3","code":"VTE-0003","client":"Awa","total":0}])j"));
  // The sales were written behind the page's back, so a restart makes it load them. They carry a
  // client name and no client id: two spellings of Élodie count as 2, and Awa's sale is left out.
  app.restart();
  screen = app.run({R"j({"open":"Ventes & achats"})j"});
  EXPECT_TRUE(hasLine(screen, "CLI-0001 | Élodie | 90 00 00 00 | — | 2 | —")) << screen;
  screen = app.run({R"j({"fill":{"Rechercher un client":"ÉLO"}})j"});
  EXPECT_TRUE(hasLine(screen, "CLI-0001 | Élodie | 90 00 00 00 | — | 2 | —"));
  // These digits do not occur in 90 00 00 00, so the row is filtered out.
  screen = app.run({R"j({"fill":{"Rechercher un client":"00 00 99"}})j"});
  EXPECT_FALSE(hasLine(screen, "CLI-0001 | Élodie | 90 00 00 00 | — | 2 | —"));
}

TEST_F(Sales, FiscalSettingsChecksAndRefusedWrites) {
  std::string screen = app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"⚙ Fiscalité"})j"});
  for (const char* line : {"FISCALITÉ", "Paramètres fiscaux", "Pays: Niger", "Nom de taxe: TVA", "Taux (%): 0"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // Just above the upper limit, with a decimal comma. A rate of exactly 100 is accepted further
  // down, so the bound is inclusive.
  screen = app.run({R"j({"fill":{"Taux (%)":"100,01"}})j", R"j({"click":"+ Ajouter cette taxe"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Nom ou taux invalide"));
  // The rate of 5 is valid here, which leaves the blank name as the cause of the refusal.
  screen = app.run({R"j({"fill":{"Nom de taxe":" ","Taux (%)":"5"}})j", R"j({"click":"+ Ajouter cette taxe"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Nom ou taux invalide"));
  screen = app.run({R"j({"fill":{"Nom de taxe":" Taxe communale ","Taux (%)":"100"}})j", R"j({"click":"+ Ajouter cette taxe"})j"});
  EXPECT_TRUE(hasLine(screen, "Taxe communale — 100 %"));
  EXPECT_TRUE(hasLine(screen, "Nom de taxe: "));
  // The store is read without a click on the save button: choosing a country is stored at once.
  screen = app.run({R"j({"select":{"Pays":"Mali"}})j", R"j({"fill":{"Identifiant fiscal de la structure":"NIF 123"}})j"});
  EXPECT_EQ(fiscal::read(app.store()).pays, "Mali");

  // Refused: the previous settings stay, in the store and on screen; the typed identifier stays.
  const std::string before = text(keys::fiscalite);
  // Removing a tax is also stored immediately, so a full store must bring the tax back on screen.
  // Otherwise the dialog would show settings that differ from those in force.
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"Retirer Taxe communale"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Échec de sauvegarde des paramètres fiscaux"));
  EXPECT_TRUE(hasLine(screen, "Taxe communale — 100 %"));
  EXPECT_TRUE(hasLine(screen, "Identifiant fiscal de la structure: NIF 123"));
  EXPECT_EQ(text(keys::fiscalite), before);
  screen = app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Retirer Taxe communale"})j"});
  EXPECT_FALSE(hasLine(screen, "Taxe communale — 100 %"));
  // Closing through this button is what the test uses to store the typed identifier, which is then
  // read back from the store.
  screen = app.run({R"j({"click":"Enregistrer et fermer"})j"});
  EXPECT_FALSE(hasLine(screen, "Paramètres fiscaux"));
  const auto s = fiscal::read(app.store());
  EXPECT_EQ(s.identifiantFiscal, "NIF 123");
  EXPECT_TRUE(s.taxes.empty());
  // With the last tax gone, the sale form has no box to tick and points to the settings instead.
  screen = app.run({R"j({"click":"+ Vendre un produit"})j"});
  EXPECT_TRUE(hasLine(screen, "Aucune taxe configurée. Utilisez « Fiscalité » dans Ventes & achats."));
}

// A payment journal left by an interrupted receipt must be resolved before money moves again. When
// it can't be, the page has to say so and refuse new receipts.
TEST_F(Sales, AJournalThatCannotBeFinishedBlocksPaymentsAndSaysSo) {
  ASSERT_TRUE(app.store().writeText(keys::ventes, R"j([{"id":"s1","code":"VTE-0001","client":"Awa","nature":"Produit",
    "produit":"Tomate","quantite":1,"unite":"kg","total":10000,"createdAt":"2026-03-09T10:00:00.000Z"}])j"));
  // This receipt would bring the balance down to 6 000 if it were counted. The screen must show 10
  // 000 still due, so the figure tells whether receipts are ignored while the journal is pending.
  ASSERT_TRUE(app.store().writeText(keys::encaissements, R"j([{"id":"p1","code":"REC-0001","venteId":"s1","montant":4000,
    "financeId":"f1","date":"2026-03-09"}])j"));
  // The payment refers to finance entry f2 but the operation carries f3. The two halves don't
  // match, so the payment can't be completed from the journal.
  ASSERT_TRUE(app.store().writeText(keys::journalEncaissement,
                                    R"j({"paiement":{"id":"p2","financeId":"f2"},"operation":{"id":"f3"}})j"));
  std::string screen = app.run({R"j({"open":"Ventes & achats"})j"});
  EXPECT_TRUE(hasLine(screen, "Encaissement inachevé, reprise impossible : Journal d'encaissement invalide : "
                              "intervention requise. Les soldes affichés n’en tiennent pas compte et les nouveaux "
                              "encaissements restent bloqués jusqu’à ce que le journal soit traité."))
      << screen;
  // Every sale shows nothing paid, and a new payment is refused.
  EXPECT_NE(screen.find("| 0 FCFA · Reste : 10\u202F000 FCFA · À confirmer | [Imprimer facture] · [+ Encaisser]"), std::string::npos) << screen;
  // 1 000 lies well within the balance, so the pending journal is the only ground for refusal. No
  // finance list may appear as a side effect.
  screen = app.run({R"j({"click":"+ Encaisser","row":"VTE-0001"})j", R"j({"fill":{"Montant réellement reçu (FCFA)":"1000"}})j",
                    R"j({"click":"Confirmer l’encaissement réel"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Reprise en attente : redémarrez avant un autre paiement"));
  EXPECT_FALSE(app.store().has(keys::finances));
}

// Amounts computed from a price are whole francs, halves up, on every page.
TEST(HarvestValue, TheEstimatedValueIsWholeFrancs) {
  testing::TempDir dir;
  Scenario app{dir.path(), "2026-03-10"};
  // 2.5 × 301 = 752.5, an exact half, which must show as 753. A price of 300 would give 750 and
  // prove nothing about rounding.
  ASSERT_TRUE(app.store().writeText(keys::production, R"j([{"maraicherId":"","exploitationId":"","produit":"Tomate",
    "cultureId":"","typeRecolte":"Hors culture","qualite":"1er choix","dateProduction":"2026-03-10","quantite":2.5,
    "unite":"kg","prixUnitaire":301,"observations":"","id":"h1","code":"REC-0001"}])j"));
  const std::string screen = app.run({R"j({"open":"Récoltes"})j"});
  EXPECT_TRUE(hasLine(screen, "753 FCFA")) << screen;
}

}  // namespace
}  // namespace norvel
