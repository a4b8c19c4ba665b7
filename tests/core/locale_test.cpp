// Under the users' French locale (decimal comma), numbers and dates read and
// write exactly as under the "C" locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "core/json.h"
#include "core/store_keys.h"
#include "crops/map.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

class FrenchLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned string may be overwritten by the next setlocale call, so it is copied before
    // the switch.
    previous_ = std::setlocale(LC_ALL, nullptr);
    // A fatal failure here skips the test body, but TearDown still runs, and previous_ is already
    // set by then.
    ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr) << "locale fr_FR.UTF-8 absente : ./scripts/setup la génère";
  }
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }
  std::string previous_;
};

TEST_F(FrenchLocale, PlotCoordinatesAreReadWithTheirDecimalPoint) {
  // The blanks around the longitude are deliberate: they must be ignored.
  const auto at = gis::located(*Json::parse(R"({"latitude":"13.3105","longitude":" 2.1098 "})"));
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->lat, 13.3105);
  EXPECT_EQ(at->lon, 2.1098);
  // A comma is no number for the web's Number(), here neither.
  EXPECT_FALSE(gis::located(*Json::parse(R"({"latitude":"13,3105","longitude":"2.1"})")).has_value());
}

TEST_F(FrenchLocale, JsonNumbersPastTheRangeOfADouble) {
  // Out-of-range numbers must still be read whole; parsing that expected a comma would stop at the
  // point and give 1.
  EXPECT_EQ(Json::parse("1.5e400")->asNumber(), INFINITY);
  EXPECT_EQ(Json::parse("-2.5e400")->asNumber(), -INFINITY);
  EXPECT_EQ(Json::parse("1.5e-400")->asNumber(), 0.0);
  EXPECT_EQ(Json::parse("[0.1]")->stringify(), "[0.1]");
}

TEST_F(FrenchLocale, DashboardFiguresKeepTheirDecimalPoint) {
  testing::TempDir dir;
  testing::Scenario app{dir.path()};
  ASSERT_TRUE(app.store().writeValue(
      keys::production, *Json::parse(R"([{"id":"h1","dateProduction":"2025-06-01","quantite":1200,"unite":"kg"},)"
                                     R"({"id":"h2","dateProduction":"2026-02-01","quantite":1000,"unite":"kg"}])")));
  // Restarted so that the figures come from the stored records.
  app.restart();
  // From 1200 to 1000 kg is -200 / 1200, or -16.7 %.
  EXPECT_TRUE(testing::hasLine(app.run({R"({"screen":true})"}), "évolution -16.7 %"));
}

}  // namespace
}  // namespace norvel
