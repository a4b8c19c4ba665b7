/*
 * Checks date arithmetic, display and validation across several time zones. Fixed cases pin down
 * the rules, while large samples are sent as lines of text to a Node script whose answers serve as
 * the reference. The answers come back in the order of the requests, so each comparison loop has
 * to visit zones and samples exactly as the loop that built the input. Random samples use fixed
 * seeds and time comes from a settable clock.
 */
#include "core/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

const char* const kZones[] = {"Africa/Niamey", "Europe/Paris", "America/New_York", "Pacific/Apia", "UTC"};

// The context keeps a pointer to the clock, so the clock must outlive it and later changes to the
// clock show through. The zone name must be known, since the result of the lookup is dereferenced
// unchecked.
TimeContext contextIn(const char* zone, const Clock& clock) { return TimeContext{&clock, *TimeZone::named(zone)}; }

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Pads the year to four digits, so 99 becomes 0099. The year must lie between 0 and 9999: a longer
// text would make the unsigned padding length wrap around.
std::string dateText(int y, int m, int d) {
  std::string year = std::to_string(y);
  return std::string(4 - year.size(), '0') + year + "-" + two(m) + "-" + two(d);
}

// Dates of the form, mostly real ones around leap days and the change
// seasons, some with out-of-range months and days (the Date carries them
// over) and some in years 0000-0099 (which the Date constructor reads as
// 1900-1999).
std::vector<std::string> sampleDates(std::mt19937& rng) {
  std::vector<std::string> out = {"2024-02-28", "2024-02-29", "2024-03-01", "2023-02-28", "2000-02-29", "1900-02-28",
                                  "2024-03-30", "2024-03-31", "2024-10-27", "2024-03-10", "2024-11-03", "2011-12-29",
                                  "2011-12-30", "2011-12-31", "2024-02-30", "2024-13-01", "2024-00-00", "0000-01-01",
                                  "0099-12-31", "0100-01-01", "9999-12-31", "2024-99-99", "1970-01-01", "1969-12-31"};
  // Days stop at 28 so that these dates exist in every month. The wider ranges serve the second
  // loop, which wants impossible months and days too.
  std::uniform_int_distribution<int> year(1890, 2150), month(1, 12), day(1, 28), anyTwo(0, 99), anyFour(0, 9999);
  for (int i = 0; i < 300; ++i) out.push_back(dateText(year(rng), month(rng), day(rng)));
  for (int i = 0; i < 40; ++i) out.push_back(dateText(anyFour(rng), anyTwo(rng), anyTwo(rng)));
  return out;
}

