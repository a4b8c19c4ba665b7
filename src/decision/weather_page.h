// "Météo": current conditions and a 7-day forecast for one place, the crop
// risks drawn from it, and the last forecast kept for use without network.
#pragma once

#include <memory>

#include "view/page.h"
#include "view/register_page.h"

namespace norvel::weather {

struct PageState;

class WeatherPage final : public Page {
 public:
  explicit WeatherPage(AppContext& app);
  void start(const Json& intent) override;
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  void refresh();
  void search();
  AppContext& app_;
  // Shared with requests in flight, which may finish after the page is left.
  std::shared_ptr<PageState> state_;
  reg::TableSorts sorts_;  // the forecast's table, sorted from its headings
};

}  // namespace norvel::weather
