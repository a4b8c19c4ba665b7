/*
 * Maps a module id to the page that serves it. The comparison is exact, so an id in another case
 * or spelling matches nothing, and each call builds a new page on the given application context
 * and hands its ownership to the caller.
 */
#include "crops/pages.h"

#include "crops/alerts_page.h"
#include "crops/crop_cycles_page.h"
#include "crops/nursery_page.h"
#include "crops/irrigation_page.h"
#include "crops/map_page.h"
#include "crops/monitoring_page.h"
#include "crops/plots_page.h"
#include "crops/seed_lots_page.h"
#include "crops/protection_page.h"

namespace norvel::crops {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "parcelles") return std::make_unique<PlotsPage>(app);
  if (moduleId == "cultures") return std::make_unique<CropCyclesPage>(app);
  if (moduleId == "semences") return std::make_unique<SeedLotsPage>(app);
  if (moduleId == "pepiniere") return std::make_unique<NurseryPage>(app);
  if (moduleId == "irrigation") return std::make_unique<IrrigationPage>(app);
  if (moduleId == "observations") return std::make_unique<MonitoringPage>(app);
  if (moduleId == "carte") return std::make_unique<MapPage>(app);
  if (moduleId == "protection") return std::make_unique<ProtectionPage>(app);
  if (moduleId == "alertes") return std::make_unique<AlertsPage>(app);
  // An unknown id is reported as a null pointer, not an exception, so callers must test the
  // result.
  return nullptr;
}

}  // namespace norvel::crops
