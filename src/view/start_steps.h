// Work that runs after the first screen of each start (the automatic backup
// check, the notice of an unfinished journal): the subsystems that own such
// work add theirs; the session runs them in order.
#pragma once

#include <functional>
#include <vector>

#include "view/app_context.h"

namespace norvel {

std::vector<std::function<void(AppContext&)>>& afterStartSteps();

}  // namespace norvel
