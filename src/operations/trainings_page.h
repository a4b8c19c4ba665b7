#pragma once

#include "operations/stored_list.h"
#include "view/register_page.h"

namespace norvel::operations {

// "Formations": the training courses. Elements that fail the record check
// are not shown but keep their places in the stored list.
class TrainingsPage final : public reg::RegisterPage {
 public:
  explicit TrainingsPage(AppContext& app);
  Json render() override;
  Json dialog() override { return Json(); }
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json&) const override { return {}; }
  const Json* find(std::string_view id) const override;
  void formChanged(std::string_view name) override;

  void reset();
  void edit(std::string_view id);
  void save();
  void confirmDelete(std::string_view id);
  Json list();

  StoredList courses_;
  std::string message_;
  bool failed_ = false;
};

}  // namespace norvel::operations
