#include "shell/page_registry.h"

#include "registers/farms_page.h"
#include "registers/growers_page.h"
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
  const Module& module_;
};

}  // namespace

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "dashboard") return std::make_unique<DashboardPage>(app);
  if (moduleId == "maraichers") return std::make_unique<registers::GrowersPage>(app);
  if (moduleId == "exploitations") return std::make_unique<registers::FarmsPage>(app);
  const Module* m = findModule(moduleId);
  if (!m) return nullptr;
  return std::make_unique<ModuleOutlinePage>(*m);
}

}  // namespace norvel::shell
