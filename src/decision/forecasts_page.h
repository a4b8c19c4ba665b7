#pragma once

#include <string>

#include "decision/forecasts.h"
#include "view/app_context.h"
#include "view/page.h"
#include "view/register_page.h"
#include "view/table_window.h"

namespace norvel::decision {

class ForecastsPage final : public Page {
 public:
  explicit ForecastsPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  void load();
  Json simulation() const;

  AppContext& app_;
  ForecastData data_;  // read on opening and on each refresh; the sliders only scale it
  int decrease_ = 20;
  int increase_ = 20;
  std::string tab_ = "recoltes";
  TableWindow window_;
  reg::TableSorts sorts_;  // each tab's table, sorted from its headings
};

}  // namespace norvel::decision
