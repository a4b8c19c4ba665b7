/*
 * Drives the plots page with scripted steps (open, fill, select, click) and checks both the
 * printed screen and the JSON left in the store. One application lives through a whole test, so a
 * form left open or a search typed in one run is still there in the next, and the order of the
 * runs matters. Tests that need existing data write it straight to the store and restart the
 * application before opening the page. Refusals are checked on both sides: the message shown, and
 * the stored data or the dialog that must not have changed.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

constexpr std::string_view kSaveFailed =
    "Erreur : impossible de sauvegarder. Les modifications n’ont pas été appliquées.";

class PlotsPage : public ::testing::Test {
 protected:
  // Declared before app, which is built from its path: members are constructed in this order and
  // destroyed in reverse, so the directory outlives the application using it.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Reads the store and not the screen, so a call made after a run shows what was really saved.
  Json plots() { return app.store().readList(keys::parcelles); }

  // A farm, a plot of 100 m² and, when asked, a cycle of 60 m² in progress on it.
  void seed(bool cropped) {
    // A failed ASSERT returns from the enclosing function, which is why seed has to return void.
    ASSERT_TRUE(app.store().writeValue(
        keys::exploitations, Json::array({Json::object({{"nom", "Jardin de Kollo"}, {"id", "f1"}, {"code", "EXP-0001"}})})));
    ASSERT_TRUE(app.store().writeValue(
        keys::parcelles,
        Json::array({Json::object({{"nom", "Planches A"}, {"type", "Planche"}, {"exploitationId", "f1"}, {"surface", 100},
                                   {"nbPlanches", 4}, {"irrigation", "Goutte-à-goutte"}, {"reposMinJours", 7},
                                   {"region", ""}, {"commune", "Kollo"}, {"village", ""}, {"latitude", ""},
                                   {"longitude", ""}, {"statut", "Actif"}, {"observations", ""}, {"id", "p1"},
                                   {"code", "PAR-0007"}})})));
    if (cropped)
      ASSERT_TRUE(app.store().writeValue(
          keys::cultures, Json::array({Json::object({{"nom", "Tomate"}, {"parcelleId", "p1"}, {"statut", "En cours"},
                                                     {"surface", 60}, {"id", "c1"}, {"code", "CUL-0001"}})})));
    // The records were written behind the application's back, so it is started again on them
    // before a test opens the page.
    app.restart();
  }
};

TEST_F(PlotsPage, APlotIsCheckedThenStoredAsTyped) {
  std::string screen = app.run({R"j({"open":"Parcelles & planches"})j"});
  EXPECT_TRUE(hasLine(screen, "Aucune parcelle enregistrée"));
  // The spaces around the name are deliberate: the stored record further down holds "Serre 1"
  // without them.
  screen = app.run({R"j({"click":"+ Nouvelle parcelle"})j", R"j({"fill":{"Nom":"  Serre 1 "}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "La valeur doit être supérieure ou égale à 0,01.")) << "the surface is still 0";

  // The page's own checks, in order, on the status line; the form stays open.
  struct Step {
    const char* fill;
    const char* message;
  };
  // Each step builds on the form left by the one before. The surface of 250 gets past the minimum
  // check, then a latitude without a longitude is refused, then 91 exceeds the limit of 90
  // although the pair is complete, and last "13,5" is refused for its decimal comma. The longitude
  // 2.1 stays filled in for the save that succeeds.
  for (const Step& s : {Step{R"j({"fill":{"Surface cultivable (m²)":"250","Latitude GPS":"13.5"}})j",
                             "Coordonnées GPS invalides : latitude -90 à 90, longitude -180 à 180."},
                        Step{R"j({"fill":{"Latitude GPS":"91","Longitude GPS":"2.1"}})j",
                             "Coordonnées GPS invalides : latitude -90 à 90, longitude -180 à 180."},
                        Step{R"j({"fill":{"Latitude GPS":"13,5"}})j",
                             "Coordonnées GPS invalides : latitude -90 à 90, longitude -180 à 180."}}) {
    screen = app.run({s.fill, R"j({"click":"Enregistrer"})j"});
    EXPECT_TRUE(hasLine(screen, s.message)) << s.fill;
    EXPECT_TRUE(hasLine(screen, "Nouvelle parcelle")) << s.fill;
  }
  // Refused saves must not even create an empty collection.
  EXPECT_FALSE(app.store().has(keys::parcelles));

  // The latitude is accepted with spaces around it and kept as the text "13.52", while the emptied
  // number of beds is stored as the number 0.
  screen = app.run({R"j({"fill":{"Latitude GPS":" 13.52 ","Nombre de planches":""}})j",
                    R"j({"select":{"Irrigation":"Goutte-à-goutte","Type":"Serre / tunnel"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Enregistrement effectué."));
  // With no cycle on the plot, 0 of its 250 m² is used and the rest is free; the missing farm
  // shows as a dash.
  EXPECT_TRUE(hasLine(screen, "PAR-0001 | 🏕️ · Serre 1 · Serre / tunnel · Goutte-à-goutte | — | 250 m² | "
                              "0 / 250 m² · 250 m² libres | — | — · 13.52, 2.1 | Disponible · Jamais cultivée | "
                              "[Modifier] · [Supprimer]"));
  Json p = plots()[0];
  EXPECT_EQ(p.str("createdAt"), p.str("updatedAt"));
  // The id and the two timestamps are taken out before comparing. What remains is compared as
  // text, so the order of the keys counts too.
  for (auto f : {"id", "createdAt", "updatedAt"}) p.remove(f);
  // Fields the test never filled appear with their defaults, such as 7 days of rest and the status
  // "Actif".
  EXPECT_EQ(p.stringify(),
            R"j({"nom":"Serre 1","type":"Serre / tunnel","exploitationId":"","surface":250,"nbPlanches":0,)j"
            R"j("irrigation":"Goutte-à-goutte","reposMinJours":7,"region":"","commune":"","village":"",)j"
            R"j("latitude":"13.52","longitude":"2.1","statut":"Actif","observations":"","code":"PAR-0001"})j");

  // A refused write closes the form and changes nothing.
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"Modifier","row":"Serre 1"})j",
                    R"j({"fill":{"Nom":"Serre 2"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ " + std::string(kSaveFailed)));
  EXPECT_FALSE(hasLine(screen, "Modifier la parcelle"));
  EXPECT_EQ(plots()[0].str("nom"), "Serre 1");
}

// The seeded cycle takes 60 of the 100 m². Both refusals leave the form open, so each run corrects
// the value that the previous one was refused for.
TEST_F(PlotsPage, ACroppedPlotCannotLeaveServiceNorShrinkUnderItsCrops) {
  seed(true);
  std::string screen = app.run({R"j({"open":"Parcelles & planches"})j"});
  EXPECT_TRUE(hasLine(screen, "PAR-0007 | 🟫 · Planches A · Planche · 4 planche(s) · Goutte-à-goutte | Jardin de Kollo | "
                              "100 m² | 60 / 100 m² · 40 m² libres | — · besoin ≈ 2,1 m³ | Kollo | "
                              "En culture · CUL-0001 · 40 m² libres | [Modifier] · [Supprimer]"));
  // The style is not part of the printed line, so it is looked up in the raw reply.
  EXPECT_EQ(app.lastReply().stringify().find(R"j("text":"besoin ≈ 2,1 m³","style":"warning")j") == std::string::npos,
            false)
      << "no water against a need: amber";

  screen = app.run({R"j({"click":"Modifier","row":"Planches A"})j", R"j({"select":{"Statut":"Inactif"}})j",
                    R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Parcelle en culture : terminez d’abord ses cultures (module Cultures)."));
  // The status goes back to "Actif" first, otherwise the save would be refused for the status
  // again. 59.5 is just under the 60 m² in use, and the next save shows that exactly 60 is
  // accepted.
  screen = app.run({R"j({"select":{"Statut":"Actif"}})j", R"j({"fill":{"Surface cultivable (m²)":"59.5"}})j",
                    R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Surface inférieure à la surface déjà cultivée (60 m²)."));
  screen = app.run({R"j({"fill":{"Surface cultivable (m²)":"60"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Enregistrement effectué."));
  EXPECT_EQ(plots()[0]["surface"], Json(60));
  // Editing keeps the code the plot already had.
  EXPECT_EQ(plots()[0].str("code"), "PAR-0007");
}

TEST_F(PlotsPage, DeletionCountsLinkedRecordsBeforeAndAfterTheQuestion) {
  seed(false);
  ASSERT_TRUE(app.store().writeValue(
      keys::irrigation, Json::array({Json::object({{"id", "w1"}, {"parcelleId", "p1"}, {"date", "2026-03-09"},
                                                   {"volume", 1500}})})));
  // One watering is enough to refuse, even on a plot without crops, and the refusal comes before
  // the question is asked.
  std::string screen = app.run({R"j({"open":"Parcelles & planches"})j", R"j({"click":"Supprimer","row":"Planches A"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : 0 culture(s) et 1 arrosage(s) liés."));
  EXPECT_FALSE(hasLine(screen, "Confirmer la suppression"));

  ASSERT_TRUE(app.store().remove(keys::irrigation));
  screen = app.run({R"j({"click":"Supprimer","row":"Planches A"})j"});
  EXPECT_TRUE(hasLine(screen, "Supprimer définitivement la parcelle PAR-0007 ?"));
  // A cycle placed meanwhile by another page is counted again.
  ASSERT_TRUE(app.store().writeValue(
      keys::cultures, Json::array({Json::object({{"nom", "Chou"}, {"parcelleId", "p1"}, {"statut", "Terminée"},
                                                 {"id", "c9"}})})));
  // The records are counted again on confirmation. The new cycle is "Terminée" and still blocks,
  // so an ended cycle counts as a link as much as a running one.
  screen = app.run({R"j({"click":"Supprimer définitivement"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : 1 culture(s) et 0 arrosage(s) liés."));
  EXPECT_FALSE(hasLine(screen, "Confirmer la suppression"));

  ASSERT_TRUE(app.store().remove(keys::cultures));
  // The refusal closed the question, so the deletion starts again from the row.
  screen = app.run({R"j({"click":"Supprimer","row":"Planches A"})j", R"j({"click":"Supprimer définitivement"})j"});
  EXPECT_TRUE(hasLine(screen, "Parcelle supprimée."));
  EXPECT_TRUE(plots().empty());
}

TEST_F(PlotsPage, SearchTakesTheQueryAsTyped) {
  seed(false);
  std::string screen = app.run({R"j({"open":"Parcelles & planches"})j", R"j({"fill":{"Rechercher une parcelle":"KOLLO"}})j"});
  EXPECT_NE(screen.find("PAR-0007"), std::string::npos) << "the farm's name, lower-cased";
  // The trailing space is part of the query, so text that would match without it no longer does.
  screen = app.run({R"j({"fill":{"Rechercher une parcelle":"jardin de kollo "}})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun résultat")) << "not trimmed";
  // Resetting drops the query left by the previous run and brings the row back.
  screen = app.run({R"j({"click":"Réinitialiser"})j"});
  EXPECT_NE(screen.find("PAR-0007"), std::string::npos);
}

}  // namespace
}  // namespace norvel
