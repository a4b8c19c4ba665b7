// The dashboard's figures, kept while their registers do not change, are
// those a fresh computation gives after any change of the registers.
#include <gtest/gtest.h>

#include "bench/generator.h"
#include "core/dates.h"
#include "view/working_copies.h"
#include "support/random_changes.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

TEST(DashboardFigures, FollowEveryChangeOfTheirRegisters) {
  testing::TempDir dir;
  {
    // The store is filled and closed within this block, before the scenario opens the same folder.
    auto store = RecordStore::open(dir.path() + "/norvel-maraichage.sqlite3");
    ASSERT_TRUE(store && bench::generate(*store, bench::Size::S).ok);
  }
  testing::Scenario app{dir.path(), "2025-06-27"};
  // This first screen computes the figures once, so that step 1 already has kept ones that could
  // be out of date.
  app.run({R"({"screen":true})"});
  WorkingCopies& c = app.session().copies();
  // Pointers to members let one random index choose the register to change.
  Json WorkingCopies::*lists[] = {&WorkingCopies::maraichers, &WorkingCopies::exploitations, &WorkingCopies::parcelles,
                                  &WorkingCopies::cultures,   &WorkingCopies::protection,    &WorkingCopies::observations,
                                  &WorkingCopies::production, &WorkingCopies::finances,      &WorkingCopies::stocks};
  testing::RandomChanges changes{app.session().time(), 11};
  const std::string today = dates::today(app.session().time());
  for (int step = 1; step <= 200; ++step) {
    changes.linkTo(c.cultures, c.parcelles, c.ventes);
    const std::size_t which = changes.pick(std::size(lists));
    changes.change(c.*lists[which], today, step);
    // The order matters: this reply may use kept figures, then they are cleared, and the second
    // reply computes them from the same registers. A difference can only come from a figure kept
    // too long.
    const std::string kept = app.run({R"({"action":"refresh"})"});
    app.session().derived().clear();
    const std::string fresh = app.run({R"({"action":"refresh"})"});
    ASSERT_EQ(kept, fresh) << "after step " << step;
  }
}

}  // namespace
}  // namespace norvel
