// The invoice and receipt buttons of the sales page.
#include "commerce/documents.h"
#include "commerce/sales.h"
#include "commerce/sales_page.h"
#include "view/working_copies.h"

namespace norvel::commerce {

// Ends silently when the id matches no sale. The text describing the culture and its plot is
// worked out only when the nature is kSurPied; for other sales invoiceHtml receives it empty.
void SalesPage::printInvoice(std::string_view saleId) {
  const Json* sale = find(saleId);
  if (!sale) return;
  std::string standing;
  if (sales::natureOf(*sale) == sales::kSurPied)
    standing = sales::standingDescription(*sale, app_.copies().cultures, app_.copies().parcelles);
  const std::string html = documents::invoiceHtml(*sale, app_.structure().str("nom"), standing, app_.time());
  bool printed = false;
  // Two outcomes come back separately: the returned text is an error, empty on success, while
  // printed tells that a print dialog was already shown, so no message is added on top of it.
  const std::string error = documents::open(app_, html, sale->str("code"), documents::kFacture, &printed);
  if (printed) return;  // the print dialog is the answer
  if (error.empty())
    app_.message(
        "Document ouvert pour impression. Sur Mac : Cmd + P, puis PDF > Enregistrer au format PDF. Sur Windows : "
        "Ctrl + P, puis Enregistrer en PDF. Aucune vente, aucun culture ni aucun stock n’a été modifié.");
  else
    app_.message("Impossible d’ouvrir le document imprimable : " + error);
}

void SalesPage::printReceipt(std::string_view paymentId) {
  const Json& payments = app_.copies().encaissements;
  const Json* payment = nullptr;
  for (const Json& p : payments.items())
    if (p.isObject() && p.str("id") == paymentId) {
      payment = &p;
      break;
    }
  // An unknown payment ends silently, but a payment whose venteId leads to no sale is reported to
  // the user, because the receipt is built from both records.
  if (!payment) return;
  const Json* sale = find(payment->str("venteId"));
  if (!sale) {
    app_.refusal("Vente liée introuvable");
    return;
  }
  const std::string html = documents::receiptHtml(*payment, *sale, payments, app_.structure().str("nom"));
  const std::string error = documents::open(app_, html, payment->str("code"), documents::kRecu);
  if (!error.empty()) app_.message("Impossible d'ouvrir le reçu : " + error);
}

}  // namespace norvel::commerce