// Seventeen significant digits are enough for a double to survive the trip through text, so Node
// computes with the same value, 0.49999999999999994 included.
std::string jsNumber(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

TEST(Dates, EdgeCases) {
  FixedClock clock(0);
  for (const char* zone : kZones) {
    const TimeContext ctx = contextIn(zone, clock);
    EXPECT_EQ(dates::addDays(ctx, "2024-02-28", 1), "2024-02-29") << zone;
    EXPECT_EQ(dates::addDays(ctx, "2024-03-01", -1), "2024-02-29") << zone;
    EXPECT_EQ(dates::addDays(ctx, "28/02/2024", 1), "") << zone;
    // Fractional days are rounded with halves going up: 2.5 counts as 3 and -2.5 as -2.
    EXPECT_EQ(dates::addDays(ctx, "2024-02-28", 2.5), "2024-03-02") << zone;
    EXPECT_EQ(dates::addDays(ctx, "2024-02-28", -2.5), "2024-02-26") << zone;
    // Just below a half, so it must round to 0. Adding 0.5 and taking the floor would give 1,
    // because the sum itself rounds up to 1.
    EXPECT_EQ(dates::addDays(ctx, "2024-02-28", 0.49999999999999994), "2024-02-28") << zone;
    EXPECT_EQ(dates::addDays(ctx, "2024-02-28", std::nan("")), "") << zone;
    EXPECT_EQ(dates::addDays(ctx, "2024-02-28", std::numeric_limits<double>::infinity()), "") << zone;
    // Lands beyond the range a JavaScript Date can hold, so the result is empty, as for NaN and
    // infinity.
    EXPECT_EQ(dates::addDays(ctx, "2024-02-28", 1e12), "") << zone;
    EXPECT_EQ(dates::addDays(ctx, "2024-02-30", 0), "2024-03-01") << zone;
    // In Paris the clocks change on 31 March 2024 and this span lasts 47 hours. It must still
    // count as 2 days, so the quotient can't simply be truncated.
    EXPECT_EQ(dates::dayDifference(ctx, "2024-03-30", "2024-04-01"), 2) << zone;
    EXPECT_EQ(dates::dayDifference(ctx, "2024-04-01", "2024-03-30"), -2) << zone;
    EXPECT_EQ(dates::dayDifference(ctx, "2024-10-26", "2024-10-28"), 2) << zone;
    EXPECT_EQ(dates::dayDifference(ctx, "2023-03-01", "2024-03-01"), 366) << zone;
    EXPECT_EQ(dates::dayDifference(ctx, "2024-03-01", "01/03/2024"), std::nullopt) << zone;
    EXPECT_EQ(dates::dayDifference(ctx, "", "2024-03-01"), std::nullopt) << zone;
  }
  // Samoa skipped 30 December 2011: noon of that day lands on the 31st.
  const TimeContext apia = contextIn("Pacific/Apia", clock);
  EXPECT_EQ(dates::addDays(apia, "2011-12-29", 1), "2011-12-31");
  // Only 24 hours passed between the two noons, so the skipped date isn't counted.
  EXPECT_EQ(dates::dayDifference(apia, "2011-12-29", "2011-12-31"), 1);

  EXPECT_EQ(dates::displayDate(""), "—");
  EXPECT_EQ(dates::displayDate("2024-05-07"), "07/05/2024");
  EXPECT_EQ(dates::displayDate("mai 2024"), "mai 2024");
  EXPECT_EQ(dates::displayDate("2024-5-7"), "2024-5-7");

  for (const char* text : {"2024-05-07", "0000-00-00", "9999-99-99"}) EXPECT_TRUE(dates::hasDateForm(text)) << text;
  // The form is strict: ten characters, ASCII digits and hyphens, with no space, line end or time
  // around them.
  for (const char* text : {"", "2024-5-07", "2024-05-07 ", " 2024-05-07", "2024/05/07", "2024-05-0a", "2024-05-07\n",
                           "２０２４-05-07", "2024-05-07T00:00"}) {
    EXPECT_FALSE(dates::hasDateForm(text)) << text;
  }
}

TEST(Dates, AddDaysAndDayDifferenceMatchNode) {
  std::mt19937 rng(42);
  const auto dates = sampleDates(rng);
  std::vector<double> steps = {0, 1, -1, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                               7, -7, 30, 365, -365, 366, 1461, -146097, 1e6, -1e6, 3e6, 1e8, -1e8, -0.0};
  std::uniform_real_distribution<double> frac(-400, 400);
  // Rounded to quarters of a day, which includes exact halves and keeps the values exact in
  // binary.
  for (int i = 0; i < 20; ++i) steps.push_back(std::round(frac(rng) * 4) / 4);

  std::string input;
  for (const char* zone : kZones) {
    for (const auto& d : dates) {
      for (double n : steps) input += std::string(zone) + "\tadd\t" + d + "\t" + jsNumber(n) + "\n";
    }
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
      // Two differences per index, first with the next date, then with one further off. The
      // comparison loop takes them in this same order.
      input += std::string(zone) + "\tdiff\t" + dates[i] + "\t" + dates[i + 1] + "\n";
      input += std::string(zone) + "\tdiff\t" + dates[i] + "\t" + dates[(i * 7) % dates.size()] + "\n";
    }
  }
  const auto expected = lines(testing::runNodeOracle("dates.js", input));
  FixedClock clock(0);
  std::size_t k = 0, failures = 0;
  // The assertion only leaves the lambda, not the test, but it keeps the index within the answers.
  // All mismatches are counted while just the first ten are printed.
  auto check = [&](const std::string& got, const std::string& what) {
    ASSERT_LT(k, expected.size());
    if (got != expected[k] && ++failures <= 10) ADD_FAILURE() << what << ": " << got << " vs " << expected[k];
    ++k;
  };
  for (const char* zone : kZones) {
    const TimeContext ctx = contextIn(zone, clock);
    for (const auto& d : dates) {
      for (double n : steps) check(dates::addDays(ctx, d, n), std::string(zone) + " " + d + " + " + jsNumber(n));
    }
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
      for (const auto& other : {dates[i + 1], dates[(i * 7) % dates.size()]}) {
        const auto diff = dates::dayDifference(ctx, dates[i], other);
        ASSERT_TRUE(diff);
        check(std::to_string(*diff), std::string(zone) + " " + dates[i] + " to " + other);
      }
    }
  }
  // Catches answers left over, which the check inside the lambda can't see.
  EXPECT_EQ(k, expected.size());
  EXPECT_EQ(failures, 0u);
}

