// Printable commercial documents: the invoice of a sale and the receipt of a
// payment, self-contained A4 HTML pages. Printing changes no record.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"

namespace norvel {
class AppContext;
}

namespace norvel::documents {

inline constexpr std::string_view kFacture = "Facture";
inline constexpr std::string_view kRecu = "Reçu";

// structureName empty: the product's name. standing: the standing description (empty for a product sale).
std::string invoiceHtml(const Json& sale, std::string_view structureName, std::string_view standing,
                        const TimeContext& time);

// What the sale still owes after this payment and those made before it
// (earlier createdAt; equal times ordered by receipt number), never below 0.
double balanceAfter(const Json& payment, const Json& sale, const Json& payments);
std::string receiptHtml(const Json& payment, const Json& sale, const Json& payments, std::string_view structureName);

// Hands the document to the desktop host, or to the browser when there is
// none (a new tab, or a download named "{kind}-{reference}.html"). The
// host's error text, or empty.
// printed: set when the host printed it itself (the window's print dialog).
std::string open(AppContext& app, const std::string& html, std::string_view reference, std::string_view kind,
                 bool* printed = nullptr);

}  // namespace norvel::documents
