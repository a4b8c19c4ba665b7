// Value readings shared by the decision pages: every page reads the registers
// of other modules as they are stored, whatever the fields hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::decision {

// A finite number as is; text that is empty once trimmed is no value; other
// text with its white space removed and its first comma read as a point.
std::optional<double> quantity(const Json& value);

// The text when the value is one (trimmed when asked), else empty.
std::string_view textOf(const Json& value);
std::string_view trimmedText(const Json& value);

}  // namespace norvel::decision
