#include "reports/pages.h"

#include <unistd.h>

#include "reports/backup.h"
#include "reports/reports_page.h"
#include "reports/settings_page.h"
#include "reports/users_page.h"
#include "view/start_steps.h"

namespace norvel::reports {

namespace {

// The automatic backup check, once per start, off the interface thread,
// after the leftovers of backups that did not finish are removed. A failure
// shows no message: it is kept for the dashboard and the settings page, and
// tried again at the next start.
const bool kAutomaticBackupRegistered = [] {
  afterStartSteps().push_back([](AppContext& app) {
    ::unlink(receivedFilePath(app.store()).c_str());
    HostAccess* host = app.host();
    if (!host) return;
    // What a damaged store still reads must never pass for the latest backup.
    const bool due = app.store().damage().empty() && automaticBackupDue(app.store(), app.time(), host);
    RecordStore* store = &app.store();
    const TimeContext time = app.time();
    app.runInBackground(
        [store, time, host, due] {
          host->removeLeftoverBackups();
          return Json(due && makeBackup(*store, time, host, BackupKind::Automatic).ok);
        },
        [](const Json&) {});
  });
  return true;
}();

}  // namespace

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  (void)kAutomaticBackupRegistered;  // keeps this file's registration in the program
  if (moduleId == "rapports") return std::make_unique<ReportsPage>(app);
  if (moduleId == "parametres") return std::make_unique<SettingsPage>(app);
  if (moduleId == "utilisateurs") return std::make_unique<UsersPage>(app);
  return nullptr;
}

}  // namespace norvel::reports
