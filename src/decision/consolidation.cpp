/*
 * Keeps the national consolidation database, on SQLite or PostgreSQL, and answers the figures
 * asked of it with SQL aggregates. The factories pass a connection to opened, which gives an
 * object back once migrate has brought the schema up to date. Query text is put together from
 * shared pieces: kSource narrows to one structure, territory to a place, speciesTest to a crop,
 * and bindFilters supplies their values, so placeholder names must agree between them. These
 * pieces expect the outer table to be called t. A removal raises the generation counter in the
 * same transaction as the deletes.
 */
#include "decision/consolidation.h"

#include <algorithm>
#include <filesystem>

#include "core/clock.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/json.h"
#include "decision/consolidation_sql.h"

namespace norvel::decision {

namespace {

// Crop cycles and harvests are kept as groups of the records that every
// filter treats alike (same species, label and place): a group holds their
// number, their total and the place of its first record.
//
// Each step brings the schema one version up, in one transaction with the
// version it reaches. Steps are never edited once released: a change is a
// new step. Types are those both engines read alike; {KEY} is the engine's
// generated key.
constexpr const char* kMigrations[] = {
    R"(CREATE TABLE sources(
         id {KEY},
         identifier TEXT NOT NULL UNIQUE,
         name TEXT NOT NULL,
         created_at TEXT NOT NULL,
         imported_at TEXT NOT NULL,
         records BIGINT NOT NULL,
         stock_lines BIGINT NOT NULL,
         lots BIGINT NOT NULL,
         state TEXT NOT NULL);
       CREATE TABLE growers(
         source_id BIGINT NOT NULL, seq BIGINT NOT NULL,
         region TEXT NOT NULL, departement TEXT NOT NULL, commune TEXT NOT NULL,
         region_key TEXT NOT NULL, departement_key TEXT NOT NULL, commune_key TEXT NOT NULL,
         region_index BIGINT NOT NULL,
         PRIMARY KEY(source_id, seq));
       CREATE TABLE farms(
         source_id BIGINT NOT NULL, seq BIGINT NOT NULL,
         region TEXT NOT NULL, departement TEXT NOT NULL, commune TEXT NOT NULL,
         region_key TEXT NOT NULL, departement_key TEXT NOT NULL, commune_key TEXT NOT NULL,
         region_index BIGINT NOT NULL, area DOUBLE PRECISION NOT NULL,
         PRIMARY KEY(source_id, seq));
       CREATE TABLE cycles(
         source_id BIGINT NOT NULL, seq BIGINT NOT NULL,
         running BIGINT NOT NULL, espece TEXT NOT NULL, espece_key TEXT NOT NULL, surface DOUBLE PRECISION NOT NULL,
         records BIGINT NOT NULL,
         anchor_kind BIGINT NOT NULL,
         region_key TEXT NOT NULL, departement_key TEXT NOT NULL, commune_key TEXT NOT NULL,
         region_index BIGINT NOT NULL,
         PRIMARY KEY(source_id, seq));
       CREATE TABLE harvests(
         source_id BIGINT NOT NULL, seq BIGINT NOT NULL,
         species_key TEXT NOT NULL, label TEXT NOT NULL, quantity DOUBLE PRECISION NOT NULL, records BIGINT NOT NULL,
         anchor_kind BIGINT NOT NULL,
         region_key TEXT NOT NULL, departement_key TEXT NOT NULL, commune_key TEXT NOT NULL,
         PRIMARY KEY(source_id, seq));
       CREATE TABLE alerts(
         source_id BIGINT NOT NULL, seq BIGINT NOT NULL, line TEXT NOT NULL,
         PRIMARY KEY(source_id, seq));
       CREATE TABLE bi_figures(
         source_id BIGINT NOT NULL, name TEXT NOT NULL, value DOUBLE PRECISION NOT NULL,
         PRIMARY KEY(source_id, name));
       CREATE INDEX growers_place ON growers(region_key, commune_key, departement_key);
       CREATE INDEX growers_region ON growers(source_id, region_index);
       CREATE INDEX farms_place ON farms(source_id, region_key, commune_key, departement_key);
       CREATE INDEX farms_region ON farms(region_key, departement_key);
       CREATE INDEX cycles_species ON cycles(running, espece_key, source_id);
       CREATE INDEX cycles_place ON cycles(running, region_key, commune_key);
       CREATE INDEX harvests_species ON harvests(species_key, source_id);
       CREATE INDEX harvests_place ON harvests(region_key, commune_key);
       CREATE INDEX harvests_label ON harvests(source_id, label);)",
};

