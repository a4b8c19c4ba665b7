/*
 * Turns a module id into a new page owned by the caller, trying the dashboard, then each
 * subsystem, then a plain outline made from the navigation table.
 */
#include "shell/page_registry.h"

#include "commerce/pages.h"
#include "crops/pages.h"
#include "decision/pages.h"
#include "operations/pages.h"
#include "registers/pages.h"
#include "reports/pages.h"
#include "shell/dashboard_page.h"
#include "shell/modules.h"
#include "view/ui.h"

namespace norvel::shell {

namespace {

class ModuleOutlinePage final : public Page {
 public:
  explicit ModuleOutlinePage(const Module& m) : module_(m) {}
  Json render() override {
    return ui::stack({ui::header(module_.icon, module_.label, module_.description)});
  }

 private:
  // A reference is enough because makePage passes a row of the static table.
  const Module& module_;
};

}  // namespace

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "dashboard") return std::make_unique<DashboardPage>(app);
  // Each subsystem builds the pages of its own modules.
  for (auto make : {registers::makePage, crops::makePage, commerce::makePage, operations::makePage, reports::makePage,
                    decision::makePage})
    if (auto page = make(moduleId, app)) return page;
  // Reached only when no subsystem built a page; an id missing from the table too gives nullptr,
  // which callers must handle.
  const Module* m = findModule(moduleId);
  if (!m) return nullptr;
  return std::make_unique<ModuleOutlinePage>(*m);
}

}  // namespace norvel::shell
