/*
 * Shows the report cards with their export buttons and turns each click into an export that runs
 * in the background. start() gathers the registers into an Export on the interface thread, step()
 * works on it from a worker, and the callback of each step either schedules the next one or passes
 * the result to deliver(). The page's list and the closures of the steps share the Export. Its
 * plain fields pass from worker to interface only once a step has ended, while the counters that
 * render() may read in the middle of a step are atomic.
 */
#include "reports/reports_page.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/base64_encode.h"
#include "core/memo.h"
#include "core/csv.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/pdf_report.h"
#include "core/store_keys.h"
#include "crops/kept_cycle_records.h"
#include "reports/report_print.h"
#include "reports/backup.h"
#include "view/working_copies.h"
#include "view/period_filter.h"
#include "view/register_page.h"
#include "view/ui.h"

namespace norvel::reports {

namespace {

// A step lays out rows for about this long, then the interface shows how far
// it got (each step is a worker of its own: few long steps, not many short ones).
constexpr auto kStepDuration = std::chrono::milliseconds(300);
// The clock is read only between batches, so a step can overrun its duration by the time one batch
// takes.
constexpr std::size_t kRowsPerBatch = 200;

// Stands before the file name in the closing message, where the window shows a real path.
constexpr std::string_view kBrowserDownloads = "Téléchargements du navigateur / ";
// What a browser download carries through the renderer (the window has no limit).
constexpr std::size_t kBrowserCsvMax = 8'000'000, kBrowserPdfMax = 15'000'000;

// Sizes are given in decimal megabytes, the file's with one decimal and the limit's with none: a
// CSV of 9,340,000 bytes reads as about 9.3 against 8.
std::string tooLargeForTheBrowser(std::string_view kind, std::string_view name, std::size_t bytes, std::size_t max) {
  return "Le " + std::string(kind) + " « " + std::string(name) + " » (" +
         french::number(static_cast<double>(bytes) / 1e6, 1) + " Mo) est trop volumineux pour un téléchargement par le "
         "navigateur (" + french::number(static_cast<double>(max) / 1e6, 0) + " Mo au plus). Ouvrez NORVEL Maraîchage "
         "Pro dans sa fenêtre : il enregistre les rapports de toute taille dans Téléchargements.";
}

}  // namespace

// One export under way. Its steps run one after the other, each off the
// interface thread, each scheduled by the end of the previous one.
struct Export {
  // The atomics rule out copying and moving, so a job is built once in place and then handled
  // through a shared_ptr.
  Export(Kind k, bool p, Delivery d, TimeContext t) : kind(k), pdf(p), delivery(d), time(std::move(t)) {}
  Kind kind;
  bool pdf;
  Delivery delivery;
  std::string card;       // the card's title, for the progress line
  std::string timestamp;  // the moment the writing started
  TimeContext time;
  // Filled on the interface thread before the first step; the worker reads the registers from here
  // and not through the app.
  Sources sources;
  // Set on the interface thread after the last step, whatever the outcome; the next render() then
  // drops the job.
  std::atomic<bool> over{false};
  // What the progress line reads while the steps run.
  std::atomic<bool> started{false};
  // Atomic copy of rowsDone for render(); rowsDone itself is touched by the steps alone.
  std::atomic<std::size_t> rowsShown{0};
  std::atomic<std::size_t> rowCount{0};

