/*
 * Fills in the hooks of ListRegisterPage for deliveries and adds the rendering; verbs, saving and
 * deletion stay in the base, which reaches these private overrides through its own virtual
 * functions.
 */
#pragma once

#include "operations/list_register_page.h"

namespace norvel::operations {

// "Logistique": the delivery notes, their routes, carriers and statuses.
class LogisticsPage final : public ListRegisterPage {
 public:
  explicit LogisticsPage(AppContext& app);
  Json render() override;

 private:
  const reg::FormLayout& formLayout() const override;
  Json emptyForm() const override;
  Json formOf(const Json& record) const override;
  std::optional<std::string> check(const Json& form) const override;
  Json record(const Json& form, std::string id) const override;
  std::string_view messageStyle(std::string_view message, bool failed) const override;
};

}  // namespace norvel::operations
