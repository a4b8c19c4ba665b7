/*
 * Checks the farm cycle calculations on small hand-made JSON records: yields and losses, the
 * waiting time after a treatment, rotation conflicts and the numbering of codes. The fixture's
 * builders fill in a valid record, so a test states just the fields it varies. The day is passed
 * to the calls as text, which keeps the results independent of the machine's date. Most records
 * share the cycle id "c", and that id is what ties an intervention, observation or harvest to its
 * cycle.
 */
#include "crops/crop_cycles.h"

#include <gtest/gtest.h>

namespace norvel::crops {
namespace {

class CropCycles : public ::testing::Test {
 protected:
  FixedClock clock{0};
  // Holds the address of clock, so clock must stay declared before it: members are built in
  // declaration order and destroyed in reverse.
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  static constexpr std::string_view today = "2026-03-10";

  // The planned harvest date is five days after today, which is where the 5 in joursAvantRecolte
  // comes from.
  static Json cycle(double plants, double surface = 100, double target = 3, std::string_view statut = "En cours") {
    return Json::object({{"id", "c"}, {"nom", "Tomate"}, {"nombrePlants", plants}, {"surface", surface},
                         {"rendementObjectif", target}, {"statut", statut}, {"dateRecoltePrevue", "2026-03-15"}});
  }
  // The loss is a Json and not a double so that a test can pass it as a number or as text, as
  // stored records may hold either.
  static Json intervention(std::string_view date, Json lost, double dar = 0, std::string_view statut = "Réalisé") {
    return Json::object({{"date", date}, {"cultureId", "c"}, {"plantsPerdus", std::move(lost)}, {"darJours", dar},
                         {"statut", statut}});
  }
  static Json observation(std::string_view date, Json estimate, std::string_view stade = "Floraison") {
    return Json::object({{"date", date}, {"cultureId", "c"}, {"rendementEstime", std::move(estimate)}, {"stade", stade},
                         {"vigueur", 4}});
  }
  static Json harvest(Json quantity, std::string_view unit) {
    return Json::object({{"cultureId", "c"}, {"quantite", std::move(quantity)}, {"unite", unit}});
  }
};

TEST_F(CropCycles, IndicatorsCountLossesEstimatesAndHarvestedKilograms) {
  // Losses add up over numbers and numeric text, 100 + "50" = 150. The 400 is left out because its
  // intervention is only planned.
  const Json protection = Json::array({intervention("2026-03-01", 100), intervention("2026-03-02", "50"),
                                       intervention("2026-03-03", 400, 0, "Planifié")});
  // Weight is 120 kg + 0.5 t × 1000 = 620 kg. Crates and bags have no known weight and add nothing
  // to it, yet they still count among the 4 harvests.
  const Json harvests = Json::array({harvest(120, "kg"), harvest("0.5", "tonnes"), harvest(30, "caisses"),
                                     harvest(10, "sacs")});
  CycleRecords records(protection, Json::array(), harvests);
  auto ind = records.indicators(cycle(1000), today, time);
  EXPECT_EQ(ind.plantsVivants, 850);
  EXPECT_EQ(ind.plantsPerdus, 150);
  EXPECT_EQ(ind.reprise, 85.0);
  // The target of 3 kg/m² over 100 m² is reduced by the surviving share, 850 / 1000, giving 255
  // kg. The real yield below is 620 / 100 = 6.2.
  EXPECT_DOUBLE_EQ(ind.kgAttendus, 3 * 100 * 0.85);
  EXPECT_EQ(ind.kgRecoltes, 620) << "kg and tonnes only";
  EXPECT_EQ(ind.nbRecoltes, 4u);
  EXPECT_DOUBLE_EQ(ind.rendementReel, 6.2);
  EXPECT_EQ(ind.stade, "Non observé");
  EXPECT_FALSE(ind.vigueur);
  EXPECT_EQ(ind.joursAvantRecolte, 5);

  // With no plant count there is no share to reduce by, so the full 3 × 100 = 300 kg is expected.
  ind = records.indicators(cycle(0), today, time);
  EXPECT_FALSE(ind.reprise) << "no plants: no rate";
  EXPECT_EQ(ind.kgAttendus, 300);
  // An ended cycle shows its status as the stage and has no days left before harvest, although its
  // planned date is still ahead.
  EXPECT_EQ(records.indicators(cycle(0, 100, 3, "Terminée"), today, time).stade, "Terminée");
  EXPECT_FALSE(records.indicators(cycle(0, 100, 3, "Terminée"), today, time).joursAvantRecolte);
}

TEST_F(CropCycles, TheLatestEstimateAboveZeroGivesTheExpectedYield) {
  struct Case {
    const char* why;
    Json observations;
    double yield;
    const char* stade;
  };
  // The yield and the stage are chosen separately: in the first case the yield comes from 1 March,
  // the last estimate above 0, while the stage comes from 5 March, the last observation.
  const Case cases[] = {
      {"a later estimate of 0 keeps the earlier one",
       Json::array({observation("2026-03-01", 4.5, "Levée"), observation("2026-03-05", 0, "Floraison")}), 4.5,
       "Floraison"},
      {"no estimate above 0: the target", Json::array({observation("2026-03-05", 0)}), 3, "Floraison"},
      {"dates decide, not stored order",
       Json::array({observation("2026-03-08", 5, "Fructification"), observation("2026-03-02", 2, "Levée")}), 5,
       "Fructification"},
      {"equal dates: the later stored wins",
       Json::array({observation("2026-03-08", 5, "A"), observation("2026-03-08", 6, "B")}), 6, "B"},
  };
  for (const auto& c : cases) {
    const auto ind = CycleRecords(Json::array(), c.observations, Json::array()).indicators(cycle(100), today, time);
    EXPECT_EQ(ind.rendementAttendu, c.yield) << c.why;
    EXPECT_EQ(ind.stade, c.stade) << c.why;
    EXPECT_EQ(ind.vigueur, 4.0) << c.why;
  }
}

TEST_F(CropCycles, PreHarvestIntervalIncludesItsLastDay) {
  // 7 March + 7 days = 14 March, and that day is still forbidden; the empty string means that
  // harvesting is allowed.
  const Json treated = Json::array({intervention("2026-03-07", 0, 7)});  // 3 days ago, 7 days
  EXPECT_EQ(preHarvestEnd("c", treated, today, time), "2026-03-14");
  EXPECT_EQ(preHarvestEnd("c", treated, "2026-03-14", time), "2026-03-14") << "last day";
  EXPECT_EQ(preHarvestEnd("c", treated, "2026-03-15", time), "");
  EXPECT_EQ(preHarvestEnd("d", treated, today, time), "");
  EXPECT_EQ(preHarvestEnd("c", Json::array({intervention("2026-03-07", 0, 7, "Planifié")}), today, time), "");
  // A harvest is judged by the treatments made on or before its date.
  const Json later = Json::array({intervention("2026-03-08", 0, 7)});
  // The last argument is the harvest date. The treatment of 8 March comes after a harvest of the
  // 5th and is ignored; for the 10th it counts and runs to 8 + 7 = 15 March, so the 16th is free
  // again.
  EXPECT_EQ(preHarvestEnd("c", later, "2026-03-05", time, "2026-03-05"), "");
  EXPECT_EQ(preHarvestEnd("c", later, "2026-03-10", time, "2026-03-10"), "2026-03-15");
  EXPECT_EQ(preHarvestEnd("c", later, "2026-03-16", time, "2026-03-16"), "");
}

TEST_F(CropCycles, RotationWarnsOnTheSameFamilyButNeverForAutre) {
  const auto ended = [](std::string_view id, std::string_view species, std::string_view end, std::string_view statut = "Terminée") {
    return Json::object({{"id", id}, {"parcelleId", "p"}, {"espece", species}, {"statut", statut}, {"dateFin", end},
                         {"dateMiseEnPlace", "2025-01-01"}, {"code", id}});
  };
  // Piment shares Tomate's family, Oignon does not, and Chou is still growing with no end date.
  const Json cycles = Json::array({ended("CUL-2", "Oignon", "2025-12-01"), ended("CUL-3", "Piment", "2026-01-15"),
                                   ended("CUL-4", "Chou", "", "En cours")});
  const Json* previous = rotationConflict("p", "Tomate", cycles);
  // Stops the test on a null result, since the next line dereferences the pointer.
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->str("code"), "CUL-3");
  EXPECT_FALSE(rotationConflict("p", "Carotte", cycles));
  EXPECT_FALSE(rotationConflict("p", "Tomate", cycles, "CUL-3")) << "the edited cycle is left out";
  EXPECT_FALSE(rotationConflict("q", "Tomate", cycles));
  const Json others = Json::array({ended("CUL-5", "Mil", "2026-02-01")});
  EXPECT_FALSE(rotationConflict("p", "Autre", others)) << "a species outside the list is Autre";
}

TEST_F(CropCycles, CodesReadTheNumberAfterThePrefixInAnyCase) {
  const auto next = [](std::initializer_list<const char*> list) {
    Json cycles = Json::array();
    for (auto c : list) cycles.push_back(Json::object({{"code", c}}));
    return nextCode(cycles);
  };
  EXPECT_EQ(next({}), "CUL-0001");
  // The next code is the highest number plus one: 12 is read despite the lower-case prefix, and
  // CUL-X has no digits to read. In CUL-12B reading stops at the B.
  EXPECT_EQ(next({"CUL-0003", "cul-0012", "CUL-X"}), "CUL-0013");
  EXPECT_EQ(next({"CUL-12B"}), "CUL-0013");
  // Four digits are a minimum width, not a limit.
  EXPECT_EQ(next({"CUL-9999"}), "CUL-10000");
}

}  // namespace
}  // namespace norvel::crops
