#include "crops/pages.h"

#include "crops/alerts_page.h"
#include "crops/crop_cycles_page.h"
#include "crops/plots_page.h"

namespace norvel::crops {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "parcelles") return std::make_unique<PlotsPage>(app);
  if (moduleId == "cultures") return std::make_unique<CropCyclesPage>(app);
  if (moduleId == "alertes") return std::make_unique<AlertsPage>(app);
  return nullptr;
}

}  // namespace norvel::crops
