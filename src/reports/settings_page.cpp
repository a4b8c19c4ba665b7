/*
 * Builds the settings page and runs the making, checking and restoring of backups off the
 * interface thread. running_ names the single task under way, and the handlers that would start
 * another return at once while it is set. A restore goes in stages: a file arrives as a path, as
 * text or in pieces, checkFile() reads it and fills pending_, the page asks for confirmation, and
 * restore() writes the data and restarts the app from the store. Callbacks test life_ before they
 * touch the page, which may have been left in the meantime.
 */
#include "reports/settings_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/clock.h"
#include "core/french.h"
#include "core/saved_records.h"
#include "core/store_keys.h"
#include "reports/backup.h"
#include "view/ui.h"

namespace norvel::reports {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Compared with whole days, since the division drops the remainder: a backup 7 days and 23 hours
// old counts as 7 and is still recent, and one of 8 days is stale.
constexpr int kStaleDays = 7;

std::string orUnset(std::string_view value) { return value.empty() ? "Non renseigné" : std::string(value); }

std::string recordsText(std::int64_t n) { return french::number(static_cast<double>(n)) + " enregistrement(s)"; }

Json withActions(Json section, ui::Children actions) {
  section.set("actions", Json::array(std::move(actions)));
  return section;
}

}  // namespace

Json SettingsPage::render() {
  const Json& s = app_.structure();
  const Json organisation = withActions(
      ui::section("01 · ORGANISATION", "🏢 Informations de la structure",
                  {ui::grid({ui::figure("Nom de la structure", orUnset(s.str("nom"))),
                             ui::figure("Type de structure", orUnset(s.str("type"))),
                             ui::figure("Région", orUnset(s.str("region"))),
                             ui::figure("Commune", orUnset(s.str("commune"))),
                             ui::figure("Responsable principal", orUnset(s.str("responsable")))},
                            "Informations de la structure")},
                  {}, "panel"),
      {ui::button("Modifier ma structure", "parametres.editStructure", Json(), {.style = "secondary"})});
  const Json preferences = ui::section(
      "02 · PRÉFÉRENCES", "🌍 Préférences générales",
      {ui::text("Langue, devise, unités de mesure, saison de production et formats régionaux.", "muted"),
       ui::banner("Configuration prévue pour une prochaine étape. Aucun réglage existant n'est modifié.", "info")},
      {}, "panel");
  // Null when the app has no updater; a plain sentence then takes the place of its block.
  Updates* updates = app_.updates();
  const Json application = ui::section(
      "04 · APPLICATION", "🛡️ Informations système",
      {ui::grid({ui::figure("Application", "NORVEL Maraîchage Pro"), ui::figure("Version installée", "v1.0.4")}),
       updates ? updates->settingsBlock()
               : ui::text("Le logiciel vérifie automatiquement les mises à jour au démarrage lorsqu'Internet est "
                          "disponible.",
                          "muted")},
      {}, "panel");
  ui::Children sections{ui::header("CONFIGURATION · NORVEL MARAÎCHAGE PRO", "Paramètres",
                                   "Administration de la structure, préférences et configuration de la plateforme.")};
  // A damaged store comes first: the page is where the shell's banner leads.
  if (Json damaged = damageSection(); !damaged.isNull()) sections.push_back(std::move(damaged));
  // Pushed in the order of the numbers in the titles; 03 comes from protectionSection().
  sections.push_back(organisation);
  sections.push_back(preferences);
  sections.push_back(protectionSection());
  sections.push_back(application);
  return ui::stack(std::move(sections), "l");
}

Json SettingsPage::damageSection() {
  const std::string damage = app_.store().damage();
  // Null is what render() tests to leave the section out. It is also left out while a backup
  // awaits confirmation, because that panel carries its own warning about the damaged file.
  if (damage.empty() || pending_) return Json();
  return ui::section(
      "00 · DONNÉES ENDOMMAGÉES", "⚠️ Données locales endommagées",
      {ui::text("Le fichier des données est endommagé : " + damage + ".", "warning"),
       ui::text("Aucune modification n'est enregistrée tant que les données ne sont pas restaurées. La restauration "
                "met le fichier endommagé de côté sous un autre nom (rien n'est écrit dessus) et repart des données "
                "de la sauvegarde."),
       ui::row({ui::button("♻️ Restaurer la dernière sauvegarde", "parametres.restoreLatest", Json(),
                           {.style = "danger", .disabled = !running_.empty()}),
                ui::button("Choisir une autre sauvegarde…", "parametres.chooseFile", Json(),
                           {.style = "secondary", .disabled = !running_.empty()})},
               "m")},
      "Données locales endommagées", "panel");
}

