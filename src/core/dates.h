// Calendar dates as YYYY-MM-DD text, computed the way the web's Date does at
// noon local time so that a daylight-saving change never moves a day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace norvel::dates {

// Four digits, dash, two digits, dash, two digits.
bool hasDateForm(std::string_view text);

// A day that exists, of the form, in the years a record of this trade can
// carry (1900 to 2100): "0000-05-01" or "2025-02-30" are not dates.
inline constexpr int kFirstYear = 1900, kLastYear = 2100;
bool isCalendarDate(std::string_view text);

// The local calendar date of the machine.
std::string today(const TimeContext& ctx);
// The first ten characters of the current UTC date-time.
std::string utcDate(const TimeContext& ctx);
// The current instant as YYYY-MM-DDTHH:MM:SS.sssZ.
std::string nowIso(const TimeContext& ctx);

// date + n days (n rounded to the nearest whole day, halves up); empty text
// when the date lacks the form or n is not finite. Like the Date constructor,
// years 0000 to 0099 are read as 1900 to 1999; a result outside years 0000 to
// 9999 cannot be written in the form and is also an empty text.
std::string addDays(const TimeContext& ctx, std::string_view date, double n);
// Whole days from first to second, rounded; nothing when either lacks the form.
std::optional<long long> dayDifference(const TimeContext& ctx, std::string_view first, std::string_view second);

// DD/MM/YYYY for a date of the form; other non-empty text unchanged; "—" for empty.
std::string displayDate(std::string_view text);
// A creation time stamp in local time: DD/MM/YYYY, or DD/MM/YYYY HH:MM:SS
// when withTime. Text that is not an instant is returned unchanged ("—" when empty).
std::string displayTimestamp(const TimeContext& ctx, std::string_view iso, bool withTime);

}  // namespace norvel::dates
