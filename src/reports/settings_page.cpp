#include "reports/settings_page.h"

#include "core/clock.h"
#include "core/french.h"
#include "core/saved_records.h"
#include "core/store_keys.h"
#include "reports/backup.h"
#include "shell/update_center.h"
#include "view/ui.h"

namespace norvel::reports {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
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
  shell::UpdateCenter* updates = app_.updates();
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
  sections.push_back(organisation);
  sections.push_back(preferences);
  sections.push_back(protectionSection());
  sections.push_back(application);
  return ui::stack(std::move(sections), "l");
}

Json SettingsPage::damageSection() {
  const std::string damage = app_.store().damage();
  if (damage.empty() || !pending_.isNull()) return Json();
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
  bool stale = true;
  if (last && !last->empty()) {
    lastText = longDateTime(app_.time(), *last);
    if (auto ms = parseIsoInstant(*last)) stale = (app_.time().nowMs() - *ms) / kMsPerDay > kStaleDays;
  }
  const bool busy = !running_.empty();
  ui::FieldSpec autoSwitch;
  autoSwitch.name = "auto";
  autoSwitch.label = "Sauvegarde automatique";
  autoSwitch.kind = "checkbox";
  autoSwitch.value = store.readText(keys::sauvegardeAutoActive) == std::optional<std::string>("non") ? "false" : "true";
  autoSwitch.action = "parametres.autoBackup";
  autoSwitch.hint = "une par jour au démarrage, 14 jours conservés";

  ui::Children children{
      ui::grid({ui::figure("Dernière sauvegarde", lastText, {}, stale ? "warning" : "active"),
                ui::figure("Données actuelles", recordsText(saved::savedRecordCount(store))), ui::field(autoSwitch)},
               "État des sauvegardes"),
      ui::row({ui::button("💾 Sauvegarder maintenant", "parametres.backup", Json(), {.style = "primary", .disabled = busy}),
               ui::button("📂 Ouvrir le dossier des sauvegardes", "parametres.openFolder", Json(), {.style = "secondary"}),
               ui::button("♻️ Restaurer une sauvegarde…", "parametres.chooseFile", Json(),
                          {.style = "secondary", .disabled = busy}),
               ui::button(running_ == "vérification" ? "Vérification…" : "🩺 Vérifier l'intégrité des données",
                          "parametres.checkIntegrity", Json(), {.style = "secondary", .disabled = busy})},
              "m")};
  const std::string damage = store.damage();
  if (!status_.empty()) children.push_back(ui::banner(status_, statusOk_ ? "success" : "error"));
  if (!pending_.isNull()) {
    const Json& produit = pending_["produit"];
    children.push_back(ui::section(
        {}, "Restaurer cette sauvegarde ?",
        {ui::text("Logiciel : " + std::string(produit.str("nom")) + " (version " + std::string(produit.str("version")) + ")"),
         ui::text("Créée le : " + longDateTime(app_.time(), pending_.str("creeLe"))),
         ui::text("Contenu : " + recordsText(pendingRecords_) + " dans " +
                  french::number(static_cast<double>(pendingKeys_)) + " registre(s)"),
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
  if (running_.empty() || running_ == "vérification") return Json();
  const bool restoring = running_ == "restauration";
  Json d = ui::dialog("PROTECTION", restoring ? "Restauration en cours…" : "Sauvegarde en cours…",
                      {ui::text(restoring ? "Copie de sécurité puis remplacement des données. Ne fermez pas le logiciel."
                                          : "Écriture du fichier de sauvegarde. Ne fermez pas le logiciel.")},
                      {}, "parametres.wait", "s");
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
    app_.effect(Json::object({{"type", "pickFile"},
                              {"accept", ".json,application/json"},
                              {"action", "parametres.fileChosen"},
                              {"args", Json::object()}}));
  } else if (verb == "fileChosen") {
    fileChosen(event);
  } else if (verb == "checkIntegrity") {
    checkIntegrity();
  } else if (verb == "restoreLatest") {
    restoreLatest();
  } else if (verb == "cancelRestore") {
    if (running_.empty()) pending_ = Json();
  } else if (verb == "restore") {
    restore();
  } else if (verb == "searchUpdate") {
    if (auto* updates = app_.updates()) updates->search();
  } else if (verb == "installUpdate") {
    if (auto* updates = app_.updates()) updates->installFromSettings();
  }
}

void SettingsPage::backupNow() {
  if (!running_.empty()) return;
  if (!app_.store().damage().empty()) {
    // It would become the latest backup, the one a restore offers.
    setStatus("Sauvegarde refusée : les données locales sont endommagées. Restaurez d'abord la dernière sauvegarde.",
              false);
    return;
  }
  running_ = "sauvegarde";
  setStatus({}, false);
  RecordStore* store = &app_.store();
  const TimeContext time = app_.time();
  HostAccess* host = app_.host();
  auto outcome = std::make_shared<BackupOutcome>();
  app_.runInBackground(
      [store, time, host, outcome] {
        *outcome = makeBackup(*store, time, host, BackupKind::Manual);
        return Json();
      },
      [this, outcome, life = std::weak_ptr<int>(life_)](const Json&) {
        if (life.expired()) return;
        running_.clear();
        if (!outcome->ok) {
          setStatus("Sauvegarde impossible : " + outcome->error, false);
          return;
        }
        if (!outcome->downloadName.empty())
          app_.effect(Json::object({{"type", "download"},
                                    {"name", outcome->downloadName},
                                    {"mime", "application/json"},
                                    {"base64", outcome->downloadBase64}}));
        setStatus("Sauvegarde terminée : " + recordsText(outcome->records) + " dans « " + outcome->chemin + " ».", true);
      });
}

void SettingsPage::checkIntegrity() {
  if (!running_.empty()) return;
  running_ = "vérification";
  setStatus({}, false);
  RecordStore* store = &app_.store();
  app_.runInBackground([store] { return Json(store->checkIntegrity()); },
                       [this, life = std::weak_ptr<int>(life_)](const Json& damage) {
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
  readChosen(r.value.str("text"));
}

void SettingsPage::fileChosen(const Event& event) {
  if (!running_.empty()) return;
  // The desktop host could not read the file its chooser gave: its reason.
  if (!event.arg("error").empty()) {
    setStatus({}, false);
    pending_ = Json();
    setStatus(std::string(event.arg("error")), false);
    return;
  }
  readChosen(event.arg("text"));
}

void SettingsPage::readChosen(std::string_view text) {
  setStatus({}, false);
  pending_ = Json();
  ReadBackup r = readBackupFile(text);
  if (!r.error.empty()) {
    setStatus(r.error, false);
    return;
  }
  pending_ = std::move(r.envelope);
  pendingKeys_ = r.keys;
  pendingRecords_ = r.records;
}

void SettingsPage::restore() {
  if (!running_.empty() || pending_.isNull()) return;
  running_ = "restauration";
  setStatus({}, false);
  RecordStore* store = &app_.store();
  const TimeContext time = app_.time();
  HostAccess* host = app_.host();
  auto outcome = std::make_shared<RestoreOutcome>();
  auto setAside = std::make_shared<std::string>();
  app_.runInBackground(
      [store, time, host, outcome, setAside, envelope = pending_] {
        // A damaged file is never written over: it goes aside, the backup
        // goes into a new one.
        if (!store->damage().empty()) {
          std::string error;
          *setAside = store->startAfresh(error);
          if (setAside->empty()) {
            outcome->error = "Restauration impossible : " + error + ". Rien n'a été modifié.";
            return Json();
          }
        }
        *outcome = restoreBackup(*store, time, host, envelope);
        return Json();
      },
      [this, app = &app_, outcome, setAside, life = std::weak_ptr<int>(life_)](const Json&) {
        if (life.expired()) {
          if (outcome->error.empty()) app->restartFromStore();
          return;
        }
        running_.clear();
        if (!outcome->safety.downloadName.empty())
          app_.effect(Json::object({{"type", "download"},
                                    {"name", outcome->safety.downloadName},
                                    {"mime", "application/json"},
                                    {"base64", outcome->safety.downloadBase64}}));
        if (!outcome->error.empty()) {
          setStatus(outcome->error, false);
          return;
        }
        pending_ = Json();
        setStatus(setAside->empty()
                      ? std::string("Restauration terminée. Le logiciel redémarre avec les données de la sauvegarde…")
                      : "Restauration terminée. Le fichier endommagé est conservé sous « " + *setAside +
                            " ». Le logiciel redémarre avec les données de la sauvegarde…",
                  true);
        app_.restartFromStore();
        app_.effect(Json::object({{"type", "reload"}, {"delay", 1500}}));
      });
}

}  // namespace norvel::reports
