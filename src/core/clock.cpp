#include "core/clock.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norvel {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// The web's Date covers ±100,000,000 days around the epoch.
constexpr std::int64_t kMaxTimeMs = 8'640'000'000'000'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// Time zones
//
// Offsets are asked for several times per record in loops over whole
// collections, so each zone keeps its transitions (as ICU reports them) in a
// sorted table and answers by binary search; ICU itself is only consulted
// outside the table's years. The table is immutable once built, so a zone can
// be shared between threads.

struct TimeZone::Impl {
  std::unique_ptr<icu::TimeZone> zone;
  const icu::BasicTimeZone* basic = nullptr;  // the same object, when it is one

  // Transition i happens at utcAt[i]; offsets[i] is in force before it and
  // offsets[i + 1] after it.
  std::vector<std::int64_t> utcAt;
  std::vector<std::int32_t> offsets;
  // First local wall-clock time read with offsets[i + 1]: utcAt[i] plus the
  // larger of the two offsets. This is ICU's rule for "former" resolution (a
  // skipped time keeps the old offset and so lands after the gap; a repeated
  // time keeps the old offset and so takes the earlier instant).
  std::vector<std::int64_t> localAt;
  bool localTableUsable = true;
  std::int64_t tableEnd = 0;  // the table answers for times before this

  static std::shared_ptr<const Impl> make(std::unique_ptr<icu::TimeZone> made) {
    auto impl = std::make_shared<Impl>();
    impl->basic = dynamic_cast<const icu::BasicTimeZone*>(made.get());
    impl->zone = std::move(made);
    impl->buildTable();
    return impl;
  }

  std::int64_t icuOffsetAtUtc(std::int64_t utcMs) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    zone->getOffset(static_cast<UDate>(utcMs), false, raw, dst, status);
    return U_SUCCESS(status) ? static_cast<std::int64_t>(raw) + dst : 0;
  }

  std::int64_t icuOffsetAtLocal(std::int64_t localMs) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    if (basic != nullptr) {
      basic->getOffsetFromLocal(static_cast<UDate>(localMs), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst,
                                status);
    } else {
      zone->getOffset(static_cast<UDate>(localMs), true, raw, dst, status);
    }
    return U_SUCCESS(status) ? static_cast<std::int64_t>(raw) + dst : 0;
  }

  void buildTable() {
    // Up to the start of year 2300; later times go to ICU directly.
    tableEnd = daysFromCivil(2300, 1, 1) * kMsPerDay;
    offsets.push_back(static_cast<std::int32_t>(icuOffsetAtUtc(-kMaxTimeMs)));
    if (basic == nullptr) {
      tableEnd = -kMaxTimeMs;  // nothing tabulated: ICU answers everything
      localTableUsable = false;
      return;
    }
    icu::TimeZoneTransition tr;
    UDate from = static_cast<UDate>(-kMaxTimeMs);
    bool inclusive = true;
    while (basic->getNextTransition(from, inclusive, tr)) {
      const auto at = static_cast<std::int64_t>(tr.getTime());
      if (at >= tableEnd) break;
      const icu::TimeZoneRule* to = tr.getTo();
      const std::int32_t after = to->getRawOffset() + to->getDSTSavings();
      if (at > -kMaxTimeMs && after != offsets.back()) {
        utcAt.push_back(at);
        offsets.push_back(after);
        localAt.push_back(at + std::max(offsets[offsets.size() - 2], after));
      }
      from = tr.getTime();
      inclusive = false;
    }
    // The rule above reads local times by binary search only while the local
    // thresholds keep their order; otherwise ICU answers.
    localTableUsable = std::is_sorted(localAt.begin(), localAt.end());
    // The table must agree with ICU at the instants it was built from.
    for (std::size_t i = 0; i < utcAt.size(); ++i) {
      if (icuOffsetAtUtc(utcAt[i]) != offsets[i + 1] || icuOffsetAtUtc(utcAt[i] - 1) != offsets[i]) {
        tableEnd = -kMaxTimeMs;
        localTableUsable = false;
        break;
      }
    }
  }

  std::int64_t offsetAtUtc(std::int64_t utcMs) const {
    if (utcMs >= tableEnd || utcMs < -kMaxTimeMs) return icuOffsetAtUtc(utcMs);
    const auto it = std::upper_bound(utcAt.begin(), utcAt.end(), utcMs);
    return offsets[static_cast<std::size_t>(it - utcAt.begin())];
  }

  std::int64_t offsetAtLocal(std::int64_t localMs) const {
    // Local and UTC differ by at most a day or so; keep clear of the table's end.
    if (!localTableUsable || localMs >= tableEnd - 2 * kMsPerDay || localMs < -kMaxTimeMs) {
      return icuOffsetAtLocal(localMs);
    }
    const auto it = std::upper_bound(localAt.begin(), localAt.end(), localMs);
    return offsets[static_cast<std::size_t>(it - localAt.begin())];
  }
};

