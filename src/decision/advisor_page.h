#pragma once

#include <memory>

#include <string>

#include "decision/advisor.h"
#include "view/app_context.h"
#include "view/page.h"

namespace norvel::decision {

// "Conseiller Intelligent": read-only. The operations registers are read on
// opening and on each "↻ Actualiser les conseils"; the advice is computed
// again at every draw, with the farm collections and the alerts as they are,
// except after a change of filter or page of cards, which only shows the
// advice just drawn differently (on a large farm the rules take a second).
class AdvisorPage final : public Page {
 public:
  explicit AdvisorPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  AppContext& app_;
  advisor::Operations operations_;
  std::shared_ptr<const std::vector<advisor::Advice>> advice_;  // kept for the session until the store changes
  std::size_t cycles_ = 0;
  bool sameAdvice_ = false;  // the next draw only re-filters advice_
  std::string priority_ = "Toutes";
  static constexpr std::size_t kPage = 50;
  std::size_t shown_ = kPage;  // cards drawn for the current filter
};

}  // namespace norvel::decision
