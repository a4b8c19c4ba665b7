#pragma once

#include <memory>

#include <string>
#include <vector>

#include "core/records.h"
#include "crops/crop_cycles.h"
#include "crops/monitoring.h"
#include "view/working_copies.h"
#include "core/store_keys.h"
#include "view/history_dialog.h"
#include "view/register_page.h"

namespace norvel::crops {

// "Suivi des cultures": field visits on the cycles in progress, weak vigour,
// cycles not visited for ten days, and each cycle's vigour history.
class MonitoringPage final : public reg::RegisterPage {
 public:
  explicit MonitoringPage(AppContext& app);
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& observation) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::observations}; }
  ui::Children formNotes() const override;
  std::string_view writeRefusedText() const override { return "Erreur : impossible de sauvegarder."; }
  bool formStaysOnRefusedWrite() const override { return false; }

  // A reference, so assigning through it changes the observations for whatever else uses the
  // shared copies.
  Json& observations() { return app_.copies().observations; }
  const Json& observations() const { return app_.copies().observations; }
  void observationsChanged();
  void openNew(std::string_view cycleId);
  void save();
  void openHistory(std::string_view cycleId);
  void askRemoval(std::string_view id);
  void removeAnswered(const Event& e);
  std::vector<std::size_t> shown() const;
  Json rowOf(std::size_t index) const;
  Json historyDialog() const;

  Json cycles_ = Json::array();
  records::Index cycleById_;
  records::Index plotById_;
  Json plots_ = Json::array();
  Json protection_ = Json::array();
  Json harvests_ = Json::array();
  std::string today_;
  // Kept for the session while the observations stay as they are.
  std::shared_ptr<const monitoring::ObservationsByCycle> byCycle_ =
      std::make_shared<const monitoring::ObservationsByCycle>(Json::array());
  std::vector<monitoring::CycleRow> rows_;  // cycles in progress, stored order

  reg::HistoryDialog history_{"observations"};  // the cycle whose history is open
  // Mutable because formLayout() is const but has to fill it before returning a reference to it.
  mutable reg::FormLayout layout_;
};

}  // namespace norvel::crops
