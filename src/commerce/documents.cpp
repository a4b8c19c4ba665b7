/*
 * Turns stored sales and payments into complete HTML pages, then passes a finished page on for
 * printing or download. The two page builders append to one string from top to bottom, with the
 * style sheet embedded so that the page needs no other file. Text taken from records is escaped
 * before it is joined to the markup, and amounts are formatted and escaped in one step. The
 * receipt also works out what was still owed after its payment, from the sale's total and the list
 * of payments. Building a page reads the records without changing them; handing it over is a
 * separate call that takes the HTML as it stands.
 */
#include "commerce/documents.h"

#include "core/html.h"

#include <algorithm>

#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "view/app_context.h"

namespace norvel::documents {

using html::escape;

namespace {

constexpr std::string_view kProduct = "NORVEL Maraîchage Pro";

// The result is already escaped, so it goes straight into the markup; a value that is no number is
// shown as an amount of 0.
std::string money(const Json& v) { return escape(french::fcfa(numbers::numberOrZero(v))); }

// Trimming serves only the test: a name made of spaces gives way to the product's name, while a
// real name is printed with its own spacing.
std::string nameOr(std::string_view structureName) {
  return escape(french::trim(structureName).empty() ? kProduct : structureName);
}

// Receipt numbers compare by length first, so that REC-10 follows REC-9.
bool codeBefore(std::string_view a, std::string_view b) {
  // Equal codes give false, so a payment never comes before another one with the same code and
  // time.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Browsers drop backgrounds when printing unless print-color-adjust is exact, and break-inside
// keeps a block from being cut across two pages. On paper the side margins leave 210 − 2 × 15 =
// 180 mm, so the 190 mm limit of .sheet matters only on screen. The class names must match those
// written by invoiceHtml.
constexpr std::string_view kInvoiceStyle = R"(
@page{size:A4 portrait;margin:14mm 15mm}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{margin:0;background:#fff;color:#173021;font:12px/1.45 Arial,Helvetica,sans-serif}
.sheet{max-width:190mm;margin:0 auto;padding:8mm 0}
.head,.cards,.amounts,.foot,table,.lines{break-inside:avoid;page-break-inside:avoid}
.head{display:flex;justify-content:space-between;align-items:flex-end;gap:16px;padding-bottom:12px;border-bottom:2px solid #087744}
.brand{font-size:21px;font-weight:bold;color:#087744}
.sub{color:#5b6e62;font-size:11px;margin-top:2px}
.kind{text-align:right}
.kind .k{font-size:19px;letter-spacing:2px;color:#087744;font-weight:bold}
.kind b{display:block;font-size:13px}
.cards{display:flex;gap:12px;margin:18px 0}
.card{flex:1;border:1px solid #cfe0d5;border-radius:6px;padding:10px 12px}
.cap{font-size:10px;text-transform:uppercase;letter-spacing:1px;color:#5b6e62;margin-bottom:4px}
.client{font-size:14px;font-weight:bold}
table{width:100%;border-collapse:collapse;margin-top:4px}
th{background:#e8f3ec;color:#173021;text-align:left;font-size:11px;padding:8px;border-bottom:1px solid #cfe0d5}
td{padding:9px 8px;border-bottom:1px solid #e3ebe6;vertical-align:top}
.r{text-align:right}
.desc{display:block;color:#6b7c71;font-size:10.5px;margin-top:2px}
.amounts{width:58%;margin:16px 0 0 auto}
.row{display:flex;justify-content:space-between;padding:5px 8px;border-bottom:1px solid #eef3f0}
.note{padding:6px 8px;color:#5b6e62;font-style:italic}
.total{display:flex;justify-content:space-between;align-items:center;background:#e8f3ec;border-top:2px solid #087744;padding:9px 8px;font-size:15px;font-weight:bold;margin-top:4px}
.total span:last-child{font-size:17px;color:#087744}
.lines{margin-top:18px}
.lines p{margin:3px 0}
.foot{margin-top:26px;padding-top:10px;border-top:1px solid #cfe0d5;color:#6b7c71;font-size:10px}
)";

// Here th is the label at the left of each row, not a column heading, hence its normal weight and
// fixed 42% width. The .amount class reaches its cell through the third argument of the row helper
// in receiptHtml.
constexpr std::string_view kReceiptStyle = R"(
@page{size:A4;margin:18mm}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{margin:0;background:#fff;color:#173021;font:13px/1.45 Arial,Helvetica,sans-serif}
.sheet{max-width:680px;margin:0 auto;padding:24px 0}
.head{border-bottom:2px solid #087744;padding-bottom:12px;margin-bottom:16px;break-inside:avoid}
.org{font-weight:bold;font-size:15px}
h1{color:#087744;font-size:21px;letter-spacing:1px;margin:6px 0 2px}
.code{font-weight:bold;color:#3b5245}
table{width:100%;border-collapse:collapse;break-inside:avoid}
th{text-align:left;font-weight:normal;color:#5b6e62;width:42%;padding:9px 0;border-bottom:1px solid #dde5e0}
td{padding:9px 0;border-bottom:1px solid #dde5e0;font-weight:bold}
.amount{font-size:23px;color:#087744}
.foot{margin-top:24px;color:#6b7c71;font-size:11px;break-inside:avoid}
)";

}  // namespace


// One flag, withFiscal, decides the layout: a sale with a fiscal object shows its amount before
// tax, its taxes and its country, while one without shows its stored total and a note. Figures are
// printed as recorded; nothing is recalculated here.
std::string invoiceHtml(const Json& sale, std::string_view structureName, std::string_view standing,
                        const TimeContext& time) {
  const std::string code = escape(sale.str("code"));
  const Json& fiscal = sale["fiscal"];
  const bool withFiscal = fiscal.isObject();
  // An exact match on the stored text, which changes only the column heading. The description
  // under the product depends on the standing argument alone, so the caller must pass it empty for
  // an ordinary sale.
  const bool standingSale = sale.str("nature") == "Vente sur pied";
  const std::string date = escape(dates::displayTimestamp(time, sale.str("createdAt"), false));
  const std::string dateTime = escape(dates::displayTimestamp(time, sale.str("createdAt"), true));
  std::string h;
  h.reserve(8192);
  h += "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>";
  // Starts again from the raw code because the local one is already escaped, and escaping it here
  // would do so twice.
  h += escape(std::string(kFacture) + " " + std::string(sale.str("code")));
  h += "</title><style>";
  h += kInvoiceStyle;
  h += "</style></head><body><div class=\"sheet\">";
  h += "<header class=\"head\"><div><div class=\"brand\">" + nameOr(structureName) +
       "</div><div class=\"sub\">Document commercial établi hors connexion</div></div>";
  h += "<div class=\"kind\"><div class=\"k\">FACTURE</div><b>" + code + "</b><span>" + date + "</span></div></header>";
  h += "<section class=\"cards\"><div class=\"card\"><div class=\"cap\">Client</div><div class=\"client\">" +
       escape(sale.str("client")) + "</div></div>";
  h += "<div class=\"card\"><div class=\"cap\">Référence et date</div><div><b>" + code + "</b></div><div>" + dateTime +
       "</div></div></section>";
  // The four widths add up to 100% (39 + 16 + 23 + 22), so widening one column means narrowing
  // another.
  h += "<table><colgroup><col style=\"width:39%\"><col style=\"width:16%\"><col style=\"width:23%\"><col "
       "style=\"width:22%\"></colgroup><thead><tr><th>";
  h += standingSale ? "Récolte sur pied" : "Produit";
  h += "</th><th>Quantité</th><th class=\"r\">Prix unitaire</th><th class=\"r\">Montant HT";
  if (!withFiscal) h += " / initial";
  h += "</th></tr></thead><tbody><tr><td>" + escape(sale.str("produit"));
  if (!standing.empty()) h += "<span class=\"desc\">" + escape(standing) + "</span>";
  h += "</td><td>" + escape(french::number(sale["quantite"], 3) + " " + std::string(sale.str("unite"))) + "</td>";
  h += "<td class=\"r\">" + money(sale["prixUnitaire"]) + "</td>";
  // The heading above follows the same flag: without fiscal data the cell holds the sale's total,
  // which is why " / initial" is added there.
  h += "<td class=\"r\">" + money(withFiscal ? fiscal["ht"] : sale["total"]) + "</td></tr></tbody></table>";
  h += "<section class=\"amounts\">";
  if (withFiscal) {
    h += "<div class=\"row\"><span>Montant hors taxes</span><span>" + money(fiscal["ht"]) + "</span></div>";
    bool any = false;
    // Entries that are not objects are skipped without setting the flag, so a list holding nothing
    // usable still gets the note that no tax was applied, just like an empty one.
    for (const Json& t : fiscal["taxes"].items()) {
      if (!t.isObject()) continue;
      any = true;
      h += "<div class=\"row\"><span>" +
           escape(std::string(t.str("nom")) + " (" + french::number(t["taux"], 3) + " %)") + "</span><span>" +
           money(t["montant"]) + "</span></div>";
    }
    if (!any) h += "<div class=\"note\">Aucune taxe appliquée à cette vente.</div>";
  } else {
    h += "<div class=\"note\">Vente historique : aucune ventilation fiscale enregistrée. Montant d’origine "
         "conservé.</div>";
  }
  h += "<div class=\"total\"><span>";
  h += withFiscal ? "TOTAL TTC" : "TOTAL HISTORIQUE";
  // Both labels show the sale's stored total, not a sum of the rows above, so an edit to the tax
  // rows cannot change the amount printed here.
  h += "</span><span>" + money(sale["total"]) + "</span></div></section>";
  h += "<section class=\"lines\"><p><b>Mode de paiement déclaré :</b> " + escape(sale.str("paiement")) + "</p>";
  if (withFiscal) {
    h += "<p><b>Pays :</b> " + escape(fiscal.str("pays")) + "</p>";
    if (!fiscal.str("identifiantFiscal").empty())
      h += "<p><b>Identifiant fiscal déclaré lors de la vente :</b> " + escape(fiscal.str("identifiantFiscal")) + "</p>";
  }
  h += "</section><footer class=\"foot\">Document établi à partir de la vente " + code +
       ". Il ne constitue pas une preuve d&#039;encaissement et ne crée aucune écriture dans Finances. Document "
       "commercial non certifié SECeF/DGI. Les taxes déclarées doivent être vérifiées selon la réglementation "
       "applicable. Ne remplace pas une facture fiscale certifiée.</footer>";
  h += "</div></body></html>\n";
  return h;
}

// For a total of 100000 with REC-9 (30000) and REC-10 (20000) created at the same time, REC-9
// leaves 70000 and REC-10 leaves 50000.
double balanceAfter(const Json& payment, const Json& sale, const Json& payments) {
  const std::string_view saleId = sale.str("id");
  const std::string_view at = payment.str("createdAt");
  const std::string_view code = payment.str("code");
  // Starting from this payment's own amount counts it even when the list does not contain it yet;
  // the loop then skips its entry so that it is not counted twice.
  double paid = numbers::numberOrZero(payment["montant"]);
  for (const Json& p : payments.items()) {
    if (!p.isObject() || p.str("venteId") != saleId) continue;
    if (p.str("id") == payment.str("id") && p.str("code") == code) continue;  // the payment itself
    // The times are compared as text, which follows real time only while they are all written in
    // one fixed-width format.
    const std::string_view t = p.str("createdAt");
    if (t < at || (t == at && codeBefore(p.str("code"), code)))
      paid = numbers::addQuantity(paid, numbers::numberOrZero(p["montant"]));
  }
  // Payments above the total give 0: 60000 paid on a total of 50000 does not print −10000.
  return std::max(numbers::subtractQuantity(numbers::numberOrZero(sale["total"]), paid), 0.0);
}

// The balance is the one left by this payment, so a receipt printed again after later payments
// still shows the same figure, provided the total and the earlier payments have not changed.
std::string receiptHtml(const Json& payment, const Json& sale, const Json& payments, std::string_view structureName) {
  const std::string code = escape(payment.str("code"));
  // Inserts its arguments as they are: the value must arrive escaped, and the label and class must
  // be fixed text from the code.
  auto row = [](std::string_view label, const std::string& value, std::string_view cls = {}) {
    return "<tr><th>" + std::string(label) + "</th><td" +
           (cls.empty() ? std::string() : " class=\"" + std::string(cls) + "\"") + ">" + value + "</td></tr>";
  };
  std::string h;
  h.reserve(4096);
  h += "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + code + "</title><style>";
  h += kReceiptStyle;
  h += "</style></head><body><div class=\"sheet\"><header class=\"head\"><div class=\"org\">" + nameOr(structureName) +
       "</div><h1>REÇU D’ENCAISSEMENT</h1><div class=\"code\">" + code + "</div></header><table>";
  h += row("Facture liée", escape(sale.str("code")));
  h += row("Client", escape(sale.str("client")));
  h += row("Objet", escape(std::string(sale.str("produit")) + " · " + french::number(sale["quantite"], 3) + " " +
                           std::string(sale.str("unite"))));
  h += row("Date du versement", escape(payment.str("date")));
  h += row("Mode", escape(payment.str("mode")));
  h += row("Montant encaissé", money(payment["montant"]), "amount");
  h += row("Total de la facture", money(sale["total"]));
  h += row("Solde après ce versement", escape(french::fcfa(balanceAfter(payment, sale, payments))));
  h += "</table><footer class=\"foot\">Reçu du versement " + code +
       ", et non de la totalité de la facture sauf si son solde est nul. Document commercial non certifié "
       "SECeF/DGI.</footer></div></body></html>\n";
  return h;
}

// An empty return means success, so callers test the text and not a flag. When a host exists, its
// failure is returned and the browser route is not tried.
std::string open(AppContext& app, const std::string& html, std::string_view reference, std::string_view kind,
                 bool* printed) {
  if (HostAccess* host = app.host()) {
    const HostResult r = host->call(
        "open_commercial_document",
        Json::object({{"html", html}, {"reference", reference}, {"kind", kind}}));
    if (r.ok) {
      // Written only when the host succeeds; on a host error or in the browser the caller's
      // variable keeps its value, so it must be initialised before the call.
      if (printed) *printed = r.value["imprime"].asBool();
      return {};
    }
    // A failure without a message gets a text of its own, since an empty string would read as
    // success.
    return r.error.empty() ? std::string("erreur inconnue") : r.error;
  }
  // No desktop host: the browser opens it in a new tab, or downloads it under this name.
  app.effect(Json::object({{"type", "openDocument"},
                           {"html", html},
                           {"name", std::string(kind) + "-" + std::string(reference) + ".html"}}));
  // Reports that the effect was requested, not that the page was opened or saved. Kind "Facture"
  // with reference "V-12" names it "Facture-V-12.html".
  return {};
}

}  // namespace norvel::documents
