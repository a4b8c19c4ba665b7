#pragma once

#include <optional>
#include <string>

#include "core/store_keys.h"
#include "operations/stored_list.h"
#include "view/register_page.h"

namespace norvel::reports {

// "Utilisateurs": an administrative register of people, their functions and
// roles. The application has no sign-in: the roles recorded here open nothing.
// Rows are named by their position in the stored list, so records without a
// usable id can still be edited and elements that are not records keep their places.
class UsersPage final : public reg::RegisterPage {
 public:
  explicit UsersPage(AppContext& app);
  Json render() override;
  Json dialog() override { return Json(); }
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json&) const override { return {}; }
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::utilisateurs}; }

  void openNew();
  void edit(std::string_view id);
  void save();
  void setStatus(std::string_view id, std::string_view status);
  // Takes next as the list shown and writes it; a refusal keeps it shown and raises the failure line.
  void write(Json next);
  Json registerPanel();

  operations::StoredList stored_;
  Json users_;  // the list shown: the stored one with any change the store refused
  bool writeFailed_ = false;
  std::string formError_;
};

}  // namespace norvel::reports
