#pragma once

#include "operations/stored_list.h"
#include "view/register_page.h"

namespace norvel::operations {

// "Ressources humaines": the staff register (rows named by their position:
// records carry no id) and the attendance log.
class WorkforcePage final : public reg::RegisterPage {
 public:
  explicit WorkforcePage(AppContext& app);
  Json render() override;
  Json dialog() override { return Json(); }
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json&) const override { return {}; }
  const Json* find(std::string_view id) const override;
  reg::FormLayout attendanceLayout() const;

  void resetForm();
  void edit(std::string_view id);
  void save();
  void recordAttendance();
  void confirmDelete(std::string_view code);
  Json staffPanel();
  Json logPanel();

  StoredList staff_;
  StoredList log_;
  reg::FormDialog attendance_;
  TableWindow logWindow_;
  std::string staffMessage_;
  std::string attendanceMessage_;
};

}  // namespace norvel::operations