namespace {

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view id) {
  // Zones are built once per id and shared.
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Impl>> cache;
  if (id.empty()) return std::nullopt;
  std::string key(id);
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = cache.find(key); it != cache.end()) {
    if (!it->second) return std::nullopt;
    return TimeZone(it->second, std::move(key));
  }
  std::unique_ptr<icu::TimeZone> made(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(key)));
  std::shared_ptr<const Impl> impl;
  if (made && *made != icu::TimeZone::getUnknown()) impl = Impl::make(std::move(made));
  cache.emplace(key, impl);  // unknown ids are remembered too
  if (!impl) return std::nullopt;
  return TimeZone(std::move(impl), std::move(key));
}

TimeZone TimeZone::utc() { return *named("UTC"); }

TimeZone TimeZone::local() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view id(tz);
    if (id.front() == ':') id.remove_prefix(1);  // the POSIX ":Area/City" form
    if (auto zone = named(id)) return *zone;
  }
  std::unique_ptr<icu::TimeZone> def(icu::TimeZone::createDefault());
  icu::UnicodeString uid;
  if (def) def->getID(uid);
  std::string id = toUtf8(uid);
  if (id.empty() || *def == icu::TimeZone::getUnknown()) return utc();
  if (auto zone = named(id)) return *zone;
  // A custom default (a raw offset) that names no zone of the database.
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Impl>> custom;
  std::lock_guard<std::mutex> lock(mutex);
  auto& impl = custom[id];
  if (!impl) impl = Impl::make(std::move(def));
  return TimeZone(impl, std::move(id));
}

std::int64_t TimeZone::offsetAtUtc(std::int64_t utcMs) const { return impl_->offsetAtUtc(utcMs); }

std::int64_t TimeZone::offsetAtLocal(std::int64_t localMs) const { return impl_->offsetAtLocal(localMs); }

// ---------------------------------------------------------------------------
// Civil dates (proleptic Gregorian, as the web's Date counts them)

