#pragma once

#include <memory>
#include <string_view>

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::decision {

// The page of a module of this subsystem, or null when the module is not one of its own.
std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app);

}  // namespace norvel::decision
