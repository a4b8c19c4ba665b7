#pragma once

#include <memory>

#include <string>
#include <unordered_set>
#include <vector>

#include "commerce/finances.h"
#include "core/store_keys.h"
#include "view/register_page.h"

namespace norvel::commerce {

// "Finances": the treasury's incomes and expenses, typed here or added by
// other modules (those are protected).
class FinancesPage final : public reg::RegisterPage {
 public:
  explicit FinancesPage(AppContext& app);
  // intent {"form":"new"}.
  void start(const Json& intent) override;
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  const reg::FormLayout& formLayout() const override;
  reg::DeletionTexts deletionTexts(const Json& operation) const override;
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::finances}; }

  bool isProtected(const Json& operation) const;
  // The payments' finance ids, when the payments changed.
  void refreshIds();
  void openEdit(std::string_view id);
  void save();
  void confirmDelete(std::string_view id);
  // Writes the operations; a refusal says so and changes nothing.
  bool write(Json next);
  Json rowOf(const Json& operation) const;
  Json list();

  // Kept for the session while the payments stay as they are.
  std::shared_ptr<const std::unordered_set<std::string_view>> financeIds_ =
      std::make_shared<const std::unordered_set<std::string_view>>();
  // The listing, made again only when the operations, the search or the type change.
  Json listedOf_;
  std::string listedSearch_, listedType_, listedPeriod_;
  std::vector<std::size_t> listed_;
  // The figures, made again only when the operations or the payments change.
  Json figuresOf_, figuresPayments_;
  finances::Totals totals_;
  std::size_t protected_ = 0;
  Json foldedOf_;  // the operations folded_ was made from
  std::vector<std::string> folded_;
  Json paymentsOf_;  // the payments financeIds_ was made from
};

}  // namespace norvel::commerce