Json SettingsPage::protectionSection() {
  RecordStore& store = app_.store();
  const auto last = store.readText(keys::sauvegardeDerniere);
  std::string lastText = "Aucune sauvegarde";
  // Stays true when there is no backup or when its date cannot be parsed, so doubt shows as a
  // warning.
  bool stale = true;
  if (last && !last->empty()) {
    lastText = longDateTime(app_.time(), *last);
    if (auto ms = parseIsoInstant(*last)) stale = (app_.time().nowMs() - *ms) / kMsPerDay > kStaleDays;
  }
  // Greys out the buttons; the handlers check running_ again, as a click may already be on its
  // way.
  const bool busy = !running_.empty();
  ui::FieldSpec autoSwitch;
  autoSwitch.name = "auto";
  autoSwitch.label = "Sauvegarde automatique";
  autoSwitch.kind = "checkbox";
  // On unless the stored text is exactly "non", so a store that has never held this setting counts
  // as on.
  autoSwitch.value = store.readText(keys::sauvegardeAutoActive) == std::optional<std::string>("non") ? "false" : "true";
  autoSwitch.action = "parametres.autoBackup";
  autoSwitch.hint = "une par jour au démarrage, 14 jours conservés";

  // A failed automatic backup keeps the figure in its warning state even when the last good one is
  // recent, and the note under the date then says that it is the last success.
  const auto failure = lastAutomaticFailure(store);
  ui::Children children{
      ui::grid({ui::figure("Dernière sauvegarde", lastText, failure ? "dernière sauvegarde réussie" : "",
                           stale || failure ? "warning" : "active"),
                ui::figure("Données actuelles", recordsText(saved::savedRecordCount(store))), ui::field(autoSwitch)},
               "État des sauvegardes"),
      ui::row({ui::button("💾 Sauvegarder maintenant", "parametres.backup", Json(), {.style = "primary", .disabled = busy}),
               ui::button("📂 Ouvrir le dossier des sauvegardes", "parametres.openFolder", Json(), {.style = "secondary"}),
               ui::button("♻️ Restaurer une sauvegarde…", "parametres.chooseFile", Json(),
                          {.style = "secondary", .disabled = busy}),
               ui::button(running_ == "integrite" ? "Vérification…" : "🩺 Vérifier l'intégrité des données",
                          "parametres.checkIntegrity", Json(), {.style = "secondary", .disabled = busy})},
              "m")};
  // Position 1 puts the banner between the figures and the row of buttons.
  if (failure)
    children.insert(children.begin() + 1, ui::banner(automaticFailureText(app_.time(), *failure, last), "warning"));
  const std::string damage = store.damage();
  if (!status_.empty()) children.push_back(ui::banner(status_, statusOk_ ? "success" : "error"));
  // pending_ is filled only by a check that found no error, which is why the integrity line below
  // states success without testing anything.
  if (pending_) {
    children.push_back(ui::section(
        {}, "Restaurer cette sauvegarde ?",
        {ui::text("Logiciel : " + pending_->produitNom + " (version " + pending_->produitVersion + ")"),
         ui::text("Créée le : " + longDateTime(app_.time(), pending_->creeLe)),
         ui::text("Contenu : " + recordsText(pending_->records) + " dans " +
                  french::number(static_cast<double>(pending_->keys)) + " registre(s)"),
         ui::text("Contrôle d'intégrité : ✓ fichier complet et non modifié"),
         damage.empty()
             ? ui::text("Toutes les données actuelles (" + recordsText(saved::savedRecordCount(store)) +
                            ") seront remplacées. Une copie de sécurité de l'état actuel est d'abord enregistrée "
                            "automatiquement (« avant-restauration »).",
                        "warning")
             : ui::text("Les données actuelles sont endommagées : leur fichier est mis de côté sous un autre nom, "
                        "sans rien écrire dessus, puis les données de la sauvegarde sont restaurées dans un fichier "
                        "neuf.",
                        "warning"),
         ui::row({ui::button("Annuler", "parametres.cancelRestore", Json(), {.style = "secondary", .disabled = busy}),
                  ui::button("Remplacer mes données par cette sauvegarde", "parametres.restore", Json(),
                             {.style = "danger", .disabled = busy})},
                 "m")},
        "Confirmation de la restauration", "panel"));
  }
  children.push_back(ui::text(
      "Les sauvegardes sont enregistrées dans Documents › NORVEL Sauvegardes. Copiez ce dossier chaque semaine sur une "
      "clé USB rangée hors du bureau : en cas de panne, de vol ou de changement d'ordinateur, il suffit d'installer le "
      "logiciel et de restaurer la dernière sauvegarde.",
      "hint"));
  return ui::section("03 · PROTECTION", "💾 Données et sauvegardes", std::move(children), {}, "panel");
}

