// Import of one backup file into the consolidation database. The file is
// checked and restored exactly as a restore does it, into a scratch store of
// its own beside the database; its registers are then read as the pages read
// them and written, reduced to the columns the figures need, in one
// transaction that replaces the source's previous data or leaves it whole.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <unordered_map>

#include "core/clock.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "decision/consolidation.h"
#include "decision/consolidation_sql.h"
#include "decision/readings.h"
#include "reports/backup.h"

namespace norvel::decision {

namespace {

// The scratch store and its engine files, removed whatever happens.
class ScratchStore {
 public:
  // The process number and a counter make the name unique among running programs and within this
  // one, for example ending in ".import-4242-0". Files left under the same name by an earlier
  // process are removed before the store is opened.
  explicit ScratchStore(const std::string& dir) {
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::path(dir) / std::string(kConsolidationFileName)).string() + ".import-" +
            std::to_string(::getpid()) + "-" + std::to_string(counter++);
    removeFiles();
  }
  ~ScratchStore() {
    // The store is closed before its files are removed, as an open engine still holds them and may
    // write to them.
    store.reset();
    removeFiles();
  }
  const std::string& path() const { return path_; }
  std::unique_ptr<RecordStore> store;

 private:
  void removeFiles() {
    std::error_code ec;
    // SQLite's companion files go with the main one. Missing files are normal here, and errors are
    // dropped because the destructor must not throw.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_ + suffix, ec);
  }
  std::string path_;
};

// identifier is the folded key that decides whether a source is replaced; name is the text shown
// to the user.
struct Identity {
  std::string identifier, name;
};

// A structure is known by its name and its fiscal identifier, as its own
// installation records them (the backup carries nothing else that stays).
Identity identityOf(RecordStore& store) {
  const Json structure = store.readObject(keys::structure, Json::object());
  const Json fiscal = store.readObject(keys::fiscalite, Json::object());
  Identity id;
  id.name = std::string(trimmedText(structure["nom"]));
  if (id.name.empty()) id.name = "Structure sans nom";
  // The separator keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would give
  // the same key. Structures without a name share the replacement name and differ by their fiscal
  // identifier alone.
  id.identifier = french::fold(id.name) + "\x1f" + french::fold(trimmedText(fiscal["identifiantFiscal"]));
  return id;
}

// Writes one source's rows inside the transaction its caller has opened; it neither begins nor
// ends one. Any false from write means the caller must roll back, since part of the rows may
// already be in.
class Writer {
 public:
  // The connection and keepGoing are held by reference and must outlive the writer. rows serves
  // only to work out the progress.
  Writer(sql::Connection& db, std::int64_t source, const std::function<bool(int)>& keepGoing, std::size_t rows)
      : db_(db), source_(source), keepGoing_(keepGoing), rows_(rows) {}

  // Tells a stop asked for by keepGoing from a database error after write has returned false.
  bool stopped() const { return stopped_; }