// A record's place in the whole consolidation: sources in their order, then
// the record's own order in its register.
constexpr const char* kOrder = "(t.source_id * 1000000000 + t.seq)";

// Source 0 stands for every structure: the first half is then true for each row. Any other value
// keeps the rows of that source alone.
constexpr const char* kSource = "(:src = 0 OR t.source_id = :src)";

// The territory test of a row of t (a place or an anchor's place). A grower
// without a department takes the one of a farm of its own structure with the
// same region and commune. A row without anchor holds empty keys, so it
// passes only when no territorial filter is set.
std::string territory(std::string_view growerTest) {
  // Each OR sits in its own parentheses, so the result can be joined to other tests with AND.
  // growerTest says which rows may borrow a farm's department: "1 = 1" for the growers table, "1 =
  // 0" for farms, and "t.anchor_kind = 2" for grouped cycles and harvests. With region and commune
  // matching and :d set, a grower whose departement_key is empty passes if its own source has a
  // farm there whose key equals :d.
  return "(:r = '' OR t.region_key = :r) AND (:c = '' OR t.commune_key = :c) AND "
         "(:d = '' OR t.departement_key = :d OR (" +
         std::string(growerTest) +
         " AND t.departement_key = '' AND EXISTS (SELECT 1 FROM farms f WHERE f.source_id = t.source_id AND "
         "f.region_key = t.region_key AND f.commune_key = t.commune_key AND f.departement_key = :d)))";
}

// The species test on a column of folded species names; the sector's list
// goes in as bound values :s0, :s1…
std::string sectorTest(const Sector& sector, std::string_view column) {
  // A sector without a list restricts nothing; an empty IN () would not be valid on PostgreSQL.
  if (sector.species.empty()) return "1 = 1";
  std::string in = std::string(column) + " IN (";
  // Only placeholder names enter the text. Two species on t.espece_key give "t.espece_key IN (:s0,
  // :s1)", and bindFilters numbers its values by the same index.
  for (std::size_t i = 0; i < sector.species.size(); ++i) in += (i ? ", :s" : ":s") + std::to_string(i);
  return in + ")";
}
std::string speciesTest(const Sector& sector, std::string_view column) {
  // The chosen species is tested on top of the sector's list, so a species outside the sector
  // gives no rows. An empty :sp leaves the sector alone to decide.
  return sectorTest(sector, column) + " AND (:sp = '' OR " + std::string(column) + " = :sp)";
}

// Binds the whole set of filter values for a statement, whether or not its text uses each of them.
// Names are folded here because the *_key columns they are compared with hold folded text; the
// display columns would not match.
void bindFilters(sql::Statement& s, std::int64_t source, const NationalFilters& f) {
  s.bind(":src", source)
      .bind(":r", french::fold(f.region))
      .bind(":d", french::fold(f.departement))
      .bind(":c", french::fold(f.commune))
      .bind(":sp", french::fold(f.species));
  // Must resolve to the same sector as the one the statement was built from, or the :s0, :s1…
  // placeholders and the values would no longer pair up.
  const Sector& sector = sectorOf(f.sector);
  for (std::size_t i = 0; i < sector.species.size(); ++i)
    s.bind((":s" + std::to_string(i)).c_str(), french::fold(sector.species[i]));
}

