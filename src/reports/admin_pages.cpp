#include "reports/admin_pages.h"

#include "reports/backup.h"
#include "reports/settings_page.h"
#include "view/session.h"

namespace norvel::reports {

namespace {

// The automatic backup check, once per start, off the interface thread. It
// never shows anything: a failure is tried again at the next start.
const bool kAutomaticBackupRegistered = [] {
  Session::afterStartSteps().push_back([](AppContext& app) {
    if (!automaticBackupDue(app.store(), app.time(), app.host())) return;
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

std::unique_ptr<Page> makeAdminPage(std::string_view moduleId, AppContext& app) {
  (void)kAutomaticBackupRegistered;
  if (moduleId == "parametres") return std::make_unique<SettingsPage>(app);
  return nullptr;
}

}  // namespace norvel::reports
