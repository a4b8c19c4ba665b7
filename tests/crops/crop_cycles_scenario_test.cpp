/*
 * Drives the crop cycles page as a user would, through open, click, fill and select steps, and
 * checks both the rendered lines and the records left in the store. The fixture saves a farm, two
 * plots and two finished cycles, then restarts the app. Tests that need other cycles overwrite
 * that list and restart again. Steps build on each other inside a test: an open form keeps its
 * values from one run to the next. The tests cover creating, editing, ending and deleting a cycle,
 * then a failed write and records the page cannot show.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// The seven days of minimum rest explain the ready dates below: a cycle ended on 2026-03-08 frees
// its plot on 2026-03-15.
Json plot(std::string_view id, std::string_view code, std::string_view nom, double surface, double rest = 7) {
  return Json::object({{"nom", nom}, {"type", "Planche"}, {"exploitationId", "f1"}, {"surface", surface},
                       {"reposMinJours", rest}, {"statut", "Actif"}, {"id", id}, {"code", code}});
}

// Planting date, 200 plants, 3 kg/m² and the harvest date are the same for all samples; the
// expected texts below are worked out from them.
Json cycle(std::string_view id, std::string_view code, std::string_view plotId, std::string_view species,
           std::string_view statut, double surface, std::string_view end = "") {
  return Json::object({{"nom", std::string(species) + " " + std::string(code)}, {"espece", species}, {"variete", ""},
                       {"mode", "Repiquage"}, {"exploitationId", "f1"}, {"parcelleId", plotId},
                       {"dateMiseEnPlace", "2026-01-05"}, {"surface", surface}, {"nombrePlants", 200},
                       {"rendementObjectif", 3}, {"dateRecoltePrevue", "2026-03-20"}, {"semenceId", ""},
                       {"responsable", ""}, {"observations", ""}, {"statut", statut}, {"dateFin", end}, {"id", id},
                       {"code", code}});
}

class CropCyclesPage : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Reads the store and not the screen, so it shows what was really saved, hidden records
  // included.
  Json cycles() { return app.store().readList(keys::cultures); }

  // A farm; plot A (100 m², last crop a pepper ended in January), plot B
  // (50 m², resting since a cycle ended two days ago).
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so no test starts on a
    // half-filled store.
    ASSERT_TRUE(app.store().writeValue(
        keys::exploitations, Json::array({Json::object({{"nom", "Jardin de Kollo"}, {"id", "f1"}, {"code", "EXP-0001"}})})));
    ASSERT_TRUE(app.store().writeValue(keys::parcelles,
                                       Json::array({plot("pa", "PAR-0001", "Planches A", 100), plot("pb", "PAR-0002", "Planches B", 50)})));
    ASSERT_TRUE(app.store().writeValue(
        keys::cultures, Json::array({cycle("c1", "CUL-0001", "pa", "Piment", "Terminée", 80, "2026-01-20"),
                                     cycle("c2", "CUL-0002", "pb", "Oignon", "Terminée", 50, "2026-03-08")})));
    app.restart();
  }
};

TEST_F(CropCyclesPage, ANewCycleTakesTheCatalogDefaultsAndWarnsOfTheRotation) {
  std::string screen = app.run({R"j({"open":"Cultures"})j"});
  // Both saved cycles are finished and the page opens on those in progress, so the list is empty.
  EXPECT_TRUE(hasLine(screen, "Statut de la culture: En cours"));
  EXPECT_TRUE(hasLine(screen, "Aucune culture pour ces filtres"));
  screen = app.run({R"j({"click":"+ Nouvelle culture"})j"});
  // The form starts from the first plot and the tomato profile. The finished pepper holds no
  // surface, so all 100 m² are free: 100 × 2.5 = 250 plants, 100 × 3 = 300 kg, and 2026-03-10 plus
  // 70 days is 2026-05-19. Pepper belongs to the same family as tomato, hence the rotation
  // warning, which does not block saving.
  for (auto line : {"Parcelle: PAR-0001 · Planches A · Disponible · 100 m² libres", "Surface (m²): 100",
                    "Nombre de plants: 250", "Rendement objectif (kg/m²): 3", "Récolte prévue: 2026-05-19",
                    "Mode de mise en place: Repiquage", "Récolte attendue: ≈ 300 kg",
                    "Exploitation: EXP-0001 · Jardin de Kollo",
                    "Planches A : 100 m² libres. Profil indicatif tomate : 25 j de pépinière, 70 j jusqu’à la première "
                    "récolte, 2.5 plants/m², 3 kg/m².",
                    "Rotation : la culture précédente sur cette parcelle (CUL-0001, piment) appartient à la même famille "
                    "(Solanacées). Risque accru de maladies et de ravageurs du sol ; préférez une autre famille si possible."})
    EXPECT_TRUE(hasLine(screen, line)) << line;

  // Typing moves what follows: plants with the surface, harvest with the date.
  screen = app.run({R"j({"fill":{"Surface (m²)":"40","Date de mise en place":"2026-03-01"}})j"});
  // 40 × 2.5 = 100 plants, 2026-03-01 plus 70 days is 2026-05-10, and 40 × 3 = 120 kg.
  EXPECT_TRUE(hasLine(screen, "Nombre de plants: 100"));
  EXPECT_TRUE(hasLine(screen, "Récolte prévue: 2026-05-10"));
  EXPECT_TRUE(hasLine(screen, "Récolte attendue: ≈ 120 kg"));

  // The spaces around both texts are typed on purpose; the saved record below must have them
  // trimmed.
  screen = app.run({R"j({"fill":{"Nom de la culture":"  Tomate de contre-saison ","Variété":" Mongal F1 "}})j",
                    R"j({"click":"Mettre en place la culture"})j"});
  EXPECT_TRUE(hasLine(screen, "Culture CUL-0003 mise en place sur Planches A · récolte prévue le 10/05/2026 · attention : "
                              "solanacées après piment."));
  // A new cycle goes to the front of the list. The id and the two timestamps change from run to
  // run, so they are removed before comparing.
  Json c = cycles()[0];
  for (auto f : {"id", "createdAt", "updatedAt"}) c.remove(f);
  // Comparing the text also fixes the order of the keys, not just their values.
  EXPECT_EQ(c.stringify(),
            R"j({"nom":"Tomate de contre-saison","espece":"Tomate","variete":"Mongal F1","mode":"Repiquage",)j"
            R"j("exploitationId":"f1","parcelleId":"pa","dateMiseEnPlace":"2026-03-01","surface":40,"nombrePlants":100,)j"
            R"j("rendementObjectif":3,"dateRecoltePrevue":"2026-05-10","semenceId":"","responsable":"",)j"
            R"j("observations":"","statut":"En cours","dateFin":"","code":"CUL-0003"})j");
  // The row as a whole: no plant lost gives 100 %, and from 2026-03-10 to 2026-05-10 there are 61
  // days.
  EXPECT_TRUE(hasLine(screen, "CUL-0003 | 🍅 · Tomate de contre-saison · Tomate · Mongal F1 · repiquage | "
                              "Planches A · 40 m² · le 01/03/2026 | 100 · 100 % en place | Non observé | 10/05/2026 · "
                              "dans 61 j | 0 kg · sur ≈ 120 kg | En cours | [Fiche] · [Terminer] · [Modifier] · [Supprimer]"));
}

TEST_F(CropCyclesPage, SavesAreCheckedInOrder) {
  app.run({R"j({"open":"Cultures"})j", R"j({"click":"+ Nouvelle culture"})j"});
  // The form stays open, so each step keeps the values of the earlier ones and corrects the last
  // error while adding the next. Their order therefore matters.
  struct Step {
    const char* change;
    const char* message;
  };
  for (const Step& s : {
           Step{R"j({"fill":{"Nom de la culture":"  "}})j", "Nom, exploitation et parcelle sont obligatoires."},
           Step{R"j({"fill":{"Nom de la culture":"Chou","Nombre de plants":"12.5"}})j",
                "Surface positive, nombre de plants (entier) et rendement objectif valides obligatoires."},
           Step{R"j({"fill":{"Nombre de plants":"","Date de mise en place":"2026-03-11"}})j", "Date de mise en place invalide."},
           Step{R"j({"fill":{"Date de mise en place":"2026-03-10","Récolte prévue":"2026-03-10"}})j",
                "La récolte prévue doit suivre la mise en place."},
           Step{R"j({"fill":{"Récolte prévue":"2026-06-01","Surface (m²)":"100.002"}})j",
                "Surface supérieure à la surface libre de Planches A (100 m²)."},
           Step{R"j({"select":{"Parcelle":"PAR-0002 · Planches B · En repos · 50 m² libres"}})j",
                "Surface supérieure à la surface libre de Planches B (50 m²)."},
           Step{R"j({"fill":{"Surface (m²)":"50"}})j",
                "Parcelle en repos : prête le 15/03/2026. Choisissez une autre parcelle."},
       }) {
    // An empty number of plants passes in the third step, where the future date is refused. In the
    // sixth, 100.002 m² is too much for plot B, which is also resting: surface is checked before
    // rest. With 50 m² the rest message appears.
    const std::string screen = app.run({s.change, R"j({"click":"Mettre en place la culture"})j"});
    EXPECT_TRUE(hasLine(screen, s.message)) << s.change;
    EXPECT_TRUE(hasLine(screen, "Nouvelle culture")) << "the form stays open: " << s.change;
  }
  // 0.001 m² over the free surface is accepted.
  const std::string screen = app.run({R"j({"select":{"Parcelle":"PAR-0001 · Planches A · Disponible · 100 m² libres"}})j",
                                      R"j({"fill":{"Surface (m²)":"100.001"}})j", R"j({"click":"Mettre en place la culture"})j"});
  // The harvest date is still the one typed in the fifth step: changing the plot or the surface
  // does not recompute it.
  EXPECT_TRUE(hasLine(screen, "Culture CUL-0003 mise en place sur Planches A · récolte prévue le 01/06/2026 · attention : "
                              "solanacées après piment."));
  // The two saved cycles plus the accepted one: none of the seven refused attempts was written.
  EXPECT_EQ(cycles().size(), 3u);
}

TEST_F(CropCyclesPage, EditingKeepsStatusMovesOntoARestingPlotAndResetsOnSpeciesChange) {
  ASSERT_TRUE(app.store().writeValue(
      keys::cultures, Json::array({cycle("c3", "CUL-0003", "pa", "Tomate", "En cours", 30),
                                   cycle("c1", "CUL-0001", "pa", "Piment", "Terminée", 80, "2026-01-20"),
                                   cycle("c2", "CUL-0002", "pb", "Oignon", "Terminée", 50, "2026-03-08")})));
  app.restart();
  // Changing the species replaces what came from the old profile, counted from the cycle's own
  // surface and planting date: 1200 plants on 30 m² is 40 per m², and 2026-04-15 is 100 days after
  // 2026-01-05. The variety is emptied because it belonged to the tomato.
  std::string screen = app.run({R"j({"open":"Cultures"})j", R"j({"click":"Modifier","row":"CUL-0003"})j",
                                R"j({"select":{"Espèce":"Oignon"}})j"});
  for (auto line : {"Nombre de plants: 1200", "Rendement objectif (kg/m²): 3", "Mode de mise en place: Repiquage",
                    "Récolte prévue: 2026-04-15", "Variété: "})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // The resting plot is offered and accepted for a cycle that exists already.
  screen = app.run({R"j({"select":{"Parcelle":"PAR-0002 · Planches B · En repos · 50 m² libres"}})j",
                    R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Culture modifiée."));
  // The edited record keeps its place in the list, and its status is not reset by the move.
  EXPECT_EQ(cycles()[0].str("parcelleId"), "pb");
  EXPECT_EQ(cycles()[0].str("statut"), "En cours");

  // A finished cycle holds no surface: correcting it is allowed on a full plot.
  ASSERT_TRUE(app.store().writeValue(
      keys::cultures, Json::array({cycle("c4", "CUL-0004", "pa", "Chou", "En cours", 100),
                                   cycle("c1", "CUL-0001", "pa", "Piment", "Terminée", 80, "2026-01-20")})));
  app.restart();
  // The default filter hides finished cycles, so it must be widened before the row can be clicked.
  // Plot A is full with CUL-0004, and the 80 m² of the finished pepper must not be checked against
  // it.
  screen = app.run({R"j({"open":"Cultures"})j", R"j({"select":{"Statut de la culture":"Tous"}})j",
                    R"j({"click":"Modifier","row":"CUL-0001"})j", R"j({"fill":{"Nom de la culture":"Piment corrigé"}})j",
                    R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Culture modifiée."));
  EXPECT_EQ(cycles()[1].str("nom"), "Piment corrigé");
  // Correcting the name leaves the end date alone; the rest of the plot is counted from it.
  EXPECT_EQ(cycles()[1].str("dateFin"), "2026-01-20");
}

TEST_F(CropCyclesPage, EndingACycleChecksItsDateAndRestsThePlot) {
  ASSERT_TRUE(app.store().writeValue(keys::cultures, Json::array({cycle("c3", "CUL-0003", "pa", "Tomate", "En cours", 30)})));
  app.restart();
  std::string screen = app.run({R"j({"open":"Cultures"})j", R"j({"click":"Terminer","row":"CUL-0003"})j"});
  EXPECT_TRUE(hasLine(screen, "Terminer CUL-0003"));
  // One day before planting, one day after today, and no date: the end must lie between planting
  // and today.
  for (const char* date : {"2026-01-04", "2026-03-11", ""}) {
    // The raw string stops inside the JSON so that the date can be joined in, giving
    // {"fill":{"Date":"2026-01-04"}} for the first one.
    screen = app.run({R"j({"fill":{"Date":")j" + std::string(date) + "\"}}", R"j({"click":"Terminer la culture"})j"});
    EXPECT_TRUE(hasLine(screen, "Date de fin invalide.")) << date;
  }
  screen = app.run({R"j({"fill":{"Date":"2026-03-09","Motif":" inondation "}})j", R"j({"select":{"Issue":"Perdue"}})j",
                    R"j({"click":"Terminer la culture"})j"});
  EXPECT_TRUE(hasLine(screen, "CUL-0003 déclarée perdue. La parcelle passe en repos."));
  const Json ended = cycles()[0];
  EXPECT_EQ(ended.str("statut"), "Perdue");
  EXPECT_EQ(ended.str("dateFin"), "2026-03-09");
  // The reason is trimmed and kept in the observations after "Fin : ".
  EXPECT_EQ(ended.str("observations"), "Fin : inondation");
  EXPECT_TRUE(hasLine(screen, "Aucune culture pour ces filtres")) << "only cycles in progress are shown";
  screen = app.run({R"j({"click":"Réinitialiser"})j"});
  // Resetting widens the filter to every status and does not go back to the "En cours" of a
  // freshly opened page.
  EXPECT_TRUE(hasLine(screen, "Statut de la culture: Tous"));
  // Searches for the start of the row, since the rest of it does not matter here.
  EXPECT_NE(screen.find("CUL-0003 | "), std::string::npos);
  screen = app.run({R"j({"open":"Parcelles & planches"})j"});
  // The rest runs from the end date entered, not from today: 2026-03-09 plus 7 days is 2026-03-16.
  EXPECT_NE(screen.find("En repos · prête le 16/03/2026"), std::string::npos);
}

TEST_F(CropCyclesPage, DeletionIsRefusedWhileRecordsNameTheCycleAndTheSheetListsThem) {
  ASSERT_TRUE(app.store().writeValue(keys::cultures, Json::array({cycle("c3", "CUL-0003", "pa", "Tomate", "En cours", 30)})));
  // This yield estimate of 4 kg/m² replaces the objective of 3 in the expected weight of the row
  // below.
  ASSERT_TRUE(app.store().writeValue(
      keys::observations, Json::array({Json::object({{"id", "o1"}, {"cultureId", "c3"}, {"date", "2026-03-01"},
                                                     {"stade", "Floraison"}, {"vigueur", 4}, {"rendementEstime", 4}})})));
  ASSERT_TRUE(app.store().writeValue(
      keys::protection,
      Json::array({Json::object({{"id", "t1"}, {"cultureId", "c3"}, {"date", "2026-03-07"}, {"type", "Traitement phytosanitaire"},
                                 {"motif", "Pucerons"}, {"produit", "Neem"}, {"plantsPerdus", 20}, {"darJours", 7},
                                 {"statut", "Réalisé"}})})));
  ASSERT_TRUE(app.store().writeValue(
      keys::production, Json::array({Json::object({{"id", "h1"}, {"code", "REC-0001"}, {"cultureId", "c3"},
                                                   {"dateProduction", "2026-03-08"}, {"produit", "Tomate"},
                                                   {"qualite", "Premier choix"}, {"quantite", 45}, {"unite", "kg"}})})));
  app.restart();
  std::string screen = app.run({R"j({"open":"Cultures"})j"});
  // 20 of 200 plants are lost, leaving 180 or 90 %. The expected weight of 108 kg is 30 m² × 4
  // kg/m² × 0.9. The treatment of 2026-03-07 with 7 days to wait gives 14/03/2026.
  EXPECT_TRUE(hasLine(screen, "CUL-0003 | 🍅 · Tomate CUL-0003 · Tomate · repiquage | Planches A · 30 m² · le 05/01/2026 | "
                              "180 · 90 % en place | Floraison · vigueur 4/5 | 20/03/2026 · dans 10 j | 45 kg · "
                              "sur ≈ 108 kg | En cours · DAR → 14/03/2026 | [Fiche] · [Terminer] · [Modifier] · [Supprimer]"));

  screen = app.run({R"j({"click":"Fiche","row":"CUL-0003"})j"});
  // The sheet lists the linked records under their headings, with a count that also shows when it
  // is zero.
  for (auto line : {"FICHE DE CULTURE", "CUL-0003 · Tomate CUL-0003",
                    "Tomate · Repiquage le 05/01/2026 sur Planches A (30 m²)", "Protection et pertes (1)",
                    "07/03/2026 | Traitement phytosanitaire · Pucerons | 20 | Neem", "Fertilisation (0) et récoltes (1)",
                    "08/03/2026 | Récolte REC-0001 · Premier choix | 45 kg"})
    EXPECT_TRUE(hasLine(screen, line)) << line;

  // The sheet must be closed before the row's own button can open the confirmation.
  screen = app.run({R"j({"click":"Fermer"})j", R"j({"click":"Supprimer","row":"CUL-0003"})j"});
  EXPECT_TRUE(hasLine(screen, "Supprimer CUL-0003 ?"));
  EXPECT_EQ(app.lastReply()["screen"]["dialog"]["backdrop"], Json(false)) << "closed by × or Annuler only";
  // Without a row, the click goes to the button of the open dialog. The refusal comes after
  // confirmation, and it counts the links by kind.
  screen = app.run({R"j({"click":"Supprimer"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : 1 intervention(s), 1 observation(s), 0 apport(s), 1 récolte(s) et "
                              "0 vente(s) liés. Terminez la culture à la place."));
  EXPECT_EQ(cycles().size(), 1u);

  // The app is not restarted here, so the second attempt succeeds only if the links are looked up
  // again in the store.
  for (auto key : {keys::observations, keys::protection, keys::production}) ASSERT_TRUE(app.store().remove(key));
  screen = app.run({R"j({"click":"Supprimer","row":"CUL-0003"})j", R"j({"click":"Supprimer"})j"});
  EXPECT_TRUE(hasLine(screen, "Culture supprimée."));
  EXPECT_TRUE(cycles().empty());
}

TEST_F(CropCyclesPage, ARefusedWriteClosesTheFormAndKeepsTheList) {
  // The store is made to refuse writes before the form is filled in, so validation passes and the
  // failure comes from saving.
  std::string screen = app.run({R"j({"open":"Cultures"})j", R"j({"storeFault":{"full":true}})j",
                                R"j({"click":"+ Nouvelle culture"})j", R"j({"fill":{"Nom de la culture":"Tomate"}})j",
                                R"j({"click":"Mettre en place la culture"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Erreur : impossible de sauvegarder."));
  EXPECT_FALSE(hasLine(screen, "Nouvelle culture"));
  // The cycle that could not be saved leaves no trace in the store.
  EXPECT_EQ(cycles().size(), 2u);
  screen = app.run({R"j({"click":"Fermer le message"})j"});
  EXPECT_FALSE(hasLine(screen, "Erreur : impossible de sauvegarder."));
}

TEST_F(CropCyclesPage, RecordsThePageDoesNotShowAreWrittenBackUntouched) {
  Json stored = app.store().readList(keys::cultures);
  // One cycle without a name and one value that is not an object. Saving rewrites the whole list,
  // so a page that wrote back only what it shows would lose both.
  stored.push_back(Json::object({{"id", "sans-nom"}, {"parcelleId", "pa"}, {"statut", "En cours"}, {"surface", 10}}));
  stored.push_back(Json("texte égaré"));
  ASSERT_TRUE(app.store().writeValue(keys::cultures, stored));
  app.restart();
  app.run({R"j({"open":"Cultures"})j", R"j({"click":"+ Nouvelle culture"})j", R"j({"fill":{"Nom de la culture":"Chou"}})j",
           R"j({"click":"Mettre en place la culture"})j"});
  const Json after = cycles();
  // The new cycle, the two of the fixture and the two hidden values. The size is asserted first
  // because the lines below index into the list.
  ASSERT_EQ(after.size(), 5u);
  // The new cycle is put in front, which moves the hidden values from places 2 and 3 to 3 and 4
  // without changing their order.
  EXPECT_EQ(after[0].str("nom"), "Chou");
  EXPECT_EQ(after[3].str("id"), "sans-nom");
  EXPECT_EQ(after[4], Json("texte égaré"));
}

}  // namespace
}  // namespace norvel