  bool write(const NationalData& d, const BiFigures& bi) {
    using Anchor = NationalData::Anchor;
    // These inserts name no columns, so their values follow the order of the CREATE TABLE
    // statements. A migration that adds or moves a column must change them too.
    sql::Statement grower(db_, "INSERT INTO growers VALUES (:src, :seq, :region, :dep, :commune, :rk, :dk, :ck, :ri)");
    sql::Statement farm(db_,
                        "INSERT INTO farms VALUES (:src, :seq, :region, :dep, :commune, :rk, :dk, :ck, :ri, :area)");
    sql::Statement cycle(db_, "INSERT INTO cycles VALUES (:src, :seq, :running, :espece, :ek, :surface, :n, :kind, "
                              ":rk, :dk, :ck, :ri)");
    sql::Statement harvest(db_, "INSERT INTO harvests VALUES (:src, :seq, :sk, :label, :q, :n, :kind, :rk, :dk, :ck)");
    sql::Statement alert(db_, "INSERT INTO alerts VALUES (:src, :seq, :line)");
    sql::Statement figure(db_, "INSERT INTO bi_figures VALUES (:src, :name, :value)");
    auto place = [&](sql::Statement& s, const NationalData::Place& p, std::size_t seq) {
      s.bind(":src", source_).bind(":seq", seq).bind(":region", p.region).bind(":dep", p.departement);
      s.bind(":commune", p.commune).bind(":rk", p.regionKey).bind(":dk", p.departementKey);
      s.bind(":ck", p.communeKey).bind(":ri", p.regionIndex);
    };
    auto anchor = [&](sql::Statement& s, const Anchor& a) {
      // A record tied to neither a farm nor a grower takes the keys of a default place. Otherwise
      // the place is copied into the row, so the queries can filter it without a join.
      static const NationalData::Place none;
      const NationalData::Place& p = a.kind == Anchor::Farm     ? d.farms[a.index]
                                     : a.kind == Anchor::Grower ? d.growers[a.index]
                                                                : none;
      s.bind(":kind", static_cast<int>(a.kind)).bind(":rk", p.regionKey).bind(":dk", p.departementKey);
      s.bind(":ck", p.communeKey).bind(":ri", p.regionIndex);
    };
    // The position in the list becomes seq, which carries the register's order into the database
    // and forms the primary key with the source.
    for (std::size_t i = 0; i < d.growers.size(); ++i) {
      place(grower, d.growers[i], i);
      if (!row(grower)) return false;
    }
    for (std::size_t i = 0; i < d.farms.size(); ++i) {
      place(farm, d.farms[i], i);
      farm.bind(":area", d.farmArea[i]);
      if (!row(farm)) return false;
    }
    // Records that every filter treats alike, in groups (first record's place, number, total).
    struct Group {
      // first becomes the row's seq; index leads back to a record that stands for the whole group.
      // Both are the position of the first record met.
      std::size_t first = 0, records = 0, index = 0;
      double total = 0;
    };
    auto placeKey = [&](const Anchor& a) {
      const NationalData::Place* p = a.kind == Anchor::Farm     ? &d.farms[a.index]
                                     : a.kind == Anchor::Grower ? &d.growers[a.index]
                                                                : nullptr;
      // The kind comes first, so a farm and a grower in the same commune stay in separate groups:
      // the department test treats them differently.
      std::string k = std::to_string(static_cast<int>(a.kind));
      if (p) k += '\x1f' + p->regionKey + '\x1f' + p->departementKey + '\x1f' + p->communeKey;
      return k;
    };
    auto grouped = [](auto& groups, std::string key, std::size_t i, double value) {
      // try_emplace leaves an existing group alone, so the first record keeps its place. Records
      // 0, 3 and 7 with the same key and values 1.5, 2 and 0.5 end as one group: first 0, records
      // 3, total 4.
      auto [it, added] = groups.try_emplace(std::move(key), Group{i, 0, i, 0});
      it->second.records++;
      it->second.total = numbers::addQuantity(it->second.total, value);
    };
    std::unordered_map<std::string, Group> cycles, harvests;
    for (std::size_t i = 0; i < d.cycles.size(); ++i) {
      const auto& c = d.cycles[i];
      // Grouped by the species as written, not by its folded key, because the dashboard shows that
      // text. Two spellings therefore stay two groups.
      grouped(cycles, (c.running ? "1\x1f" : "0\x1f") + c.espece + '\x1f' + placeKey(c.anchor), i, c.surface);
    }
    for (std::size_t i = 0; i < d.harvests.size(); ++i) {
      const auto& h = d.harvests[i];
      grouped(harvests, h.label + '\x1f' + h.speciesKey + '\x1f' + placeKey(h.anchor), i, h.quantity);
    }
    // The map's order does not matter, since seq carries the order. A record belongs to a single
    // group, so no two groups share a first and the primary key holds.
    for (const auto& [key, g] : cycles) {
      const auto& c = d.cycles[g.index];
      cycle.bind(":src", source_).bind(":seq", g.first).bind(":running", c.running ? 1 : 0).bind(":espece", c.espece);
      cycle.bind(":ek", c.especeKey).bind(":surface", g.total).bind(":n", g.records);
      anchor(cycle, c.anchor);
      if (!row(cycle)) return false;
    }
    for (const auto& [key, g] : harvests) {
      const auto& h = d.harvests[g.index];
      harvest.bind(":src", source_).bind(":seq", g.first).bind(":sk", h.speciesKey).bind(":label", h.label);
      harvest.bind(":q", g.total).bind(":n", g.records);
      anchor(harvest, h.anchor);
      if (!row(harvest)) return false;
    }
    for (std::size_t i = 0; i < d.alerts.size(); ++i) {
      alert.bind(":src", source_).bind(":seq", i).bind(":line", d.alerts[i]);
      if (!row(alert)) return false;
    }
    // Stores one figure as a named row, the form Consolidation::bi reads back.
    auto put = [&](const std::string& name, double value) {
      figure.bind(":src", source_).bind(":name", name).bind(":value", value);
      return row(figure);
    };
    for (std::size_t i = 0; i < kBiSourceCount; ++i)
      if (!put("count:" + std::to_string(i), static_cast<double>(bi.counts[i])) ||
          !put("unreadable:" + std::to_string(i), bi.unreadable[i] ? 1 : 0))
        return false;
    for (std::size_t i = 0; i < bi.indicators.size(); ++i)
      if (!put("indicator:" + std::to_string(i), bi.indicators[i].value)) return false;
    auto n = [](std::size_t v) { return static_cast<double>(v); };
    const std::pair<const char*, double> named[] = {
        {"cyclesRunning", n(bi.cyclesRunning)},     {"cyclesOther", n(bi.cyclesOther)},
        {"harvestedKg", bi.harvestedKg},            {"deliveriesDone", n(bi.deliveriesDone)},
        {"deliveriesTotal", n(bi.deliveriesTotal)}, {"lotsDone", n(bi.lotsDone)},
        {"lotsTotal", n(bi.lotsTotal)},             {"measurableLots", n(bi.measurableLots)}};
    for (const auto& [name, value] : named)
      if (!put(name, value)) return false;
    // A structure without a mean stores neither row, so counting yieldMean rows counts the
    // structures that have one. The sum lets means be weighted by lots: 20 over 3 lots and 30 over
    // 1 store 60 and 30, which bi turns into 90 / 4 = 22.5.
    if (bi.meanYield && (!put("yieldMean", *bi.meanYield) || !put("yieldSum", *bi.meanYield * n(bi.measurableLots))))
      return false;
    return true;
  }

