/*
 * Checks the geometry and labels of the growth curve that curveChart returns as JSON. Points go in
 * unordered, the unusable ones are dropped, and the rest are sorted by date, scaled to the drawing
 * and given formatted labels. When too few remain, a text node comes back in place of the curve.
 */
#include "crops/curve_chart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvel::crops {
namespace {

class CurveChart : public ::testing::Test {
 protected:
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
};

TEST_F(CurveChart, FewerThanTwoUsablePointsShowTheText) {
  // The last list has four points but one usable value, because zero, NaN and negative values do
  // not count as measurements.
  for (const auto& points : {std::vector<CurvePoint>{},
                             std::vector<CurvePoint>{{"a", "2026-03-01", 4}},
                             std::vector<CurvePoint>{{"a", "2026-03-01", 4}, {"b", "2026-03-02", 0},
                                                     {"c", "2026-03-03", NAN}, {"d", "2026-03-04", -1}}}) {
    const Json c = curveChart(points, "/5", time);
    EXPECT_EQ(c.str("t"), "text");
    EXPECT_EQ(c.str("text"), "Au moins deux mesures sont nécessaires pour tracer la courbe de croissance.");
  }
}

TEST_F(CurveChart, PointsArePlacedByTimeAndValue) {
  // Given out of order: drawn by date.
  const Json c = curveChart({{"b", "2026-03-11", 1200}, {"a", "2026-03-01", 400}, {"m", "2026-03-06", 800}}, "L", time, 150);
  ASSERT_EQ(c.str("kind"), "curve");
  EXPECT_EQ(c.str("label"), "Courbe de croissance");
  EXPECT_EQ(c.num("width"), 640);
  EXPECT_EQ(c.num("height"), 150);
  EXPECT_EQ(c["base"].num("x1"), 38);
  EXPECT_EQ(c["base"].num("x2"), 602);
  EXPECT_EQ(c["base"].num("y"), 122);
  EXPECT_EQ(c.num("dateY"), 142);
  const Json& p = c["points"];
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].str("key"), "a");
  EXPECT_EQ(p[0].num("x"), 38);
  EXPECT_EQ(p[1].num("x"), 320);
  EXPECT_EQ(p[2].num("x"), 602);
  // high 1320, low 360: y = 122 − (v − 360) / 960 × 96.8
  EXPECT_NEAR(p[0].num("y"), 122 - 40.0 / 960 * 96.8, 1e-9);
  // The scale leaves a margin of 10 % around the data: 1200 × 1.1 = 1320 and 400 × 0.9 = 360. The
  // height 96.8 is 150 − 1.4 × 38, and y grows downwards, so 1200 lands near 37.3.
  EXPECT_NEAR(p[2].num("y"), 122 - 840.0 / 960 * 96.8, 1e-9);
  EXPECT_EQ(p[2].str("value"), "1\u202F200 L");
  EXPECT_EQ(p[0].str("date"), "01/03/2026");
  EXPECT_EQ(curveChart({{"a", "2026-03-01", 3.25}, {"b", "2026-03-02", 4}}, "/5", time)["points"][0].str("value"),
            "3,3 /5");
}

TEST_F(CurveChart, EqualDatesOrValuesNeverDivideByZero) {
  const Json sameDate = curveChart({{"a", "2026-03-01", 2}, {"b", "2026-03-01", 5}}, "/5", time);
  // With a time span of zero the points cannot be spread out, so they share the middle of the
  // width.
  for (const Json& p : sameDate["points"].items()) EXPECT_EQ(p.num("x"), 320);
  // Equal values: high − low is 0.2 × the value; y is the middle of the drawing height.
  const Json sameValue = curveChart({{"a", "2026-03-01", 4}, {"b", "2026-03-08", 4}}, "/5", time);
  // For the value 4 the bounds are 4.4 and 3.6, so (4 − 3.6) / 0.8 = 0.5. The 142 and 170 are the
  // base line and height used when no height is passed.
  for (const Json& p : sameValue["points"].items()) EXPECT_NEAR(p.num("y"), 142 - 0.5 * (170 - 1.4 * 38), 1e-9);
  // Values so small that high − low falls under 0.001.
  const Json tiny = curveChart({{"a", "2026-03-01", 0.0001}, {"b", "2026-03-08", 0.0002}}, "L", time);
  for (const Json& p : tiny["points"].items()) EXPECT_TRUE(std::isfinite(p.num("y")));
}

}  // namespace
}  // namespace norvel::crops
