/*
 * Checks the pure grower and farm helpers on Json lists built in memory, with no store or screen
 * involved: the counts behind the figures, the label looked up from an id, the search match and
 * the reading of a typed surface.
 */
#include <gtest/gtest.h>

#include "registers/farms.h"
#include "registers/growers.h"

namespace norvel {
namespace {

Json grower(std::string_view id, std::string_view region, std::string_view sexe = "Homme",
            std::string_view statut = "Actif") {
  return Json::object({{"nom", "Issa"}, {"prenom", "Ali"}, {"sexe", sexe}, {"region", region}, {"statut", statut},
                       {"id", id}});
}

TEST(Growers, RegionsAreTrimmedButCaseSensitive) {
  const Json list = Json::array({grower("a", "Tillabéri", "Femme"), grower("b", "Tillabéri "),
                                 grower("c", "tillabéri", "Homme", "Inactif"), grower("d", "  "), grower("e", "")});
  // "Tillabéri" and "Tillabéri " merge once trimmed, "tillabéri" stays apart and the two blank
  // regions count for nothing, so five growers give 2 regions.
  const auto f = growers::figuresOf(list);
  EXPECT_EQ(f.total, 5u);
  EXPECT_EQ(f.active, 4u);
  EXPECT_EQ(f.women, 1u);
  EXPECT_EQ(f.regions, 2u);
}

TEST(Growers, DerivedNamesAndSearch) {
  const Json list = Json::array({grower("a", "Dosso")});
  EXPECT_EQ(growers::nameOf(list, "a"), "Ali Issa");
  EXPECT_EQ(growers::nameOf(list, "zz"), "Non rattaché");
  EXPECT_EQ(farms::nameOf(Json::array({Json::object({{"nom", "Jardin"}, {"id", "f"}})}), "f"), "Jardin");
  EXPECT_EQ(farms::nameOf(Json::array(), "f"), "Non rattaché");
  // The eight fields are joined even when empty, so a query can span an empty one.
  const Json g = Json::object({{"code", "MAR-0001"}, {"nom", "Issa"}, {"prenom", ""}});
  EXPECT_TRUE(growers::matches(g, "issa  "));
  EXPECT_TRUE(growers::matches(g, "mar-0001 issa"));
  EXPECT_FALSE(growers::matches(g, "mar-0001 issa x"));
}

TEST(Farms, SurfaceIsReadAsANumberAndLinkedCropsAreSummed) {
  const Json form = Json::object({{"nom", "J"}, {"superficie", "abc"}});
  // Text that is not a number is stored as the number 0, so later sums never meet a string.
  EXPECT_EQ(farms::recordFields(form)["superficie"], Json(0));
  const auto f = farms::figuresOf(Json::array({Json::object({{"superficie", "1.25"}, {"maraicherId", "g"}}),
                                               Json::object({{"superficie", 0.5}, {"maraicherId", ""}})}));
  // The text "1.25" and the number 0.5 both count. The sum is exact in binary, so plain equality
  // holds; the farm with an empty maraicherId is not attached.
  EXPECT_EQ(f.surface, 1.75);
  EXPECT_EQ(f.attached, 1u);
}

}  // namespace
}  // namespace norvel