// Groups of (name, total), largest first, ties in record order.
std::vector<std::pair<std::string, double>> groups(sql::Statement& s, std::size_t* rows = nullptr) {
  // Expects name, total and number of records in columns 0, 1 and 2; a fourth column serves the
  // ORDER BY alone. When rows is given, the records are added to it, not the groups: groups of 3
  // and 2 records add 5.
  std::vector<std::pair<std::string, double>> out;
  while (s.step()) {
    out.emplace_back(s.text(0), s.real(1));
    if (rows) *rows += static_cast<std::size_t>(s.integer(2));
  }
  return out;
}

std::vector<std::string> choices(sql::Statement& s) {
  // The views collected below point into these strings. All rows are read before the first view is
  // taken, since a growing vector moves its strings and would leave earlier views dangling.
  std::vector<std::pair<std::string, std::string>> rows;
  while (s.step()) rows.emplace_back(s.text(0), s.text(1));
  std::vector<std::pair<std::string_view, std::string_view>> names;
  for (const auto& [n, k] : rows) names.emplace_back(n, k);
  return choiceList(names);
}

}  // namespace

Consolidation::Consolidation(std::unique_ptr<sql::Connection> db, std::string scratchDir)
    : db_(std::move(db)), scratchDir_(std::move(scratchDir)) {}

// Common end of both factories. A null connection means the engine could not be opened, and the
// opener was given error to fill. A schema that cannot be brought up to date destroys the object,
// so callers get either a usable database or nothing.
std::unique_ptr<Consolidation> Consolidation::opened(std::unique_ptr<sql::Connection> db, std::string scratchDir,
                                                     std::string* error) {
  if (!db) return nullptr;
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<Consolidation> c(new Consolidation(std::move(db), std::move(scratchDir)));
  if (!c->migrate(error)) return nullptr;
  return c;
}

std::unique_ptr<Consolidation> Consolidation::open(const std::string& file, std::string* error) {
  // The folder of the database file also serves as the scratch folder for imports.
  return opened(sql::openSqlite(file, error), std::filesystem::path(file).parent_path().string(), error);
}

std::unique_ptr<Consolidation> Consolidation::openPostgres(const std::string& conninfo, const std::string& scratchDir,
                                                           std::string* error) {
  return opened(sql::openPostgres(conninfo, error), scratchDir, error);
}

// Defined here because the header only declares sql::Connection, and the unique_ptr needs the full
// type to delete it.
Consolidation::~Consolidation() = default;

// Absent text, text that does not parse and JSON that is not an object all give the default
// setting, which is SQLite. So does any "moteur" other than "postgresql".
ConsolidationSetting ConsolidationSetting::read(const std::optional<std::string>& storedText) {
  ConsolidationSetting s;
  const auto value = storedText ? Json::parse(*storedText) : std::nullopt;
  if (!value || !value->isObject()) return s;
  s.postgres = value->str("moteur") == "postgresql";
  // Trimmed so that a connection made of blanks counts as empty, which forStore then reports.
  s.connection = std::string(french::trim(value->str("connexion")));
  return s;
}

// Writes the two names that read looks up; a name changed here alone would bring stored settings
// back as defaults.
std::string ConsolidationSetting::text() const {
  return Json::object({{"moteur", postgres ? "postgresql" : "sqlite"}, {"connexion", connection}}).stringify();
}

std::unique_ptr<Consolidation> Consolidation::forStore(const std::string& storeFile,
                                                       const ConsolidationSetting& setting, bool create,
                                                       std::string* error) {
  const std::string dir = std::filesystem::path(storeFile).parent_path().string();
  // create plays no part on this branch: a server is opened whether or not the caller wants a
  // database created.
  if (setting.postgres) {
    if (setting.connection.empty()) {
      if (error) *error = "Aucune connexion PostgreSQL n'est indiquée pour la consolidation.";
      return nullptr;
    }
    return openPostgres(setting.connection, dir, error);
  }
  const std::string file = fileBeside(storeFile);
  std::error_code ec;
  // Opening would create the file, so its absence is tested first when create is false. error
  // stays untouched, which lets the caller tell "nothing yet" from a failure. The error_code form
  // keeps exists from throwing.
  if (!create && !std::filesystem::exists(file, ec)) return nullptr;
  return open(file, error);
}

