/*
 * Checks the calculations behind the fertilisation page without a store or a screen. One test
 * builds an overview from a list of applications and a first counted date, then asks it for days
 * of stock left and totals per crop. The other checks the dose sentence, which is empty whenever
 * no meaningful dose exists. Articles and applications are plain JSON records with just a few
 * members.
 */
#include "registers/fertilisation.h"

#include <gtest/gtest.h>

namespace norvel::fertilisation {
namespace {

// Holds only part of a stored article. The fixed code is harmless here because articles are
// matched to applications by id.
Json article(std::string_view id, double quantity, std::string_view unit = "kg") {
  return Json::object({{"produit", "Compost"}, {"categorie", "Intrant"}, {"quantite", quantity}, {"unite", unit},
                       {"id", id}, {"code", "STK-0001"}});
}
Json application(std::string_view stockId, std::string_view date, double quantity, std::string_view unit = "kg",
                 std::string_view cycle = "c1") {
  return Json::object({{"date", date}, {"cultureId", cycle}, {"stockId", stockId}, {"quantite", quantity},
                       {"unite", unit}});
}

TEST(Fertilisation, AutonomyAtThePaceOfTheLastThirtyDays) {
  // R is 2026-03-10: recent applications are dated 2026-02-08 or later.
  struct Case {
    Json applications;
    std::optional<long long> days;
  };
  // 20 + 10 kg in 30 days is 1 kg a day, so 60 kg last 60 days; 150 kg is 5 a day, giving 12.
  // Without a recent application of the same article there is no pace, and the result is empty
  // instead of 0.
  const Case cases[] = {
      {Json::array({application("s1", "2026-03-01", 20), application("s1", "2026-02-08", 10)}), 60},
      {Json::array({application("s1", "2026-03-01", 150)}), 12},
      {Json::array({application("s1", "2026-02-07", 150)}), std::nullopt},  // 31 days ago
      {Json::array({application("s2", "2026-03-01", 150)}), std::nullopt},  // another article
      {Json::array(), std::nullopt},
  };
  // The second argument is the first date that counts, itself included: 8 February is in and 7
  // February is out.
  for (const Case& c : cases) EXPECT_EQ(overview(c.applications, "2026-02-08").autonomy(article("s1", 60)), c.days);
  // An input in bags feeds its autonomy but adds no kilograms.
  const Overview bags = overview(Json::array({application("s1", "2026-03-01", 3, "sacs"),
                                              application("s1", "2026-03-02", 0.5, "tonnes")}),
                                 "2026-02-08");
  // Quantities are added as they stand, whatever their unit: 3 + 0.5 = 3.5 in 30 days, so a
  // balance of 7 lasts 7 × 30 / 3.5 = 60 days.
  EXPECT_EQ(bags.autonomy(article("s1", 7, "sacs")), 60);
  // Only the 0.5 tonnes can be turned into kilograms. Both records still count as applications on
  // the next line.
  EXPECT_EQ(bags.recentKg, 500);
  EXPECT_EQ(bags.recentCount, 2u);
  EXPECT_EQ(bags.of("c1").count, 2u);
  EXPECT_EQ(bags.of("c1").kg, 500);
  EXPECT_EQ(bags.of("c1").latest, "2026-03-02");
  // Asking for a crop without applications gives an entry with zeros.
  EXPECT_EQ(bags.of("c9").count, 0u);
}

TEST(Fertilisation, DoseHintOnlyForKilogramsOnASurface) {
  const Json cycle = Json::object({{"id", "c1"}, {"surface", 50}});
  const Json kg = article("s1", 60), tonnes = article("s2", 1, "tonnes"), bags = article("s3", 10, "sacs");
  EXPECT_EQ(doseHint(&cycle, &kg, "20"), "Dose : 0,4 kg/m² (400 g/m²) sur 50 m².");
  // The typed text may use a decimal comma: 1.5 kg over 50 m² is 0.03 kg/m².
  EXPECT_EQ(doseHint(&cycle, &kg, "1,5"), "Dose : 0,03 kg/m² (30 g/m²) sur 50 m².");
  // Tonnes are converted first: 0.01 t is 10 kg, and over 50 m² that is 0.2 kg/m².
  EXPECT_EQ(doseHint(&cycle, &tonnes, "0.01"), "Dose : 0,2 kg/m² (200 g/m²) sur 50 m².");
  EXPECT_EQ(doseHint(&cycle, &bags, "2"), "");
  EXPECT_EQ(doseHint(&cycle, &kg, "0"), "");
  EXPECT_EQ(doseHint(&cycle, &kg, ""), "");
  const Json flat = Json::object({{"id", "c1"}, {"surface", 0}});
  // A surface of 0 would mean dividing by zero, so no dose is given.
  EXPECT_EQ(doseHint(&flat, &kg, "20"), "");
  // No crop selected is passed as a null pointer, and the function must accept it.
  EXPECT_EQ(doseHint(nullptr, &kg, "20"), "");
}

}  // namespace
}  // namespace norvel::fertilisation
