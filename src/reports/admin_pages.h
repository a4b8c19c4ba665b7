#pragma once

#include <memory>
#include <string_view>

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::reports {

// The administration pages (settings), or null when the module is not one of them.
std::unique_ptr<Page> makeAdminPage(std::string_view moduleId, AppContext& app);

}  // namespace norvel::reports
