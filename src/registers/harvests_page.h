#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/records.h"
#include "registers/harvests.h"
#include "registers/harvests_journal.h"
#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::registers {

// "Récoltes": each harvest pass with its quality, the end of a crop cycle by
// its last harvest, and the posting of a harvest into stock.
class HarvestsPage final : public reg::RegisterPage {
 public:
  explicit HarvestsPage(AppContext& app);
  // intent {"form":"new"} or {"form":"edit","id"}.
  void start(const Json& intent) override;
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  // harvests_form.cpp
  const reg::FormLayout& formLayout() const override;
  ui::Children formFooter() const override;
  bool canSave() const override;
  void formChanged(std::string_view name) override;
  void openNew();
  void openEdit(std::string_view id);
  void save();
  void saveNew(const harvests::Checked& checked);
  // again: the harvests changed since the hint was made.
  void cycleChosen(bool again = false);

  // harvests_page.cpp
  reg::DeletionTexts deletionTexts(const Json& harvest) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::production}; }
  void askPosting(std::string_view id);
  void postAnswered(const Event& e);
  void confirmDelete(std::string_view id);
  // The crop cycles the page offers, after a harvest ended or reopened one.
  void cyclesChanged();
  bool pending(std::string_view harvestId);
  void refreshLookups();
  const Json& protectionOf(std::string_view cycleId) const;
  std::string flagOf(const Json& harvest) const;
  Json rowOf(const Json& harvest, std::size_t index) const;
  Json list();

  std::string today_;
  std::string utcDate_;
  harvests::JournalState journal_;

  // Lookups over the working copies, rebuilt when a copy is replaced.
  records::Index growerById_, farmById_, cycleById_, postingByHarvest_{"productionId"};
  // The treatments that can set a pre-harvest interval, by cycle, kept for
  // the session from the protection list they were grouped from (their keys are its texts).
  struct TreatmentsByCycle {
    Json of;
    std::unordered_map<std::string_view, Json> byCycle;
  };
  TreatmentsByCycle& protection_;
  Json figuresOf_;  // the harvests the figures were computed from
  harvests::Figures figures_;
  Json listedOf_;   // the harvests and the search the listing was made from
  std::string listedSearch_, listedPeriod_;
  std::vector<std::size_t> listed_;

  // The form's cycle and what its indicators say.
  std::string hintCycle_;
  std::string hint_;
  mutable reg::FormLayout layout_;
};

}  // namespace norvel::registers
