#pragma once

#include <string>
#include <vector>

#include "commerce/stock_dialogs.h"
#include "core/records.h"
#include "registers/fertilisation.h"
#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::registers {

// "Fertilisation": the "Intrant" stock articles and how long they last, the
// applications to the cycles in progress and the dose per m² of each.
class FertilisationPage final : public reg::RegisterPage {
 public:
  explicit FertilisationPage(AppContext& app);
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json&) const override { return {}; }
  const Json* find(std::string_view) const override { return nullptr; }
  std::vector<std::string_view> storedKeys() const override { return {keys::fertilisations, keys::stocks}; }
  Json newInputButton(std::string_view label, std::string_view style) const;
  ui::Children formFooter() const override;
  bool canSave() const override;
  void tableSorted(std::string_view) override {
    cyclesWindow_.reset();
    applicationsWindow_.reset();
  }

  void openNew();
  void save();
  // The derived figures, made again only when a working copy changed.
  void refresh();
  Json inputsTable();
  Json cyclesPanel();
  Json applicationsPanel();

  commerce::StockDialogs dialogs_;
  // The derived figures, kept for the session (the page is made again at
  // each visit) and made again only when a working copy or the day changed.
  struct Figures {
    fertilisation::Overview overview_;
    // The lists the figures were made from, kept so that their identity stays theirs.
    Json overviewOf_;
    std::size_t inputMovements_ = 0;
    Json movementsOf_;
    Json movementStocksOf_;
    // The inputs and the cycles in progress, and the form's choices of both.
    Json stocksOf_;
    std::vector<std::size_t> inputs_;  // indices of the Intrant articles
    std::size_t atThreshold_ = 0;
    bool available_ = false;            // an input with a quantity above 0
    std::vector<ui::Option> inputChoice_;
    Json culturesOf_;
    std::vector<const Json*> running_;
    std::vector<ui::Option> cycleChoice_;
    bool made_ = false;
    std::string since_;  // the first day of the recent applications
  };
  Figures& f_;
  // The crop cycles and articles by id, made again when their copy changes.
  mutable records::Index cycleById_;
  mutable records::Index articleById_;
  TableWindow cyclesWindow_;
  TableWindow applicationsWindow_;
  mutable reg::FormLayout layout_;
};

}  // namespace norvel::registers
