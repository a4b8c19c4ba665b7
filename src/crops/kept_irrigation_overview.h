// The irrigation page's overview kept from what changed: the waterings are
// summed by plot, and a save sums again only the plots it touches; the rows
// of the active plots are then made from those sums (a pass over the plots,
// never over the waterings). The result is exactly irrigation::overview's;
// everything is summed again when the day changes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/text_map.h"
#include "core/tracked_list.h"
#include "crops/irrigation.h"

namespace norvel::irrigation {

class KeptOverview {
 public:
  // The overview of these lists on this day; it points into them and into
  // what this keeps, until the next call.
  const Overview& of(const Json& plots, const plots::CyclesByPlot& cycles, const Json& waterings,
                     std::string_view today, const TimeContext& time);

 private:
  struct Plot {
    std::vector<std::pair<std::int64_t, Json>> waterings;  // in list order
    PlotWaterings sums;
  };
  void rebuild();
  void place(std::int64_t key, const Json& watering, int sign, std::vector<std::string>& touched);

  TrackedList waterings_;
  std::string today_, since_;
  TextMap<Plot> byPlot_;
  WindowTotals window_;
  Json plots_, cultures_;  // the lists the overview was made from (held: their nodes cannot come back)
  std::vector<double> cultivated_;  // by place in plots_
  bool made_ = false;
  Overview overview_;
};

}  // namespace norvel::irrigation
