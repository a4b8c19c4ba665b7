// What the fuzz targets share: a store in a folder of its own (kept for the
// whole run) and a fixed day, as the headless driver uses them.
#pragma once

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/record_store.h"

namespace norvel::fuzz {

struct Fixture {
  std::string folder;
  std::unique_ptr<FixedClock> clock;
  TimeZone zone;
  std::unique_ptr<RecordStore> store;
  TimeContext time() const { return TimeContext{clock.get(), zone}; }
};

// A new, empty store under $TMPDIR, removed at exit.
Fixture& fixture();

}  // namespace norvel::fuzz
