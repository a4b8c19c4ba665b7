// The rows of a table that the screen carries: a window around where the
// user scrolled, so a register of 100,000 rows costs what one of 100 does.
#pragma once

#include <algorithm>
#include <cstddef>

#include "view/event.h"

namespace norvel {

class TableWindow {
 public:
  static constexpr std::size_t kRows = 80;

  // Follows a "table.window" event's offset.
  void scrollTo(const Event& e) {
    const double o = e.args.num("offset");
    offset_ = o > 0 ? static_cast<std::size_t>(o) : 0;
  }
  void reset() { offset_ = 0; }
  // The first row to send for a table of total rows (the window stays inside the table).
  std::size_t begin(std::size_t total) const {
    if (total <= kRows) return 0;
    return std::min(offset_, total - kRows);
  }
  std::size_t end(std::size_t total) const { return std::min(total, begin(total) + kRows); }

 private:
  std::size_t offset_ = 0;
};

}  // namespace norvel