// Instants near local and UTC midnights, across the change seasons and at
// random, in every zone.
std::vector<std::int64_t> sampleInstants() {
  std::vector<std::int64_t> out;
  // Days counted from 1970. Among them, 19812 to 19814 are 30 March to 1 April 2024, 15337 and
  // 15338 surround the date Samoa skipped, and 2932896 is 31 December 9999.
  for (int day : {19'812, 19'813, 19'814, 19'997, 19'998, 15'337, 15'338, 0, -1, 2'932'896}) {
    for (int hour = 0; hour < 24; ++hour) {
      // The first two milliseconds of the hour, the last one before the half hour and the last of
      // the hour, where an off-by-one would change the text.
      for (int ms : {0, 1, 1'799'999, 3'599'999}) out.push_back(day * 86'400'000LL + hour * 3'600'000LL + ms);
    }
  }
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<std::int64_t> modern(-5'000'000'000'000, 7'000'000'000'000);
  for (int i = 0; i < 300; ++i) out.push_back(modern(rng));
  std::uniform_int_distribution<std::int64_t> any(-8'000'000'000'000'000, 8'000'000'000'000'000);
  for (int i = 0; i < 30; ++i) out.push_back(any(rng));
  return out;
}

TEST(Dates, TodayAndTimestampsMatchNode) {
  const auto instants = sampleInstants();
  std::string input;
  for (const char* zone : kZones) {
    for (std::int64_t t : instants) {
      input += std::string(zone) + "\ttoday\t" + std::to_string(t) + "\n";
      input += std::string(zone) + "\tstamp\t" + isoInstant(t) + "\n";
    }
  }
  const auto expected = lines(testing::runNodeOracle("dates.js", input));
  // Each instant makes two requests, today and stamp, hence the factor of 2 and the step of 2 in
  // the loop below. A wrong count stops the test before anything is indexed.
  ASSERT_EQ(expected.size(), 2 * std::size(kZones) * instants.size());
  FixedClock clock(0);
  std::size_t k = 0, failures = 0;
  for (const char* zone : kZones) {
    const TimeContext ctx = contextIn(zone, clock);
    for (std::int64_t t : instants) {
      // Moves the time for the context made above, which reads this same clock.
      clock.set(t);
      const std::string today = dates::today(ctx);
      const std::string iso = isoInstant(t);
      const std::string stamp = dates::displayTimestamp(ctx, iso, false) + "|" + dates::displayTimestamp(ctx, iso, true);
      if (today != expected[k] && ++failures <= 10) ADD_FAILURE() << zone << " today at " << t << ": " << today;
      if (stamp != expected[k + 1] && ++failures <= 10) {
        ADD_FAILURE() << zone << " " << iso << ": " << stamp << " vs " << expected[k + 1];
      }
      k += 2;
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(Dates, UtcDateAndTimestampText) {
  // 23:30 UTC is already tomorrow in Niamey and still today in New York.
  FixedClock clock(1'715'124'600'000);  // 2024-05-07T23:30:00.000Z
  const TimeContext niamey = contextIn("Africa/Niamey", clock);
  const TimeContext newYork = contextIn("America/New_York", clock);
  EXPECT_EQ(dates::today(niamey), "2024-05-08");
  EXPECT_EQ(dates::utcDate(niamey), "2024-05-07");
  EXPECT_EQ(dates::today(newYork), "2024-05-07");
  EXPECT_EQ(dates::nowIso(niamey), "2024-05-07T23:30:00.000Z");

  EXPECT_EQ(dates::displayTimestamp(niamey, "2024-05-07T23:30:00.000Z", true), "08/05/2024 00:30:00");
  EXPECT_EQ(dates::displayTimestamp(niamey, "2024-05-07T23:30:00.000Z", false), "08/05/2024");
  // A date and time without a zone is taken as local, so 10:00 stays 10:00 in Niamey.
  EXPECT_EQ(dates::displayTimestamp(niamey, "2024-05-07T10:00", true), "07/05/2024 10:00:00");
  // A bare date is read as midnight UTC, which is still the evening of 6 May in New York.
  EXPECT_EQ(dates::displayTimestamp(newYork, "2024-05-07", false), "06/05/2024");
  EXPECT_EQ(dates::displayTimestamp(niamey, "", true), "—");
  EXPECT_EQ(dates::displayTimestamp(niamey, "hier", true), "hier");
  // An impossible date is handed back unchanged here, whereas addDays carries 30 February over
  // into March.
  EXPECT_EQ(dates::displayTimestamp(niamey, "2024-02-30T10:00:00Z", false), "2024-02-30T10:00:00Z");
}

// The days a record can carry: real ones, in the years of this trade.
TEST(Dates, CalendarDatesOnly) {
  // Accepts real days from 1900 to 2100, both years included. 1900 is divisible by 100 but not by
  // 400, so it has no 29 February, unlike 2000.
  for (auto [date, real] : {std::pair{"2026-02-28", true}, {"2024-02-29", true}, {"2026-02-29", false},
                            {"2000-02-29", true}, {"1900-02-29", false}, {"2026-13-01", false}, {"2026-04-31", false},
                            {"2026-3-1", false}, {"", false}, {"0000-05-01", false}, {"0001-01-01", false},
                            {"1899-12-31", false}, {"1900-01-01", true}, {"2100-12-31", true}, {"2101-01-01", false},
                            {"9999-12-31", false}, {"2026-00-10", false}, {"2026-05-00", false}})
    EXPECT_EQ(dates::isCalendarDate(date), real) << date;
}

}  // namespace
}  // namespace norvel
