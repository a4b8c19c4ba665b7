#pragma once

#include <string>
#include <unordered_map>

#include "registers/farms.h"
#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::registers {

// "Exploitations": the farms, gardens and sites, each attached to a grower.
class FarmsPage final : public reg::RegisterPage {
 public:
  explicit FarmsPage(AppContext& app);
  void start(const Json& intent) override;
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& farm) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::exploitations}; }
  ui::Children formNotes() const override;
  bool canSave() const override;

  void openNew();
  void openEdit(std::string_view id);
  void save();
  void confirmDelete(std::string_view id);
  Json list();
  Json rowOf(const Json& farm) const;
  const std::unordered_map<std::string, farms::CropSummary>& crops();

  mutable reg::FormLayout layout_;
  // Crop figures of the table, kept while the crop cycles and plots stay the same.
  const void* cropsOf_[2] = {nullptr, nullptr};
  std::unordered_map<std::string, farms::CropSummary> crops_;
};

}  // namespace norvel::registers
