/*
 * Checks the crop catalogue's lookups against fixed French strings and numbers, then the labels
 * made from small JSON records, including records with an empty field and no record at all.
 */
#include "core/catalogs.h"

#include <gtest/gtest.h>

namespace norvel {
namespace {

TEST(Catalogs, EveryCropHasAProfileAFamilyAndItsPlaceInTheList) {
  const auto crops = catalogs::crops();
  ASSERT_EQ(crops.size(), 17u);
  EXPECT_EQ(crops.front(), "Tomate");
  EXPECT_EQ(crops.back(), "Autre");
  // A listed name must come back unchanged from both the profile and the normaliser, which shows
  // that neither has fallen back to a default for it.
  for (auto crop : crops) {
    EXPECT_EQ(catalogs::cropProfile(crop).crop, crop);
    EXPECT_EQ(catalogs::normaliseCrop(crop), crop);
    EXPECT_FALSE(catalogs::botanicalFamily(crop).empty());
  }
  // Fraise is not in the list, so it becomes Autre, the last entry, and asking for its profile
  // still gives an answer, with a cycle of 60 days.
  EXPECT_EQ(catalogs::normaliseCrop("Fraise"), "Autre");
  EXPECT_EQ(catalogs::cropProfile("Fraise").cycleDays, 60);
  EXPECT_EQ(catalogs::cropProfile("Oignon").nurseryDays, 45);
  EXPECT_EQ(catalogs::cropProfile("Pastèque").plantsPerM2, 0.4);
  EXPECT_EQ(catalogs::botanicalFamily("Pomme de terre"), "Solanacées");
  EXPECT_EQ(catalogs::botanicalFamily("Courgette"), "Cucurbitacées");
  EXPECT_EQ(catalogs::varieties("Tomate").front(), "Mongal F1");
  EXPECT_TRUE(catalogs::varieties("Autre").empty());
  EXPECT_EQ(catalogs::treasuryCategories()[7], "Main-d’œuvre");
}

TEST(Catalogs, LabelsOfCropCyclesAndSeedLots) {
  const Json cycle = Json::object({{"code", "CUL-0001"}, {"nom", "Tomate saison sèche"}});
  // An empty name takes its separator with it, so the label is the bare code. An empty variety
  // likewise leaves no trailing space after Oignon.
  const Json unnamed = Json::object({{"code", "CUL-0002"}, {"nom", ""}});
  const Json lot = Json::object({{"code", "SEM-0003"}, {"espece", "Tomate"}, {"variete", "Mongal F1"}});
  const Json lotWithoutVariety = Json::object({{"code", "SEM-0004"}, {"espece", "Oignon"}, {"variete", ""}});
  EXPECT_EQ(catalogs::cropLabel(&cycle), "CUL-0001 · Tomate saison sèche");
  EXPECT_EQ(catalogs::cropLabel(&unnamed), "CUL-0002");
  EXPECT_EQ(catalogs::cropLabel(nullptr), "Culture non retrouvée");
  EXPECT_EQ(catalogs::seedLotLabel(&lot), "SEM-0003 · Tomate Mongal F1");
  EXPECT_EQ(catalogs::seedLotLabel(&lotWithoutVariety), "SEM-0004 · Oignon");
  EXPECT_EQ(catalogs::seedLotLabel(nullptr), "Semence non retrouvée");
}

}  // namespace
}  // namespace norvel
