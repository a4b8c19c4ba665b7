// norvel-bench-reports [--size S|L|both]
//
// Builds the generated registers in memory, then times each of the fifteen
// reports, over the whole history and over one month: its table, its CSV text, its PDF (layout, drawing, footers and
// saving to bytes), with pages per second and bytes per page. The table's own
// cost is the floor each export is compared with. Flags the exports the host
// would refuse for their size (CSV over 8 MB, PDF over 15 MB).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/pdf_report.h"
#include "core/period.h"
#include "core/store_keys.h"
#include "reports/report_data.h"

namespace {

using namespace norvel;
using Clock = std::chrono::steady_clock;

// Measured on a monotonic clock, so a change of the system time during a run cannot distort a
// figure. The result keeps its fraction, as some steps take less than a millisecond.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

reports::Sources sourcesOf(const std::vector<bench::Collection>& all) {
  reports::Sources s;
  // Pairs each store key with the address of the member of s that it fills, so a new register
  // needs one more pair here. A collection whose key is not listed is passed over, and a register
  // with no collection keeps its default value.
  const std::pair<std::string_view, Json*> lists[] = {
      {keys::maraichers, &s.maraichers},     {keys::exploitations, &s.exploitations}, {keys::parcelles, &s.parcelles},
      {keys::cultures, &s.cultures},         {keys::observations, &s.observations},   {keys::protection, &s.protection},
      {keys::production, &s.production},     {keys::stocks, &s.stocks},               {keys::finances, &s.finances},
      {keys::ventes, &s.ventes},             {keys::achats, &s.achats},               {keys::encaissements, &s.encaissements},
      {keys::semences, &s.semences},         {keys::pepiniere, &s.pepiniere},         {keys::irrigation, &s.irrigation}};
  for (const auto& c : all) {
    for (const auto& [key, target] : lists)
      if (c.key == key) *target = c.value;
    // The structure is a single record, not a list of rows, and the reports take only its name
    // from it.
    if (c.key == keys::structure) s.structureName = std::string(c.value.str("nom"));
  }
  s.today = "2026-03-10";
  return s;
}

// The registers are generated once for a size and serve both periods, so the two tables of figures
// differ by the period alone.
void run(bench::Size size) {
  const auto t0 = Clock::now();
  const auto collections = bench::generateCollections(size, bench::kDefaultSeed);
  std::printf("\n== Taille %s (registres construits en %.0f ms)\n", std::string(bench::sizeName(size)).c_str(),
              msSince(t0));
  // This instant is 2026-03-10 at 12:00 UTC. It has to stay on the same day as s.today in
  // sourcesOf and as the date given to the PDF below.
  FixedClock clock(1773144000000);
  const TimeContext time{&clock, TimeZone::utc()};
  for (const period::Period& within : {period::all(), period::month(2025, 5)}) {
    // Filled before the first timer of the period starts, so the cost of filling it enters no
    // figure.
    reports::Sources s = sourcesOf(collections);
    s.period = within;
    std::printf("\n  %s\n", within.whole ? "Toute la période" : ("Période : " + within.label).c_str());
    auto t = Clock::now();
    // Computed once for each period and handed to every report, so this shared cost is printed
    // apart and is not part of the table times.
    const reports::Totals totals = reports::totalsOf(s, time);
    std::printf("  chiffres de la page : %.1f ms\n", msSince(t));
    // The column widths repeat those of the row format in the loop below; change both together.
    std::printf("  %-16s %8s %9s %9s %9s %7s %9s %9s %10s %8s\n", "rapport", "lignes", "table ms", "CSV ms", "CSV Mo",
                "pages", "PDF ms", "pages/s", "octets/p", "PDF/tab");
    for (reports::Kind kind : reports::kinds()) {
      t = Clock::now();
      const reports::Report r = reports::build(kind, s, totals, time);
      const double tableMs = msSince(t);
      // The CSV and the PDF both start from the rows already built in r, so their times leave out
      // the cost of the table.
      t = Clock::now();
      const std::string csv = csv::text(r.headings, r.rows);
      const double csvMs = msSince(t);
      t = Clock::now();
      const auto pdf = pdf_report::build({r.pdfTitle, s.structureName, r.headings, r.summary, "10/03/2026 12:00:00"},
                                         r.rows);
      const double pdfMs = msSince(t);
      const double pages = static_cast<double>(pdf.pages);
      // Pages per second divides by seconds: 50 pages in 250 ms give 50 / 0.25 = 200. The lower
      // bounds keep the other two ratios finite when a PDF has no page or a table takes almost no
      // time. Sizes count decimal megabytes, both in the CSV column and in the refusal limits.
      std::printf("  %-16s %8zu %9.1f %9.1f %9.2f %7zu %9.1f %9.0f %10.0f %8.1f%s%s%s\n",
                  reports::idOf(kind).c_str(), r.rows.size(), tableMs, csvMs, csv.size() / 1e6, pdf.pages, pdfMs,
                  pages / (pdfMs / 1000), pdf.bytes.size() / std::max(1.0, pages), pdfMs / std::max(tableMs, 0.001),
                  pdf.error.empty() ? "" : "  échec : ", pdf.error.c_str(),
                  (csv.size() > 8000000 || pdf.bytes.size() > 15000000) ? "  (refusé par l'hôte : trop volumineux)" : "");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = "both";
  // The loop stops one short of the end so that argv[i + 1] exists; a final --size without a value
  // is ignored, and the last of several wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--size") == 0) which = argv[i + 1];
  // Any other value matches neither test: nothing is timed and the program still returns 0.
  if (which == "S" || which == "both") run(bench::Size::S);
  if (which == "L" || which == "both") run(bench::Size::L);
  return 0;
}
