/*
 * Drives the fertiliser page through scripted clicks and checks both the screen text and the
 * records left in the store. The fixture writes crops, stock articles, movements and applications,
 * then restarts the app so that it works from them; a helper fills and submits the form as a user
 * would. Saving an application touches three lists, the article's balance, the movement history
 * and the application itself, so the tests look at them together, after a success and after a
 * failed write. Steps inside a test build on each other: balances, codes and the labels of the
 * choices depend on what was saved before.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Today (and the UTC date) is 2026-03-10 in the scenario.
class FertilisationPage : public ::testing::Test {
 protected:
  // Declared before the scenario, which takes its path: members are built in this order and
  // destroyed in reverse, so the folder outlives the app.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // The alert threshold is 0 here, and an article that falls to 0 still reads "Disponible" and is
  // not counted as being at its threshold.
  static Json article(std::string_view id, std::string_view code, std::string_view product, double quantity,
                      std::string_view unit, std::string_view category = "Intrant") {
    return Json::object({{"produit", product}, {"categorie", category}, {"quantite", quantity}, {"unite", unit},
                         {"emplacement", "Magasin à intrants"}, {"seuilAlerte", 0}, {"observations", ""}, {"id", id},
                         {"code", code}, {"createdAt", "2026-01-01T08:00:00.000Z"}});
  }
  // Applications passed in are written as they are, with no matching movement and no change to the
  // balances. An ASSERT that fails here leaves this helper only, not the test that called it.
  void seed(Json applications = Json::array()) {
    // One crop is under way and one is finished. Only the first counts among the crops in
    // progress, hence "1 / 1" further down.
    ASSERT_TRUE(app.store().writeValue(
        keys::cultures,
        Json::array({Json::object({{"nom", "Tomate"}, {"espece", "Tomate"}, {"dateMiseEnPlace", "2026-03-01"},
                                   {"surface", 50}, {"statut", "En cours"}, {"id", "c1"}, {"code", "CUL-0001"}}),
                     Json::object({{"nom", "Chou"}, {"espece", "Chou"}, {"dateMiseEnPlace", "2026-01-01"},
                                   {"surface", 20}, {"statut", "Terminée"}, {"id", "c2"}, {"code", "CUL-0002"}})})));
    // Two inputs in different units, kilograms and bags, and one harvested product that the page
    // must leave out.
    ASSERT_TRUE(app.store().writeValue(
        keys::stocks, Json::array({article("s1", "STK-0001", "Compost", 60, "kg"),
                                   article("s2", "STK-0002", "Fumier", 10, "sacs"),
                                   article("s3", "STK-0003", "Tomates", 80, "kg", "Production")})));
    ASSERT_TRUE(app.store().writeValue(keys::mouvements, Json::array()));
    ASSERT_TRUE(app.store().writeValue(keys::fertilisations, applications));
    // The lists were written straight to the store, behind the running app, so it has to start
    // again to show them.
    app.restart();
  }
  // Needs the Fertilisation page open and the form closed. The input is the whole label of the
  // choice, balance included, so it changes after each stock movement. Arguments are spliced into
  // JSON unescaped and must hold no quote or backslash. Returns the screen after the save.
  std::string apply(std::string_view input, std::string_view quantity, std::string_view date = "2026-03-10") {
    app.run({R"j({"click":"+ Enregistrer un apport"})j",
             std::string(R"j({"select":{"Engrais ou amendement":")j") + std::string(input) + "\"}}",
             std::string(R"j({"fill":{"Quantité apportée":")j") + std::string(quantity) + R"j(","Date":")j" +
                 std::string(date) + "\"}}"});
    return app.run({R"j({"click":"Enregistrer et sortir du stock"})j"});
  }
};

TEST_F(FertilisationPage, TheFormWritesQuantitiesAsFrenchNumbers) {
  seed();
  // Replaces the seeded articles, which is why a second restart follows.
  ASSERT_TRUE(app.store().writeValue(keys::stocks, Json::array({article("s1", "STK-0001", "Urée", 1234.5, "tonnes")})));
  app.restart();
  const std::string screen = app.run({R"j({"open":"Fertilisation"})j", R"j({"click":"+ Enregistrer un apport"})j"});
  // 1234.5 is shown with a decimal comma and a narrow no-break space (U+202F) between the
  // thousands; an ordinary space would not match.
  EXPECT_TRUE(hasLine(screen, "Engrais ou amendement: STK-0001 · Urée · 1\u202F234,5 tonnes disponibles")) << screen;
}

TEST_F(FertilisationPage, AnApplicationTakesItsQuantityOutOfStockInOneWrite) {
  seed();
  std::string screen = app.run({R"j({"open":"Fertilisation"})j"});
  // With no application yet there is no rate of use, so the days left show a dash and not 0.
  EXPECT_TRUE(hasLine(screen, "STK-0001 | Compost | 60 kg | Magasin à intrants | — | Disponible | [Entrée / sortie] · "
                              "[Modifier]"))
      << screen;
  EXPECT_EQ(screen.find("STK-0003"), std::string::npos) << "only inputs";
  EXPECT_TRUE(hasLine(screen, "CUL-0001 · Tomate | 50 m² | 0 | — | — | Aucun"));
  EXPECT_TRUE(hasLine(screen, "Aucun apport enregistré."));

  screen = app.run({R"j({"click":"+ Enregistrer un apport"})j"});
  // The form opens on the first crop and the first input, with quantity 0 and today's date.
  for (const char* line : {"MODULE FERTILISATION", "Enregistrer un apport", "Culture fertilisée: CUL-0001 · Tomate · 50 m²",
                           "Engrais ou amendement: STK-0001 · Compost · 60 kg disponibles", "Quantité apportée: 0",
                           "Date: 2026-03-10"})
    EXPECT_TRUE(hasLine(screen, line)) << line << "\n" << screen;
  screen = app.run({R"j({"fill":{"Quantité apportée":"20"}})j"});
  // 20 kg over 50 m² is 0.4 kg/m², or 400 g/m².
  EXPECT_TRUE(hasLine(screen, "Dose : 0,4 kg/m² (400 g/m²) sur 50 m²."));
  screen = app.run({R"j({"select":{"Engrais ou amendement":"STK-0002 · Fumier · 10 sacs disponibles"}})j"});
  EXPECT_EQ(screen.find("Dose :"), std::string::npos) << "no dose for bags";

  // Refusals in order; nothing is written.
  struct Step {
    const char* input;
    const char* quantity;
    const char* date;
    const char* message;
  };
  // 60.5 is just over the balance of 60. The two dates sit one day outside the accepted range: the
  // day before planting (2026-03-01) and the day after today (2026-03-10).
  for (const Step& s : {Step{"STK-0001 · Compost · 60 kg disponibles", "60.5", "2026-03-10",
                             "✕ Apport refusé : culture, intrant ou quantité invalide (stock insuffisant ?)"},
                        Step{"STK-0001 · Compost · 60 kg disponibles", "20", "2026-02-28", "✕ Date d’apport invalide"},
                        Step{"STK-0001 · Compost · 60 kg disponibles", "20", "2026-03-11", "✕ Date d’apport invalide"}}) {
    // Closes the form left open by the step before, so that the next one starts from a fresh form.
    app.run({R"j({"click":"Annuler"})j"});
    screen = apply(s.input, s.quantity, s.date);
    EXPECT_TRUE(hasLine(screen, s.message)) << s.quantity << " " << s.date << "\n" << screen;
    EXPECT_TRUE(hasLine(screen, "Enregistrer un apport")) << "the form stays open";
  }
  EXPECT_TRUE(app.store().readList(keys::mouvements).empty());
  EXPECT_TRUE(app.store().readList(keys::fertilisations).empty());

  // The day of planting is accepted; the bags add no kilograms but count.
  app.run({R"j({"click":"Annuler"})j"});
  screen = apply("STK-0002 · Fumier · 10 sacs disponibles", "4", "2026-03-01");
  EXPECT_TRUE(hasLine(screen, "✓ Apport FER-0001 enregistré · sortie de stock enregistrée")) << screen;
  // One application is counted and dated, while the kilograms and the dose stay as dashes because
  // bags have no weight.
  EXPECT_TRUE(hasLine(screen, "CUL-0001 · Tomate | 50 m² | 1 | — | — | 01/03/2026"));
  // 4 of 10 bags leave 6. At 4 bags per 30 days, 6 bags last 6 × 30 / 4 = 45 days.
  EXPECT_TRUE(hasLine(screen, "STK-0002 | Fumier | 6 sacs | Magasin à intrants | 45 jour(s) | Disponible | "
                              "[Entrée / sortie] · [Modifier]"));

  // The whole balance: 0 left, the article leaves the form's choices.
  screen = apply("STK-0001 · Compost · 60 kg disponibles", "60");
  EXPECT_TRUE(hasLine(screen, "✓ Apport FER-0002 enregistré · sortie de stock enregistrée")) << screen;
  EXPECT_TRUE(hasLine(screen, "STK-0001 | Compost | 0 kg | Magasin à intrants | 0 jour(s) | Disponible | "
                              "[Entrée / sortie] · [Modifier]"));
  // 60 kg over 50 m² gives 1.2 kg/m². The bags raise the count to 2 but add nothing to the weight.
  EXPECT_TRUE(hasLine(screen, "CUL-0001 · Tomate | 50 m² | 2 | 60 kg | 1,2 kg/m² | 10/03/2026"));
  EXPECT_TRUE(hasLine(screen, "Apports enregistrés (2)"));
  EXPECT_TRUE(hasLine(screen, "FER-0002 | 10/03/2026 | CUL-0001 · Tomate | STK-0001 · Compost | 60 kg | —"));
  // The harvested product is not among the 2 inputs. The 30-day total is 60 kg although both
  // applications are counted beside it.
  EXPECT_NE(screen.find("Intrants\n2\n0 au seuil d’alerte\nApporté (30 j)\n60 kg\n2 apport(s)\nCultures fertilisées\n"
                        "1 / 1\ncultures en cours avec au moins un apport\nMouvements\n2\nhistorique partagé avec Stocks"),
            std::string::npos)
      << screen;

  const Json stocks = app.store().readList(keys::stocks);
  // The newest record stands first in the movements and in the applications, so index 0 is the
  // second application, the one that emptied the compost.
  const Json m = app.store().readList(keys::mouvements)[0];
  const Json a = app.store().readList(keys::fertilisations)[0];
  EXPECT_EQ(stocks[0]["quantite"], Json(0));
  EXPECT_EQ(m.str("type"), "Sortie");
  EXPECT_EQ(m.str("motif"), "Apport CUL-0001 · Tomate");
  EXPECT_EQ(m["avant"], Json(60));
  EXPECT_EQ(m["apres"], Json(0));
  // The application points to its stock movement by id, and both carry the same instant.
  EXPECT_EQ(a.str("movementId"), m.str("id"));
  EXPECT_EQ(a.str("createdAt"), m.str("createdAt"));
  Json rest = a;
  // These fields are made at the time of saving. The rest is compared as text, so the order of the
  // fields is checked along with their values.
  for (auto f : {"id", "movementId", "createdAt"}) rest.remove(f);
  EXPECT_EQ(rest.stringify(), R"j({"code":"FER-0002","date":"2026-03-10","cultureId":"c1","stockId":"s1",)j"
                              R"j("stockCode":"STK-0001","intrant":"Compost","quantite":60,"unite":"kg","observations":""})j");

  screen = app.run({R"j({"click":"+ Enregistrer un apport"})j"});
  // With the compost at 0 the form now opens on the manure, at its new balance of 6 bags.
  EXPECT_TRUE(hasLine(screen, "Engrais ou amendement: STK-0002 · Fumier · 6 sacs disponibles")) << screen;
  EXPECT_EQ(screen.find("STK-0001 · Compost · 0"), std::string::npos);

  // The crop cycle now has applications that block its deletion.
  screen = app.run({R"j({"click":"Annuler"})j", R"j({"open":"Cultures"})j", R"j({"click":"Supprimer","row":"CUL-0001"})j",
                    R"j({"click":"Supprimer"})j"});
  // The refusal counts both applications, the one in bags included.
  EXPECT_NE(screen.find("2 apport(s)"), std::string::npos) << screen;
}

TEST_F(FertilisationPage, AFailedWriteRollsBackStockAndMovements) {
  seed();
  app.run({R"j({"open":"Fertilisation"})j"});
  // Raw texts are kept instead of parsed lists, so the comparison after the rollback is byte for
  // byte.
  const std::string stocks = app.store().readText(keys::stocks).value();
  const std::string movements = app.store().readText(keys::mouvements).value();
  const std::string applications = app.store().readText(keys::fertilisations).value();
  // Failing at the third write lets earlier ones through first, so there is something to undo. A
  // fault at the first write would prove nothing about the rollback.
  app.run({R"j({"storeFault":{"failAtWrite":3}})j"});
  std::string screen = apply("STK-0001 · Compost · 60 kg disponibles", "20");
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : aucun apport validé")) << screen;
  EXPECT_TRUE(hasLine(screen, "Enregistrer un apport")) << "the form stays open";
  EXPECT_EQ(app.store().readText(keys::stocks).value(), stocks);
  EXPECT_EQ(app.store().readText(keys::mouvements).value(), movements);
  EXPECT_EQ(app.store().readText(keys::fertilisations).value(), applications);
  // Without this the reads could be answered from memory, and a rollback that missed the file
  // would go unnoticed.
  app.store().dropCache();
  EXPECT_EQ(app.store().readText(keys::stocks).value(), stocks) << "on disk too";
  EXPECT_EQ(app.store().readText(keys::mouvements).value(), movements);
  screen = app.run({R"j({"click":"Annuler"})j"});
  EXPECT_TRUE(hasLine(screen, "STK-0001 | Compost | 60 kg | Magasin à intrants | — | Disponible | [Entrée / sortie] · "
                              "[Modifier]"));
}

TEST_F(FertilisationPage, AutonomyStylesAndTheStockDialogsWithTheirPresets) {
  // The date is part of the id, which keeps the seeded records distinct although they share one
  // code.
  const auto applied = [](std::string_view date, double q) {
    return Json::object({{"id", std::string("a") + std::string(date)}, {"code", "FER-0001"}, {"date", date},
                         {"cultureId", "c1"}, {"stockId", "s1"}, {"stockCode", "STK-0001"}, {"intrant", "Compost"},
                         {"quantite", q}, {"unite", "kg"}, {"movementId", ""}, {"observations", ""}});
  };
  // Today is 2026-03-10, so 2026-02-08 is exactly 30 days back and counts, while 2026-02-07 is 31
  // days back and does not. Use is therefore 20 + 10 = 30 kg in 30 days, and 60 kg last 60 days.
  // Counting the 500 would bring that down to about 3.
  seed(Json::array({applied("2026-03-05", 20), applied("2026-02-08", 10), applied("2026-02-07", 500)}));
  std::string screen = app.run({R"j({"open":"Fertilisation"})j"});
  EXPECT_TRUE(hasLine(screen, "STK-0001 | Compost | 60 kg | Magasin à intrants | 60 jour(s) | Disponible | "
                              "[Entrée / sortie] · [Modifier]"))
      << screen;
  EXPECT_NE(app.lastReply().stringify().find(R"j("text":"60 jour(s)","style":"active")j"), std::string::npos);

  screen = app.run({R"j({"click":"+ Nouvel intrant"})j"});
  for (const char* line : {"MODULE STOCKS", "Nouveau stock", "Produit: ", "Catégorie: Intrant", "Unité: kg",
                           "Emplacement: Magasin à intrants"})
    EXPECT_TRUE(hasLine(screen, line)) << line << "\n" << screen;
  screen = app.run({R"j({"fill":{"Produit":"Urée","Quantité initiale (modifications via « Mouvement »)":"25"}})j",
                    R"j({"click":"Créer le stock"})j"});
  EXPECT_TRUE(hasLine(screen, "✓ Article créé"));
  EXPECT_NE(screen.find("| Urée | 25 kg | Magasin à intrants | — |"), std::string::npos) << screen;

  // 150 kg used in 30 days: 12 days left, in the plain style.
  screen = app.run({R"j({"click":"Entrée / sortie","row":"Compost"})j"});
  EXPECT_TRUE(hasLine(screen, "Mouvement : Compost"));
  // An adjustment sets the new balance itself, 360, and not a difference. It does not count as
  // use.
  app.run({R"j({"select":{"Opération":"Ajustement"}})j", R"j({"fill":{"Nouveau solde":"360","Motif obligatoire":"Inventaire"}})j",
           R"j({"click":"Enregistrer le mouvement"})j"});
  screen = apply("STK-0001 · Compost · 360 kg disponibles", "120");
  // Three seeded records share FER-0001, yet the next code is FER-0002: numbering follows the
  // codes present and not the number of records.
  EXPECT_TRUE(hasLine(screen, "✓ Apport FER-0002 enregistré · sortie de stock enregistrée")) << screen;
  // 30 kg seeded plus 120 kg now make 150 kg in 30 days, or 5 a day, so the 240 kg left last 48
  // days.
  EXPECT_NE(screen.find("| Compost | 240 kg | Magasin à intrants | 48 jour(s) |"), std::string::npos) << screen;
  app.run({R"j({"click":"Entrée / sortie","row":"Compost"})j", R"j({"select":{"Opération":"Sortie"}})j",
           R"j({"fill":{"Quantité":"180","Motif obligatoire":"Perte"}})j", R"j({"click":"Enregistrer le mouvement"})j"});
  screen = app.run({R"j({"screen":true})j"});
  // The loss of 180 kg lowers the balance to 60 but not the rate, which is taken from
  // applications: 60 / 5 = 12 days. Counted as use, it would give about 5.
  EXPECT_NE(screen.find("| Compost | 60 kg | Magasin à intrants | 12 jour(s) |"), std::string::npos) << screen;
  EXPECT_NE(app.lastReply().stringify().find(R"j("text":"12 jour(s)","style":"plain")j"), std::string::npos);
  // The four are the opening stock of the new article, the adjustment, the application and the
  // loss. The seeded applications brought no movement with them.
  EXPECT_NE(screen.find("Mouvements\n4\nhistorique partagé avec Stocks"), std::string::npos) << "the four of inputs";
}

}  // namespace
}  // namespace norvel
