/*
 * Holds the state of one register page between events: handle() receives a verb with its event,
 * while render() and dialog() return the page and its dialog as Json. The overrides of
 * RegisterPage supply the form, the lookup by id and the deletion texts.
 */
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "crops/irrigation.h"
#include "crops/plots.h"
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
  ui::Children formNotes() const override;
  void formChanged(std::string_view name) override;
  // Keeps one message at a time: sayRefusal() comes through here too, so a later text replaces an
  // earlier one of either kind.
  void say(std::string_view text) override { message_ = std::string(text); }
  void sayRefusal(std::string_view text) override { say(text); }
  std::string_view writeRefusedText() const override { return "Erreur : impossible de sauvegarder."; }
  bool formStaysOnRefusedWrite() const override { return false; }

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
  irrigation::Overview overview_;
  std::string message_;

  std::string history_;  // id of the plot whose history is open
  // Raw pointers, valid only while the Json values they point to are neither moved nor destroyed.
  std::vector<const Json*> historyRows_;
  TableWindow historyWindow_;
  // Mutable, so const methods such as formLayout() may write it.
  mutable reg::FormLayout layout_;
};

}  // namespace norvel::crops