  // Tells the first step, which builds the table, from the later ones of a PDF, which only add
  // rows.
  bool built = false;
  Report report;
  // Held from one PDF step to the next, because the document stays open between them.
  std::unique_ptr<pdf_report::Writer> writer;
  std::size_t rowsDone = 0;
  std::string error;   // a failure inside the writer
  // A print job keeps its HTML page here. It stays empty when the host writes the file itself.
  std::string output;  // CSV text, or the PDF in Base64 (browser)
  // Null for "Enregistrer sous…" and for printing even in the window, so it cannot tell the window
  // from a browser; the next field does.
  HostAccess* host = nullptr;  // writes the file itself, from the worker
  bool browser = false;        // no desktop host: a download through the renderer
  // Empty until writeReport has answered; deliver() tests it before it falls through to the
  // browser download.
  std::optional<HostResult> saved;  // the window: the file written from the worker
  std::string refusal;  // the browser cannot carry the file
};

ReportsPage::ReportsPage(AppContext& app) : app_(app) {}

ReportsPage::~ReportsPage() = default;

Sources ReportsPage::sources() {
  const WorkingCopies& c = app_.copies();
  Sources s;
  s.maraichers = c.maraichers;
  s.exploitations = c.exploitations;
  s.parcelles = c.parcelles;
  s.cultures = c.cultures;
  s.observations = c.observations;
  s.protection = c.protection;
  s.production = c.production;
  s.stocks = c.stocks;
  s.finances = c.finances;
  s.ventes = c.ventes;
  s.achats = c.achats;
  s.encaissements = c.encaissements;
  // These three registers are not taken from the working copies: they are read from the store at
  // each call, so at every render and at the start of every export.
  s.semences = app_.store().readCollection(keys::semences);
  s.pepiniere = app_.store().readCollection(keys::pepiniere);
  s.irrigation = app_.store().readCollection(keys::irrigation);
  s.structureName = std::string(app_.structure().str("nom"));
  s.today = dates::today(app_.time());
  // Resolves the chosen filter against s.today, which must therefore be set first.
  s.period = reg::periodOf(period_, s.today);
  return s;
}

namespace {

// The buttons of a card share the same args, the report's id, and the verb alone carries format
// and destination. Their visible text is the same on every card, so the label adds the title to
// tell them apart.
Json exportButtons(const Json& args, const std::string& title, bool desktop) {
  ui::Children buttons{ui::button("PDF", "rapports.pdf", args, {.style = "secondary", .label = "PDF · " + title}),
                       ui::button("CSV", "rapports.csv", args, {.style = "secondary", .label = "CSV · " + title})};
  if (desktop) {
    buttons.push_back(ui::button("PDF sous…", "rapports.pdfAs", args,
                                 {.style = "secondary", .label = "Enregistrer sous… · PDF · " + title}));
    buttons.push_back(ui::button("CSV sous…", "rapports.csvAs", args,
                                 {.style = "secondary", .label = "Enregistrer sous… · CSV · " + title}));
    buttons.push_back(ui::button("Imprimer", "rapports.print", args, {.style = "secondary", .label = "Imprimer · " + title}));
  }
  return ui::row(std::move(buttons), "s");
}

}  // namespace

Json ReportsPage::render() {
  // A finished export loses its progress line here, at the first render after its last step.
  std::erase_if(running_, [](const auto& job) { return job->over.load(); });
  Sources s = sources();
  // The page's figures and cards cover the whole history; the chosen period
  // limits the exports.
  const period::Period chosen = s.period;
  // Must come after the copy into chosen, which the sentence under the period fields still needs.
  s.period = period::all();
  // Kept until a register it reads or the day changes.
  struct KeptTotals {
    // A type local to render() gives this memo a place of its own in derived().
    Memo<Totals> memo;
  };
  // The listed registers and the day decide when the totals are computed again, so a register that
  // totalsOf starts to read must be added here or the figures go stale. The period is not in the
  // list because it is always the whole history at this point.
  const Totals& t = app_.derived().get<KeptTotals>().memo.get(
      {s.cultures, s.protection, s.observations, s.production, s.parcelles, s.exploitations, s.stocks, s.finances},
      s.today, [&] { return totalsOf(s, app_.time(), &crops::cycleRecordsOf(app_)); });
  // Counts only the objects of a register: a list of two records and a null gives 2.
  auto records = [](const Json& list) {
    return static_cast<std::size_t>(std::count_if(list.items().begin(), list.items().end(),
                                                  [](const Json& r) { return r.isObject(); }));
  };

  ui::Children top{
      ui::header("RAPPORTS", "Rapports & exports",
                 "Générez des documents simples à imprimer ou enregistrer en PDF, ou des tableaux CSV.",
                 {ui::button("Exporter le rapport général", "rapports.pdf",
                             Json::object({{"report", idOf(Kind::General)}}), {.style = "primary"})}),
      reg::figures({{"En culture", french::number(t.surfaceInCrops, 0) + " m²", std::to_string(t.ongoing) + " culture(s)"},
                    {"Récoltes", reg::count(records(s.production)), "enregistrées"},
                    {"Stocks", reg::count(records(s.stocks)), "lignes disponibles"},
                    {"Solde", french::number(t.balance, 3), "FCFA"}})};
  // Several exports may run at once, each with its own line.
  for (const auto& job : running_) {
    std::string line = job->delivery == Delivery::Print
                           ? "Préparation de l’impression « " + job->card + " »"
                           : "Préparation du " + std::string(job->pdf ? "PDF" : "CSV") + " « " + job->card + " »";
    // Only a PDF counts its rows, and only after its first step; CSV and print jobs are done in a
    // single step and show no figures.
    if (job->pdf && job->started)
      line += " : " + french::number(static_cast<double>(job->rowsShown.load()), 0) + " / " +
              french::number(static_cast<double>(job->rowCount.load()), 0) + " ligne(s) mises en page…";
    else
      line += "…";
    top.push_back(ui::banner(line, "status"));
  }

  // The desktop host also asks where to save, and prints; the browser has its own ways.
  const bool desktop = app_.host() != nullptr;
  ui::Children cards;
  for (Kind k : kinds()) {
    const Card card = cardOf(k, s, t);
    const Json args = Json::object({{"report", idOf(k)}});
    cards.push_back(ui::section(
        {}, {},
        {ui::row({ui::badge(card.icon), ui::stack({ui::heading(card.title, 3), ui::text(card.description, "muted")}, "xs")},
                 "s", "center"),
         exportButtons(args, card.title, desktop)},
        card.title, "panel"));
  }
  top.push_back(ui::section({}, "Période des rapports",
                            {[&] {
                               // The lambda lets "wrap" be set on the finished row from inside the
                               // initializer list.
                               Json fields = ui::row(reg::periodFields("rapports.periode", period_, s.today), "s", "start");
                               fields.set("wrap", true);
                               return fields;
                             }(),
                             ui::text(chosen.whole ? "Les rapports couvrent tout l’historique enregistré."
                                                   : "Récoltes, interventions, ventes, achats, opérations et autres "
                                                     "enregistrements datés : " + chosen.label +
                                                           ". Les registres sans date (maraîchers, parcelles, stocks…) "
                                                           "restent complets.",
                                      "muted")},
                            {}, "panel"));
  top.push_back(ui::grid(std::move(cards), "Rapports disponibles"));
  top.push_back(ui::text("PDF : enregistre un rapport A4 dans Téléchargements et l’ouvre (navigateur : téléchargement "
                         "direct). CSV : enregistre une copie pour tableur, sans modifier les registres.",
                         "muted"));
  return ui::stack(std::move(top), "l");
}

// An unknown report id satisfies none of the export conditions, so the event is ignored. Printing
// passes pdf = false because it is made as HTML, and step() tests Delivery::Print before it looks
// at the format.
void ReportsPage::handle(std::string_view verb, const Event& e) {
  // Left without a value on purpose of the tests below: it is read only after kindOf has accepted
  // the id.
  Kind kind;
  if ((verb == "pdf" || verb == "csv") && kindOf(e.arg("report"), kind)) start(kind, verb == "pdf", Delivery::Downloads);
  else if ((verb == "pdfAs" || verb == "csvAs") && kindOf(e.arg("report"), kind))
    start(kind, verb == "pdfAs", Delivery::SaveAs);
  else if (verb == "print" && kindOf(e.arg("report"), kind))
    start(kind, false, Delivery::Print);
  else if (verb == "saved")
    saved(e);
  else if (verb == "periode")
    period_.set(e.name(), e.value());
}

// The host's answer to "Enregistrer sous…": where the file went, or why not.
void ReportsPage::saved(const Event& e) {
  // deliver() put "kind" in the args of the saveFile effect; any value other than "pdf" is taken
  // for a CSV.
  const bool pdf = e.arg("kind") == "pdf";
  if (!e.arg("error").empty())
    return app_.message(std::string(pdf ? "Impossible d'exporter le PDF : " : "Impossible d'enregistrer le CSV : ") +
                        std::string(e.arg("error")));
  app_.message(std::string(pdf ? "PDF enregistré : " : "CSV enregistré : ") + std::string(e.arg("path")));
}

namespace {

// The file saved, and the user told.
void deliver(AppContext& app, Export& j) {
  // The PDF's name is derived from its title while the CSV's comes ready in the report; step()
  // uses the same two names for the host and for refusals.
  const std::string name = j.pdf ? pdf_report::fileName(j.report.pdfTitle) : j.report.csvName;
  // Refusals and writer errors end here, ahead of the branches that hand out the output.
  if (!j.refusal.empty()) return app.message(j.refusal);
  if (j.pdf && !j.error.empty()) return app.message("Impossible d'exporter le PDF : Error: " + j.error);
  if (j.delivery == Delivery::Print) {
    HostAccess* host = app.host();
    if (!host) return;
    const HostResult r = host->call("open_report_document", Json::object({{"html", std::move(j.output)}}));
    if (!r.ok) return app.message("Impossible d'imprimer le rapport : " + r.error);
    // Says nothing when the host reports that it printed; otherwise the user learns that the
    // report was only opened.
    if (!r.value["imprime"].asBool()) app.message("Rapport ouvert pour impression.");
    return;
  }
  // A PDF left the worker as Base64 and a CSV as plain text, so only the CSV is encoded here. The
  // browser download further down does the same.
  if (j.delivery == Delivery::SaveAs) {
    // The host asks where (its own chooser) and answers with "rapports.saved".
    app.effect(Json::object({{"type", "saveFile"},
                             {"name", readableFileName(j.card, dates::today(j.time), j.pdf ? "pdf" : "csv")},
                             {"mime", j.pdf ? "application/pdf" : "text/csv;charset=utf-8"},
                             {"base64", j.pdf ? std::move(j.output) : encodeBase64(j.output)},
                             {"action", "rapports.saved"},
                             {"args", Json::object({{"kind", j.pdf ? "pdf" : "csv"}})}}));
    // No message yet: saved() gives it once the host has answered.
    return;
  }
  if (j.saved) {
    const HostResult& r = *j.saved;
    // The host's answers differ in shape: for a PDF the value is an object with "path" and
    // "opened", for a CSV it is the path itself.
    if (j.pdf) {
      if (!r.ok) return app.message("Impossible d'exporter le PDF : " + r.error);
      const std::string path(r.value.str("path"));
      return app.message(r.value["opened"].asBool() ? "PDF enregistré et ouvert : " + path : "PDF enregistré : " + path);
    }
    if (!r.ok) return app.message("Impossible d'enregistrer le CSV : " + r.error);
    return app.message("CSV enregistré : " + std::string(r.value.asString()));
  }
  // In a browser: the renderer downloads the bytes under the report's name.
  app.effect(Json::object({{"type", "download"},
                           {"name", name},
                           {"mime", j.pdf ? "application/pdf" : "text/csv;charset=utf-8"},
                           {"base64", j.pdf ? std::move(j.output) : encodeBase64(j.output)}}));
  app.message(std::string(j.pdf ? "PDF" : "CSV") + " enregistré : " + std::string(kBrowserDownloads) + name);
}

// Builds the table, then lays out its rows a batch at a time, then finishes
// the document; between steps the interface shows how far it got.
void step(AppContext& app, std::shared_ptr<Export> job) {
  // The first closure runs on the worker and returns false to ask for another step or true when
  // the job is finished; the second acts on that answer on the interface thread. Both leave the
  // page out, but app is held by reference and must outlive the job.
  app.runInBackground(
      [job] {
        Export& j = *job;
        // CSV and print jobs are completed inside this block. Only a PDF whose writer started well
        // returns false from it and comes back for its rows.
        if (!j.built) {
          // The totals are computed again and not taken from render(), whose figures cover the
          // whole history, while these sources carry the chosen period.
          j.report = build(j.kind, j.sources, totalsOf(j.sources, j.time), j.time);
          j.built = true;
          if (j.delivery == Delivery::Print) {
            j.output = printableHtml(j.report, j.sources.structureName, j.timestamp);
            return Json(true);
          }
          if (!j.pdf) {
            if (j.host) {
              // The callback writes to the descriptor it is given and returns 0 or an error
              // number. The 0 passed as second argument stands where the PDF gives its size, since
              // the length of the CSV is not known before it is written.
              j.saved = j.host->writeReport(j.report.csvName, 0, [&](int fd) {
                int error = 0;
                csv::write(
                    j.report.headings, j.report.rows,
                    [&](std::string_view piece) { return (error = writeToFile(fd, piece)) == 0; },
                    periodLine(j.kind, j.sources.period));
                return error;
              });
              return Json(true);
            }
            // Reached by a browser download and by "Enregistrer sous…"; the size limit applies
            // only without a host.
            j.output = csv::text(j.report.headings, j.report.rows, periodLine(j.kind, j.sources.period));
            // Measured on the text itself, before Base64 makes it a third longer.
            if (j.browser && j.output.size() > kBrowserCsvMax)
              j.refusal = tooLargeForTheBrowser("CSV", j.report.csvName, j.output.size(), kBrowserCsvMax);
            return Json(true);
          }
          j.writer = std::make_unique<pdf_report::Writer>(pdf_report::Input{
              j.report.pdfTitle, j.sources.structureName, j.report.headings, j.report.summary, j.timestamp});
          // Returning true ends the job, and deliver() then shows the error.
          if (!j.writer->ok()) {
            j.error = j.writer->error();
            return Json(true);
          }
          // Stored before "started": render() tests that flag first, and in the other order could
          // show a total of 0.
          j.rowCount = j.report.rows.size();
          j.started = true;
          // Returns before any row is laid out, so the interface can already show 0 out of the
          // total.
          return Json(false);
        }
        const std::size_t total = j.report.rows.size();
        const auto begun = std::chrono::steady_clock::now();
        // A report without rows skips the loop and goes straight to closing the document.
        while (j.rowsDone < total) {
          // With 450 rows the batches end at 200, 400 and 450; min() keeps the last one inside the
          // table.
          const std::size_t to = std::min(total, j.rowsDone + kRowsPerBatch);
          const bool ok = j.writer->addRows(j.report.rows, j.rowsDone, to);
          // Kept in the job because the next step enters this closure anew and resumes from here.
          j.rowsDone = to;
          j.rowsShown = to;
          // The failure itself is picked up by the ok() tests below.
          if (!ok) break;
          // The test on "to" lets the step that lays out the last rows also close the document,
          // without one more round trip.
          if (to < total && std::chrono::steady_clock::now() - begun >= kStepDuration) return Json(false);
        }
        if (j.host) {
          // Straight from the library's stream to the file.
          if (const auto size = j.writer->save()) {
            j.saved = j.host->writeReport(pdf_report::fileName(j.report.pdfTitle), *size, [&](int fd) {
              int error = 0;
              const bool ok = j.writer->copyTo([&](std::string_view piece) { return (error = writeToFile(fd, piece)) == 0; });
              // copyTo can fail with no write error recorded; EIO then reports it, as 0 would pass
              // for success.
              return ok ? 0 : error ? error : EIO;
            });
          }
          // A failure of the writer wins over the host's answer, which is dropped.
          if (!j.writer->ok()) {
            j.error = j.writer->error();
            j.saved.reset();
          }
          // Released on the worker, so that the interface thread is not left to destroy a large
          // document.
          j.writer.reset();
          return Json(true);
        }
        const std::string bytes = j.writer->finish();
        // Closing the document can fail too, so the writer is asked again before the bytes are
        // used.
        if (!j.writer->ok()) {
          j.error = j.writer->error();
        } else if (j.browser && bytes.size() > kBrowserPdfMax) {
          j.refusal = tooLargeForTheBrowser("PDF", pdf_report::fileName(j.report.pdfTitle), bytes.size(), kBrowserPdfMax);
        } else {
          j.output = encodeBase64(bytes);
        }
        j.writer.reset();
        return Json(true);
      },
      [&app, job](const Json& finished) {
        // The next step is requested only after this one has ended, so two steps of a job never
        // overlap and its plain fields need no lock.
        if (!finished.asBool()) return step(app, job);
        // Set before deliver(), which has many early returns, so that the progress line goes away
        // on success and failure alike.
        job->over = true;
        deliver(app, *job);
      });
}

}  // namespace

// Everything that reads the page or the working copies happens here, on the interface thread,
// before the worker gets the job.
void ReportsPage::start(Kind kind, bool pdf, Delivery delivery) {
  auto job = std::make_shared<Export>(kind, pdf, delivery, app_.time());
  job->sources = sources();
  job->timestamp = dates::displayTimestamp(app_.time(), dates::nowIso(app_.time()), true);
  // Empty totals are enough because only the card's title is used.
  job->card = cardOf(kind, job->sources, Totals{}).title;
  // In the window the file goes to Downloads straight from here; the other
  // deliveries hand the bytes on.
  job->host = delivery == Delivery::Downloads ? app_.host() : nullptr;
  job->browser = app_.host() == nullptr;
  // The list takes its share before the pointer is moved into step().
  running_.push_back(job);
  step(app_, std::move(job));
}

}  // namespace norvel::reports