// While a backup or a restore runs the page stays behind a dialog that cannot be closed.
Json SettingsPage::dialog() {
  // The integrity check has no dialog: its button changes its text instead.
  if (running_.empty() || running_ == "integrite") return Json();
  const bool restoring = running_ == "restauration";
  // The one task name not tested in this function is "sauvegarde", which takes the last branch of
  // each text.
  const bool checking = running_ == "verification" || running_ == "lecture";
  ui::Children body{ui::text(restoring              ? "Copie de sécurité puis remplacement des données. Ne fermez pas le logiciel."
                             : running_ == "lecture" ? "Lecture du fichier choisi."
                             : checking              ? "Contrôle de l'intégrité du fichier."
                                                     : "Écriture du fichier de sauvegarde. Ne fermez pas le logiciel.")};
  // Each task that gets this far has created its own counter; the integrity check, which creates
  // none, has already returned. A value of -1 means that no progress has been reported yet, so no
  // percentage is shown.
  if (const int percent = percent_->load(); percent >= 0) body.push_back(ui::text(std::to_string(percent) + " %", "muted"));
  // "parametres.wait" matches no verb in handle(), so the event has no effect.
  Json d = ui::dialog("PROTECTION",
                      restoring  ? "Restauration en cours…"
                      : checking ? "Vérification de la sauvegarde…"
                                 : "Sauvegarde en cours…",
                      std::move(body), {}, "parametres.wait", "s");
  d.set("backdrop", false);
  return d;
}

void SettingsPage::setStatus(std::string text, bool ok) {
  status_ = std::move(text);
  statusOk_ = ok;
}

void SettingsPage::handle(std::string_view verb, const Event& event) {
  if (verb == "editStructure") {
    app_.openStructureDialog();
  } else if (verb == "autoBackup") {
    // Anything but "false" is stored as "oui". protectionSection() relies on the same two words.
    if (!app_.store().writeText(keys::sauvegardeAutoActive, event.arg("value") == "false" ? "non" : "oui"))
      setStatus("Réglage non enregistré (espace de stockage insuffisant).", false);
  } else if (verb == "backup") {
    backupNow();
  } else if (verb == "openFolder") {
    if (HostAccess* host = app_.host()) {
      HostResult r = host->call("open_backup_folder", Json::object());
      if (!r.ok) setStatus(r.error, false);
    }
    // Without the host the backups are the browser's downloads: nothing to open.
  } else if (verb == "chooseFile") {
    if (!running_.empty()) return;
    // With "chunked" the file may come in pieces: fileChosen() then gets an upload id and a size
    // in place of the content.
    app_.effect(Json::object({{"type", "pickFile"},
                              {"accept", ".json,application/json"},
                              {"action", "parametres.fileChosen"},
                              {"args", Json::object()},
                              {"chunked", true}}));
  } else if (verb == "fileChosen") {
    fileChosen(event);
  } else if (verb == "fileChunk") {
    receiveChunk(event);
  } else if (verb == "checkIntegrity") {
    checkIntegrity();
  } else if (verb == "restoreLatest") {
    restoreLatest();
  } else if (verb == "cancelRestore") {
    // Ignored while a task runs, since a restore may be reading the very file that endUpload()
    // deletes.
    if (running_.empty()) {
      pending_.reset();
      endUpload();
    }
  } else if (verb == "restore") {
    restore();
  } else if (verb == "searchUpdate") {
    if (auto* updates = app_.updates()) updates->search();
  } else if (verb == "installUpdate") {
    if (auto* updates = app_.updates()) updates->installFromSettings();
  }
}