std::int64_t daysFromCivil(int year, int month, int day) {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// ---------------------------------------------------------------------------
// ISO 8601 instants

namespace {

bool digitsAt(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

}  // namespace

namespace {

std::optional<std::int64_t> parseInstant(std::string_view text, const TimeZone* zone) {
  // The web's date-time string format: YYYY[-MM[-DD]] or ±YYYYYY…, then
  // optionally THH:mm[:ss[.sss]] and Z or ±HH:mm. A date alone is UTC; a
  // date-time without offset is local time, which needs a zone.
  std::size_t p = 0;
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    if (!digitsAt(text, 1, 6, year)) return std::nullopt;
    if (text[0] == '-') {
      if (year == 0) return std::nullopt;  // "-000000" is refused
      year = -year;
    }
    p = 7;
  } else {
    if (!digitsAt(text, 0, 4, year)) return std::nullopt;
    p = 4;
  }
  bool hasTime = false;
  std::optional<std::int64_t> offsetMs;
  if (p < text.size() && text[p] == '-') {
    if (!digitsAt(text, p + 1, 2, month)) return std::nullopt;
    p += 3;
    if (p < text.size() && text[p] == '-') {
      if (!digitsAt(text, p + 1, 2, day)) return std::nullopt;
      p += 3;
    }
  }
  if (p < text.size() && text[p] == 'T') {
    hasTime = true;
    if (!digitsAt(text, p + 1, 2, hour) || p + 3 >= text.size() || text[p + 3] != ':' ||
        !digitsAt(text, p + 4, 2, minute)) {
      return std::nullopt;
    }
    p += 6;
    if (p < text.size() && text[p] == ':') {
      if (!digitsAt(text, p + 1, 2, second)) return std::nullopt;
      p += 3;
      if (p < text.size() && text[p] == '.') {
        ++p;
        const std::size_t start = p;
        int scale = 100;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
          ms += (text[p] - '0') * scale;  // digits past the millisecond are dropped
          scale /= 10;
          ++p;
        }
        if (p == start) return std::nullopt;
      }
    }
    if (p < text.size() && text[p] == 'Z') {
      offsetMs = 0;
      ++p;
    } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
      int oh = 0, om = 0;
      if (!digitsAt(text, p + 1, 2, oh) || p + 3 >= text.size() || text[p + 3] != ':' ||
          !digitsAt(text, p + 4, 2, om) || oh > 23 || om > 59) {
        return std::nullopt;
      }
      offsetMs = (static_cast<std::int64_t>(oh) * 60 + om) * 60'000 * (text[p] == '-' ? -1 : 1);
      p += 6;
    }
  } else {
    offsetMs = 0;
  }
  if (p != text.size()) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
  if (hour == 24 && (minute != 0 || second != 0 || ms != 0)) return std::nullopt;
  const std::int64_t local = daysFromCivil(year, month, day) * kMsPerDay +
                             ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
  std::int64_t utcMs;
  if (offsetMs) {
    utcMs = local - *offsetMs;
  } else if (hasTime && zone != nullptr) {
    utcMs = local - zone->offsetAtLocal(local);
  } else {
    return std::nullopt;
  }
  if (utcMs < -kMaxTimeMs || utcMs > kMaxTimeMs) return std::nullopt;
  return utcMs;
}

}  // namespace

std::optional<std::int64_t> parseIsoInstant(std::string_view text) { return parseInstant(text, nullptr); }

std::optional<std::int64_t> parseIsoInstant(std::string_view text, const TimeZone& zone) {
  return parseInstant(text, &zone);
}

std::string isoInstant(std::int64_t utcMs) {
  const std::int64_t days = floorDiv(utcMs, kMsPerDay);
  std::int64_t msOfDay = utcMs - days * kMsPerDay;
  int y, m, d;
  civilFromDays(days, y, m, d);
  char buf[40];
  char* o = buf;
  auto put = [&o](std::int64_t v, int width) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i) *o++ = '0';
    while (n > 0) *o++ = tmp[--n];
  };
  if (y >= 0 && y <= 9999) {
    put(y, 4);
  } else {
    *o++ = y < 0 ? '-' : '+';
    put(y < 0 ? -static_cast<std::int64_t>(y) : y, 6);
  }
  *o++ = '-';
  put(m, 2);
  *o++ = '-';
  put(d, 2);
  *o++ = 'T';
  put(msOfDay / 3'600'000, 2);
  msOfDay %= 3'600'000;
  *o++ = ':';
  put(msOfDay / 60'000, 2);
  msOfDay %= 60'000;
  *o++ = ':';
  put(msOfDay / 1000, 2);
  *o++ = '.';
  put(msOfDay % 1000, 3);
  *o++ = 'Z';
  return std::string(buf, o);
}

}  // namespace norvel
