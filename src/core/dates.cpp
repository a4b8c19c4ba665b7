/*
 * Does calendar arithmetic and display on YYYY-MM-DD texts as a web page's Date would. A date is
 * turned into the instant of local noon in the context's zone, moved or compared there, then read
 * back as a local calendar day. Noon keeps an offset change of an hour or so from pushing the
 * result onto a neighbouring day. Text without the expected form yields an empty or missing
 * result, or is shown unchanged.
 */
#include "core/dates.h"

#include <cmath>
#include <cstdint>

namespace norvel::dates {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kNoon = 12 * 3'600'000;
constexpr std::int64_t kMaxTimeMs = 8'640'000'000'000'000;

// Rounds down rather than toward zero, so instants before 1970 fall in the right day: -1 ms is day
// -1, not day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Math.round: the nearest integer, halves toward +infinity.
double jsRound(double x) {
  const double r = std::floor(x);
  return (x - r >= 0.5) ? r + 1 : r;
}

int digit(char c) { return c - '0'; }

struct Ymd {
  int year, month, day;
};

// Reads fixed positions unchecked, so callers must have passed the text through hasDateForm first.
Ymd readDate(std::string_view d) {
  return {digit(d[0]) * 1000 + digit(d[1]) * 100 + digit(d[2]) * 10 + digit(d[3]), digit(d[5]) * 10 + digit(d[6]),
          digit(d[8]) * 10 + digit(d[9])};
}

// MakeDay: month and day may overflow and carry, as the web's Date allows.
std::int64_t makeDay(std::int64_t year, std::int64_t month0, std::int64_t day) {
  year += floorDiv(month0, 12);
  month0 -= floorDiv(month0, 12) * 12;
  return daysFromCivil(static_cast<int>(year), static_cast<int>(month0) + 1, 1) + day - 1;
}

// new Date(y, m - 1, d, 12, 0, 0) for a date of the form: the instant, in
// UTC milliseconds. Like the Date constructor, years 0 to 99 mean 1900 to 1999.
std::int64_t noonOf(const TimeZone& zone, std::string_view date) {
  const Ymd d = readDate(date);
  const int year = d.year <= 99 ? 1900 + d.year : d.year;
  const std::int64_t local = makeDay(year, d.month - 1, d.day) * kMsPerDay + kNoon;
  return local - zone.offsetAtLocal(local);
}

// Needs a value of zero or more. Digits are produced last first into tmp, then copied back in
// reverse; a value wider than width is written in full.
void appendPadded(std::string& out, int value, int width) {
  char tmp[12];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(tmp[--n]);
}

// YYYY-MM-DD of the local calendar day of an instant.
std::string localDate(const TimeZone& zone, std::int64_t utcMs) {
  int y, m, d;
  civilFromDays(floorDiv(utcMs + zone.offsetAtUtc(utcMs), kMsPerDay), y, m, d);
  std::string out;
  out.reserve(10);
  if (y < 0) out.push_back('-');
  appendPadded(out, y < 0 ? -y : y, 4);
  out.push_back('-');
  appendPadded(out, m, 2);
  out.push_back('-');
  appendPadded(out, d, 2);
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Checks the shape only: "2024-99-99" passes, and the arithmetic then carries the excess over.
bool hasDateForm(std::string_view t) {
  return t.size() == 10 && isDigit(t[0]) && isDigit(t[1]) && isDigit(t[2]) && isDigit(t[3]) && t[4] == '-' &&
         isDigit(t[5]) && isDigit(t[6]) && t[7] == '-' && isDigit(t[8]) && isDigit(t[9]);
}

// The strict test, for a day that exists within kFirstYear to kLastYear: "2023-02-29" has the form
// but is refused here.
bool isCalendarDate(std::string_view t) {
  if (!hasDateForm(t)) return false;
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < kFirstYear || y > kLastYear || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string today(const TimeContext& ctx) { return localDate(ctx.zone, ctx.nowMs()); }

// Can differ from today(): at 23:30 UTC in a zone one hour ahead, the local date is already the
// next day.
std::string utcDate(const TimeContext& ctx) { return isoInstant(ctx.nowMs()).substr(0, 10); }

std::string nowIso(const TimeContext& ctx) { return isoInstant(ctx.nowMs()); }

// Whole days are added to the local calendar day, not 24-hour spans to the instant. "2024-02-28"
// plus 2 gives "2024-03-01". A fractional n is rounded first, so 1.5 counts as 2 and -1.5 as -1.
std::string addDays(const TimeContext& ctx, std::string_view date, double n) {
  if (!hasDateForm(date) || !std::isfinite(n)) return {};
  const double k = jsRound(n);
  // Beyond 10^9 days the result is past the end of the web's Date anyway.
  if (std::fabs(k) > 1e9) return {};
  const TimeZone& zone = ctx.zone;
  // setDate(getDate() + k): the same local time of day, k calendar days on.
  const std::int64_t start = noonOf(zone, date);
  const std::int64_t local = start + zone.offsetAtUtc(start);
  const std::int64_t day = floorDiv(local, kMsPerDay);
  // The limit on k keeps this product near 8.64e16 at most, well within 64 bits.
  const std::int64_t moved = (day + static_cast<std::int64_t>(k)) * kMsPerDay + (local - day * kMsPerDay);
  // The offset is looked up again because the target day may lie on the other side of a clock
  // change.
  const std::int64_t result = moved - zone.offsetAtLocal(moved);
  if (result < -kMaxTimeMs || result > kMaxTimeMs) return {};
  std::string out = localDate(zone, result);
  // A day outside years 0000 to 9999 cannot be written in the form.
  return hasDateForm(out) ? out : std::string();
}

// Positive when second is the later date. Noon to noon across a 23-hour day is about 0.96 of a
// day, which rounding brings back to 1.
std::optional<long long> dayDifference(const TimeContext& ctx, std::string_view first, std::string_view second) {
  if (!hasDateForm(first) || !hasDateForm(second)) return std::nullopt;
  const std::int64_t diff = noonOf(ctx.zone, second) - noonOf(ctx.zone, first);
  const double days = jsRound(static_cast<double>(diff) / static_cast<double>(kMsPerDay));
  return static_cast<long long>(days);
}

std::string displayDate(std::string_view text) {
  if (text.empty()) return "—";
  if (!hasDateForm(text)) return std::string(text);
  std::string out;
  out.reserve(10);
  out.append(text.substr(8, 2)).push_back('/');
  out.append(text.substr(5, 2)).push_back('/');
  out.append(text.substr(0, 4));
  return out;
}

// Text that cannot be parsed is returned as it came. A time without an offset is taken as already
// local to the zone.
std::string displayTimestamp(const TimeContext& ctx, std::string_view iso, bool withTime) {
  if (iso.empty()) return "—";
  const auto instant = parseIsoInstant(iso, ctx.zone);
  if (!instant) return std::string(iso);
  const std::int64_t local = *instant + ctx.zone.offsetAtUtc(*instant);
  const std::int64_t day = floorDiv(local, kMsPerDay);
  // Flooring the day keeps this between 0 and one day less a millisecond, even before 1970, so the
  // hour, minute and second below are never negative.
  std::int64_t ms = local - day * kMsPerDay;
  int y, m, d;
  civilFromDays(day, y, m, d);
  std::string out;
  out.reserve(19);
  appendPadded(out, d, 2);
  out.push_back('/');
  appendPadded(out, m, 2);
  out.push_back('/');
  // The French pattern writes the year of the era, unpadded (1 BC is year 1).
  appendPadded(out, y > 0 ? y : 1 - y, 1);
  if (withTime) {
    out.push_back(' ');
    appendPadded(out, static_cast<int>(ms / 3'600'000), 2);
    ms %= 3'600'000;
    out.push_back(':');
    appendPadded(out, static_cast<int>(ms / 60'000), 2);
    ms %= 60'000;
    out.push_back(':');
    appendPadded(out, static_cast<int>(ms / 1000), 2);
  }
  return out;
}

}  // namespace norvel::dates
