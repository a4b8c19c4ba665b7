/*
 * Turns a built Report into a standalone printable HTML page, with its style inside and the
 * summary above the table, and makes readable file names for exports.
 */
#include "reports/report_print.h"

#include "core/html.h"

#include "core/pdf_report.h"

namespace norvel::reports {

namespace {

// Showing thead as a header group lets the headings repeat on each printed page, and the rule on
// tr keeps a row from being cut between two pages.
constexpr std::string_view kStyle =
    "@page{size:A4;margin:14mm}body{font-family:Helvetica,Arial,sans-serif;color:#1f2937;font-size:10pt}"
    "h1{font-size:16pt;color:#176b3a;margin:0 0 4pt}.meta{color:#6b7280;margin:0 0 10pt}"
    "ul{margin:0 0 10pt;padding-left:14pt}table{border-collapse:collapse;width:100%}"
    "th{background:#176b3a;color:#fff;text-align:left;padding:4pt}td{padding:3pt 4pt;border-bottom:1px solid #e5e7eb}"
    "thead{display:table-header-group}tr{page-break-inside:avoid}";

}  // namespace

// Every text taken from the report or the arguments is escaped, so a "<" in a name prints as
// itself; only the constant style goes in as is.
std::string printableHtml(const Report& report, std::string_view structureName, std::string_view timestamp) {
  std::string h = "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + html::escape(report.pdfTitle) +
                  "</title><style>" + std::string(kStyle) + "</style></head><body><h1>" + html::escape(report.pdfTitle) +
                  "</h1><p class=\"meta\">" + html::escape(structureName.empty() ? "NORVEL Maraîchage Pro" : structureName) +
                  " · " + html::escape(timestamp) + "</p>";
  if (!report.summary.empty()) {
    h += "<ul>";
    for (const auto& line : report.summary) h += "<li>" + html::escape(line) + "</li>";
    h += "</ul>";
  }
  h += "<table><thead><tr>";
  for (const auto& heading : report.headings) h += "<th>" + html::escape(heading) + "</th>";
  h += "</tr></thead><tbody>";
  for (const auto& row : report.rows) {
    h += "<tr>";
    for (const Json& cell : row) h += "<td>" + html::escape(pdf_report::cellText(cell)) + "</td>";
    h += "</tr>";
  }
  h += "</tbody></table></body></html>\n";
  return h;
}

// The extension comes without its dot: "Ventes/Achats", "2026-03-10" and "pdf" give "Ventes-Achats
// 2026-03-10.pdf". Accented letters pass unchanged, as only ASCII characters are replaced.
std::string readableFileName(std::string_view title, std::string_view day, std::string_view extension) {
  std::string name;
  for (char c : title) name += (c == '/' || c == '\\' || c == ':') ? '-' : c;  // no folder in a file name
  return name + " " + std::string(day) + "." + std::string(extension);
}

}  // namespace norvel::reports
