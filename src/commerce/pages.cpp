/*
 * Turns a module id into a newly built page tied to the application context; an unknown id gives a
 * null pointer, which callers must handle.
 */
#include "commerce/pages.h"

#include "commerce/finances_page.h"
#include "commerce/sales_page.h"
#include "commerce/stock_page.h"

namespace norvel::commerce {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "stocks") return std::make_unique<StockPage>(app);
  if (moduleId == "ventes-achats") return std::make_unique<SalesPage>(app);
  if (moduleId == "finances") return std::make_unique<FinancesPage>(app);
  return nullptr;
}

}  // namespace norvel::commerce
