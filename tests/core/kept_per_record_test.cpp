// Values kept per record are those computed afresh for every record, after any
// change of the list, of the other inputs or of the key.
#include "core/kept_per_record.h"

#include <gtest/gtest.h>

#include "core/dates.h"
#include "support/random_changes.h"

namespace norvel {
namespace {

TEST(KeptPerRecord, EqualsAValueComputedForEveryRecord) {
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  testing::RandomChanges changes{time, 31};
  Json list = Json::array(), other = Json::array({Json::object({{"id", "a"}})});
  for (int i = 0; i < 120; ++i) list.push_back(Json::object({{"id", std::to_string(i)}, {"date", "2025-06-01"}}));
  std::string key = "2025-06-27";
  int computed = 0;
  const auto value = [&](const Json& r) {
    ++computed;
    return std::string(r.str("date")) + "|" + std::string(r.str("statut")) + "|" + key + "|" +
           std::to_string(other.size());
  };
  KeptPerRecord<std::string> kept;
  for (int step = 0; step < 500; ++step) {
    if (step % 50 == 7) key = dates::addDays(time, key, 1);
    if (step % 70 == 9) other.push_back(Json::object({{"id", std::to_string(step)}}));
    if (step > 0) changes.change(list, key, step);
    computed = 0;
    const auto& got = kept.of(list, {other}, key, value);
    const int keptComputed = computed;
    std::vector<std::string> expected;
    for (const Json& r : list.items()) expected.push_back(value(r));
    ASSERT_EQ(got, expected) << "step " << step;
    // A change of the list alone computes the records it touched, not the list.
    if (step % 50 != 7 && step % 70 != 9 && step > 0) EXPECT_LE(keptComputed, 2) << "step " << step;
  }
}

}  // namespace
}  // namespace norvel
