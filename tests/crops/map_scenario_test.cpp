#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

Json step(std::string_view action, Json args) {
  return Json::object({{"action", action}, {"args", std::move(args)}});
}

TEST(MapPage, PlotsContoursAndPacksThroughThePage) {
  testing::TempDir dir;
  Scenario app{dir.path()};
  ASSERT_TRUE(app.store().writeValue(
      keys::parcelles,
      Json::array({Json::object({{"id", "p1"}, {"nom", "Planches A"}, {"code", "PAR-0001"}, {"surface", 100},
                                 {"latitude", "13.5"}, {"longitude", "2.1"}, {"statut", "Actif"}}),
                   Json::object({{"id", "p2"}, {"nom", "Sans point"}, {"code", "PAR-0002"}, {"surface", 50},
                                 {"latitude", "13.5"}, {"longitude", " "}, {"statut", "Actif"}})})));
  app.restart();
  std::string screen = app.run({R"j({"open":"Carte SIG"})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun fond cartographique installé")) << screen;
  EXPECT_NE(app.lastReply().stringify().find("Sélectionner Planches A"), std::string::npos);

  const std::string contour =
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"code":"PAR-0001"},"geometry":{"type":"Polygon","coordinates":[[[2,13.5],[2.001,13.5],[2.001,13.501],[2,13.501],[2,13.5]]]}}]})";
  screen = app.run({step("carte.contourFile", Json::object({{"name", "c.geojson"}, {"text", contour}})).stringify()});
  EXPECT_NE(screen.find("Planches A · PAR-0001 · superficie calculée du polygone : 1,2"), std::string::npos) << screen;
  EXPECT_EQ(app.store().readList(keys::contoursSig).size(), 1u);

  const std::string pack =
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Kollo","place":"town"},"geometry":{"type":"Point","coordinates":[2.3,13.3]}}]})";
  screen = app.run({step("carte.packFile", Json::object({{"name", "villages.geojson"}, {"text", pack}})).stringify()});
  EXPECT_TRUE(hasLine(screen, "1 objets cartographiques chargés · villages.geojson")) << screen;

  // Opened again, the page shows the pack it has rather than an absent historical base.
  app.restart();
  screen = app.run({R"j({"open":"Carte SIG"})j"});
  EXPECT_TRUE(hasLine(screen, "1 objets cartographiques chargés · villages.geojson")) << screen;
  EXPECT_TRUE(hasLine(screen, "1 localités nommées dans le fond importé")) << screen;

  screen = app.run({R"j({"click":"Retirer ce pack"})j", R"j({"confirm":true})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun fond cartographique installé")) << screen;
}

}  // namespace
}  // namespace norvel
