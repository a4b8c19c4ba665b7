#pragma once

#include <memory>
#include <string_view>

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::operations {

// The page of an operations module (equipment, workforce, training, quality,
// logistics, processing), or null.
std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app);

}  // namespace norvel::operations
