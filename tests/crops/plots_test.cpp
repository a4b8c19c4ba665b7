/*
 * Checks the plot calculations directly on JSON values, without a store or a screen: availability,
 * free surface, water received and the next code. The fixture fixes the current day at 2026-03-10
 * and builds small records in which plot and cycles share the id "p", so they are linked unless a
 * test names another plot. Several cases pass numbers as text or as words to settle how loosely
 * typed data is counted.
 */
#include "crops/plots.h"

#include <gtest/gtest.h>

namespace norvel {
namespace {

class Plots : public ::testing::Test {
 protected:
  // Declared before time, which keeps its address. The current day is passed to the calls
  // separately.
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  static constexpr std::string_view today = "2026-03-10";

  static Json plot(double surface, double rest = 7, std::string_view statut = "Actif") {
    return Json::object({{"nom", "P"}, {"surface", surface}, {"reposMinJours", rest}, {"statut", statut}, {"id", "p"}});
  }
  // The surface is a Json value so that a case can give a number or a text such as "70". The code
  // doubles as the id, which lets a test name the cycle to leave out.
  static Json cycle(std::string_view code, std::string_view statut, Json surface, std::string_view end = "",
                    std::string_view plotId = "p") {
    return Json::object({{"code", code}, {"statut", statut}, {"surface", std::move(surface)}, {"dateFin", end},
                         {"parcelleId", plotId}, {"id", code}});
  }
};

TEST_F(Plots, AvailabilityFollowsTheCyclesAndTheRestPeriod) {
  struct Case {
    const char* why;
    Json plot;
    Json cycles;
    const char* libelle;
    bool available;
    const char* detail;
  };
  // Rest is counted from the latest end: 2026-03-10 plus 7 days gives the 17th, and 2026-03-07
  // plus 5 gives the 12th although another cycle ended in February. An end on 2026-03-01 plus 5 is
  // past, so on the 10th the plot has been free for 9 days. Cycles of 80 and "70" overfill 100 m²,
  // so nothing can be added. An inactive plot is out of service even with 90 m² unused.
  const Case cases[] = {
      {"never cropped", plot(100), Json::array(), "Disponible", true, "Jamais cultivée"},
      {"ended today, 7 days of rest", plot(100), Json::array({cycle("CUL-0001", "Terminée", 100, "2026-03-10")}),
       "En repos", false, "prête le 17/03/2026"},
      {"ended today, no rest", plot(100, 0), Json::array({cycle("CUL-0001", "Terminée", 100, "2026-03-10")}),
       "Disponible", true, "libre depuis 0 j"},
      {"the latest end counts", plot(100, 5),
       Json::array({cycle("CUL-0001", "Perdue", 100, "2026-03-07"), cycle("CUL-0002", "Terminée", 100, "2026-02-01")}),
       "En repos", false, "prête le 12/03/2026"},
      {"rest passed", plot(100, 5), Json::array({cycle("CUL-0001", "Terminée", 100, "2026-03-01")}), "Disponible",
       true, "libre depuis 9 j"},
      {"full", plot(100), Json::array({cycle("CUL-0001", "En cours", 100)}), "En culture", false, "CUL-0001"},
      {"room left", plot(100), Json::array({cycle("CUL-0001", "En cours", 60)}), "En culture", true,
       "CUL-0001 · 40 m² libres"},
      {"over-occupied", plot(100), Json::array({cycle("CUL-0001", "En cours", 80), cycle("CUL-0002", "En cours", "70")}),
       "En culture", false, "CUL-0001, CUL-0002"},
      {"inactive with a cycle", plot(100, 7, "Inactif"), Json::array({cycle("CUL-0001", "En cours", 10)}),
       "Hors service", false, "Parcelle inactive"},
      {"other plots ignored", plot(100), Json::array({cycle("CUL-0001", "En cours", 100, "", "q")}), "Disponible", true,
       "Jamais cultivée"},
  };
  for (const auto& c : cases) {
    const auto a = plots::availability(c.plot, c.cycles, today, time);
    EXPECT_EQ(a.libelle, c.libelle) << c.why;
    // Checked apart from the label because the two can differ: with 60 of 100 m² in use the plot
    // reads "En culture" and is still available.
    EXPECT_EQ(a.disponible, c.available) << c.why;
    EXPECT_EQ(a.detail, c.detail) << c.why;
  }
}

TEST_F(Plots, FreeSurfaceAndWater) {
  // The running cycles add up to 150 m², the text "70" counting as a number; the ended cycle takes
  // no room.
  const Json cycles = Json::array({cycle("a", "En cours", 80), cycle("b", "En cours", "70"), cycle("c", "Terminée", 50)});
  EXPECT_EQ(plots::freeSurface(plot(100), cycles), 0) << "never below 0";
  // Without cycle "a" there remains 100 - 70 = 30.
  EXPECT_EQ(plots::freeSurface(plot(100), cycles, "a"), 30) << "the edited cycle's own surface is free";
  // A surface that is not a number takes up nothing.
  EXPECT_EQ(plots::freeSurface(plot(200), Json::array({cycle("x", "En cours", "abc")})), 200);

  const Json waterings = Json::array({Json::object({{"parcelleId", "p"}, {"date", "2026-03-04"}, {"volume", 300}}),
                                      Json::object({{"parcelleId", "p"}, {"date", "2026-03-03"}, {"volume", 1000}}),
                                      Json::object({{"parcelleId", "p"}, {"date", "2026-03-10"}, {"volume", "200"}}),
                                      Json::object({{"parcelleId", "p"}, {"date", "2026-03-09"}, {"volume", "beaucoup"}}),
                                      Json::object({{"parcelleId", "q"}, {"date", "2026-03-09"}, {"volume", 50}})});
  // The start day is included: 300 on the 4th plus the text "200" on the 10th makes 500. The 1000
  // of the 3rd is too early and "beaucoup" adds nothing.
  EXPECT_EQ(plots::waterVolume("p", waterings, "2026-03-04"), 500);
  // The grouped form must agree with the single-plot one; at() throws if the plot has no entry.
  EXPECT_EQ(plots::waterVolumes(waterings, "2026-03-04").at("p"), 500);
  EXPECT_EQ(plots::waterVolumes(waterings, "2026-03-04").at("q"), 50);
}

TEST_F(Plots, CodesFollowTheHighestEndNumber) {
  const auto codes = [](std::initializer_list<const char*> list) {
    Json plots = Json::array();
    for (auto c : list) plots.push_back(Json::object({{"code", c}}));
    return plots::nextCode(plots);
  };
  EXPECT_EQ(codes({}), "PAR-0001");
  // The highest number plus one: the gap between 1 and 7 is not filled.
  EXPECT_EQ(codes({"PAR-0001", "PAR-0007"}), "PAR-0008");
  // Four digits is a minimum width, so the number grows past 9999 instead of wrapping.
  EXPECT_EQ(codes({"PAR-9999"}), "PAR-10000");
}

}  // namespace
}  // namespace norvel
