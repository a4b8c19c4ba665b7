#pragma once

#include <string>
#include <unordered_map>

#include "view/register_page.h"

namespace norvel::crops {

// "Semences": the seed and plant lots, their expiry and their uses.
class SeedLotsPage final : public reg::RegisterPage {
 public:
  explicit SeedLotsPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& lot) const override;
  const Json* find(std::string_view id) const override;
  ui::Children formNotes() const override;
  void formChanged(std::string_view name) override;
  void say(std::string_view text) override {
    message_ = std::string(text);
    ++said_;
  }
  void sayRefusal(std::string_view text) override { say(text); }

  void readRecords();
  // Writes the lots as read (readCollection's view); false and the failure
  // text when the store refuses.
  bool write(Json next);
  void openNew();
  void openEdit(std::string_view id);
  // The checks of a save, in order; the first refusal's text, or empty.
  std::string refusal() const;
  void save();
  void setStatus(std::string_view id, std::string_view statut);
  void askDeletion(std::string_view id);
  void confirmDelete(std::string_view id);
  Json rowOf(const Json& lot) const;
  Json list();

  Json lots_ = Json::array();
  std::unordered_map<std::string, std::size_t> uses_;  // by lot id
  std::size_t tracedUses_ = 0;  // cycles and batches that name a lot
  std::string today_;
  std::string message_;
  // Messages said so far, and how many when the open dialog opened: the
  // dialog repeats only what was said since.
  std::size_t said_ = 0;
  std::size_t saidAtOpen_ = 0;
  mutable reg::FormLayout layout_;
};

}  // namespace norvel::crops
