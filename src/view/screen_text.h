// The screen as plain text, every visible text in reading order: what a
// scenario test reads and what a person would see.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace norvel {

std::vector<std::string> screenLines(const Json& screen);
// The visible texts of one component, in reading order.
void componentLines(const Json& component, std::vector<std::string>& out);

}  // namespace norvel