std::string Consolidation::fileBeside(const std::string& storeFile) {
  const std::filesystem::path dir = std::filesystem::path(storeFile).parent_path();
  return (dir / std::string(kConsolidationFileName)).string();
}

// Brings the database from its recorded version to the last step of kMigrations, one transaction
// per step. A failure undoes the step under way and keeps the earlier ones, so the next opening
// resumes from there.
bool Consolidation::migrate(std::string* error) {
  auto fail = [&](std::string_view what) {
    // The engine's message is read before ROLLBACK, which could replace it with its own.
    if (error) *error = "Base de consolidation inutilisable (" + std::string(what) + ") : " + db_->error() + ".";
    db_->exec("ROLLBACK");
    return false;
  };
  // These two tables stand outside the numbered steps: schemaVersion reads the first before any
  // step has run. IF NOT EXISTS makes the statement harmless on later openings.
  if (!db_->exec("CREATE TABLE IF NOT EXISTS schema_migrations(version BIGINT PRIMARY KEY, applied_at TEXT NOT NULL);"
                 "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value BIGINT NOT NULL);"))
    return fail("schéma");
  // The version reached once every step is applied, as step i leads from version i to i + 1.
  const int known = static_cast<int>(std::size(kMigrations));
  for (;;) {
    if (!db_->begin()) return fail("migration");
    // Read inside the transaction: two programs opening at once apply each step once.
    const int have = schemaVersion();
    // A database beyond the known steps may hold tables these queries do not understand, so it is
    // left as it is and refused.
    if (have > known) {
      db_->exec("ROLLBACK");
      if (error) *error = "Cette base de consolidation vient d'une version plus récente du logiciel.";
      return false;
    }
    // The transaction was opened just to read the version; it is closed even when there is nothing
    // to apply.
    if (have == known) return db_->exec("COMMIT") || fail("migration");
    // The version doubles as an index: an empty database is at 0 and gets kMigrations[0], then
    // records version 1.
    std::string step = kMigrations[have];
    // 5 is the length of "{KEY}". The search restarts from the beginning after each replacement,
    // so the engine's key text must not contain the marker itself.
    for (std::size_t at; (at = step.find("{KEY}")) != std::string::npos;) step.replace(at, 5, db_->generatedKey());
    sql::Statement mark(*db_, "INSERT INTO schema_migrations(version, applied_at) VALUES (:v, :at)");
    // The tables and the version that announces them are committed together. Were they apart, an
    // interruption between them would make the next opening create the same tables again and fail.
    if (!db_->exec(step) || !mark.bind(":v", have + 1).bind(":at", isoInstant(SystemClock().nowMs())).run() ||
        !db_->exec("COMMIT"))
      return fail("migration");
  }
}

bool Consolidation::bumpGeneration() {
  sql::Statement gen(*db_, "INSERT INTO meta(name, value) VALUES ('generation', 1) "
                           "ON CONFLICT(name) DO UPDATE SET value = meta.value + 1");
  return gen.run();
}

int Consolidation::schemaVersion() {
  sql::Statement s(*db_, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  // COALESCE turns the NULL of an empty table into 0, meaning that no step has been applied.
  return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

std::int64_t Consolidation::generation() {
  sql::Statement s(*db_, "SELECT value FROM meta WHERE name = 'generation'");
  // 0 until the first import has been committed.
  return s.step() ? s.integer(0) : 0;
}

std::vector<ConsolidatedSource> Consolidation::sources() {
  std::vector<ConsolidatedSource> out;
  // Ordered by id, the same source order that kOrder gives to records.
  sql::Statement s(*db_, "SELECT id, identifier, name, created_at, records, state FROM sources ORDER BY id");
  while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.text(5)});
  return out;
}

