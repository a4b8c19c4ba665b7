/*
 * Maps a module id to a newly built page that the caller owns. The match is exact, and an id
 * outside the six gives null, which the caller must test for. The app context has to outlive the
 * page, which keeps using it after construction.
 */
#include "operations/pages.h"

#include "operations/equipment_page.h"
#include "operations/processing_page.h"
#include "operations/logistics_page.h"
#include "operations/quality_page.h"
#include "operations/trainings_page.h"
#include "operations/workforce_page.h"

namespace norvel::operations {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "equipements") return std::make_unique<EquipmentPage>(app);
  if (moduleId == "ressources-humaines") return std::make_unique<WorkforcePage>(app);
  if (moduleId == "formations") return std::make_unique<TrainingsPage>(app);
  if (moduleId == "qualite-tracabilite") return std::make_unique<QualityPage>(app);
  if (moduleId == "logistique") return std::make_unique<LogisticsPage>(app);
  if (moduleId == "transformation") return std::make_unique<ProcessingPage>(app);
  return nullptr;
}

}  // namespace norvel::operations
