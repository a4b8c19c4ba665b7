#include "crops/pages.h"

#include "crops/plots_page.h"

namespace norvel::crops {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "parcelles") return std::make_unique<PlotsPage>(app);
  return nullptr;
}

}  // namespace norvel::crops
