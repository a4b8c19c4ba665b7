/*
 * Turns dated measurements into a drawn curve. Values that cannot be plotted are dropped, the rest
 * are put in date order, then days and values are scaled to positions that ui::curve draws.
 */
#include "crops/curve_chart.h"

#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/french.h"
#include "view/ui.h"

namespace norvel::crops {

namespace {

constexpr double kWidth = 640;
constexpr double kMargin = 38;

}  // namespace

Json curveChart(std::vector<CurvePoint> points, std::string_view unit, const TimeContext& time, double height) {
  std::erase_if(points, [](const CurvePoint& p) { return !std::isfinite(p.value) || p.value <= 0; });
  // YYYY-MM-DD dates sort correctly as plain text, and the front point then serves as the origin
  // of the day count.
  std::stable_sort(points.begin(), points.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.date < b.date; });
  if (points.size() < 2) return ui::text(kCurveTooFew, "muted");

  const double H = height, m = kMargin;
  // Days from the earliest date (times taken at noon of each date).
  std::vector<double> days;
  days.reserve(points.size());
  for (const auto& p : points)
    days.push_back(static_cast<double>(dates::dayDifference(time, points.front().date, p.date).value_or(0)));
  const double span = *std::max_element(days.begin(), days.end()) - *std::min_element(days.begin(), days.end());
  const double first = *std::min_element(days.begin(), days.end());
  double largest = points.front().value, smallest = points.front().value;
  for (const auto& p : points) {
    largest = std::max(largest, p.value);
    smallest = std::min(smallest, p.value);
  }
  const double high = 1.1 * largest, low = 0.9 * smallest;
  const double floorY = H - m + 10;

  std::vector<ui::CurveMark> marks;
  marks.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // If the points all share one day, span is 0 and they go to mid-width, 38 + 0.5 * 564 = 320,
    // instead of dividing by zero.
    const double f = span > 0 ? (days[i] - first) / span : 0.5;
    const double x = m + f * (kWidth - 2 * m);
    // A larger value gets a smaller y. At height 170, values 10 and 20 give low 9 and high 22, so
    // 20 lands at 142 - 11 / 13 * 116.8, about 43.
    const double y = floorY - (points[i].value - low) / std::max(0.001, high - low) * (H - 1.4 * m);
    marks.push_back({points[i].id, x, y, french::number(points[i].value, 1) + " " + std::string(unit),
                     dates::displayDate(points[i].date)});
  }
  return ui::curve("Courbe de croissance",
                   {.width = kWidth, .height = H, .baseX1 = m, .baseX2 = kWidth - m, .baseY = floorY, .dateY = H - 8},
                   marks);
}

}  // namespace norvel::crops
