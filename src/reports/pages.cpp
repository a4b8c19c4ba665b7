#include "reports/pages.h"

#include "reports/reports_page.h"

namespace norvel::reports {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "rapports") return std::make_unique<ReportsPage>(app);
  return nullptr;
}

}  // namespace norvel::reports
