#include "operations/pages.h"

#include "operations/equipment_page.h"
#include "operations/workforce_page.h"

namespace norvel::operations {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "equipements") return std::make_unique<EquipmentPage>(app);
  if (moduleId == "ressources-humaines") return std::make_unique<WorkforcePage>(app);
  return nullptr;
}

}  // namespace norvel::operations
