/*
 * Builds date ranges as pairs of YYYY-MM-DD text with a French label, and tests dates against
 * them. The month, year and season builders write both ends with day(), while between() takes them
 * as given. contains() compares plain text, which follows the calendar because four-digit years,
 * months and days stand in that order at fixed width; both ends belong to the range.
 */
#include "core/period.h"

#include <cstdio>
#include <utility>

#include "core/dates.h"

namespace norvel::period {

namespace {

std::string twoDigits(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::string day(int year, int month, int d) { return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(d); }

int lastDay(int year, int month) {
  // The month must be 1 to 12, as it indexes the table. A century year is leap only when divisible
  // by 400: 2000 is, 1900 is not.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

Period span(std::string from, std::string to, std::string label) {
  return Period{std::move(from), std::move(to), std::move(label), false};
}

int number(std::string_view text) {
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

bool Period::contains(std::string_view date) const {
  if (whole) return true;
  if (date.size() < 10 || !dates::hasDateForm(date.substr(0, 10))) return false;
  // Only the date part counts, so "2024-05-31T18:00" still falls within a range ending 2024-05-31.
  // An empty bound leaves that side open.
  const std::string_view d = date.substr(0, 10);
  return (from.empty() || d >= from) && (to.empty() || d <= to);
}

std::string_view monthName(int month) {
  static constexpr std::string_view kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                                 "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : std::string_view();
}

Period all() { return Period{}; }

Period month(int year, int m) {
  return span(day(year, m, 1), day(year, m, lastDay(year, m)), std::string(monthName(m)) + " " + std::to_string(year));
}

Period year(int y) { return span(day(y, 1, 1), day(y, 12, 31), "année " + std::to_string(y)); }

Period season(Season s, int y) {
  if (s == Season::Rainy)
    return span(day(y, kRainyFirstMonth, 1), day(y, kRainyLastMonth, lastDay(y, kRainyLastMonth)),
                "hivernage " + std::to_string(y) + " (juin – octobre " + std::to_string(y) + ")");
  // The dry season crosses New Year and is named by the year it starts: 2023 runs into 2024.
  return span(day(y, kDryFirstMonth, 1), day(y + 1, kDryLastMonth, lastDay(y + 1, kDryLastMonth)),
              "saison sèche " + std::to_string(y) + "-" + std::to_string(y + 1) + " (novembre " + std::to_string(y) +
                  " – mai " + std::to_string(y + 1) + ")");
}

Period between(std::string_view from, std::string_view to) {
  if (from.empty() && to.empty()) return all();
  std::string label;
  if (from.empty()) label = "jusqu’au " + dates::displayDate(to);
  else if (to.empty()) label = "depuis le " + dates::displayDate(from);
  else label = "du " + dates::displayDate(from) + " au " + dates::displayDate(to);
  return span(std::string(from), std::string(to), std::move(label));
}

std::pair<Season, int> seasonOf(std::string_view d) {
  // Needs text starting with YYYY-MM in digits. Months before the rainy season belong to the dry
  // season begun a year earlier: 2024-03 gives Dry, 2023.
  const int y = number(d.substr(0, 4)), m = number(d.substr(5, 2));
  if (m >= kRainyFirstMonth && m <= kRainyLastMonth) return {Season::Rainy, y};
  return {Season::Dry, m >= kDryFirstMonth ? y : y - 1};
}

}  // namespace norvel::period
