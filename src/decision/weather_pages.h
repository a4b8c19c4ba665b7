#pragma once

#include <memory>
#include <string_view>

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::decision {

// The weather and advisor pages, or null when the module is not one of them.
std::unique_ptr<Page> makeWeatherPage(std::string_view moduleId, AppContext& app);

}  // namespace norvel::decision
