// A span of days that lists and reports are limited to: the whole history,
// a month, a year, a growing season, or two dates. One rule decides whether a
// stored date lies in it, for every page and report.
#pragma once

#include <string>
#include <string_view>

namespace norvel::period {

// The two growing seasons of the Sahel: the dry season from November to May
// (the market gardens' main season), the rainy season from June to October.
enum class Season { Dry, Rainy };
inline constexpr int kDryFirstMonth = 11, kDryLastMonth = 5, kRainyFirstMonth = 6, kRainyLastMonth = 10;

struct Period {
  // Inclusive YYYY-MM-DD bounds; an empty bound leaves that end open.
  std::string from;
  std::string to;
  // How a heading names it ("mars 2026"); empty for the whole history.
  std::string label;
  bool whole = true;  // "Toute la période": every record, dated or not

  // The record's date (its first ten characters, a time after them left
  // aside) lies in the period; a record without a readable date lies only in
  // the whole history.
  bool contains(std::string_view date) const;
  // What a kept listing was made for: equal keys, equal periods.
  std::string key() const { return whole ? std::string() : from + "/" + to; }
};

// French month name, 1 to 12 ("janvier").
std::string_view monthName(int month);

Period all();
Period month(int year, int month);
Period year(int year);
// The dry season starting in November of `year`, or the rainy season of `year`.
Period season(Season s, int year);
// From one day to another (either may be empty, an open end); a start after
// the end holds no day.
Period between(std::string_view from, std::string_view to);
// The season a day falls in (a dry season is named by the year it starts in).
std::pair<Season, int> seasonOf(std::string_view day);

}  // namespace norvel::period
