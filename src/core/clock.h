// Time as the application sees it: an instant from a clock that tests and the
// headless driver can fix, read in a time zone that can be chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z.
  virtual std::int64_t nowMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() const override;
};

// A clock that stands still until told otherwise (tests, --now, --today).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t ms) : ms_(ms) {}
  std::int64_t nowMs() const override { return ms_; }
  void set(std::int64_t ms) { ms_ = ms; }
  void advance(std::int64_t ms) { ms_ += ms; }

 private:
  std::int64_t ms_;
};

// A time zone from the system's zone data (through ICU).
class TimeZone {
 public:
  // The machine's zone (TZ variable, else the system setting).
  static TimeZone local();
  // An IANA zone such as "Africa/Niamey" or "Europe/Paris"; nothing when unknown.
  static std::optional<TimeZone> named(std::string_view id);
  static TimeZone utc();

  const std::string& id() const { return id_; }
  // Offset from UTC at an instant, in milliseconds (local = utc + offset).
  std::int64_t offsetAtUtc(std::int64_t utcMs) const;
  // Offset in force at a local wall-clock time, as the web's Date constructor
  // resolves it (a skipped time moves forward, a repeated time takes the
  // earlier instant).
  std::int64_t offsetAtLocal(std::int64_t localMs) const;

 private:
  struct Impl;
  explicit TimeZone(std::shared_ptr<const Impl> impl, std::string id) : impl_(std::move(impl)), id_(std::move(id)) {}
  std::shared_ptr<const Impl> impl_;
  std::string id_;
};

// What every date helper needs: the clock and the zone "today" is read in.
struct TimeContext {
  const Clock* clock;
  TimeZone zone;

  std::int64_t nowMs() const { return clock->nowMs(); }
};

// Parses an ISO 8601 instant ("2024-05-07T10:00:00.000Z", with or without
// milliseconds, "Z" or "+hh:mm"; a date alone is UTC midnight); nothing when
// it is not one.
std::optional<std::int64_t> parseIsoInstant(std::string_view text);
// The same, where a date-time without offset is a wall-clock time in zone, as
// the web's Date reads it.
std::optional<std::int64_t> parseIsoInstant(std::string_view text, const TimeZone& zone);
// Writes an instant as YYYY-MM-DDTHH:MM:SS.sssZ.
std::string isoInstant(std::int64_t utcMs);

// Days since 1970-01-01 of a civil date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

}  // namespace norvel
