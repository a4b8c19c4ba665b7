/*
 * Builds the page for a module identifier by exact, case-sensitive comparison and hands it the
 * application context. The caller owns the result and must be ready for null when the identifier
 * is not listed here.
 */
#include "decision/pages.h"

#include "decision/business_intelligence_page.h"
#include "decision/forecasts_page.h"
#include "decision/national_page.h"
#include "decision/weather_page.h"

namespace norvel::decision {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "decision") return std::make_unique<BusinessIntelligencePage>(app);
  if (moduleId == "previsions") return std::make_unique<ForecastsPage>(app);
  if (moduleId == "national") return std::make_unique<NationalPage>(app);
  if (moduleId == "meteo-alertes") return std::make_unique<weather::WeatherPage>(app);
  return nullptr;
}

}  // namespace norvel::decision
