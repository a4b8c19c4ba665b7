// The cycles' records kept from what changed give each cycle's indicators and
// pre-harvest interval exactly as a pass over the whole registers does.
#include "crops/kept_cycle_records.h"

#include <gtest/gtest.h>

#include "bench/generator.h"
#include "core/store_keys.h"
#include "support/random_changes.h"

namespace norvel::crops {
namespace {

// One KeptCycleRecords lives through steps 0 to 300 while the reference is built anew at each
// step, so a mistake left by an earlier update still shows at a later comparison.
TEST(KeptCycleRecords, GiveTheIndicatorsOfAWholePassAfterRandomChanges) {
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  // The three lists stand in the order in which both kinds of records take them: protection,
  // observations, production.
  Json cycles, lists[3];
  for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed)) {
    if (c.key == keys::cultures) cycles = c.value;
    if (c.key == keys::protection) lists[0] = c.value;
    if (c.key == keys::observations) lists[1] = c.value;
    if (c.key == keys::production) lists[2] = c.value;
  }
  const std::string today = "2025-06-27";
  testing::RandomChanges changes{time, 5};
  KeptCycleRecords kept;
  // Step 0 changes nothing, so the first filling is compared before the updates are.
  for (int step = 0; step <= 300; ++step) {
    if (step > 0) {
      changes.linkTo(cycles, Json::array(), Json::array());
      // One register of the three is picked per step, so the kept records meet one changed list
      // beside two unchanged ones.
      changes.change(lists[changes.pick(3)], today, step);
    }
    const CycleRecords& k = kept.of(lists[0], lists[1], lists[2]);
    const CycleRecords full(lists[0], lists[1], lists[2]);
    // Cycles whose records were not touched are compared too, which catches a change filed under
    // the wrong cycle.
    for (const Json& c : cycles.items()) {
      const Indicators a = k.indicators(c, today, time), b = full.indicators(c, today, time);
      const std::string id(c.str("id"));
      ASSERT_EQ(a.plantsVivants, b.plantsVivants) << id << " step " << step;
      ASSERT_EQ(a.reprise, b.reprise) << id;
      ASSERT_EQ(a.stade, b.stade) << id << " step " << step;
      ASSERT_EQ(a.vigueur, b.vigueur) << id;
      ASSERT_EQ(a.kgAttendus, b.kgAttendus) << id << " step " << step;
      ASSERT_EQ(a.kgRecoltes, b.kgRecoltes) << id;
      ASSERT_EQ(a.nbRecoltes, b.nbRecoltes) << id;
      ASSERT_EQ(k.preHarvestEnd(id, today, time), full.preHarvestEnd(id, today, time)) << id << " step " << step;
    }
  }
}

}  // namespace
}  // namespace norvel::crops