 private:
  // Runs the statement and resets it in either case, so it can be bound again for the next row.
  bool row(sql::Statement& s) {
    const bool ok = s.run();
    s.reset();
    if (!ok) return false;
    // The caller is asked once every 2048 rows, over the last 30 % of the import: 2048 rows out of
    // 8192 report 70 + 7 = 77. The max avoids a division by zero for a structure that has only
    // alerts and figures.
    if (++done_ % 2048 == 0 && keepGoing_ && !keepGoing_(70 + static_cast<int>(30 * done_ / std::max<std::size_t>(rows_, 1)))) {
      stopped_ = true;
      return false;
    }
    return true;
  }
  sql::Connection& db_;
  std::int64_t source_;
  const std::function<bool(int)>& keepGoing_;
  std::size_t rows_, done_ = 0;
  bool stopped_ = false;
};

}  // namespace

// Checking and restoring take the first 70 % and touch only the scratch store; the consolidation's
// transaction opens afterwards and covers the date comparison and the writing. Each return before
// it leaves the database as it was, and each failure inside it goes through fail.
ImportOutcome Consolidation::importBackup(const std::string& path, const TimeContext& time,
                                          const std::function<bool(int)>& keepGoing) {
  ImportOutcome out;
  bool stop = false;
  auto phase = [&](int from, int span) {
    // Maps a step's own percentage onto its part of the whole: phase(30, 40) at 50 reports 30 + 50
    // * 40 / 100 = 50. Once stop is set, keepGoing is not asked again. from and span are copied
    // because they end with the call to phase, before the returned function is used.
    return [&, from, span](int percent) {
      if (keepGoing && !stop && !keepGoing(from + percent * span / 100)) stop = true;
    };
  };
  reports::ByteReader in(path);
  const reports::ReadBackup checked = reports::checkBackup(in, phase(0, 30));
  if (!checked.error.empty()) {
    out.error = checked.error;
    return out;
  }
  // The creation date decides between two backups of one structure, so a backup without a readable
  // one could not be ordered.
  const auto created = parseIsoInstant(checked.creeLe);
  if (!created) {
    out.error = "Cette sauvegarde ne porte pas de date de création lisible : elle ne peut pas être consolidée.";
    return out;
  }

  // Lives until the function returns, so every exit below removes the scratch files.
  ScratchStore scratch(scratchDir_);
  std::string openError;
  scratch.store = RecordStore::open(scratch.path(), &openError);
  if (!scratch.store) {
    out.error = "Importation impossible : " + openError;
    return out;
  }
  // A second reader starts again from the beginning of the file, which the check has already read.
  reports::ByteReader again(path);
  const reports::RestoreOutcome restored =
      reports::restoreBackup(*scratch.store, time, nullptr, checked, again, phase(30, 40));
  if (!restored.error.empty()) {
    out.error = restored.error;
    return out;
  }
  const Identity id = identityOf(*scratch.store);
  out.name = id.name;
  out.records = checked.records;
  const NationalData data = loadNational(*scratch.store);
  const BiFigures bi = computeBi(*scratch.store);
  std::string unreadable;
  // The titles of unreadable registers are joined into the state shown for the source. They do not
  // prevent the import.
  for (std::size_t i = 0; i < kBiSourceCount; ++i)
    if (bi.unreadable[i]) unreadable += (unreadable.empty() ? "" : ", ") + std::string(biSources()[i].title);
  const std::string state = unreadable.empty() ? "Vérifiée" : "Vérifiée · format à vérifier : " + unreadable;
  const std::string kept = "Les données précédentes de « " + id.name + " » sont conservées.";
  // A stop asked for during the check or the restore takes effect here, before the transaction
  // begins.
  if (stop) {
    out.error = "Importation interrompue. " + kept;
    return out;
  }

  if (!db_->begin()) {
    out.error = "Importation impossible : " + db_->error() + ". " + kept;
    return out;
  }
  // Callers build their text first, so db_->error() in it is the message of the statement that
  // failed and not that of ROLLBACK.
  auto fail = [&](std::string text) {
    db_->exec("ROLLBACK");
    out.error = std::move(text);
    return out;
  };
  // 0 means that the structure is not known yet, and selects the insert below.
  std::int64_t source = 0;
  {
    sql::Statement s(*db_, "SELECT id, created_at FROM sources WHERE identifier = :id");
    s.bind(":id", id.identifier);
    if (s.step()) {
      source = s.integer(0);
      const std::string before = s.text(1);
      // Dates are compared as instants, not as text. If the stored one cannot be read, neither
      // refusal applies and the new backup replaces the old.
      const auto beforeMs = parseIsoInstant(before);
      if (beforeMs && *beforeMs == *created)
        return fail("Cette sauvegarde de « " + id.name + " » est déjà importée.");
      if (beforeMs && *beforeMs > *created)
        return fail("Sauvegarde refusée : « " + id.name + " » a déjà une sauvegarde plus récente (" +
                    reports::longDateTime(time, before) + ") que celle-ci (" +
                    reports::longDateTime(time, checked.creeLe) + "). " + kept);
      out.replaced = true;
    }
  }
  bool ok = true;
  // The sources row is updated rather than recreated: the id stays the same, and with it the
  // structure's place in lists ordered by source.
  if (source) {
    for (const char* table : {"growers", "farms", "cycles", "harvests", "alerts", "bi_figures"}) {
      sql::Statement del(*db_, std::string("DELETE FROM ") + table + " WHERE source_id = :id");
      ok = ok && del.bind(":id", source).run();
    }
    sql::Statement up(*db_, "UPDATE sources SET name = :name, created_at = :created, imported_at = :at, records = :n, "
                           "stock_lines = :stock, lots = :lots, state = :state WHERE id = :id");
    up.bind(":id", source);
    up.bind(":name", id.name).bind(":created", checked.creeLe).bind(":at", isoInstant(time.nowMs()));
    up.bind(":n", checked.records).bind(":stock", data.stockLines).bind(":lots", data.lots).bind(":state", state);
    ok = ok && up.run();
  } else {
    // RETURNING yields the new id in the same statement on both engines; the rows written next
    // need it.
    sql::Statement add(*db_, "INSERT INTO sources(identifier, name, created_at, imported_at, records, stock_lines, lots, "
                            "state) VALUES (:identifier, :name, :created, :at, :n, :stock, :lots, :state) RETURNING id");
    add.bind(":identifier", id.identifier);
    add.bind(":name", id.name).bind(":created", checked.creeLe).bind(":at", isoInstant(time.nowMs()));
    add.bind(":n", checked.records).bind(":stock", data.stockLines).bind(":lots", data.lots).bind(":state", state);
    ok = ok && add.step();
    if (ok) source = add.integer(0);
  }
  if (!ok) return fail("Importation impossible : " + db_->error() + ". " + kept);
  // Counts the records before they are grouped, as a measure for the progress only.
  const std::size_t rows = data.growers.size() + data.farms.size() + data.cycles.size() + data.harvests.size();
  Writer writer(*db_, source, keepGoing, rows);
  if (!writer.write(data, bi)) {
    if (writer.stopped()) return fail("Importation interrompue. " + kept);
    return fail("Importation impossible : " + db_->error() + ". " + kept);
  }
  // The counter is raised last and commits with the rows, so a new generation is seen together
  // with the new data.
  if (!bumpGeneration() || !db_->exec("COMMIT"))
    return fail("Importation impossible : " + db_->error() + ". " + kept);
  // The planner's statistics follow the new rows (a plan made for empty tables would scan them).
  db_->exec(db_->engine() == "postgresql" ? "ANALYZE growers, farms, cycles, harvests, alerts, bi_figures"
                                          : "PRAGMA optimize");
  // The answer is ignored, as the data is already committed and can no longer be stopped.
  if (keepGoing) keepGoing(100);
  return out;
}

}  // namespace norvel::decision
