// The small curve of dated measurements that the monitoring history (vigour)
// and the irrigation history (litres a day) draw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"

namespace norvel::crops {

struct CurvePoint {
  std::string id;
  std::string date;  // YYYY-MM-DD
  double value = 0;
};

inline constexpr std::string_view kCurveTooFew =
    "Au moins deux mesures sont nécessaires pour tracer la courbe de croissance.";

// The curve of the points whose value is a finite number above 0, by date;
// with fewer than two such points, the text asking for two measurements.
Json curveChart(std::vector<CurvePoint> points, std::string_view unit, const TimeContext& time, double height = 170);

}  // namespace norvel::crops
