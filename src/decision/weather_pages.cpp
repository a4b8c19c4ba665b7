/*
 * Builds the weather page for its one module identifier and answers null for every other.
 */
#include "decision/weather_pages.h"

#include "decision/weather_page.h"

namespace norvel::decision {

std::unique_ptr<Page> makeWeatherPage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "meteo-alertes") return std::make_unique<weather::WeatherPage>(app);
  return nullptr;
}

}  // namespace norvel::decision
