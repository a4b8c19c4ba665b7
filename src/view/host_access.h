// The desktop host's file commands as pages reach them. Only the desktop
// window has a host; elsewhere (the loopback server in a browser) the
// application context offers none, and pages take the browser fallbacks
// through the renderer's effects (download, openDocument).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "view/update_service.h"

namespace norvel {

struct HostResult {
  bool ok = false;
  Json value;         // the result when ok (null when the command answers nothing)
  std::string error;  // the French text otherwise

  static HostResult success(Json v) { return {true, std::move(v), {}}; }
  static HostResult failure(std::string text) { return {false, Json(), std::move(text)}; }
};

class HostAccess {
 public:
  virtual ~HostAccess() = default;
  // A host command by name (save_backup, save_report_pdf, open_commercial_document…)
  // with its JSON arguments; its result or its French error text.
  virtual HostResult call(std::string_view name, const Json& args) = 0;
  // A backup written straight into its file, of any size the disk allows:
  // the stamp and the motif are checked as save_backup checks them, at least
  // atLeastBytes must be free on the disk, and write fills the temporary file
  // (answering 0, an errno, or -1 when the data could not be read) before it
  // is flushed, renamed and pruned as save_backup does. The result is
  // save_backup's.
  using BackupWriter = std::function<int(int fd)>;
  virtual HostResult writeBackup(std::string_view horodatage, std::string_view motif, std::uint64_t atLeastBytes,
                                 const BackupWriter& write) {
    (void)horodatage, (void)motif, (void)atLeastBytes, (void)write;
    return HostResult::failure("Sauvegarde indisponible sur ce poste.");
  }
  // A report written straight into Downloads, of any size the disk allows:
  // the name is checked as save_report_csv and save_report_pdf check it (its
  // extension says which), at least atLeastBytes must be free, and write
  // fills the new file (0 or an errno). The result is that command's.
  virtual HostResult writeReport(std::string_view filename, std::uint64_t atLeastBytes, const BackupWriter& write) {
    (void)filename, (void)atLeastBytes, (void)write;
    return HostResult::failure("Export indisponible sur ce poste.");
  }
  // Removes what killed or refused backups left behind (their temporary files).
  virtual void removeLeftoverBackups() {}
  // The update service, or null when this host has none.
  virtual UpdateService* updates() { return nullptr; }
};

}  // namespace norvel
