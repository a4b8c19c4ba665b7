#include "decision/pages.h"

#include "decision/business_intelligence_page.h"

namespace norvel::decision {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "decision") return std::make_unique<BusinessIntelligencePage>(app);
  return nullptr;
}

}  // namespace norvel::decision
