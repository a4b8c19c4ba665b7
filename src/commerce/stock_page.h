/*
 * Declares the stock register page, which leaves its forms to a StockDialogs member and keeps for
 * itself the article table, the movement history and the check before a deletion.
 */
#pragma once

#include "commerce/stock_dialogs.h"
#include "core/store_keys.h"
#include "view/register_page.h"
#include "view/table_window.h"

namespace norvel::commerce {

// "Stocks": the articles of every store, their movements and thresholds.
class StockPage final : public reg::RegisterPage {
 public:
  explicit StockPage(AppContext& app);
  // intent {"form":"new","presets":{…}}, {"form":"edit","id"} or {"form":"movement","id"}.
  void start(const Json& intent) override;
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  // Refers to a layout the dialogs rebuild at each call.
  const reg::FormLayout& formLayout() const override { return dialogs_.articleSpec(); }
  reg::DeletionTexts deletionTexts(const Json& article) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::stocks, keys::mouvements}; }

  void confirmDelete(std::string_view id);
  Json articles();
  Json rowOf(const Json& article, std::size_t index) const;
  Json history();

  StockDialogs dialogs_;
  TableWindow historyWindow_;
  // The argument is ignored: sorting whichever table resets the history's window.
  void tableSorted(std::string_view) override { historyWindow_.reset(); }
};

}  // namespace norvel::commerce
