/*
 * Declares the irrigation page, which plugs its form, record lookup and deletion texts into the
 * shared register page and adds the balance table and the history dialog. It holds its own plots,
 * cycles and waterings, while the balance itself belongs to the session and is only pointed to.
 */
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "crops/irrigation.h"
#include "crops/plots.h"
#include "core/store_keys.h"
#include "view/history_dialog.h"
#include "view/register_page.h"

namespace norvel::crops {

// "Irrigation": waterings per plot and each active plot's seven-day balance
// against the indicative need of its crops.
class IrrigationPage final : public reg::RegisterPage {
 public:
  explicit IrrigationPage(AppContext& app);
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& watering) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::irrigation}; }
  ui::Children formNotes() const override;
  void formChanged(std::string_view name) override;
  std::string_view writeRefusedText() const override { return "Erreur : impossible de sauvegarder."; }
  bool formStaysOnRefusedWrite() const override { return false; }

  // To be called after a change to waterings_; it fetches the balance again and renews an open
  // history.
  void wateringsChanged();
  void openNew(std::string_view plotId);
  void save();
  void openHistory(std::string_view plotId);
  void askRemoval(std::string_view id);
  void removeAnswered(const Event& e);
  Json rowOf(std::size_t index) const;
  Json historyDialog() const;

  Json waterings_ = Json::array();
  Json plots_ = Json::array();
  records::Index plotById_;
  plots::CyclesByPlot cycles_;
  std::string today_;
  // Null until the constructor's call to wateringsChanged, then fetched again by each later call.
  const irrigation::Overview* overview_ = nullptr;  // the session's, kept from what changed

  reg::HistoryDialog history_{"irrigation"};  // the plot whose history is open
  // Mutable because formLayout() is const yet refills it and returns a reference to it.
  mutable reg::FormLayout layout_;
};

}  // namespace norvel::crops
