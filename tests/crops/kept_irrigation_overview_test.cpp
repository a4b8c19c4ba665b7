// The irrigation overview kept from what changed gives exactly the whole
// pass's rows and figures, through edits, insertions, removals, damaged
// records, changes of the plots and of the cycles, and changes of the day.
#include "crops/kept_irrigation_overview.h"

#include <gtest/gtest.h>

#include "bench/generator.h"
#include "core/dates.h"
#include "core/store_keys.h"
#include "support/random_changes.h"

namespace norvel::irrigation {
namespace {

// The kept overview and a fresh whole pass receive the same plots, cycles, waterings and day at
// each step. The kept one is never reset, so its later results rest on its earlier ones.
TEST(KeptIrrigationOverview, GivesTheWholePassOverviewAfterRandomChangesAndDays) {
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  Json plots, cycles, waterings;
  for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed)) {
    if (c.key == keys::parcelles) plots = c.value;
    if (c.key == keys::cultures) cycles = c.value;
    if (c.key == keys::irrigation) waterings = c.value;
  }
  // Guards the test itself: with few waterings the comparisons would pass while proving little.
  ASSERT_GT(waterings.size(), 100u);
  std::string today = "2025-06-27";
  testing::RandomChanges changes{time, 7};
  KeptOverview kept;
  std::size_t moved = 0;
  double lastVolume = -1;
  for (int step = 0; step <= 400; ++step) {
    if (step > 0) {
      changes.linkTo(cycles, plots, Json::array());
      // Draws 0, 1 and 2 move the day, the plots and the cycles; the others change a watering. The
      // day only goes forward, one at a time.
      const std::size_t what = changes.pick(20);
      if (what == 0) today = dates::addDays(time, today, 1);
      else if (what == 1) changes.change(plots, today, step);
      else if (what == 2) changes.change(cycles, today, step);
      else changes.change(waterings, today, step);
    }
    // Both sides share this index, rebuilt after the cycles may have changed.
    const plots::CyclesByPlot byPlot(cycles);
    const Overview& k = kept.of(plots, byPlot, waterings, today, time);
    const Overview full = overview(plots, byPlot, waterings, today, time);
    const std::string where = "step " + std::to_string(step);
    // The volume is a floating-point sum, whose last digits can depend on the order of its
    // additions, hence the tolerance.
    ASSERT_NEAR(k.volume, full.volume, 1e-6) << where;
    ASSERT_EQ(k.count, full.count) << where;
    ASSERT_EQ(k.toWater, full.toWater) << where;
    ASSERT_EQ(k.deficit, full.deficit) << where;
    // Checked before the loop, which indexes both lists up to the full one's size.
    ASSERT_EQ(k.rows.size(), full.rows.size()) << where;
    for (std::size_t i = 0; i < full.rows.size(); ++i) {
      const PlotRow &a = k.rows[i], &b = full.rows[i];
      ASSERT_EQ(a.plot, b.plot) << where << " row " << i;
      ASSERT_EQ(a.waterings, b.waterings) << where << " row " << i;
      ASSERT_EQ(a.given, b.given) << where << " row " << i;
      ASSERT_EQ(a.age, b.age) << where << " row " << i;
      ASSERT_EQ(a.state, b.state) << where << " row " << i;
      // Both pointers must be null or both set before the next check reads through them.
      ASSERT_EQ(a.last == nullptr, b.last == nullptr) << where << " row " << i;
      if (a.last) ASSERT_EQ(a.last->identity(), b.last->identity()) << where << " row " << i;
    }
    moved += full.volume != lastVolume ? 1 : 0;
    lastVolume = full.volume;
  }
  EXPECT_GT(moved, 30u);  // the changes reached the window's waterings
}

}  // namespace
}  // namespace norvel::irrigation
