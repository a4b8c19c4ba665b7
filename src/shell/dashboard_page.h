#pragma once

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::shell {

class DashboardPage final : public Page {
 public:
  explicit DashboardPage(AppContext& app) : app_(app) {}
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  struct Figures;
  AppContext& app_;
};

}  // namespace norvel::shell