// The schema declares no foreign keys, so each table is emptied of the source by name. A new table
// with a source_id has to be added here and to the list in importBackup, or its rows would outlive
// their source.
bool Consolidation::removeSource(std::int64_t id) {
  if (!db_->begin()) return false;
  bool ok = true;
  for (const char* table : {"growers", "farms", "cycles", "harvests", "alerts", "bi_figures"}) {
    sql::Statement del(*db_, std::string("DELETE FROM ") + table + " WHERE source_id = :id");
    // After a first failure the && keeps the later deletes from running, and the transaction is
    // rolled back.
    ok = ok && del.bind(":id", id).run();
  }
  sql::Statement del(*db_, "DELETE FROM sources WHERE id = :id");
  // changes() must be 1: an unknown id deletes nothing, rolls back, returns false and leaves the
  // generation as it was.
  ok = ok && del.bind(":id", id).run() && del.changes() == 1 && bumpGeneration();
  db_->exec(ok ? "COMMIT" : "ROLLBACK");
  return ok;
}

// Totals and rankings follow the source and all the territorial filters. The per-region figures
// ignore region, department and commune, so the regions can still be compared while one is
// selected. Surfaces and species also follow sector and species; growers and farms do not.
NationalFigures Consolidation::national(std::int64_t source, const NationalFilters& filters) {
  NationalFigures f;
  const Sector& sector = sectorOf(filters.sector);
  const std::string where = std::string(kSource);
  {
    // Growers may borrow a department, hence "1 = 1".
    sql::Statement s(*db_, "SELECT COUNT(*) FROM growers t WHERE " + where + " AND " + territory("1 = 1"));
    bindFilters(s, source, filters);
    if (s.step()) f.growers = static_cast<std::size_t>(s.integer(0));
  }
  {
    // "1 = 0" switches the borrowing off, since a farm is matched on its own department. COALESCE
    // gives 0 for the surface when no farm passes.
    sql::Statement s(*db_, "SELECT COUNT(*), COALESCE(SUM(area), 0) FROM farms t WHERE " + where + " AND " +
                              territory("1 = 0"));
    bindFilters(s, source, filters);
    if (s.step()) f.farms = static_cast<std::size_t>(s.integer(0)), f.siteSurface = s.real(1);
  }
  // Both tables share region_index, so one query text serves them and the table's name chooses the
  // field filled. Rows with a negative index still count in the totals above but belong to no
  // region.
  for (const char* table : {"growers", "farms"}) {
    sql::Statement s(*db_, std::string("SELECT region_index, COUNT(*) FROM ") + table + " t WHERE " + where +
                              " AND region_index >= 0 GROUP BY region_index");
    s.bind(":src", source);
    while (s.step()) {
      // The remainder keeps a stored index inside the array, whatever the database holds.
      auto& r = f.regions[static_cast<std::size_t>(s.integer(0)) % f.regions.size()];
      (std::string_view(table) == "growers" ? r.growers : r.farms) = static_cast<std::size_t>(s.integer(1));
    }
  }
  // Shared by the two cycle queries, so the regional surfaces and the species ranking select the
  // same crops. Only running cycles pass.
  const std::string running = where + " AND t.running = 1 AND " + speciesTest(sector, "t.espece_key");
  {
    sql::Statement s(*db_, "SELECT region_index, SUM(surface) FROM cycles t WHERE " + running +
                              " AND region_index >= 0 GROUP BY region_index");
    bindFilters(s, source, filters);
    while (s.step()) f.regions[static_cast<std::size_t>(s.integer(0)) % f.regions.size()].surface = s.real(1);
  }
  {
    // Cycles without a species are ranked together under one label. cycles has no column called
    // name, so GROUP BY name refers to this label. Each row is already a group of records, so the
    // number of cycles is SUM(records), not COUNT(*).
    sql::Statement s(*db_,
                     "SELECT CASE WHEN espece = '' THEN 'Espèce non renseignée' ELSE espece END AS name, "
                     "SUM(surface) AS total, SUM(records), MIN(" +
                         std::string(kOrder) + ") AS first_at FROM cycles t WHERE " + running + " AND " +
                         territory("t.anchor_kind = 2") + " GROUP BY name ORDER BY total DESC, first_at");
    bindFilters(s, source, filters);
    f.bySpecies = groups(s, &f.cycles);
    // The cultivated surface is the sum of the ranking itself, so the two agree under every
    // filter.
    for (const auto& g : f.bySpecies) f.cultivated = numbers::addQuantity(f.cultivated, g.second);
  }
  {
    // With no species restriction the test is left out altogether, so harvests whose species_key
    // is empty are counted too.
    const bool everySpecies = filters.sector == "toutes" && filters.species.empty();
    sql::Statement s(*db_, "SELECT label, SUM(quantity) AS total, SUM(records), MIN(" + std::string(kOrder) +
                              ") AS first_at FROM harvests t WHERE " + where + " AND " + territory("t.anchor_kind = 2") +
                              (everySpecies ? std::string() : " AND " + speciesTest(sector, "t.species_key")) +
                              " GROUP BY label ORDER BY total DESC, first_at");
    bindFilters(s, source, filters);
    f.byProduct = groups(s, &f.harvests);
    // Cut after groups has run: f.harvests still counts the records of products beyond the
    // twelfth.
    if (f.byProduct.size() > 12) f.byProduct.resize(12);
  }
  return f;
}

