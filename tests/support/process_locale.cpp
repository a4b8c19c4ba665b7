// The unit tests run under the users' French locale (decimal comma), as the
// window does once GTK has set it, and so do the programs they start (the
// headless program, the Node oracle): a number read or written through the C
// library's locale shows up as a failure. When fr_FR.UTF-8 is missing
// (./scripts/setup generates it), FrenchLocale's tests say so.
#include <clocale>
#include <cstdlib>

namespace {
const bool kFrenchLocale = [] {
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  setenv("LANG", "fr_FR.UTF-8", 1);
  return std::setlocale(LC_ALL, "") != nullptr;
}();
}  // namespace
