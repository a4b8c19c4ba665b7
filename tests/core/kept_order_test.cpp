// A list's order kept from what changed is the order a stable sort of the
// whole list gives, after any change.
#include "core/kept_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "core/dates.h"
#include "support/random_changes.h"

namespace norvel {
namespace {

std::vector<std::size_t> stableSorted(const Json& list, bool descending) {
  const auto items = list.items();
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return descending ? items[a].str("date") > items[b].str("date") : items[a].str("date") < items[b].str("date");
  });
  return order;
}

TEST(KeptOrder, IsTheStableSortOfTheListAfterRandomChanges) {
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  const std::string today = "2025-06-27";
  for (const bool descending : {true, false}) {
    testing::RandomChanges changes{time, descending ? 21u : 22u};
    Json list = Json::array();
    for (int i = 0; i < 200; ++i)  // few distinct dates: ties are the rule
      list.push_back(Json::object({{"id", std::to_string(i)}, {"date", dates::addDays(time, today, -(i % 17))}}));
    KeptOrder order("date", descending);
    for (int step = 0; step < 600; ++step) {
      if (step > 0) changes.change(list, today, step);
      ASSERT_EQ(order.of(list), stableSorted(list, descending)) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace norvel
