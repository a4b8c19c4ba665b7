#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decision/consolidation_panel.h"
#include "decision/national.h"
#include "view/app_context.h"
#include "view/page.h"
#include "view/register_page.h"

namespace norvel::decision {

class NationalPage final : public Page {
 public:
  explicit NationalPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  void load();
  // Figures and choice lists follow the filters; made again only when one changes.
  void recompute();
  Json figuresPanels() const;
  Json processingPanel() const;

  AppContext& app_;
  std::shared_ptr<const NationalData> data_;  // the session's, kept until the store changes
  NationalFilters filters_;
  NationalFigures figures_;
  reg::TableSorts sorts_;  // the regions' table, sorted from its headings
  ConsolidationPanel consolidation_;
  NationalExtras extras_;  // choice lists, stock alerts and lots of the data shown
};

}  // namespace norvel::decision
