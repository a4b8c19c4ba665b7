#pragma once

#include <string>
#include <vector>

#include "crops/crop_cycles.h"
#include "core/records.h"
#include "crops/plots.h"
#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::crops {

// "Cultures": crop cycles placed on plots, their plants, stage, expected and
// harvested kilograms, and their end.
class CropCyclesPage final : public reg::RegisterPage {
 public:
  explicit CropCyclesPage(AppContext& app);
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& cycle) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::cultures}; }
  ui::Children formNotes() const override;
  ui::Children formFooter() const override;
  bool canSave() const override;
  void formChanged(std::string_view name) override;
  std::string_view writeRefusedText() const override { return "Erreur : impossible de sauvegarder."; }
  bool formStaysOnRefusedWrite() const override { return false; }

  void readRecords();
  void cyclesChanged();
  const Indicators& indicatorsOf(std::size_t index) const { return indicators_[index]; }
  const Json* plot(std::string_view id) const;
  double freeOf(const Json& plot) const;
  void readWorkforce();

  void openNew();
  void openEdit(std::string_view id);
  void save();
  std::string refusal(const Json* plot) const;
  void confirmDelete(std::string_view id);
  void endCycle();
  Json rowOf(std::size_t index) const;
  Json list();

  Json stored_ = Json::array();  // the stored list, written back whole
  Json cycles_ = Json::array();  // its named records, which the page shows
  Json plots_ = Json::array();
  records::Index plotById_;
  mutable records::Index farmById_;
  plots::CyclesByPlot byPlot_;
  Json seeds_ = Json::array();
  Json protection_ = Json::array();
  Json observations_ = Json::array();
  Json fertilisations_ = Json::array();
  const CycleRecords* records_ = nullptr;  // the session's, kept from what changed
  std::vector<Indicators> indicators_;  // one per cycle, in stored order
  std::vector<std::string> workforce_;
  std::string today_;

  std::string sheet_;   // id of the cycle whose sheet is open
  std::string ending_;  // id of the cycle being ended
  Json end_ = Json::object();
  mutable reg::FormLayout layout_;
  mutable std::vector<ui::Option> plotChoice_;
  mutable const void* plotChoiceOf_ = nullptr;  // the cycles they were made from
  mutable std::string plotChoiceKey_;           // and the edited cycle and chosen plot
};

}  // namespace norvel::crops