// The work runs on a worker and must not touch the page; its callers give it pointers to objects
// of the app and copies of the rest. Back on the interface thread, done runs if the page still
// exists, otherwise whenLeft runs in its place if one was given. Callers must have checked that
// running_ is empty.
void SettingsPage::runWithProgress(std::string what, std::function<void(const Progress&)> work, std::function<void()> done,
                                   std::function<void()> whenLeft) {
  running_ = std::move(what);
  // Shared with the worker, so that a report arriving after the page is gone still has a counter
  // to write to.
  percent_ = std::make_shared<std::atomic<int>>(-1);
  AppContext* app = &app_;
  app_.runInBackground(
      [work = std::move(work), percent = percent_, app] {
        // exchange() returns the former value, so the interface is woken only by a change: reports
        // of 12, 12 and 13 wake it twice.
        work([percent, app](int p) {
          if (percent->exchange(p) != p) app->wake();
        });
        return Json();
      },
      [this, done = std::move(done), whenLeft = std::move(whenLeft), life = std::weak_ptr<int>(life_)](const Json&) {
        // The captured "this" is valid only while life_ exists, so this test must come before any
        // member is touched.
        if (life.expired()) {
          if (whenLeft) whenLeft();
          return;
        }
        // Cleared before done(), whose early returns on errors would otherwise leave the page
        // busy.
        running_.clear();
        done();
      });
}

// A null text means that the file lies at path. Checking and restoring each call this for a reader
// of their own; the text sits behind a shared pointer, so copies of ChosenFile share one string.
std::unique_ptr<ByteReader> SettingsPage::ChosenFile::reader() const {
  return text ? std::make_unique<ByteReader>(ByteReader::Text{*text}) : std::make_unique<ByteReader>(path);
}

void SettingsPage::backupNow() {
  if (!running_.empty()) return;
  if (!app_.store().damage().empty()) {
    // It would become the latest backup, the one a restore offers.
    setStatus("Sauvegarde refusée : les données locales sont endommagées. Restaurez d'abord la dernière sauvegarde.",
              false);
    return;
  }
  setStatus({}, false);
  // The worker gets the store, the time and the host directly, and nothing of the page.
  RecordStore* store = &app_.store();
  const TimeContext time = app_.time();
  HostAccess* host = app_.host();
  // Filled by the worker and read by the callback after it, so no lock is needed.
  auto outcome = std::make_shared<BackupOutcome>();
  runWithProgress(
      "sauvegarde",
      [store, time, host, outcome](const Progress& progress) {
        *outcome = makeBackup(*store, time, host, BackupKind::Manual, progress);
      },
      [this, outcome] {
        if (!outcome->ok) {
          setStatus("Sauvegarde impossible : " + outcome->error, false);
          return;
        }
        // A name means that the backup came back as Base64 and still has to be handed to the
        // renderer as a download.
        if (!outcome->downloadName.empty())
          app_.effect(Json::object({{"type", "download"},
                                    {"name", outcome->downloadName},
                                    {"mime", "application/json"},
                                    {"base64", outcome->downloadBase64}}));
        setStatus("Sauvegarde terminée : " + recordsText(outcome->records) + " dans « " + outcome->chemin + " ».", true);
      });
}

// Removes a received file along with the page. A file read from its own path is left alone, since
// upload_.path is then empty.
SettingsPage::~SettingsPage() { endUpload(); }

// A store at /data/registres.db gives /data/sauvegarde-recue.json.part, and a bare file name gives
// the current folder. The name is fixed, so there is room for one received file at a time and a
// leftover is replaced by the next.
std::string receivedFilePath(RecordStore& store) {
  const std::string& file = store.file();
  const auto slash = file.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/sauvegarde-recue.json.part";
}

namespace {
// Few round trips for a large file, and an escaped piece still well under
// what one event may carry through the loopback server.
constexpr std::uint64_t kChunkBytes = 8u << 20;
}

// May be called with no upload, as both steps are guarded. It also deletes a file that was fully
// received, so it must wait until no restore needs that file any more.
void SettingsPage::endUpload() {
  if (upload_.fd >= 0) ::close(upload_.fd);
  if (!upload_.path.empty()) ::unlink(upload_.path.c_str());
  upload_ = Upload{};
}

