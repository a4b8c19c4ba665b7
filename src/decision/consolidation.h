// Consolidation of many structures' backups: each verified backup file is one
// source (a structure), its registers reduced at import to the columns the
// national dashboard and business intelligence read. Figures are computed by
// the engine as aggregates over indexed columns, never by reading every record
// back; every statement binds its values.
//
// The database is a file of its own beside the store, never the store itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decision/business_intelligence.h"
#include "decision/national.h"

namespace norvel {
struct TimeContext;
}
namespace norvel::decision::sql {
class Connection;
}

namespace norvel::decision {

inline constexpr std::string_view kConsolidationFileName = "norvel-maraichage-consolidation.sqlite3";

// The engine chosen on the pages (stored under keys::consolidation): the
// SQLite file beside the store unless a PostgreSQL connection is given.
struct ConsolidationSetting {
  bool postgres = false;
  std::string connection;  // libpq's text, never with a password
  static ConsolidationSetting read(const std::optional<std::string>& storedText);
  std::string text() const;  // as stored
};

struct ConsolidatedSource {
  std::int64_t id = 0;
  std::string identifier;  // the structure's name and fiscal identifier, folded
  std::string name;        // the structure's name as recorded
  std::string createdAt;   // `creeLe` of the backup imported
  std::int64_t records = 0;
  std::string state;  // "À jour", or why the registers could not all be read
};

struct ImportOutcome {
  std::string error;  // French; empty on success
  std::string name;   // the structure imported
  bool replaced = false;  // an older import of the same source was replaced
  std::int64_t records = 0;
};

// What the national page shows besides its figures.
struct NationalExtras {
  std::vector<std::string> departements, communes, species;
  std::size_t stockLines = 0, alertCount = 0, lots = 0;
  std::vector<std::string> firstAlerts;  // the first 8
};

class Consolidation {
 public:
  // Opens (creating if needed) the database and brings its schema up to
  // date. Nothing on failure, with the reason in French.
  static std::unique_ptr<Consolidation> open(const std::string& file, std::string* error = nullptr);
  // The same schema on a PostgreSQL server (a libpq connection string that
  // carries no password: libpq's ~/.pgpass or a service holds it). Imports
  // restore each backup into a scratch store in scratchDir first.
  static std::unique_ptr<Consolidation> openPostgres(const std::string& conninfo, const std::string& scratchDir,
                                                     std::string* error = nullptr);
  ~Consolidation();
  Consolidation(const Consolidation&) = delete;
  Consolidation& operator=(const Consolidation&) = delete;

  // The database file beside a store file.
  static std::string fileBeside(const std::string& storeFile);
  // The database of a store's setting. create false: nothing (and no error)
  // while the SQLite file does not exist yet.
  static std::unique_ptr<Consolidation> forStore(const std::string& storeFile, const ConsolidationSetting& setting,
                                                 bool create, std::string* error = nullptr);

  int schemaVersion();
  std::vector<ConsolidatedSource> sources();

  // Checks the file as a restore does, then replaces its source's data in one
  // transaction. keepGoing (called as rows are written, from this thread) may
  // stop the import: nothing of it is then kept.
  ImportOutcome importBackup(const std::string& path, const TimeContext& time,
                             const std::function<bool(int percent)>& keepGoing = {});
  bool removeSource(std::int64_t id);

  // Figures over one source, or every source when source is 0.
  NationalFigures national(std::int64_t source, const NationalFilters& filters);
  NationalExtras nationalExtras(std::int64_t source, const NationalFilters& filters);
  BiFigures bi(std::int64_t source);

  // Changes at each import or removal.
  std::int64_t generation();

 private:
  Consolidation(std::unique_ptr<sql::Connection> db, std::string scratchDir);
  static std::unique_ptr<Consolidation> opened(std::unique_ptr<sql::Connection> db, std::string scratchDir,
                                               std::string* error);
  bool migrate(std::string* error);
  bool bumpGeneration();
  std::unique_ptr<sql::Connection> db_;
  std::string scratchDir_;
};

}  // namespace norvel::decision
