/*
 * Builds, on the first call, the one store, fixed clock and time zone that a fuzzing process
 * shares, and gives the same object to later calls.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/data_dir.h"

namespace norvel::fuzz {

Fixture& fixture() {
  static Fixture* made = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvel-fuzz-XXXXXX";
    // mkdtemp replaces the final XXXXXX inside pattern itself, so pattern then holds the real
    // folder name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    auto zone = TimeZone::named("Africa/Niamey");
    // 2026-03-10 at noon in Niamey (UTC+1).
    auto* f = new Fixture{pattern, std::make_unique<FixedClock>(1773140400000LL), *zone, nullptr};
    f->store = RecordStore::open(f->folder + "/" + kStoreFileName);
    // The error code keeps a failed removal from throwing while the process exits.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(fixture().folder, ec);
    });
    return f;
  }();
  return *made;
}

}  // namespace norvel::fuzz
