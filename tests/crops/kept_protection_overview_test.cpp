// The protection overview kept from what changed gives exactly what a pass
// over the whole register gives, through edits, insertions, removals,
// damaged records, changes of the cycles and changes of the day.
#include "crops/kept_protection_overview.h"

#include <gtest/gtest.h>

#include "bench/generator.h"
#include "core/dates.h"
#include "core/store_keys.h"
#include "support/random_changes.h"

namespace norvel::protection {
namespace {

// Compares the two overviews field by field, lists in order. A failed ASSERT leaves only this
// helper, so the test goes on to the next step and can report several failing steps.
void expectSame(const Overview& kept, const Overview& full, const std::string& where) {
  ASSERT_EQ(kept.signalsToTreat, full.signalsToTreat) << where;
  ASSERT_EQ(kept.late, full.late) << where;
  ASSERT_NEAR(kept.doneCost, full.doneCost, 1e-6) << where;
  // The sizes must agree before the loop reads both lists at the same index.
  ASSERT_EQ(kept.passes.size(), full.passes.size()) << where;
  for (std::size_t i = 0; i < full.passes.size(); ++i) {
    ASSERT_EQ(kept.passes[i].index, full.passes[i].index) << where << " pass " << i;
    ASSERT_EQ(kept.passes[i].late, full.passes[i].late) << where << " pass " << i;
  }
  ASSERT_EQ(kept.planned, full.planned) << where;
  ASSERT_EQ(kept.losses.size(), full.losses.size()) << where;
  for (std::size_t i = 0; i < full.losses.size(); ++i) {
    ASSERT_EQ(kept.losses[i].cycle, full.losses[i].cycle) << where << " losses " << i;
    ASSERT_EQ(kept.losses[i].lost, full.losses[i].lost) << where;
    ASSERT_EQ(kept.losses[i].rate, full.losses[i].rate) << where;
  }
}

// One kept overview is carried through 400 changes and compared after each with a pass made from
// nothing. The counters read the whole pass, not the kept one, so they measure what the data
// exercised.
TEST(KeptProtectionOverview, GivesTheWholePassOverviewAfterRandomChangesAndDays) {
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  Json cycles, records;
  for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed)) {
    if (c.key == keys::cultures) cycles = c.value;
    if (c.key == keys::protection) records = c.value;
  }
  ASSERT_GT(records.size(), 100u);
  std::string today = "2025-06-27";
  testing::RandomChanges changes{time, 11};
  KeptOverview kept;
  std::size_t sawPasses = 0, sawLosses = 0, sawSignals = 0, lossesMoved = 0;
  std::vector<double> lastLosses;
  for (int step = 0; step <= 400; ++step) {
    if (step > 0) {
      // Records moved to cycles in progress, where their losses count.
      Json inProgress = Json::array();
      // Gathered again at each step, since a change to the cycles may alter which are in progress.
      for (const Json& c : cycles.items())
        if (c.str("statut") == "En cours") inProgress.push_back(c);
      changes.linkTo(inProgress, Json::array(), Json::array());
      const std::size_t what = changes.pick(20);
      // Draw 0 moves the day forward, 1 and 2 change the cycles, the others change the protection
      // records.
      if (what == 0) today = dates::addDays(time, today, 1);
      else if (what < 3) changes.change(cycles, today, step);
      else changes.change(records, today, step);
    }
    const Overview& k = kept.of(records, cycles, today, time);
    const Overview full = overviewOf(records, cycles, today, time);
    expectSame(k, full, "step " + std::to_string(step));
    sawPasses += full.passes.empty() ? 0 : 1;
    sawLosses += full.losses.empty() ? 0 : 1;
    sawSignals += full.signalsToTreat > 0 ? 1 : 0;
    std::vector<double> losses;
    for (const Losses& l : full.losses) losses.push_back(l.lost);
    // Vectors differ by length, order or value. The list starts empty, so step 0 counts once if it
    // has losses.
    lossesMoved += losses != lastLosses ? 1 : 0;
    lastLosses = losses;
  }
  // The changes reached every part of the overview.
  EXPECT_GT(sawPasses, 50u);
  EXPECT_GT(sawLosses, 50u);
  EXPECT_GT(sawSignals, 50u);
  // As the first losses seen can count for one, reaching two takes a further difference between
  // steps.
  EXPECT_GE(lossesMoved, 2u);
}

}  // namespace
}  // namespace norvel::protection
