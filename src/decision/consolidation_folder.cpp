/*
 * Imports each JSON backup of a folder in turn and reports on two streams: results and the closing
 * summary go to out, progress and fatal errors to err. The files are listed and sorted before the
 * database is opened, so an unusable folder creates nothing. A refused backup does not stop the
 * ones after it.
 */
#include "decision/consolidation_folder.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/french.h"
#include "decision/consolidation.h"

namespace norvel::decision {

int importBackupFolder(const std::string& storeFile, const ConsolidationSetting& setting, const std::string& folder,
                       const TimeContext& time, std::ostream& out, std::ostream& err, bool progress) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  // Looks at the folder itself, not its subfolders, and at the exact extension ".json". Failures
  // to open or advance land in ec, ending the loop without an exception.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
  if (ec) {
    err << "Dossier illisible : " << folder << " (" << ec.message() << ").\n";
    return 2;
  }
  // The import refuses a backup older than the one stored, so several from one structure must run
  // oldest first for each to replace the last.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    err << "Aucune sauvegarde (fichier .json) dans " << folder << ".\n";
    return 2;
  }
  std::string error;
  auto db = Consolidation::forStore(storeFile, setting, true, &error);
  if (!db) {
    err << error << "\n";
    return 2;
  }
  std::size_t imported = 0, refused = 0;
  std::int64_t records = 0;
  const std::string total = std::to_string(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string head = "[" + std::to_string(i + 1) + "/" + total + "] " + files[i].filename().string();
    // -1 lets 0 % be drawn; afterwards the line is redrawn only when the percentage changes.
    int shown = -1;
    const ImportOutcome o = db->importBackup(files[i].string(), time, [&](int percent) {
      if (progress && percent != shown) {
        shown = percent;
        err << "\r" << head << " … " << percent << " %" << std::flush;
      }
      return true;
    });
    // Clears the progress line before the result is written.
    if (progress) err << "\r\033[K" << std::flush;
    if (o.error.empty()) {
      ++imported;
      records += o.records;
      out << head << " : " << o.name << (o.replaced ? " mise à jour" : " importée") << " ("
          << french::number(static_cast<double>(o.records), 0) << " enregistrements)\n";
    } else {
      // A backup already imported counts as refused too, so a second run over an unchanged folder
      // returns 1.
      ++refused;
      out << head << " : refusée — " << o.error << "\n";
    }
    out.flush();
  }
  out << imported << " sauvegarde(s) importée(s) (" << french::number(static_cast<double>(records), 0)
      << " enregistrements), " << refused << " refusée(s). Base de consolidation : "
      << (setting.postgres ? "serveur PostgreSQL (" + setting.connection + ")" : Consolidation::fileBeside(storeFile))
      << "\n";
  return refused ? 1 : 0;
}

}  // namespace norvel::decision