// Each list of choices follows the filters above it and not its own value, so the user can move to
// another choice: departments follow the region, communes the region and department, species the
// sector. Stock, lots and alerts follow the source alone.
NationalExtras Consolidation::nationalExtras(std::int64_t source, const NationalFilters& filters) {
  NationalExtras x;
  const Sector& sector = sectorOf(filters.sector);
  const std::string where = std::string(kSource), order = std::string(kOrder);
  {
    sql::Statement s(*db_, "SELECT departement, departement_key, MIN(" + order + ") AS first_at FROM farms t WHERE " +
                              where + " AND (:r = '' OR t.region_key = :r) GROUP BY departement, departement_key "
                                      "ORDER BY first_at");
    bindFilters(s, source, filters);
    x.departements = choices(s);
  }
  {
    // Farms first, then growers, each in record order.
    const std::string test =
        where +
        " AND (:r = '' OR t.region_key = :r) AND (:d = '' OR t.departement_key = :d OR (t.departement_key = '' AND "
        "EXISTS (SELECT 1 FROM farms f WHERE f.source_id = t.source_id AND f.region_key = t.region_key AND "
        "f.commune_key = t.commune_key AND f.departement_key = :d)))";
    // The large constant puts every grower after every farm: a farm at source 3, seq 7 sorts at
    // 3000000007, the grower in the same position at 4000000003000000007, which still fits in 64
    // bits. A commune found in both tables keeps its farm position through MIN.
    sql::Statement s(*db_, "SELECT commune, commune_key, MIN(o) AS first_at FROM ("
                          "SELECT commune, commune_key, " + order + " AS o FROM farms t WHERE " + test +
                              " UNION ALL SELECT commune, commune_key, 4000000000000000000 + " + order +
                              " AS o FROM growers t WHERE " + test +
                              ") u GROUP BY commune, commune_key ORDER BY first_at");
    bindFilters(s, source, filters);
    x.communes = choices(s);
  }
  {
    sql::Statement s(*db_, "SELECT espece, espece_key, MIN(" + order + ") AS first_at FROM cycles t WHERE " + where +
                              " AND " + sectorTest(sector, "t.espece_key") +
                              " GROUP BY espece, espece_key ORDER BY first_at");
    bindFilters(s, source, filters);
    x.species = choices(s);
  }
  {
    // kSource cannot serve here, because this table's own key is called id and not source_id.
    sql::Statement s(*db_, "SELECT COALESCE(SUM(stock_lines), 0), COALESCE(SUM(lots), 0) FROM sources t "
                          "WHERE (:src = 0 OR t.id = :src)");
    s.bind(":src", source);
    if (s.step()) x.stockLines = static_cast<std::size_t>(s.integer(0)), x.lots = static_cast<std::size_t>(s.integer(1));
  }
  {
    sql::Statement s(*db_, "SELECT COUNT(*) FROM alerts t WHERE " + where);
    s.bind(":src", source);
    if (s.step()) x.alertCount = static_cast<std::size_t>(s.integer(0));
    // The limit applies to the lines shown; alertCount above covers them all.
    sql::Statement first(*db_, "SELECT line FROM alerts t WHERE " + where + " ORDER BY source_id, seq LIMIT 8");
    first.bind(":src", source);
    while (first.step()) x.firstAlerts.push_back(first.text(0));
  }
  return x;
}

