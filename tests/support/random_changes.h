// Random changes to lists of records, as pages make them (an edit of a field,
// an insertion anywhere, a removal, a damaged element): derived state must
// follow each of them exactly as a whole computation would see the lists.
#pragma once

#include <random>
#include <string>

#include "core/clock.h"
#include "core/json.h"

namespace norvel::testing {

class RandomChanges {
 public:
  RandomChanges(const TimeContext& time, unsigned seed) : time_(time), random_(seed) {}

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  // Records whose ids an edit may link to (cycles, plots, sales).
  void linkTo(const Json& cycles, const Json& plots, const Json& sales) {
    cycles_ = cycles;
    plots_ = plots;
    sales_ = sales;
  }
  // One change to the list, copied on write as pages do (other records keep their identity).
  void change(Json& list, const std::string& today, int step);

 private:
  Json edited(Json record, const std::string& today);

  const TimeContext& time_;
  std::mt19937 random_;
  Json cycles_ = Json::array(), plots_ = Json::array(), sales_ = Json::array();
};

}  // namespace norvel::testing
