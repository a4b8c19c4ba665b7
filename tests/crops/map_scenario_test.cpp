/*
 * Runs the map page through one long session, from messages sent to the app to the rendered text
 * and the raw reply. Plots are seeded in the store and read back after a restart; a contour and
 * then a base pack are imported as file text, and the pack must survive a second restart. The
 * later steps depend on that pack: they follow the keys of the geometry and names blocks to see
 * which data a reply carries, then remove the pack. Each step builds on the state left by the one
 * before, so their order matters.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Builds a message that calls an action by name, for file imports and renderer requests that no
// click on a label can express. Callers may still add members such as "held" before turning it
// into text.
Json step(std::string_view action, Json args) {
  return Json::object({{"action", action}, {"args", std::move(args)}});
}

// Depth-first search for the first object whose "t" is "map", through object members and array
// items alike. The result points into the tree it was given, so it is looked up again after each
// run; null means the reply holds no map.
const Json* findMap(const Json& node) {
  if (node.isObject() && node.str("t") == "map") return &node;
  if (node.isObject())
    for (const auto& m : node.members())
      if (const Json* found = findMap(m.value)) return found;
  if (node.isArray())
    for (const Json& item : node.items())
      if (const Json* found = findMap(item)) return found;
  return nullptr;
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
  // A square of 0.001° at latitude 13.5 is about 111 m by 108 m, hence 1.2 ha. The text stops at
  // the first decimal so that further digits do not matter.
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

  // The geometry crosses once: a renderer that holds its key gets the key alone.
  const Json* map = findMap(app.lastReply());
  ASSERT_NE(map, nullptr);
  // Copied into strings because the next run replaces the reply they come from.
  const std::string geometryKey((*map)["geometry"].str("key")), namesKey((*map)["names"].str("key"));
  ASSERT_EQ((*map)["geometry"]["layers"].size(), 1u);
  ASSERT_EQ((*map)["names"]["localities"].size(), 1u);
  Json search = step("carte.search", Json::object({{"value", "Kol"}}));
  search.set("held", Json::array({geometryKey, namesKey}));
  app.run({search.stringify()});
  map = findMap(app.lastReply());
  EXPECT_EQ((*map)["geometry"].str("key"), geometryKey);
  EXPECT_FALSE((*map)["geometry"].has("layers"));
  EXPECT_FALSE((*map)["names"].has("localities"));
  // A layer turned off files new geometry, which is sent whole; the names are still held.
  Json roads = step("carte.layer", Json::object({{"layer", "roads"}, {"value", "false"}}));
  roads.set("held", Json::array({geometryKey, namesKey}));
  app.run({roads.stringify()});
  map = findMap(app.lastReply());
  EXPECT_NE((*map)["geometry"].str("key"), geometryKey);
  EXPECT_TRUE((*map)["geometry"].has("layers"));
  EXPECT_EQ((*map)["names"].str("key"), namesKey);
  EXPECT_FALSE((*map)["names"].has("localities"));
  // Without the key held, the data comes again.
  app.run({R"j({"action":"refresh"})j"});
  EXPECT_TRUE((*findMap(app.lastReply()))["names"].has("localities"));

  // Removal takes two steps, the click and then the confirmation, after which the page is back to
  // its first state.
  screen = app.run({R"j({"click":"Retirer ce pack"})j", R"j({"confirm":true})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun fond cartographique installé")) << screen;
}

}  // namespace
}  // namespace norvel
