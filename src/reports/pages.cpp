#include "reports/pages.h"

#include "reports/backup.h"
#include "reports/reports_page.h"
#include "reports/settings_page.h"
#include "reports/users_page.h"
#include "view/session.h"

namespace norvel::reports {

namespace {

// The automatic backup check, once per start, off the interface thread. It
// never shows anything: a failure is tried again at the next start.
const bool kAutomaticBackupRegistered = [] {
  Session::afterStartSteps().push_back([](AppContext& app) {
    // What a damaged store still reads must never pass for the latest backup.
    if (!app.store().damage().empty() || !automaticBackupDue(app.store(), app.time(), app.host())) return;
    RecordStore* store = &app.store();
    const TimeContext time = app.time();
    HostAccess* host = app.host();
    app.runInBackground(
        [store, time, host] { return Json(makeBackup(*store, time, host, BackupKind::Automatic).ok); },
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
