#pragma once

#include "operations/stored_list.h"
#include "view/register_page.h"

namespace norvel::operations {

// "Équipements": the equipment register, its states and assignments, and the
// maintenance log. Records carry no id: rows are named by their position.
class EquipmentPage final : public reg::RegisterPage {
 public:
  explicit EquipmentPage(AppContext& app);
  Json render() override;
  Json dialog() override { return Json(); }
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json&) const override { return {}; }
  const Json* find(std::string_view id) const override;
  reg::FormLayout maintenanceLayout() const;

  Json emptyForm(std::string_view etat) const;
  void edit(std::string_view id);
  void cancelEdit();
  void save();
  void saveMaintenance();
  Json registerPanel();
  Json logPanel();

  StoredList equipment_;
  StoredList log_;
  reg::FormDialog maintenance_;
  TableWindow logWindow_;
};

}  // namespace norvel::operations
