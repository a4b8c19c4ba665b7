/*
 * Reads JSON fields of uncertain type as numbers or text, giving an empty result for a type that
 * does not fit.
 */
#include "decision/readings.h"

#include <cmath>

#include "core/french.h"
#include "operations/processing.h"

namespace norvel::decision {

std::optional<double> quantity(const Json& value) {
  if (value.isNumber()) {
    const double v = value.asNumber();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  if (!value.isString()) return std::nullopt;
  // Blank text stops here, so it counts as no value whatever the shared parser would make of it.
  if (french::trim(value.asString()).empty()) return std::nullopt;
  return processing::quantity(value.asString());
}

std::string_view textOf(const Json& value) { return value.isString() ? value.asString() : std::string_view(); }

std::string_view trimmedText(const Json& value) { return french::trim(textOf(value)); }

}  // namespace norvel::decision
