#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "commerce/fiscal.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "view/register_page.h"
#include "view/table_window.h"

namespace norvel::commerce {

// "Ventes & achats": product and standing-crop sales with their tax
// breakdown, what each has received, the clients, the fiscal settings and
// the payments with their receipts. The page hosts the dialogs of its
// module; each dialog answers the verbs of its own prefix ("client.",
// "payment.", "fiscal.", "purchase.").
class SalesPage final : public reg::RegisterPage {
 public:
  explicit SalesPage(AppContext& app);
  // intent {"form":"produit"}, {"form":"pied"}, {"form":"client"} or {"form":"fiscal"}.
  void start(const Json& intent) override;
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  // sales_dialogs.cpp: the sale form (the register's form), clients, payments, fiscal settings.
  const reg::FormLayout& formLayout() const override;
  ui::Children formFooter() const override;
  bool canSave() const override;
  void formChanged(std::string_view name) override;
  void openSale(std::string_view nature);
  void saveSale();
  double typedAmount() const;
  std::vector<std::string> chosenTaxes() const;

  void openClient();
  void saveClient();
  Json clientDialog() const;

  void openPayment(std::string_view saleId);
  void savePayment();
  Json paymentDialog() const;

  void openFiscal();
  void fiscalInput(const Event& e);
  // Saves the settings with the identifier as typed; false when the store refused.
  bool saveFiscal(fiscal::Settings next);
  Json fiscalDialog() const;
  bool handleDialogs(std::string_view verb, const Event& e);

  // purchases_dialog.cpp: the purchase form and the purchases panel.
  void openPurchase();
  void purchaseInput(const Event& e);
  void savePurchase();
  reg::FormLayout purchaseLayout() const;
  Json purchaseDialog() const;
  Json purchasesPanel();

  // documents: the invoice of a sale, the receipt of a payment.
  void printInvoice(std::string_view saleId);
  void printReceipt(std::string_view paymentId);

  // sales_page.cpp
  reg::DeletionTexts deletionTexts(const Json&) const override { return {}; }
  const Json* find(std::string_view id) const override;
  std::vector<std::string_view> storedKeys() const override { return {keys::ventes, keys::clients}; }
  void refreshPaid();
  Json rowOf(const Json& sale) const;
  Json salesTable();
  Json clientsPanel();
  Json receiptsPanel();
  Json journalBanner() const;
  // The values last used and the tax dialog's typing outlive the page for the
  // run (the page is made anew at each change of module).
  void recall();
  void handleEvent(std::string_view verb, const Event& event);
  void remember() const;

  // The sale form.
  std::string nature_;
  std::string lastClient_;
  std::string lastPaiement_ = "Espèces";
  mutable reg::FormLayout layout_;
  fiscal::Settings fiscal_;

  reg::FormDialog client_;

  reg::FormDialog payment_;
  std::string paymentSale_;
  std::string lastMode_ = "Espèces";

  bool fiscalOpen_ = false;
  std::string fiscalId_;  // the identifier as typed
  std::string taxName_ = "TVA";
  std::string taxRate_ = "0";

  std::string clientSearch_;
  TableWindow clientsWindow_, receiptsWindow_;

  reg::FormDialog purchase_;
  std::vector<ui::Option> purchaseArticles_;  // (id, label) of the articles a purchase may feed
  TableWindow purchasesWindow_;
  void tableSorted(std::string_view) override {
    clientsWindow_.reset();
    receiptsWindow_.reset();
    purchasesWindow_.reset();
  }
  // The seed lots the purchases link to, read again when the purchases change.
  Json lotsFor_, seedLots_;
  records::Index articleById_, lotById_;

  std::string journalError_;  // why an unfinished payment could not be finished
  // The cycles a standing-crop sale may name, made when its form opens:
  // (id, label) and those in their pre-harvest interval.
  std::vector<std::pair<std::string, std::string>> cycleOptions_;
  std::vector<std::string> inInterval_;
  // The articles a product sale may take and the client names, made when the form opens.
  std::vector<ui::Option> articleOptions_;
  std::vector<std::string> clientNames_;
  records::Index cycleById_, plotById_;
  // The figures, made again only when the sales or the purchases change.
  Json figuresOf_, figuresPurchases_;
  std::size_t saleCount_ = 0, standingCount_ = 0;
  double revenue_ = 0, standingTotal_ = 0, bought_ = 0;
  Json countedOf_;  // the sales the clients' counts were made from
  std::unordered_map<std::string, std::size_t> salesByClient_;
  // What each sale was paid, kept for the session from the payments it was counted from.
  struct Paid {
    Json of;
    std::unordered_map<std::string_view, double> bySale;
  };
  Paid& paid_;
};

}  // namespace norvel::commerce
