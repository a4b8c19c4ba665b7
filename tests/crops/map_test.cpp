/*
 * Checks the map's import rules by calling them directly, without the page. Small helpers assemble
 * GeoJSON text, the import functions parse it, and each result carries either an error message or
 * the accepted contour or features. Contour imports also take the known plots and the contours
 * already kept, and return the new list rather than writing it. The last test goes to disk, to
 * show that packs live in a file of their own next to the record store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/map_packs.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "crops/map.h"
#include "reports/backup.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// The single plot known to most contour tests; a polygon with another code finds no match.
const Json kPlots = Json::array({Json::object({{"id", "p1"}, {"nom", "Planches A"}, {"code", "PAR-0001"}})});

// The ring text goes in unchecked between the brackets of "coordinates", so two rings joined by a
// comma make a polygon with two rings.
std::string polygon(const std::string& ring, const std::string& props = R"("code":"PAR-0001")") {
  return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{)" + props +
         R"(},"geometry":{"type":"Polygon","coordinates":[)" + ring + "]}}]}";
}

// Makes a closed ring of n points in all: n - 1 in a zigzag, then the first one again. For n =
// 202, i runs from 0 to 200 and [2,13] closes it. The zigzag between 13 and 13.001 keeps the
// points off a single line.
std::string ringOf(int n) {
  std::string s = "[";
  for (int i = 0; i < n - 1; ++i) s += "[" + Json(2 + i * 0.0001).stringify() + "," + Json(13 + (i % 2) * 0.001).stringify() + "],";
  return s + "[2,13]]";
}

// The cases each bring one defect: feature count, geometry type, a second ring, an open ring,
// three points, 202 points, points on one line, an unknown code, and a root that is not an object.
TEST(MapContours, RefusalsInOrder) {
  const std::string tri = "[[2,13],[2.001,13],[2,13.001],[2,13]]";
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"({"type":"FeatureCollection","features":[{},{}]})", "Un seul polygone GeoJSON est attendu."},
      {R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"code":"PAR-0001"},"geometry":{"type":"MultiPolygon","coordinates":[]}}]})",
       "Le fichier doit contenir un polygone."},
      {polygon(tri + "," + tri), "Polygone simple requis."},
      {polygon("[[2,13],[2.001,13],[2,13.001],[2.1,13]]"), "Le polygone doit être fermé."},
      {polygon("[[2,13],[2.001,13],[2,13]]"), "Coordonnées invalides."},
      {polygon(ringOf(202)), "Coordonnées invalides."},
      {polygon("[[2,13],[2.001,13],[2.002,13],[2,13]]"), "Superficie nulle."},
      {polygon(tri, R"("code":"PAR-0009")"), "La propriété « code » du polygone doit correspondre à une parcelle enregistrée (ex. PAR-0001)."},
      {"[1]", "GeoJSON invalide."},
      {std::string(3000, '[') + std::string(3000, ']'), ""},  // deep but accepted by the parser: refused as not an object
  };
  for (const Case& c : cases) {
    const auto r = gis::importContour(c.text, kPlots, Json::array());
    // An empty expected error marks the deeply nested case, whose root is an array.
    if (c.error.empty()) EXPECT_EQ(r.error, "GeoJSON invalide.");
    else EXPECT_EQ(r.error, c.error) << c.text.substr(0, 80);
  }
  // At 6000 levels the parser itself refuses, so the message is the one for unreadable JSON; the
  // 3000 levels above still parse.
  const std::string tooDeep(6000, '[');
  EXPECT_TRUE(gis::importContour(tooDeep + std::string(6000, ']'), kPlots, Json::array()).error.starts_with("Fichier JSON illisible"));
  EXPECT_TRUE(gis::importPack(R"({"type":"Feature","geometry":)" + tooDeep).error.starts_with("Fichier JSON illisible"));
}

// The trailing blank in the code must not prevent the match, and the contour takes its name and id
// from the plot found.
TEST(MapContours, AcceptedTriangleTrimmedCodeAndReplacement) {
  const std::string tri = "[[2,13],[2.001,13],[2,13.001],[2,13]]";
  auto r = gis::importContour(polygon(tri, R"("code":"PAR-0001 ")"), kPlots, Json::array());
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.contour.str("code"), "PAR-0001");
  EXPECT_EQ(r.contour.str("name"), "Planches A");
  EXPECT_EQ(r.contour.str("parcelleId"), "p1");
  Json existing = Json::array({Json::object({{"code", "PAR-0001"}, {"ring", Json::array()}}),
                               Json::object({{"code", "PAR-0002"}, {"ring", Json::array()}})});
  // "parcelleCode" serves as well as "code". The former PAR-0001 entry is dropped and the new one
  // put at the end, so PAR-0002 moves to the front.
  r = gis::importContour(polygon(tri, R"("parcelleCode":"PAR-0001")"), kPlots, existing);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.contours.size(), 2u);
  EXPECT_EQ(r.contours[0].str("code"), "PAR-0002");
  EXPECT_EQ(r.contours[1].str("code"), "PAR-0001");
  // A later plot given the deleted plot's code does not take its contour.
  const Json later = Json::array({Json::object({{"id", "p9"}, {"nom", "Nouvelle"}, {"code", "PAR-0001"}})});
  // The contour remembers plot p1, so p9 is not its plot even with the same code. A contour
  // without a plot id, as on the next line, is matched by code alone.
  EXPECT_EQ(gis::plotOfContour(r.contour, later), nullptr);
  EXPECT_NE(gis::plotOfContour(Json::object({{"code", "PAR-0001"}}), later), nullptr);
}

// At latitude 13.5, 0.001 degree is about 111 m northward and 108 m eastward: some 12 000 m², or
// 1.2 ha.
TEST(MapContours, SquareAreaAt13_5) {
  const Json ring = *Json::parse("[[2,13.5],[2.001,13.5],[2.001,13.501],[2,13.501],[2,13.5]]");
  EXPECT_NEAR(gis::ringHectares(ring), 1.2, 0.05);
}

TEST(MapPacks, LimitsLevelsAndKinds) {
  std::string big = R"({"type":"FeatureCollection","features":[)";
  // One object over the limit of 30 000; the comma is left out before the first.
  for (int i = 0; i < 30001; ++i) big += std::string(i ? "," : "") + "{}";
  big += "]}";
  EXPECT_EQ(gis::importPack(big).error, "Importer une FeatureCollection GeoJSON de 30 000 objets maximum.");
  // Exactly 12 MiB accepted, one byte more refused.
  std::string point = R"({"type":"Feature","properties":{"name":"Kollo"},"geometry":{"type":"Point","coordinates":[2.3,13.3]}})";
  // Trailing blanks bring the text to the exact limit without altering the JSON, so size alone
  // decides. A lone Feature is accepted here as a pack.
  std::string exact = point + std::string(gis::kPackMaxBytes - point.size(), ' ');
  EXPECT_EQ(gis::importPack(exact).error, "");
  EXPECT_EQ(gis::importPack(exact + " ").error, "Fichier trop volumineux (12 Mo maximum). Utiliser un GeoJSON simplifié.");
  // These coordinates lie far outside the degrees of longitude and latitude, and no other object
  // is left to import.
  EXPECT_EQ(gis::importPack(R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[250000,1500000]}}]})").error,
            "Aucun objet géographique valide dans ce fichier.");
  // One unsupported geometry does not sink the pack: it is left out and the point is kept.
  const auto mixed = gis::importPack(
      R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[]}},)" + point + "]}");
  EXPECT_EQ(mixed.features.size(), 1u);
  // The level is read from the file name, in either case and with "_" or "-" around "adm" and its
  // digit. "admin2" does not count, while "regions" gives level 1.
  EXPECT_EQ(gis::packLevel("NER_ADM2_departements.geojson"), 2);
  EXPECT_EQ(gis::packLevel("ner-adm1.json"), 1);
  EXPECT_EQ(gis::packLevel("admin2.geojson"), 0);
  EXPECT_EQ(gis::packLevel("niger_8_regions.json"), 1);
}

TEST(MapPacks, StoredBesideTheRecordsNeverAmongThem) {
  testing::TempDir dir;
  auto store = RecordStore::open(dir.path() + "/norvel-maraichage.sqlite3");
  ASSERT_TRUE(store);
  const std::string file = packs::fileBeside(store->file());
  ASSERT_TRUE(packs::write(file, "pack:b:1", Json::object({{"name", "b"}, {"features", Json::array()}})));
  ASSERT_TRUE(packs::write(file, "principal", Json::object({{"name", "Niger"}, {"features", Json::array()}})));
  // Written under a key that is neither "principal" nor prefixed with "pack:", so the list holds
  // two entries out of three.
  ASSERT_TRUE(packs::write(file, "autre", Json::object({{"name", "x"}})));
  ASSERT_TRUE(store->writeList(keys::contoursSig, Json::array({Json::object({{"code", "PAR-0001"}})})));
  const auto listed = packs::list(file);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].key, "pack:b:1");
  EXPECT_EQ((*listed)[1].key, "principal");
  const auto keysListed = store->listKeys();
  EXPECT_NE(std::find(keysListed.begin(), keysListed.end(), std::string(keys::contoursSig)), keysListed.end());
  for (const auto& k : keysListed) EXPECT_FALSE(k.starts_with("pack:") || k == "principal") << k;
  ASSERT_TRUE(packs::remove(file, "pack:b:1"));
  // Reading a removed key still succeeds and gives a JSON null.
  EXPECT_TRUE(packs::read(file, "pack:b:1")->isNull());
}

}  // namespace
}  // namespace norvel
