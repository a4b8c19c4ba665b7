/*
 * Drives the map page from end to end: JSON steps go into the scenario's app, and the checks read
 * the screen text, the JSON of the last reply and the store behind it. Each test has its own
 * temporary directory. Where a test writes registers directly into the store, it restarts the app
 * before opening the page. The reply is replaced by each run, so whatever was found in it must be
 * looked up again or copied first. Together the tests cover importing and removing contours and
 * packs, sending geometry by key, choosing localities, and refusing to overwrite a damaged
 * register.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Gives the step as JSON rather than text, so that a caller can add fields such as "held" before
// turning it into a string.
Json step(std::string_view action, Json args) {
  return Json::object({{"action", action}, {"args", std::move(args)}});
}

// Searches depth first and returns the first node whose "t" is "map", or null. The pointer leads
// into the tree given, so it lasts no longer than that reply.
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
  // Only the first plot has both coordinates filled in; the second one's longitude is a single
  // blank.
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

  // The ring repeats its first point to close, and its "code" property ties it to the first plot.
  // Its sides of 0.001 degree are roughly 108 m by 111 m at this latitude, hence the 1,2 hectares
  // expected below.
  const std::string contour =
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"code":"PAR-0001"},"geometry":{"type":"Polygon","coordinates":[[[2,13.5],[2.001,13.5],[2.001,13.501],[2,13.501],[2,13.5]]]}}]})";
  screen = app.run({step("carte.contourFile", Json::object({{"name", "c.geojson"}, {"text", contour}})).stringify()});
  EXPECT_NE(screen.find("Planches A · PAR-0001 · superficie calculée du polygone : 1,2"), std::string::npos) << screen;
  // The screen alone would not show that the contour was saved, so the register is read as well.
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
  // Copied into strings, because the next run replaces the reply they are read from.
  const std::string geometryKey((*map)["geometry"].str("key")), namesKey((*map)["names"].str("key"));
  ASSERT_EQ((*map)["geometry"]["layers"].size(), 1u);
  ASSERT_EQ((*map)["names"]["localities"].size(), 1u);
  Json search = step("carte.search", Json::object({{"value", "Kol"}}));
  // "held" tells the app which keys the renderer already has. The search changes neither geometry
  // nor names, so both should come back without their data.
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
  // The keys are judged separately: the old geometry key no longer matches and brings the layers,
  // while the matching names key still spares the localities.
  EXPECT_NE((*map)["geometry"].str("key"), geometryKey);
  EXPECT_TRUE((*map)["geometry"].has("layers"));
  EXPECT_EQ((*map)["names"].str("key"), namesKey);
  EXPECT_FALSE((*map)["names"].has("localities"));
  // Without the key held, the data comes again.
  app.run({R"j({"action":"refresh"})j"});
  EXPECT_TRUE((*findMap(app.lastReply()))["names"].has("localities"));

  // Removal waits for a confirmation, so the click and its answer are sent together.
  screen = app.run({R"j({"click":"Retirer ce pack"})j", R"j({"confirm":true})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun fond cartographique installé")) << screen;
}

// Choosing a locality takes the one chosen, whichever its place in the packs.
TEST(MapPage, ALocalityChosenFromTheResultsIsTheOneSelected) {
  testing::TempDir dir;
  Scenario app{dir.path()};
  const std::string pack =
      R"({"type":"FeatureCollection","features":[)"
      R"({"type":"Feature","properties":{"name":"Kollo","place":"town"},"geometry":{"type":"Point","coordinates":[2.3,13.3]}},)"
      R"({"type":"Feature","properties":{"name":"Say","place":"town"},"geometry":{"type":"Point","coordinates":[2.4,13.1]}}]})";
  app.run({R"j({"open":"Carte SIG"})j",
           step("carte.packFile", Json::object({{"name", "villages.geojson"}, {"text", pack}})).stringify()});
  // "a" is found in Say but not in Kollo, so Say is first among the results while second in the
  // pack. Taking the place in the results for the place in the pack would select Kollo.
  std::string screen = app.run({R"j({"fill":{"Rechercher une localité":"a"}})j", R"j({"click":"Say · town"})j"});
  EXPECT_TRUE(hasLine(screen, "Rechercher une localité: Say")) << screen;
  // The label drawn on the map sends the same number.
  const Json* map = findMap(app.lastReply());
  ASSERT_NE(map, nullptr);
  // A copy: each step replaces the reply the map was found in.
  const Json localities = (*map)["names"]["localities"];
  // Replays the action and arguments carried by the label itself, so the test does not build an
  // index of its own.
  for (const Json& l : localities.items())
    if (l.str("text") == "Kollo") app.run({step(l.str("action"), l["args"]).stringify()});
  EXPECT_TRUE(hasLine(app.text(), "Rechercher une localité: Kollo")) << app.text();
  // Anything but a whole index in range chooses nothing.
  for (const char* bad : {R"("1")", "1.5", "-1", "2"}) {
    // With two localities the valid indexes are 0 and 1, so 2 is the first beyond the end. Kollo
    // is the current choice: had the quoted 1 been taken as a number, the field would have turned
    // to Say.
    app.run({R"j({"action":"carte.locality","args":{"index":)j" + std::string(bad) + "}}"});
    EXPECT_TRUE(hasLine(app.text(), "Rechercher une localité: Kollo")) << bad;
  }
}

TEST(MapPage, ContoursFollowTheirPlotAndAnUnreadableRecordIsNeverReplaced) {
  testing::TempDir dir;
  Scenario app{dir.path()};
  // Both plots built here share the code PAR-0001, so only their ids can tell whose contour is
  // whose.
  const auto plot = [](const char* id, const char* name) {
    return Json::object({{"id", id}, {"nom", name}, {"code", "PAR-0001"}, {"surface", 100}, {"latitude", "13.5"},
                         {"longitude", "2.1"}, {"statut", "Actif"}});
  };
  const std::string contour =
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"code":"PAR-0001"},"geometry":{"type":"Polygon","coordinates":[[[2,13.5],[2.001,13.5],[2.001,13.501],[2,13.501],[2,13.5]]]}}]})";
  // The same import is run for the old plot, for the new one and against the damaged register.
  const std::string import = step("carte.contourFile", Json::object({{"name", "c.geojson"}, {"text", contour}})).stringify();
  ASSERT_TRUE(app.store().writeValue(keys::parcelles, Json::array({plot("p1", "Ancienne")})));
  app.restart();
  app.run({R"j({"open":"Carte SIG"})j", import});
  // The plot deleted, a new one receives its code: the old contour stays, marked, and is not the new plot's.
  ASSERT_TRUE(app.store().writeValue(keys::parcelles, Json::array({plot("p2", "Nouvelle")})));
  app.restart();
  std::string screen = app.run({R"j({"open":"Carte SIG"})j"});
  EXPECT_NE(screen.find("Ancienne · PAR-0001 (parcelle supprimée) · superficie"), std::string::npos) << screen;
  // The second import of the same file adds a contour for p2 instead of replacing p1's, although
  // the codes are equal.
  screen = app.run({import});
  EXPECT_NE(screen.find("Ancienne · PAR-0001 (parcelle supprimée) · superficie"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Nouvelle · PAR-0001 · superficie"), std::string::npos) << screen;
  ASSERT_EQ(app.store().readList(keys::contoursSig).size(), 2u);
  // Removing one removes only that one.
  screen = app.run({R"j({"action":"carte.removeContour","args":{"code":"PAR-0001","parcelleId":"p1"}})j",
                    R"j({"confirm":true})j"});
  // The code fits both contours, so the plot's id in the arguments decides which one goes.
  EXPECT_EQ(screen.find("(parcelle supprimée)"), std::string::npos) << screen;
  ASSERT_EQ(app.store().readList(keys::contoursSig).size(), 1u);
  EXPECT_EQ(app.store().readList(keys::contoursSig)[0].str("parcelleId"), "p2");

  // An unreadable contours record: said, the import refused with that reason, the record kept.
  ASSERT_TRUE(app.store().writeText(keys::contoursSig, "[{broken"));
  app.restart();
  screen = app.run({R"j({"open":"Carte SIG"})j"});
  EXPECT_TRUE(hasLine(screen, "Registre illisible sur cet ordinateur")) << screen;
  // The file field is looked up in the reply because its disabled state is checked there.
  const Json* file = testing::findComponent(app.lastReply()["screen"], "name", "contourFichier");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE((*file)["disabled"].asBool());
  // The import action is sent directly, past the disabled field, so the refusal must come from the
  // action itself.
  screen = app.run({import});
  EXPECT_TRUE(hasLine(screen, "Registre illisible sur cet ordinateur : création et modification désactivées")) << screen;
  // The damaged text must remain character for character, not be replaced by an empty or new list.
  EXPECT_EQ(app.store().readText(keys::contoursSig), "[{broken");
}

}  // namespace
}  // namespace norvel
