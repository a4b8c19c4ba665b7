#pragma once

#include <string>
#include <vector>

#include "crops/alerts.h"
#include "view/app_context.h"
#include "view/page.h"

namespace norvel::crops {

// "Alertes": the engine's list, computed when the page opens and on each
// "↻ Actualiser", with its priority and domain filters.
class AlertsPage final : public Page {
 public:
  explicit AlertsPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  void refresh();

  // Large farms raise thousands of alerts: the cards come a page at a time.
  static constexpr std::size_t kPage = 50;

  AppContext& app_;
  std::vector<alerts::Alert> alerts_;
  std::string priority_ = "Toutes";
  std::string domain_ = "Tous";
  std::size_t shown_ = kPage;  // cards drawn for the current filters
};

}  // namespace norvel::crops
