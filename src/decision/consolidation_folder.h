// The command line's import of a folder of backups into the consolidation
// database, one file after the other, with its progress.
#pragma once

#include <ostream>
#include <string>

#include "core/clock.h"
#include "decision/consolidation.h"

namespace norvel::decision {

// Every .json file of folder, in the order of their names (backup names
// carry their date). 0 when all were imported, 1 when some were refused, 2
// when the folder or the database cannot be used. progress (a terminal)
// shows the share done of the file being imported.
int importBackupFolder(const std::string& storeFile, const ConsolidationSetting& setting, const std::string& folder,
                       const TimeContext& time, std::ostream& out, std::ostream& err, bool progress);

}  // namespace norvel::decision
