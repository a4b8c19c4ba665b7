#pragma once

#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::registers {

// "Maraîchers": the growers, their contacts and main vegetable.
class GrowersPage final : public reg::RegisterPage {
 public:
  // module names its actions: the dashboard holds one under "dashboard.maraichers"
  // to open the new grower form over itself.
  explicit GrowersPage(AppContext& app, std::string module = "maraichers");
  void start(const Json& intent) override;
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& grower) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::maraichers}; }

  void openNew();
  void openEdit(std::string_view id);
  void save();
  // Ignored unless id is the one in deleting_, and refused while a farm still names the grower.
  void confirmDelete(std::string_view id);
  Json list();
  Json rowOf(const Json& grower) const;
};

}  // namespace norvel::registers
