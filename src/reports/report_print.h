// A report as a printable A4 HTML page (the window prints it through its
// print dialog): the same title, summary, headings and rows as the PDF.
#pragma once

#include <string>
#include <string_view>

#include "reports/report_data.h"

namespace norvel::reports {

std::string printableHtml(const Report& report, std::string_view structureName, std::string_view timestamp);

// The name "Enregistrer sous…" proposes: the report's title and the day, "Rapport général 2027-01-02.pdf".
std::string readableFileName(std::string_view title, std::string_view day, std::string_view extension);

}  // namespace norvel::reports
