#pragma once

#include <string>
#include <unordered_map>

#include "core/records.h"
#include "crops/plots.h"
#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::crops {

// "Parcelles & planches": the plots, their occupation, water and availability.
class PlotsPage final : public reg::RegisterPage {
 public:
  explicit PlotsPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& plot) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::parcelles}; }
  ui::Children formNotes() const override;
  std::string_view writeRefusedText() const override;
  bool formStaysOnRefusedWrite() const override { return false; }

  void readRecords();
  void openNew();
  void openEdit(std::string_view id);
  void save();
  // The checks of a save, in order; the first refusal's text, or empty.
  std::string refusal() const;
  void askDeletion(std::string_view id);
  void confirmDelete(std::string_view id);
  bool refusedForLinks(std::string_view id);
  Json rowOf(const Json& plot) const;
  Json list();

  Json stored_ = Json::array();  // the stored list, written back whole
  Json plots_ = Json::array();   // its named records, which the page shows
  mutable records::Index farmById_;
  plots::CyclesByPlot cycles_;
  Json irrigation_ = Json::array();
  std::unordered_map<std::string, double> water_;  // litres of the last seven days
  mutable reg::FormLayout layout_;
};

}  // namespace norvel::crops
