/*
 * Turns a page's action events into changes of a saved database setting and a chosen source, and
 * turns that state back into JSON for the interface. Reads go through one connection kept in the
 * app's derived data and reached by db(), while an import opens a second one on a background task.
 * An import, a refresh or a saved engine ends in reopen(), which connects again, reloads the
 * source list and drops a choice that no longer exists. Outcomes are left in the status text,
 * which section() draws the next time it is built.
 */
#include "decision/consolidation_panel.h"

#include <algorithm>
#include <filesystem>

#include "core/french.h"
#include "core/store_keys.h"
#include "decision/consolidation_sql.h"
#include "reports/backup.h"
#include "view/ui.h"

namespace norvel::decision {

ConsolidationPanel::ConsolidationPanel(AppContext& app, std::string owner) : app_(app), owner_(std::move(owner)) {
  // A null database leaves the list empty, and sourceChoice() then offers no choice at all.
  if (Consolidation* c = db()) sources_ = c->sources();
}

namespace {

// One connection for the session, shared by both pages: a server that does
// not answer is asked again only when the setting changes or after an import.
struct KeptConnection {
  // Text of the setting the connection was opened with; db() compares it with the stored one to
  // notice a change.
  std::string setting;
  std::unique_ptr<Consolidation> db;
  std::string error;
  // Tells "not attempted yet" from "attempted and failed": db is null in both cases, and without
  // this flag each page build would wait for the dead server again.
  bool tried = false;
};

}  // namespace

// The pointer returned belongs to the kept entry. It dies when a later call opens another
// connection, so take it afresh after reopen() or a change of setting.
Consolidation* ConsolidationPanel::db() {
  auto& kept = app_.derived().get<KeptConnection>();
  const std::string text = setting().text();
  if (!kept.tried || kept.setting != text) {
    // Marked before the attempt, so a failure counts as an answer too and is not repeated.
    kept.tried = true;
    kept.setting = text;
    kept.error.clear();
    kept.db = Consolidation::forStore(app_.store().file(), setting(), false, &kept.error);
  }
  // Copied on every call, not just after an attempt: the panel that did not open the connection
  // needs the error as well.
  dbError_ = kept.error;
  return kept.db.get();
}

ConsolidationSetting ConsolidationPanel::setting() {
  return ConsolidationSetting::read(app_.store().readText(keys::consolidation));
}

// Clearing the flag is enough to make the next db() connect again, even with an unchanged setting.
// The second db() call below reuses that attempt.
void ConsolidationPanel::reopen() {
  app_.derived().get<KeptConnection>().tried = false;
  sources_.clear();
  if (Consolidation* c = db()) sources_ = c->sources();
  // 0 stands for all structures and matches no listed id, so it is exempt from the search;
  // otherwise each reopening would cancel that choice.
  if (source_ && *source_ != 0 &&
      std::none_of(sources_.begin(), sources_.end(), [&](const auto& s) { return s.id == *source_; }))
    source_.reset();
  // Without a database even the choice of all structures has nothing to read, so the page returns
  // to local data.
  if (!db()) source_.reset();
}

// Source 3 at generation 7 gives "3:7", all structures "0:7". The local text is constant, since an
// import does not alter what is shown there.
std::string ConsolidationPanel::version() {
  if (!source_) return "local";
  Consolidation* c = db();
  return std::to_string(*source_) + ":" + std::to_string(c ? c->generation() : 0);
}

Json ConsolidationPanel::sourceChoice() {
  if (sources_.empty()) return Json();
  // The three states of source_ become "", "*" or the id in decimal; the "source" verb in handle()
  // reads the same texts back, so both must change together.
  ui::FieldSpec s{.name = "source", .label = "Données affichées", .kind = "select",
                  .value = !source_ ? "" : *source_ == 0 ? "*" : std::to_string(*source_),
                  .action = owner_ + ".source"};
  s.options.push_back({"", "Cette installation"});
  s.options.push_back({"*", "Toutes les structures"});
  for (const auto& src : sources_) s.options.push_back({std::to_string(src.id), src.name});
  return ui::form({ui::field(s)});
}

Json ConsolidationPanel::scopeNote() {
  if (!source_) return Json();
  if (*source_ == 0)
    return ui::banner("Données consolidées de " + french::number(static_cast<double>(sources_.size()), 0) +
                          " structure(s), d'après leurs sauvegardes importées.",
                      "info");
  for (const auto& s : sources_)
    if (s.id == *source_)
      return ui::banner("Données de « " + s.name + " », d'après sa sauvegarde du " +
                            reports::longDateTime(app_.time(), s.createdAt) + ".",
                        "info");
  // Reached when the chosen id is not in the list; no note is shown then.
  return Json();
}

Json ConsolidationPanel::section() {
  const TimeContext& time = app_.time();
  ui::Children children = {
      ui::text("Sauvegardes vérifiées d'autres structures (coopératives, unions), réunies dans une base à part : les "
               "données de cette installation ne sont jamais modifiées. Une sauvegarde plus récente d'une structure "
               "remplace la précédente.",
               "muted")};
  if (!dbError_.empty()) children.push_back(ui::banner(dbError_, "urgent"));
  if (sources_.empty()) {
    children.push_back(ui::text("Aucune structure consolidée pour l'instant.", "hint"));
  } else {
    ui::Children rows;
    for (const auto& s : sources_)
      rows.push_back(ui::tableRow(
          std::to_string(s.id),
          {Json(s.name), Json(reports::longDateTime(time, s.createdAt)),
           Json(french::number(static_cast<double>(s.records), 0)),
           ui::pill(s.state, s.state == "Vérifiée" ? "active" : "warning"),
           ui::button("Retirer", owner_ + ".removeSource", Json::object({{"id", std::to_string(s.id)}}),
                      {.style = "secondary", .disabled = running_, .label = "Retirer " + s.name})}));
    children.push_back(ui::table(owner_ + "-consolidation", "Structures consolidées",
                                 {{"Structure", ""},
                                  {"Sauvegarde du", ""},
                                  {"Enregistrements", "end"},
                                  {"État", ""},
                                  {"", ""}},
                                 std::move(rows), 0, sources_.size(), owner_ + ".sourcesWindow"));
  }
  ui::Children actions = {ui::button("Importer des sauvegardes…", owner_ + ".importBackups", Json(),
                                     {.style = "primary", .disabled = running_})};
  if (running_) {
    // The counter holds both file and percent: 250 means two files done and 50 % of the third. The
    // minimum keeps the file number within the total. progress_ may be dereferenced here because
    // importFiles() sets it along with running_.
    const int p = progress_->load();
    const std::size_t file = std::min<std::size_t>(files_, static_cast<std::size_t>(p / 100) + 1);
    actions.push_back(ui::text("Importation en cours : sauvegarde " + std::to_string(file) + " sur " +
                                   std::to_string(files_) + " · " + std::to_string(p % 100) + " %",
                               "muted"));
  }
  children.push_back(ui::row(std::move(actions), "m"));
  if (!status_.empty()) children.push_back(ui::banner(status_, statusOk_ ? "success" : "urgent"));
  children.push_back(engineForm());
  return ui::section({}, "Structures consolidées", std::move(children), {}, "panel");
}

// SQLite for a few structures on this computer; a PostgreSQL server beyond.
Json ConsolidationPanel::engineForm() {
  const ConsolidationSetting s = setting();
  // An unsaved choice wins over the stored setting, so rebuilding the page does not undo what the
  // user has just selected.
  const std::string engine = engine_.value_or(s.postgres ? "postgresql" : "sqlite");
  ui::FieldSpec choice{.name = "moteur", .label = "Base de consolidation", .kind = "select", .value = engine,
                       .action = owner_ + ".engine"};
  choice.options.push_back({"sqlite", "Fichier sur cet ordinateur (SQLite)"});
  choice.options.push_back({"postgresql", "Serveur PostgreSQL"});
  ui::Children fields = {ui::field(choice)};
  // The connection field exists for PostgreSQL alone, which is why saveEngine must cope with a
  // form that does not send it.
  if (engine == "postgresql") {
    fields.push_back(ui::field({.name = "connexion", .label = "Connexion PostgreSQL",
                                .value = connection_.value_or(s.connection), .action = owner_ + ".connection",
                                .placeholder = "service=consolidation ou host=… dbname=… user=…",
                                .hint = "Sans mot de passe : libpq le lit dans ~/.pgpass (droits 0600) ou dans le "
                                        "service de ~/.pg_service.conf."}));
  }
  return ui::stack({ui::form(std::move(fields)),
                    ui::row({ui::button("Enregistrer la base de consolidation", owner_ + ".saveEngine", Json(),
                                        {.style = "secondary", .disabled = running_})})},
                   "s");
}

// True means the verb was recognised, even when the action was refused or ignored; a refusal is
// told through the status text. False lets the page try the verb itself.
bool ConsolidationPanel::handle(std::string_view verb, const Event& event) {
  if (verb == "connection") {
    connection_ = std::string(event.value());
    return true;
  }
  if (verb == "engine") {
    const std::string_view v = event.value();
    if (v == "sqlite" || v == "postgresql") engine_ = std::string(v);
    return true;
  }
  if (verb == "saveEngine") {
    if (running_) return true;
    ConsolidationSetting s;
    s.postgres = engine_.value_or(setting().postgres ? "postgresql" : "sqlite") == "postgresql";
    // The value sent with the form comes first, then the text typed earlier, then the saved one.
    const std::string typed = event.values.has("connexion") ? std::string(event.values.str("connexion"))
                                                            : connection_.value_or(setting().connection);
    // Choosing SQLite stores an empty connection, so the former server text is not kept in the
    // setting.
    s.connection = s.postgres ? std::string(french::trim(typed)) : std::string();
    // Set to failure first, so that each early return below shows its message as an error.
    statusOk_ = false;
    if (s.postgres && s.connection.empty()) {
      status_ = "Indiquez la connexion PostgreSQL (par exemple service=consolidation).";
      return true;
    }
    // Tested before the trial connection and before the write, so the refused text reaches
    // neither. Dropping connection_ makes the form fall back to the saved text.
    if (s.postgres && sql::carriesPassword(s.connection)) {
      // Never kept, never shown again.
      connection_.reset();
      status_ = "Le mot de passe ne s'écrit pas dans la connexion PostgreSQL : placez-le dans le fichier ~/.pgpass "
                "(droits 0600) ou dans un service de ~/.pg_service.conf.";
      return true;
    }
    std::string error;
    // A trial connection, closed at once: a server that cannot be opened never replaces a working
    // setting. The typed values stay in the form for correction.
    if (s.postgres && !Consolidation::forStore(app_.store().file(), s, true, &error)) {
      status_ = error;
      return true;
    }
    if (!app_.store().writeText(keys::consolidation, s.text())) {
      status_ = "Réglage non enregistré (espace de stockage insuffisant).";
      return true;
    }
    // The edits are now the stored setting. The source choice goes too, because its id belongs to
    // the database being left.
    engine_.reset();
    connection_.reset();
    source_.reset();
    reopen();
    statusOk_ = true;
    status_ = s.postgres ? "Consolidation sur le serveur PostgreSQL : " + s.connection + "."
                         : "Consolidation dans le fichier de cet ordinateur.";
    return true;
  }
  if (verb == "source") {
    const std::string_view v = event.value();
    // Cleared first, so an id that is no longer listed falls back to this installation.
    source_.reset();
    if (v == "*") source_ = 0;
    for (const auto& s : sources_)
      if (std::to_string(s.id) == v) source_ = s.id;
    return true;
  }
  if (verb == "importBackups") {
    if (running_) return true;
    status_.clear();
    if (!app_.host()) {
      statusOk_ = false;
      status_ = "L'importation de sauvegardes se fait dans la fenêtre du logiciel, ou en ligne de commande "
                "(norvel-maraichage --import-backups DOSSIER).";
      return true;
    }
    // The picker answers later, through the "backupsChosen" verb; nothing is imported here.
    app_.effect(Json::object({{"type", "pickFile"},
                              {"title", "Importer des sauvegardes"},
                              {"accept", ".json,application/json"},
                              {"action", owner_ + ".backupsChosen"},
                              {"args", Json::object()},
                              {"chunked", true},
                              {"multiple", true}}));
    return true;
  }
  if (verb == "backupsChosen") {
    // Paths are read where they lie only in the window, whose renderer is the program's own.
    if (running_ || !app_.host()) return true;
    std::vector<std::string> paths;
    for (const Json& p : event.args["paths"].items())
      if (p.isString() && !p.asString().empty()) paths.emplace_back(p.asString());
    // A single "path" argument is used only when the list gave no usable path.
    if (paths.empty() && !event.arg("path").empty()) paths.emplace_back(event.arg("path"));
    if (!paths.empty()) importFiles(std::move(paths));
    return true;
  }
  // Runs twice for one removal: the first event has no "answer" and asks for confirmation, which
  // sends the same verb back with the id and the answer. The source is looked up again each time,
  // as the list may have changed between the two.
  if (verb == "removeSource") {
    if (running_) return true;
    Consolidation* c = db();
    const std::string id(event.arg("id"));
    const ConsolidatedSource* found = nullptr;
    for (const auto& s : sources_)
      if (std::to_string(s.id) == id) found = &s;
    if (!c || !found) return true;
    if (!event.args.has("answer")) {
      app_.confirm("Retirer « " + found->name +
                       " » de la consolidation ? Ses données importées sont effacées de la base de consolidation ; "
                       "ses sauvegardes ne sont pas touchées.",
                   owner_ + ".removeSource", Json::object({{"id", id}}));
      return true;
    }
    if (!event.args["answer"].asBool()) return true;
    // found points into sources_, which is replaced below, so the name and id are copied out
    // first.
    const std::string name = found->name;
    const std::int64_t removed = found->id;
    statusOk_ = c->removeSource(removed);
    status_ = statusOk_ ? "« " + name + " » a été retirée de la consolidation."
                        : "Retrait impossible : la base de consolidation n'a pas accepté l'écriture.";
    if (source_ == removed) source_.reset();
    sources_ = c->sources();
    return true;
  }
  return false;
}

// Expects a non-empty list and no import under way; callers check both. The background task works
// on copies and the shared counter, never on the panel, which may be destroyed before it ends.
void ConsolidationPanel::importFiles(std::vector<std::string> paths) {
  running_ = true;
  status_.clear();
  files_ = paths.size();
  progress_ = std::make_shared<std::atomic<int>>(0);
  const std::string storeFile = app_.store().file();
  const ConsolidationSetting target = setting();
  const TimeContext time = app_.time();
  // Captured as a plain pointer, so the context must outlive the task.
  AppContext* app = &app_;
  app_.runInBackground(
      [paths, storeFile, target, time, progress = progress_, app] {
        Json results = Json::array();
        std::string error;
        // A connection of its own: the page goes on reading meanwhile.
        auto c = Consolidation::forStore(storeFile, target, true, &error);
        for (std::size_t i = 0; i < paths.size(); ++i) {
          const std::string name = std::filesystem::path(paths[i]).filename().string();
          // Without a connection every file still gets its own result, carrying the same error.
          if (!c) {
            results.push_back(Json::object({{"fichier", name}, {"erreur", error}}));
            continue;
          }
          const ImportOutcome o = c->importBackup(paths[i], time, [&](int percent) {
            // Capped at 99 so that a finished file does not pass for the next one: file index 1 at
            // 100 % gives 199, read as file 2 at 99 %, where 200 would read as file 3 at 0 %.
            const int now = static_cast<int>(i) * 100 + std::min(percent, 99);
            // Wakes the interface only when the figure changes, as several calls may report the
            // same percent.
            if (progress->exchange(now) != now) app->wake();
            return true;
          });
          results.push_back(Json::object({{"fichier", name}, {"structure", o.name}, {"erreur", o.error}}));
        }
        return results;
      },
      [this, life = std::weak_ptr<int>(life_)](const Json& results) {
        // Must come before any use of a member: life_ dies with the panel, and this may be dead by
        // then.
        if (life.expired()) return;
        running_ = false;
        std::vector<std::string> done, failed;
        for (const Json& r : results.items()) {
          if (r.str("erreur").empty())
            done.push_back(std::string(r.str("structure")));
          else
            failed.push_back(std::string(r.str("fichier")) + " : " + std::string(r.str("erreur")));
        }
        std::string text;
        if (!done.empty()) {
          text = std::to_string(done.size()) + " sauvegarde(s) importée(s) : ";
          for (std::size_t i = 0; i < done.size(); ++i) text += (i ? ", " : "") + done[i];
          text += ".";
        }
        // Failures follow the successes in one message; a single failure is enough to show it as
        // urgent, even if other files were imported.
        for (const auto& f : failed) text += (text.empty() ? "" : " ") + f;
        status_ = text;
        statusOk_ = failed.empty();
        // The import wrote through its own connection, and the kept one may be null from before
        // the database existed. Reopening comes before changed_, so the page reads the new
        // sources.
        reopen();
        if (changed_) changed_();
      });
}

}  // namespace norvel::decision
