/*
 * Turns the period choice of a filter row into a period, and draws the fields that make that
 * choice. Both directions read the same Filters values and the same fallbacks taken from today, so
 * an untouched field shows the month, year or season that the list is narrowed to. The kind held
 * in "periode" decides which other values count; the rest stay stored and unread until their kind
 * is chosen again.
 */
#include "view/period_filter.h"

#include <charconv>
#include <string>

#include "core/dates.h"
#include "view/register_page.h"

namespace norvel::reg {

namespace {

constexpr std::string_view kMonthKind = "Mois", kYearKind = "Année", kSeasonKind = "Saison",
                           kRangeKind = "Entre deux dates";
// Years offered: this one and the fourteen before it (older ones by two dates).
constexpr int kYearsOffered = 15;
constexpr std::string_view kReversed = "La date de fin précède la date de début.";

// The whole text must be one number: "12a", " 12", an empty text or a value too large for an int
// gives the fallback.
int numberOr(std::string_view text, int fallback) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() ? n : fallback;
}

// today is written year first, as in "2026-03-05": characters 0 to 3 give the year, 5 and 6 the
// month. A text shorter than five characters would make monthOf's substr throw.
int yearOf(std::string_view today) { return numberOr(today.substr(0, 4), 2000); }
int monthOf(std::string_view today) { return numberOr(today.substr(5, 2), 1); }

// A season's value: "seche-2025" (from November 2025) or "hivernage-2025".
std::string seasonValue(period::Season s, int year) {
  return (s == period::Season::Dry ? "seche-" : "hivernage-") + std::to_string(year);
}
std::string seasonChosen(const Filters& f, std::string_view today) {
  if (!f["periodeSaison"].empty()) return f["periodeSaison"];
  const auto [s, y] = period::seasonOf(today);
  return seasonValue(s, y);
}
std::string capitalised(std::string_view label) {
  std::string out(label);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Compares as text, which matches date order for values written year first with padded months and
// days. An empty bound leaves the range open, so it is not reversed.
bool reversed(const Filters& f) {
  const std::string &from = f["periodeDu"], &to = f["periodeAu"];
  return !from.empty() && !to.empty() && from > to;
}

}  // namespace

// A kind that matches none of the four, the default label and an empty one included, falls through
// to the whole period.
period::Period periodOf(const Filters& f, std::string_view today) {
  const std::string& kind = f["periode"];
  const int year = numberOr(f["periodeAnnee"], yearOf(today));
  if (kind == kMonthKind) {
    const int m = numberOr(f["periodeMois"], monthOf(today));
    // A month outside 1 to 12 becomes January, whereas an unreadable one has already become
    // today's month.
    return period::month(year, m >= 1 && m <= 12 ? m : 1);
  }
  if (kind == kYearKind) return period::year(year);
  if (kind == kSeasonKind) {
    const std::string value = seasonChosen(f, today);
    const bool dry = value.starts_with("seche-");
    // "seche-2025" gives 2025. Without a hyphen, find returns npos and adding one wraps to 0, so
    // the whole text is tried as the year.
    const int y = numberOr(std::string_view(value).substr(value.find('-') + 1), yearOf(today));
    return period::season(dry ? period::Season::Dry : period::Season::Rainy, y);
  }
  if (kind == kRangeKind) {
    // Only whole dates narrow the list; a text being typed is sent as "".
    auto bound = [](const std::string& d) { return dates::isCalendarDate(d) ? std::string_view(d) : std::string_view(); };
    return period::between(bound(f["periodeDu"]), bound(f["periodeAu"]));
  }
  return period::all();
}

ui::Children periodFields(std::string_view action, const Filters& f, std::string_view today) {
  const std::string& kind = f["periode"];
  auto select = [&](std::string_view name, std::string_view label, std::string value, std::vector<ui::Option> options) {
    ui::FieldSpec s{.name = std::string(name), .label = std::string(label), .kind = "select", .value = std::move(value),
                    .action = std::string(action), .labelHidden = true};
    s.options = std::move(options);
    return ui::field(s);
  };
  // An empty kind is shown as the default, in line with periodOf, which treats both as the whole
  // period.
  const std::string chosenKind = kind.empty() ? std::string(kWholePeriod) : kind;
  ui::Children out{select("periode", "Période", chosenKind,
                          optionsOf(std::initializer_list<std::string_view>{kWholePeriod, kMonthKind, kYearKind,
                                                                            kSeasonKind, kRangeKind}))};
  const int thisYear = yearOf(today);
  auto years = [&] {
    std::vector<ui::Option> o;
    const int chosen = numberOr(f["periodeAnnee"], thisYear);
    // A stored year outside the offered ones gets an entry of its own, or the select could not
    // show it. With 2026 as this year the loop gives 2026 down to 2012; 2027 would go in front and
    // 2011 at the end, keeping the newest first.
    if (chosen > thisYear) o.push_back({std::to_string(chosen), std::to_string(chosen)});
    for (int y = thisYear; y > thisYear - kYearsOffered; --y) o.push_back({std::to_string(y), std::to_string(y)});
    if (chosen <= thisYear - kYearsOffered) o.push_back({std::to_string(chosen), std::to_string(chosen)});
    return o;
  };
  const std::string year = std::to_string(numberOr(f["periodeAnnee"], thisYear));
  if (kind == kMonthKind) {
    std::vector<ui::Option> months;
    for (int m = 1; m <= 12; ++m)
      months.push_back({std::to_string(m), capitalised(period::monthName(m))});
    out.push_back(select("periodeMois", "Mois", std::to_string(numberOr(f["periodeMois"], monthOf(today))), months));
    out.push_back(select("periodeAnnee", "Année", year, years()));
  } else if (kind == kYearKind) {
    out.push_back(select("periodeAnnee", "Année", year, years()));
  } else if (kind == kSeasonKind) {
    std::vector<ui::Option> seasons;
    const auto [nowSeason, nowYear] = period::seasonOf(today);
    for (int y = nowYear; y > nowYear - kYearsOffered; --y) {
      // While the current season is the rainy one, the dry season named after the same year has
      // not begun and is left out. In the rainy season of 2025 the list opens with "Hivernage
      // 2025", then "Saison sèche 2024-2025".
      if (y < nowYear || nowSeason == period::Season::Dry)
        seasons.push_back({seasonValue(period::Season::Dry, y),
                           "Saison sèche " + std::to_string(y) + "-" + std::to_string(y + 1)});
      seasons.push_back({seasonValue(period::Season::Rainy, y), "Hivernage " + std::to_string(y)});
    }
    out.push_back(select("periodeSaison", "Saison", seasonChosen(f, today), seasons));
  } else if (kind == kRangeKind) {
    auto date = [&](std::string_view name, std::string_view label, std::string error) {
      return ui::field({.name = std::string(name), .label = std::string(label), .kind = "date",
                        .value = f[name], .action = std::string(action), .error = std::move(error)});
    };
    out.push_back(date("periodeDu", "Du", {}));
    // The message goes on the end date alone, and is worked out again from the stored values at
    // each draw.
    out.push_back(date("periodeAu", "Au", reversed(f) ? std::string(kReversed) : std::string()));
  }
  return out;
}

}  // namespace norvel::reg
