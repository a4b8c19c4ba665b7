// Which page draws each module. A module whose page is not built yet shows
// its label and description.
#pragma once

#include <memory>
#include <string_view>

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::shell {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app);

}  // namespace norvel::shell
