// The JSON reader: every stored value and every protocol event goes through it.
// A text it reads must come back stable through stringify.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = norvel::Json::parse(text);
  if (!parsed) return 0;
  const std::string once = parsed->stringify();
  const auto again = norvel::Json::parse(once);
  if (!again || again->stringify() != once) std::abort();
  return 0;
}
