#include "commerce/pages.h"

#include "commerce/stock_page.h"

namespace norvel::commerce {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "stocks") return std::make_unique<StockPage>(app);
  return nullptr;
}

}  // namespace norvel::commerce
