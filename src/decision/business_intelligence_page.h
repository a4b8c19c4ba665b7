#pragma once

#include <string>

#include "decision/business_intelligence.h"
#include "decision/consolidation_panel.h"
#include "view/app_context.h"
#include "view/page.h"
#include "view/register_page.h"

namespace norvel::decision {

class BusinessIntelligencePage final : public Page {
 public:
  explicit BusinessIntelligencePage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  void load();

  AppContext& app_;
  ConsolidationPanel consolidation_;
  BiFigures figures_;  // read on opening and on each refresh
  std::string domain_ = "Toutes";
  reg::TableSorts sorts_;  // the sources' table, sorted from its headings
};

}  // namespace norvel::decision
