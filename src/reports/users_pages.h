#pragma once

#include <memory>
#include <string_view>

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::reports {

// The administration pages this file's subsystem builds beside the reports.
std::unique_ptr<Page> makeUsersPage(std::string_view moduleId, AppContext& app);

}  // namespace norvel::reports
