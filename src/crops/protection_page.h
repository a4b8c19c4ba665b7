#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "core/kept_order.h"
#include "crops/crop_cycles.h"
#include "crops/protection.h"
#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::crops {

// "Protection des cultures": signals, losses, treatments, weeding and visits
// on crop cycles, their calendar of passes, and their cost in the treasury.
class ProtectionPage final : public reg::RegisterPage {
 public:
  explicit ProtectionPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& record) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::protection}; }
  ui::Children formNotes() const override;
  std::string_view writeRefusedText() const override { return "Erreur : impossible de sauvegarder."; }
  bool formStaysOnRefusedWrite() const override { return false; }

  // The shell's working copy, which the harvests and sales read.
  Json& records();
  const Json& records() const;
  // The records latest first, kept for the session.
  static KeptOrder& byDate(AppContext& app);
  // Everything derived from the records, made again when they change.
  void recordsChanged();
  const Json* cycle(std::string_view id) const { return cycleById_.find(id); }
  std::string cropOf(const Json& record) const;
  ui::Option cycleOption(const Json& cycle) const;

  void openNew(std::string_view type, std::string_view statut);
  void openEdit(std::string_view id);
  void recordPass(std::string_view id);
  void markDone(std::string_view id);
  void askDelete(std::string_view id);
  void save();
  void written();

  Json rowOf(std::size_t index) const;
  Json list();
  Json lossesPanel();
  Json calendar();

  Json cycles_ = Json::array();
  records::Index cycleById_;
  const CycleRecords* cycleRecords_ = nullptr;  // the session's, kept from what changed
  const protection::Overview* overview_ = nullptr;  // the session's, kept from what changed
  std::vector<std::size_t> byDate_;  // newest first
  std::vector<std::string> blocked_;  // cycles in their pre-harvest interval, as the warning names them
  std::vector<std::string> searchTexts_;  // lower-cased, made at the first search
  std::string today_;
  TableWindow calendarWindow_;
  TableWindow lossesWindow_;
  mutable reg::FormLayout layout_;
  mutable std::vector<ui::Option> cycleChoice_;
  mutable bool cycleChoiceStale_ = true;
};

}  // namespace norvel::crops
