/*
 * Compares zone offsets, ISO texts and calendar arithmetic with Node's answers to the same input,
 * and with a few fixed values. The comparison tests write a batch of queries as tab-separated
 * lines, run dates.js on it, then repeat the same loops and take the answers in order. The loops
 * that ask and the loops that check must therefore keep the same order, or answers would be held
 * against the wrong questions. The last test changes the TZ variable of the whole process and puts
 * it back.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/node_oracle.h"

namespace norvel {
namespace {

using testing::fromHex16;
using testing::hex16;
using testing::lines;

// Milliseconds in a day, the factor between day numbers and instants.
constexpr std::int64_t kDay = 86'400'000;
const char* const kZones[] = {"Africa/Niamey", "Europe/Paris", "America/New_York", "Pacific/Apia", "UTC",
                              "Australia/Lord_Howe"};

// Instants that matter for offsets: dense around the usual change seasons of
// both hemispheres, Samoa's skipped day, old local-mean-time years, far
// future years, and random ones.
std::vector<std::int64_t> sampleInstants() {
  std::vector<std::int64_t> out;
  for (int year : {1890, 1911, 1940, 1945, 1976, 1996, 2011, 2021, 2024, 2037, 2038, 2099, 2299, 2300, 2301}) {
    for (auto [month, from, to] : {std::tuple{3, 7, 14}, {3, 24, 31}, {4, 1, 7}, {9, 23, 30}, {10, 24, 31},
                                   {11, 1, 7}, {12, 28, 31}}) {
      for (int day = from; day <= to; ++day) {
        for (int quarter = 0; quarter < 96; quarter += 3) {
          // Steps of three quarters make a 45-minute grid, and the -1 puts each sample on the last
          // millisecond before a grid point. Quarter 0 gives 23:59:59.999 of the day before,
          // quarter 93 gives 23:14:59.999.
          out.push_back(daysFromCivil(year, month, day) * kDay + quarter * 900'000 - 1);
        }
      }
    }
  }
  // The fixed seed gives the same samples on each run of a build, so a failure can be reproduced.
  std::mt19937_64 rng(20240507);
  // These bounds are the limits of a JavaScript Date, 100 million days either side of 1970. The
  // modern range below runs from about 1890 to 2318, where zone rules vary most.
  std::uniform_int_distribution<std::int64_t> any(-8'640'000'000'000'000, 8'640'000'000'000'000);
  std::uniform_int_distribution<std::int64_t> modern(-2'500'000'000'000, 11'000'000'000'000);
  for (int i = 0; i < 300; ++i) out.push_back(any(rng));
  for (int i = 0; i < 1500; ++i) out.push_back(modern(rng));
  return out;
}

TEST(Clock, OffsetsAtInstantsMatchNode) {
  const auto instants = sampleInstants();
  std::string input;
  for (const char* zone : kZones) {
    for (std::int64_t t : instants) input += std::string(zone) + "\toffset\t" + std::to_string(t) + "\n";
  }
  const auto expected = lines(testing::runNodeOracle("dates.js", input));
  // Stops here if an answer is missing, because the loops below index expected without any check
  // of their own.
  ASSERT_EQ(expected.size(), std::size(kZones) * instants.size());
  std::size_t k = 0, failures = 0;
  for (const char* zone : kZones) {
    const auto tz = TimeZone::named(zone);
    ASSERT_TRUE(tz) << zone;
    for (std::int64_t t : instants) {
      const std::string got = std::to_string(tz->offsetAtUtc(t));
      // The count goes up on every mismatch but only the first ten are printed, so a broken zone
      // does not flood the log. The final check on failures still reports the total.
      if (got != expected[k] && ++failures <= 10) ADD_FAILURE() << zone << " at " << t << ": " << got << " vs " << expected[k];
      ++k;
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(Clock, WallClockTimesResolveLikeTheDateConstructor) {
  // Every 10 minutes through the change nights (a skipped hour moves forward,
  // a repeated hour takes the earlier instant), Samoa's skipped 30 December
  // 2011, Lord Howe's half-hour change, and some far years.
  struct Window {
    int year, month, day, days;
  };
  // Each window is a first day and a number of days, in wall time: the first covers 30 March to 1
  // April 2024, around the Paris change of the 31st. Year 100 is the lowest that the Date
  // constructor takes as written, since it reads 0 to 99 as 1900 to 1999.
  const Window windows[] = {{2024, 3, 30, 3}, {2024, 10, 26, 3}, {2024, 3, 9, 3},  {2024, 11, 2, 3},
                            {2011, 12, 28, 4}, {2021, 4, 3, 3},  {2010, 9, 25, 3}, {2024, 4, 6, 2},
                            {2024, 10, 5, 2},  {1911, 3, 10, 2}, {1945, 9, 15, 3}, {2299, 3, 24, 9},
                            {2301, 10, 20, 12}, {9999, 3, 25, 7}, {100, 1, 1, 1}};
  std::vector<std::array<int, 5>> times;
  for (const auto& w : windows) {
    for (int d = 0; d < w.days; ++d) {
      int y, m, day;
      // Going through the day number carries a window over a month end: 30 March plus 2 becomes 1
      // April.
      civilFromDays(daysFromCivil(w.year, w.month, w.day) + d, y, m, day);
      for (int minutes = 0; minutes < 24 * 60; minutes += 10) times.push_back({y, m, day, minutes / 60, minutes % 60});
    }
  }
  std::string input;
  for (const char* zone : kZones) {
    for (const auto& t : times) {
      input += std::string(zone) + "\tlocal";
      for (int v : t) input += "\t" + std::to_string(v);
      input += "\n";
    }
  }
  const auto expected = lines(testing::runNodeOracle("dates.js", input));
  ASSERT_EQ(expected.size(), std::size(kZones) * times.size());
  std::size_t k = 0, failures = 0;
  for (const char* zone : kZones) {
    const auto tz = TimeZone::named(zone);
    for (const auto& t : times) {
      // The wall time is first encoded as if it were UTC, and the instant is that value less the
      // offset. For 02:30 in Paris on 31 March 2024, which the clocks skip, the offset must be the
      // one hour in force before the change: the instant is 01:30 UTC, shown there as 03:30.
      const std::int64_t local = daysFromCivil(t[0], t[1], t[2]) * kDay + (t[3] * 60 + t[4]) * 60'000;
      const std::string got = std::to_string(local - tz->offsetAtLocal(local));
      if (got != expected[k] && ++failures <= 10) {
        ADD_FAILURE() << zone << " " << t[0] << "-" << t[1] << "-" << t[2] << " " << t[3] << ":" << t[4] << ": " << got
                      << " vs " << expected[k];
      }
      ++k;
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(Clock, IsoInstantsMatchNode) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> any(-8'640'000'000'000'000, 8'640'000'000'000'000);
  std::uniform_int_distribution<std::int64_t> modern(-100'000'000'000, 5'000'000'000'000);
  // The pairs sit on either side of a change in how years are written: the start of year 0 and the
  // millisecond before it, then the end of year 9999 and the millisecond after it. Outside that
  // span a year takes a sign and six digits. The last two are the limits of a Date.
  std::vector<std::int64_t> instants = {0, -1, 1, -62'167'219'200'000, -62'167'219'200'001, 253'402'300'799'999,
                                        253'402'300'800'000, -8'640'000'000'000'000, 8'640'000'000'000'000};
  for (int i = 0; i < 500; ++i) instants.push_back(any(rng));
  for (int i = 0; i < 500; ++i) instants.push_back(modern(rng));

  // Written forms, then read back in every accepted spelling.
  std::string input;
  for (std::int64_t t : instants) input += "UTC\tiso\t" + std::to_string(t) + "\n";
  const auto isoExpected = lines(testing::runNodeOracle("dates.js", input));
  ASSERT_EQ(isoExpected.size(), instants.size());
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < instants.size(); ++i) {
    const std::string iso = isoInstant(instants[i]);
    EXPECT_EQ(iso, isoExpected[i]) << instants[i];
    texts.push_back(iso);
    // Cuts are counted from the T because the year may have four digits or a sign and six. For
    // example t + 9 keeps the T and hh:mm:ss.
    const std::size_t t = iso.find('T');
    texts.push_back(iso.substr(0, t + 9) + "Z");                   // no milliseconds
    texts.push_back(iso.substr(0, t + 6) + "Z");                   // no seconds
    texts.push_back(iso.substr(0, t + 11) + "-05:30");             // one decimal, an offset
    texts.push_back(iso.substr(0, t + 13) + "987654+14:00");      // extra digits are dropped
    texts.push_back(iso.substr(0, t));                             // a date alone is UTC
  }
  input.clear();
  for (const auto& s : texts) input += "UTC\tparse\t" + s + "\n";
  const auto parsed = lines(testing::runNodeOracle("dates.js", input));
  ASSERT_EQ(parsed.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto got = parseIsoInstant(texts[i]);
    // An offset can push a text out of range: the latest instant written with -05:30 lies five and
    // a half hours past the limit, and must give no value where Node says NaN.
    EXPECT_EQ(got ? std::to_string(*got) : "NaN", parsed[i]) << texts[i];
  }
}

TEST(Clock, IsoInstantEdgeCases) {
  const auto paris = *TimeZone::named("Europe/Paris");
  struct Case {
    const char* text;
    // Expected results without a zone and with Paris as the zone; nullopt means the text is
    // refused. Paris is two hours ahead of UTC in May, so a bare 10:00 there is 08:00 UTC, while a
    // date alone stays midnight UTC in both columns.
    std::optional<std::int64_t> utc, inParis;
  };
  const Case cases[] = {
      {"2024-05-07T10:00:00.000Z", 1'715'076'000'000, 1'715'076'000'000},
      {"2024-05-07T10:00:00+02:00", 1'715'068'800'000, 1'715'068'800'000},
      {"2024-05-07T24:00:00Z", 1'715'126'400'000, 1'715'126'400'000},  // the end of the day
      {"2024-05-07T10:00", std::nullopt, 1'715'068'800'000},            // local time needs a zone
      {"2024-05-07", 1'715'040'000'000, 1'715'040'000'000},
      {"2024-02-30T10:00:00Z", std::nullopt, std::nullopt},
      {"2024-05-07T24:00:01Z", std::nullopt, std::nullopt},
      {"2024-05-07 10:00:00Z", std::nullopt, std::nullopt},
      {"2024-05-07T10:00:00.Z", std::nullopt, std::nullopt},
      {"2024-05-07T10:00:00+0200", std::nullopt, std::nullopt},
      {"-000000-01-01T00:00:00Z", std::nullopt, std::nullopt},
      {"+275760-09-13T00:00:00.001Z", std::nullopt, std::nullopt},
      {"hier", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIsoInstant(c.text), c.utc) << c.text;
    EXPECT_EQ(parseIsoInstant(c.text, paris), c.inParis) << c.text;
  }
}

TEST(Clock, CivilDaysRoundTrip) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  // 1 January 2000 is day 10,957, and 31 days of January plus 29 of February lead to 11,017, so
  // this fails if 2000 is not taken as a leap year.
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11'017);
  EXPECT_EQ(daysFromCivil(0, 3, 1), -719'468);
  // The range starts in year -768 and ends after year 10000. A step of 7 still lands at least four
  // times in each month.
  for (std::int64_t d = -1'000'000; d <= 3'000'000; d += 7) {
    int y, m, day;
    civilFromDays(d, y, m, day);
    ASSERT_EQ(daysFromCivil(y, m, day), d);
    ASSERT_GE(day, 1);
    ASSERT_LE(m, 12);
  }
}

TEST(Clock, ZonesByNameAndFromTheEnvironment) {
  EXPECT_FALSE(TimeZone::named("Nowhere/Nothing"));
  EXPECT_FALSE(TimeZone::named(""));
  EXPECT_EQ(TimeZone::named("Africa/Niamey")->offsetAtUtc(1'715'076'000'000), 3'600'000);
  EXPECT_EQ(TimeZone::utc().offsetAtUtc(1'715'076'000'000), 0);

  const char* saved = std::getenv("TZ");
  // Copied before the first setenv, since changing the variable may invalidate the pointer that
  // getenv returned.
  const std::string previous = saved ? saved : "";
  setenv("TZ", "Pacific/Apia", 1);
  EXPECT_EQ(TimeZone::local().id(), "Pacific/Apia");
  // The leading colon is a POSIX spelling of TZ and must not end up in the id. Getting a second
  // answer here also shows that local() follows the variable as it changes.
  setenv("TZ", ":America/New_York", 1);
  EXPECT_EQ(TimeZone::local().id(), "America/New_York");
  // A variable that was unset has to be unset again, as an empty TZ is not the same thing as none.
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

}  // namespace
}  // namespace norvel
