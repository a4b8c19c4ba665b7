#pragma once

#include <memory>

#include "registers/growers_page.h"
#include "view/app_context.h"
#include "view/page.h"

namespace norvel::shell {

class DashboardPage final : public Page {
 public:
  explicit DashboardPage(AppContext& app) : app_(app) {}
  Json render() override;
  Json dialog() override { return growerForm_ ? growerForm_->dialog() : Json(); }
  void handle(std::string_view verb, const Event& event) override;

 private:
  struct Figures;
  AppContext& app_;
  // The new grower form opened over the dashboard from its empty state.
  std::unique_ptr<registers::GrowersPage> growerForm_;
};

}  // namespace norvel::shell