// Rebuilds the figures from the name and value rows that Writer stored. Values are added up over
// the sources chosen, so with one source each sum is the stored value itself. The names here must
// stay those Writer uses, since a name that no branch knows is passed over.
BiFigures Consolidation::bi(std::int64_t source) {
  BiFigures f;
  double yieldSum = 0, singleMean = 0;
  std::size_t yieldSources = 0;
  std::array<double, kBiIndicatorCount> indicators{};
  sql::Statement s(*db_, "SELECT name, SUM(value), COUNT(*), MAX(value) FROM bi_figures t WHERE " +
                            std::string(kSource) + " GROUP BY name");
  s.bind(":src", source);
  while (s.step()) {
    const std::string name = s.text(0);
    const double sum = s.real(1);
    const auto n = static_cast<std::size_t>(sum);
    if (name.starts_with("count:")) {
      // The number after the prefix is the register's position: "count:3" fills counts[3]. The
      // prefix lengths are 6, 11 and 10, and the remainder keeps the position within the array.
      f.counts[std::stoul(name.substr(6)) % kBiSourceCount] = n;
    } else if (name.starts_with("unreadable:")) {
      // Stored as 1 or 0 per structure, so one unreadable register among the sources is enough to
      // set the flag.
      f.unreadable[std::stoul(name.substr(11)) % kBiSourceCount] = sum > 0;
    } else if (name.starts_with("indicator:")) {
      indicators[std::stoul(name.substr(10)) % kBiIndicatorCount] = sum;
    } else if (name == "cyclesRunning") {
      f.cyclesRunning = n;
    } else if (name == "cyclesOther") {
      f.cyclesOther = n;
    } else if (name == "harvestedKg") {
      f.harvestedKg = sum;
    } else if (name == "deliveriesDone") {
      f.deliveriesDone = n;
    } else if (name == "deliveriesTotal") {
      f.deliveriesTotal = n;
    } else if (name == "lotsDone") {
      f.lotsDone = n;
    } else if (name == "lotsTotal") {
      f.lotsTotal = n;
    } else if (name == "measurableLots") {
      f.measurableLots = n;
    } else if (name == "yieldSum") {
      yieldSum = sum;
    } else if (name == "yieldMean") {
      // COUNT(*) is here the number of structures that stored a mean. MAX is that mean when there
      // is one, and goes unused otherwise.
      yieldSources = static_cast<std::size_t>(s.integer(2));
      singleMean = s.real(3);
    }
  }
  for (std::size_t i = 0; i < kBiSourceCount; ++i) {
    f.total += f.counts[i];
    if (f.counts[i] > 0) ++f.withData;
  }
  // One structure's mean as it computed it; several: the mean over all their lots.
  if (f.measurableLots > 0)
    f.meanYield = yieldSources == 1 ? singleMean : yieldSum / static_cast<double>(f.measurableLots);
  // The rows supply everything but the value, so stored indicators rely on their position in
  // biIndicatorRows: a reordering would attach old values to other indicators.
  for (std::size_t i = 0; i < kBiIndicatorCount; ++i) {
    f.indicators.push_back(biIndicatorRows()[i]);
    f.indicators.back().value = indicators[i];
  }
  return f;
}

}  // namespace norvel::decision