// Asks for one piece; the next request leaves only after this one has been written. A file of 20
// MiB is asked for at 0, 8 and 16 MiB with lengths of 8, 8 and 4 MiB, and the percentage goes 0,
// 40, 80.
void SettingsPage::askChunk() {
  percent_->store(upload_.size ? static_cast<int>(upload_.offset * 100 / upload_.size) : 0);
  // Offsets travel as doubles, which are exact for whole numbers up to 2^53, so receiveChunk() can
  // compare them for equality.
  app_.effect(Json::object({{"type", "readFile"},
                            {"upload", upload_.id},
                            {"offset", static_cast<double>(upload_.offset)},
                            {"length", static_cast<double>(std::min(kChunkBytes, upload_.size - upload_.offset))},
                            {"action", "parametres.fileChunk"},
                            {"args", Json::object()}}));
}

void SettingsPage::receiveChunk(const Event& event) {
  // Drops answers that belong to another upload or to none, and repeats of a piece already
  // written, whose offset is behind the current one.
  if (running_ != "lecture" || event.arg("upload") != upload_.id ||
      event.args["offset"].asNumber() != static_cast<double>(upload_.offset))
    return;
  const std::string_view text = event.arg("text");
  bool ok = true;
  // write() may take only part of the data, so the loop goes on with the remainder. An interrupted
  // call is tried again, and a result of 0 counts as a failure so that the loop cannot spin.
  for (std::string_view rest = text; ok && !rest.empty();) {
    const ssize_t n = ::write(upload_.fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) {
    // Saved first, because the close and unlink in endUpload() may change errno.
    const int e = errno;
    running_.clear();
    endUpload();
    setStatus("Lecture du fichier impossible : " + std::string(std::strerror(e)) + ".", false);
    return;
  }
  // Counts the bytes asked for in the source file, not those of the text received, so it must use
  // the same min() as the length in askChunk().
  upload_.offset += std::min(kChunkBytes, upload_.size - upload_.offset);
  if (upload_.offset < upload_.size) return askChunk();
  ::close(upload_.fd);
  // Keeps endUpload() from closing a number the system may have given to another file since. The
  // path stays set, because the check and then the restore read the file from there.
  upload_.fd = -1;
  running_.clear();
  checkFile(ChosenFile{upload_.path, nullptr});
}

// Runs outside runWithProgress() because the check reports no percentage. Its result is a
// description of the damage, empty when there is none.
void SettingsPage::checkIntegrity() {
  if (!running_.empty()) return;
  running_ = "integrite";
  setStatus({}, false);
  RecordStore* store = &app_.store();
  app_.runInBackground([store] { return Json(store->checkIntegrity()); },
                       [this, life = std::weak_ptr<int>(life_)](const Json& damage) {
                         // The result is dropped when the page has been left; there is no status
                         // line to show it on.
                         if (life.expired()) return;
                         running_.clear();
                         if (damage.asString().empty())
                           setStatus("✓ Contrôle d'intégrité réussi : les données locales sont intactes.", true);
                         else
                           setStatus("Contrôle d'intégrité : " + std::string(damage.asString()) + ".", false);
                       });
}

// The newest file of the backups folder through the host; in a browser the
// user picks it.
void SettingsPage::restoreLatest() {
  if (!running_.empty()) return;
  HostAccess* host = app_.host();
  if (!host) {
    handle("chooseFile", Event());
    return;
  }
  HostResult r = host->call("read_latest_backup", Json::object());
  if (!r.ok) {
    setStatus("Restauration impossible : " + r.error + ".", false);
    return;
  }
  // The newest backup is not restored at once: it goes through the same check and confirmation as
  // a chosen file.
  checkFile(ChosenFile{std::string(r.value.str("path")), nullptr});
}

void SettingsPage::fileChosen(const Event& event) {
  if (!running_.empty()) return;
  setStatus({}, false);
  // Forgets the earlier choice before the new one is read, so that a failed read cannot leave the
  // old backup up for confirmation.
  pending_.reset();
  // The desktop host could not read the file its chooser gave: its reason.
  if (!event.arg("error").empty()) {
    setStatus(std::string(event.arg("error")), false);
    return;
  }
  if (!event.arg("upload").empty()) {
    // Beside the store, the user's alone: it holds every grower's data.
    endUpload();
    upload_.path = receivedFilePath(app_.store());
    ::unlink(upload_.path.c_str());
    // O_EXCL makes the call fail unless it creates the file itself, hence the unlink just before,
    // and O_NOFOLLOW refuses a symbolic link. Mode 0600 gives access to the owner only.
    upload_.fd = ::open(upload_.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (upload_.fd < 0) {
      const int e = errno;
      // Cleared so that endUpload() does not delete a file which this upload did not create.
      upload_.path.clear();
      setStatus("Lecture du fichier impossible : " + std::string(std::strerror(e)) + ".", false);
      return;
    }
    upload_.id = std::string(event.arg("upload"));
    const double size = event.args["size"].asNumber();
    // A size that is not positive becomes 0, as converting a negative double to an unsigned type
    // is undefined.
    upload_.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    // Set by hand and not through runWithProgress(), because this stage is driven by the fileChunk
    // events and has no worker.
    running_ = "lecture";
    percent_ = std::make_shared<std::atomic<int>>(0);
    // An empty file has no piece to ask for, so it goes straight to the check, which has to judge
    // it.
    if (upload_.size == 0) {
      ::close(upload_.fd);
      upload_.fd = -1;
      running_.clear();
      return checkFile(ChosenFile{upload_.path, nullptr});
    }
    return askChunk();
  }
  ChosenFile file;
  // A path is read where it lies only in the window, whose renderer is the
  // program's own; elsewhere the file comes as its text.
  if (app_.host() && !event.arg("path").empty())
    file.path = std::string(event.arg("path"));
  else
    file.text = std::make_shared<const std::string>(event.arg("text"));
  checkFile(std::move(file));
}

void SettingsPage::checkFile(ChosenFile file) {
  auto checked = std::make_shared<ReadBackup>();
  // Both closures hold the file: the worker reads it, and the callback keeps it for the restore.
  runWithProgress(
      "verification",
      [file, checked](const Progress& progress) {
        auto in = file.reader();
        *checked = checkBackup(*in, progress);
      },
      [this, file, checked] {
        if (!checked->error.empty()) {
          setStatus(checked->error, false);
          return;
        }
        // These two are set together: restore() takes the result of the check from one and reads
        // the data again through the other.
        pending_ = std::move(*checked);
        pendingFile_ = file;
      });
}

void SettingsPage::restore() {
  if (!running_.empty() || !pending_) return;
  setStatus({}, false);
  RecordStore* store = &app_.store();
  const TimeContext time = app_.time();
  HostAccess* host = app_.host();
  auto outcome = std::make_shared<RestoreOutcome>();
  // Stays empty when the store was intact, and so also chooses between the two closing messages.
  auto setAside = std::make_shared<std::string>();
  // For the last closure, which runs when the page is gone and cannot go through "this".
  AppContext* app = &app_;
  runWithProgress(
      "restauration",
      [store, time, host, outcome, setAside, checked = *pending_, file = pendingFile_](const Progress& progress) {
        // A damaged file is never written over: it goes aside, the backup
        // goes into a new one.
        if (!store->damage().empty()) {
          std::string error;
          *setAside = store->startAfresh(error);
          // An empty name means that the damaged file could not be moved; the restore stops before
          // it writes anything.
          if (setAside->empty()) {
            outcome->error = "Restauration impossible : " + error + ". Rien n'a été modifié.";
            return;
          }
        }
        // The data is read a second time, from a new reader, since the check kept only its result.
        auto in = file.reader();
        *outcome = restoreBackup(*store, time, host, checked, *in, progress);
      },
      [this, outcome, setAside] {
        // Comes before the error test, so the safety copy reaches the user even when the restore
        // itself failed.
        if (!outcome->safety.downloadName.empty())
          app_.effect(Json::object({{"type", "download"},
                                    {"name", outcome->safety.downloadName},
                                    {"mime", "application/json"},
                                    {"base64", outcome->safety.downloadBase64}}));
        // pending_ is kept here, so the confirmation stays on the page and the restore can be
        // tried again.
        if (!outcome->error.empty()) {
          setStatus(outcome->error, false);
          return;
        }
        // Only a successful restore lets go of the backup and deletes the received file.
        pending_.reset();
        endUpload();
        setStatus(setAside->empty()
                      ? std::string("Restauration terminée. Le logiciel redémarre avec les données de la sauvegarde…")
                      : "Restauration terminée. Le fichier endommagé est conservé sous « " + *setAside +
                            " ». Le logiciel redémarre avec les données de la sauvegarde…",
                  true);
        app_.restartFromStore();
        // The delay leaves the closing message on screen before the page reloads.
        app_.effect(Json::object({{"type", "reload"}, {"delay", 1500}}));
      },
      [app, outcome] {
        // Leaving the page does not undo the restore, so the app must still take up the new
        // content of the store. After an error it carries on as it was.
        if (outcome->error.empty()) app->restartFromStore();
      });
}

}  // namespace norvel::reports
