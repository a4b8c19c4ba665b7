/*
 * Feeds backups of small stores into a consolidation database and checks what it then reports, on
 * SQLite and on PostgreSQL. The usual path is a RecordStore filled with JSON registers, a backup
 * written to disk, an import, then a comparison of figures turned into text. The reference is
 * computed from the source store by computeNational and computeBi, so few totals are written out
 * by hand. Dates matter: a source gives way only to a backup created later than the one it holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef NORVEL_WITH_GENERATOR
#include "bench/generator.h"
#endif
#include "core/clock.h"
#include "core/french.h"
#include "core/store_keys.h"
#include "decision/consolidation.h"
#include "decision/consolidation_sql.h"
#include "reports/backup.h"
#include "bench/postgres_server.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using decision::Consolidation;

// Milliseconds in a day: 24 × 3,600,000 = 86,400,000. Added to kJan2026, it dates a backup one day
// newer than the first.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kJan2026 = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

// Two decimals absorb the tiny differences that floating-point sums show when their terms are
// added in another order.
std::string fr(double v) { return french::number(v, 2); }

// Every figure of the national page, as text, so that a sum taken in another
// order shows as a difference only where the page would show one.
std::string describe(const decision::NationalFigures& f) {
  std::string s = "maraichers " + fr(static_cast<double>(f.growers)) + " exploitations " +
                  fr(static_cast<double>(f.farms)) + " surface " + fr(f.siteSurface) + " cultures " +
                  fr(static_cast<double>(f.cycles)) + " cultivee " + fr(f.cultivated) + " recoltes " +
                  fr(static_cast<double>(f.harvests)) + "\n";
  // The entries are written in the order they are listed, so a product or species in another
  // position fails the comparison even when its quantity is right.
  for (const auto& [label, q] : f.byProduct) s += "produit " + label + " " + fr(q) + "\n";
  for (const auto& [name, q] : f.bySpecies) s += "espece " + name + " " + fr(q) + "\n";
  // Regions carry no name here: each is recognised by its position, so both sides must list them
  // in the same order.
  for (const auto& r : f.regions)
    s += "region " + std::to_string(r.growers) + " " + std::to_string(r.farms) + " " + fr(r.surface) + "\n";
  return s;
}

std::string describe(const decision::BiFigures& f) {
  std::string s;
  // The "!" separates a register that could not be read from an empty one, as both may count 0
  // records.
  for (std::size_t i = 0; i < decision::kBiSourceCount; ++i)
    s += std::to_string(f.counts[i]) + (f.unreadable[i] ? "!" : "") + " ";
  // A missing mean yield is written as a dash, so that it cannot pass for a yield of 0.
  s += "\ntotal " + std::to_string(f.total) + " avec " + std::to_string(f.withData) + " cultures " +
       std::to_string(f.cyclesRunning) + "/" + std::to_string(f.cyclesOther) + " kg " +
       french::number(f.harvestedKg, 1) + " livraisons " + std::to_string(f.deliveriesDone) + "/" +
       std::to_string(f.deliveriesTotal) + " lots " + std::to_string(f.lotsDone) + "/" + std::to_string(f.lotsTotal) +
       " mesurables " + std::to_string(f.measurableLots) + " rendement " +
       (f.meanYield ? french::number(*f.meanYield, 1) : "—") + "\n";
  for (const auto& i : f.indicators) s += std::string(i.label) + " " + fr(i.value) + " " + std::string(i.caption) + "\n";
  return s;
}

// The filter sets a user reaches from the page: every sector, then regions,
// departments, communes and species offered by the data itself.
std::vector<decision::NationalFilters> filterSets(const decision::NationalData& d) {
  std::vector<decision::NationalFilters> out;
  for (const auto& s : decision::sectors()) {
    // A new filter for each sector, so that the species chosen for the previous one does not carry
    // over. Each sector gives at most four sets: itself, then itself with up to three species.
    decision::NationalFilters f;
    f.sector = std::string(s.id);
    out.push_back(f);
    const auto species = decision::speciesChoices(d, s.id);
    for (std::size_t i = 0; i < species.size() && i < 3; ++i) {
      f.species = species[i];
      out.push_back(f);
    }
  }
  // Each region gives at most 1 + 3 × (1 + 2 × 2) = 16 sets: the region, up to three departments,
  // and for each of these up to two communes with two sector settings.
  for (auto region : {"Tillabéri", "Dosso", "Niamey", ""}) {
    decision::NationalFilters f;
    f.region = region;
    out.push_back(f);
    const auto deps = decision::departementChoices(d, region);
    for (std::size_t i = 0; i < deps.size() && i < 3; ++i) {
      f.departement = deps[i];
      // The filter still holds the last commune of the previous department; without this, the new
      // department would be paired with a commune from another one.
      f.commune.clear();
      out.push_back(f);
      const auto communes = decision::communeChoices(d, region, deps[i]);
      for (std::size_t j = 0; j < communes.size() && j < 2; ++j) {
        f.commune = communes[j];
        out.push_back(f);
        // One more set combines commune and sector, then the sector goes back to "toutes" so that
        // the next commune or department is not narrowed too.
        f.sector = "bulbes";
        out.push_back(f);
        f.sector = "toutes";
      }
    }
  }
  return out;
}

// The same tests on each engine: the file beside the store, and a server of
// the tests' own.
class Consolidated : public ::testing::TestWithParam<std::string> {
 protected:
  // For SQLite, conninfo_ stays empty, which is how open() and rawConnection() choose the engine.
  // A fatal failure here makes GoogleTest skip the test body, so nothing runs against a server
  // that did not start.
  void SetUp() override {
    if (GetParam() != "postgresql") return;
    auto& server = bench::PostgresServer::shared();
    ASSERT_TRUE(server.running()) << server.failure();
    // SetUp runs before each test, so each one asks for a database of its own and does not see
    // sources left by another.
    conninfo_ = server.newDatabase();
  }
  std::string conninfo_;
  testing::TempDir dir;
  // Declared before the TimeContext that keeps its address, so the clock is destroyed after it.
  FixedClock clock{kJan2026};
  TimeContext time{&clock, TimeZone::utc()};
  // Numbers store files and backup files alike, so that no name is used twice within a test.
  int stores = 0;

  std::unique_ptr<RecordStore> newStore() {
    auto s = RecordStore::open(dir.path() + "/store-" + std::to_string(stores++) + ".sqlite3");
    EXPECT_TRUE(s);
    return s;
  }
  // Writes the backup of the store as it stands now, dated at the given instant. Later changes to
  // the store do not reach the file, which lets a test keep an older and a newer backup of the
  // same structure.
  std::string backupOf(RecordStore& store, std::int64_t at) {
    const std::string path = dir.path() + "/sauvegarde-" + std::to_string(stores++) + ".json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps the bytes as they were built.
    std::ofstream(path, std::ios::binary) << reports::buildBackup(store, at).text;
    return path;
  }
  // The path is the same for the whole test, so a second open() finds the SQLite database left by
  // the first.
  std::string file() const { return dir.path() + "/" + std::string(decision::kConsolidationFileName); }
  // With an error pointer the caller expects a refusal and checks the message itself; without one,
  // a failed opening fails the test and prints the reason.
  std::unique_ptr<Consolidation> open(std::string* error = nullptr) {
    std::string e;
    auto c = conninfo_.empty() ? Consolidation::open(file(), &e) : Consolidation::openPostgres(conninfo_, dir.path(), &e);
    if (error) *error = e;
    else EXPECT_TRUE(c) << e;
    return c;
  }
  // Goes to the same database without passing through Consolidation, to write a state that its own
  // methods would not produce.
  std::unique_ptr<decision::sql::Connection> rawConnection() {
    return conninfo_.empty() ? decision::sql::openSqlite(file(), nullptr) : decision::sql::openPostgres(conninfo_, nullptr);
  }
  // Ids are given by the database, so tests look sources up by name. An unknown name gives -1.
  static std::int64_t idOf(Consolidation& c, std::string_view name) {
    for (const auto& s : c.sources())
      if (s.name == name) return s.id;
    return -1;
  }

  // A cooperative whose registers meet the page's edge cases: a grower
  // without department, records without anchor, tonnes and text quantities,
  // a register stored as an object.
  void fillEdgeCases(RecordStore& s, std::string_view name) {
    // ASSERT_TRUE returns from the lambda alone: a failed write is reported, but the registers
    // after it are still written.
    auto put = [&](std::string_view key, std::string_view json) { ASSERT_TRUE(s.writeText(key, json)); };
    // The "nom" given here becomes the name of the source, by which a later backup is matched to
    // it.
    put(keys::structure, R"({"nom":")" + std::string(name) + R"(","type":"Coopérative"})");
    // "tillaberi", without accent or capital, must be counted as it is on the store's own page,
    // where the farm below spells the region "Tillabéri".
    put(keys::maraichers, R"([{"id":"g1","region":"Dosso","commune":"Gaya"},)"
                          R"({"id":"g2","region":"tillaberi","commune":"Kollo"},{"id":"g3","region":"Dosso","commune":"Loga"}])");
    // One area is text with a decimal comma and the other is negative, so both computations must
    // treat such values alike.
    put(keys::exploitations,
        R"([{"id":"f1","region":"Dosso","departement":"Gaya","commune":"Gaya","superficie":"1,5"},)"
        R"({"id":"f2","region":"Tillabéri","departement":"Kollo","commune":"Kollo","superficie":-3}])");
    // The cycles reach a place by different links: c1 through a grower, c2 and c3 through a farm,
    // and c4 through neither. The blank species of c4 also tests how unnamed entries are handled.
    put(keys::cultures,
        R"([{"id":"c1","espece":"Oignon","statut":"En cours","surface":200,"maraicherId":"g1"},)"
        R"({"id":"c2","espece":"Tomate","statut":"En cours","surface":"300","exploitationId":"f2"},)"
        R"({"id":"c4","espece":" ","statut":"En cours","surface":"12,5"},)"
        R"({"id":"c3","espece":"Carotte","statut":"Terminée","surface":50,"exploitationId":"f1"}])");
    // "Tomate" and "tomate" come in kg, t and tonnes, with a quantity as text, beside a unit that
    // is no weight and a record with neither product nor unit.
    put(keys::production,
        R"([{"cultureId":"c2","produit":"Tomate","quantite":10,"unite":"kg","exploitationId":"f2"},)"
        R"({"produit":"Tomate","quantite":2,"unite":"t","exploitationId":"f2"},)"
        R"({"produit":"tomate","quantite":"1,5","unite":"tonnes","exploitationId":"f2"},)"
        R"({"produit":"Oignon","quantite":5,"unite":"sac","maraicherId":"g1"},{"produit":"","quantite":1}])");
    // Riz is under its alert threshold (3 against 5) and Mil is above it (9 against 5), so the
    // alert list is neither empty nor equal to the stock list.
    put(keys::stocks, R"([{"id":"s1","produit":"Riz","quantite":3,"unite":"sac","seuilAlerte":5},)"
                      R"({"id":"s2","produit":"Mil","quantite":9,"unite":"kg","seuilAlerte":5}])");
    put(keys::transformation, R"([{"statut":"Terminée","quantiteEntree":4,"quantiteSortie":1,"unite":"kg"},)"
                              R"({"statut":"En cours","quantiteEntree":"4","quantiteSortie":"3","unite":"kg"}])");
    // An object where a list is expected: the import must accept the backup and yet report this
    // register as unreadable.
    put(keys::qualite, R"({"resultat":"Non conforme"})");
  }

  // Every figure of one source equals what the pages compute on its own store.
  void expectSameAsStore(Consolidation& c, std::int64_t source, RecordStore& store) {
    const decision::NationalData d = decision::loadNational(store);
    for (const auto& f : filterSets(d)) {
      // Names the filter set in the failure message; otherwise a mismatch inside this loop would
      // not tell which set caused it.
      SCOPED_TRACE(f.sector + " | " + f.region + " | " + f.departement + " | " + f.commune + " | " + f.species);
      EXPECT_EQ(describe(c.national(source, f)), describe(decision::computeNational(d, f)));
      const decision::NationalExtras x = c.nationalExtras(source, f);
      EXPECT_EQ(x.departements, decision::departementChoices(d, f.region));
      EXPECT_EQ(x.communes, decision::communeChoices(d, f.region, f.departement));
      EXPECT_EQ(x.species, decision::speciesChoices(d, f.sector));
      EXPECT_EQ(x.stockLines, d.stockLines);
      // The count covers the full list of alerts while the texts stop at the first eight, so the
      // two are checked separately. The minimum keeps the range valid when there are fewer than
      // eight.
      EXPECT_EQ(x.alertCount, d.alerts.size());
      EXPECT_EQ(x.firstAlerts, std::vector<std::string>(d.alerts.begin(),
                                                        d.alerts.begin() + std::min<std::size_t>(8, d.alerts.size())));
      EXPECT_EQ(x.lots, d.lots);
    }
    // These figures take no filter, so one comparison outside the loop is enough.
    EXPECT_EQ(describe(c.bi(source)), describe(decision::computeBi(store)));
  }
};

// Opens the same database three times: new, already migrated, and marked with a version above the
// one this code knows.
TEST_P(Consolidated, SchemaIsMigratedOnceAndANewerOneIsRefused) {
  {
    auto c = open();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->schemaVersion(), 1);
  }
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->schemaVersion(), 1);
  EXPECT_TRUE(again->sources().empty());
  // Closes the database before the raw connection writes to it.
  again.reset();
  // Version 99 is far above the current 1, so the next opening must refuse the database instead of
  // working on a schema it does not know.
  ASSERT_TRUE(rawConnection()->exec("INSERT INTO schema_migrations(version, applied_at) VALUES (99, 'plus tard')"));
  std::string error;
  EXPECT_FALSE(open(&error));
  EXPECT_EQ(error, "Cette base de consolidation vient d'une version plus récente du logiciel.");
}

// Imports several structures into one database, then checks each source alone against its own
// store, and source 0, which stands for them together, against their sum.
TEST_P(Consolidated, OneSourceGivesTheFiguresOfItsOwnStore) {
  auto c = open();
  auto edge = newStore();
  fillEdgeCases(*edge, "Groupement de Gaya");
  ASSERT_EQ(c->importBackup(backupOf(*edge, kJan2026), time).error, "");
  // Stays empty when the generator is not built in; the checks below then run on the edge case
  // alone, with 1 + 0 sources expected.
  std::vector<std::unique_ptr<RecordStore>> generated;
#ifdef NORVEL_WITH_GENERATOR
  for (std::uint64_t seed : {3u, 11u}) {
    auto s = newStore();
    ASSERT_TRUE(bench::generate(*s, bench::Size::S, seed).ok);
    // Generated cooperatives share a name: each gets its own.
    Json structure = s->readObject(keys::structure, Json::object());
    structure.set("nom", "Coopérative " + std::to_string(seed));
    ASSERT_TRUE(s->writeValue(keys::structure, structure));
    const auto outcome = c->importBackup(backupOf(*s, kJan2026), time);
    ASSERT_EQ(outcome.error, "");
    // A new name must add a source; if true, this import would have overwritten one of the earlier
    // structures.
    EXPECT_FALSE(outcome.replaced);
    // The stores are kept because the reference figures are computed from them further down.
    generated.push_back(std::move(s));
  }
#endif
  ASSERT_EQ(c->sources().size(), 1 + generated.size());
  expectSameAsStore(*c, idOf(*c, "Groupement de Gaya"), *edge);
  for (std::size_t i = 0; i < generated.size(); ++i) {
    SCOPED_TRACE(i);
    // Relies on sources() listing them in import order: the edge case came first, so generated[i]
    // is at i + 1.
    expectSameAsStore(*c, c->sources()[i + 1].id, *generated[i]);
  }

  // Every structure together: counts add up, the edge case's register stored
  // as an object is still reported.
  decision::NationalFigures all = c->national(0, {});
  // Grower ids such as g1 can occur in more than one structure, so the combined count must be the
  // plain sum and must not merge equal ids.
  std::size_t growers = 0, harvests = 0;
  for (const auto& s : c->sources()) {
    growers += c->national(s.id, {}).growers;
    harvests += c->national(s.id, {}).harvests;
  }
  EXPECT_EQ(all.growers, growers);
  EXPECT_EQ(all.harvests, harvests);
  const decision::BiFigures bi = c->bi(0);
  EXPECT_TRUE(bi.unreadable[15]);
  EXPECT_EQ(c->sources().front().state, "Vérifiée · format à vérifier : Qualité");
}

TEST_P(Consolidated, ANewerBackupReplacesItsSourceAndAnOlderOneIsRefused) {
  auto c = open();
  auto s = newStore();
  fillEdgeCases(*s, "Groupement de Gaya");
  // Written before the register changes: this file holds three growers, and the one built after
  // the change holds a single grower.
  const std::string first = backupOf(*s, kJan2026);
  ASSERT_TRUE(s->writeText(keys::maraichers, R"([{"id":"g9","region":"Zinder"}])"));
  const std::string second = backupOf(*s, kJan2026 + kDay);

  ASSERT_EQ(c->importBackup(first, time).error, "");
  EXPECT_EQ(c->national(0, {}).growers, 3u);
  const auto replaced = c->importBackup(second, time);
  ASSERT_EQ(replaced.error, "");
  EXPECT_TRUE(replaced.replaced);
  ASSERT_EQ(c->sources().size(), 1u);
  EXPECT_EQ(c->sources()[0].createdAt, "2026-01-02T00:00:00.000Z");
  EXPECT_EQ(c->national(0, {}).growers, 1u);
  // g9 is the one grower left and lives in Zinder, so this entry must count it, which also shows
  // that the rows of the first backup are gone.
  EXPECT_EQ(c->national(0, {}).regions[7].growers, 1u);

  // The creation date inside the backup decides, not the order of import: the file of 1 January
  // was accepted earlier but is refused once that of 2 January is in.
  EXPECT_EQ(c->importBackup(first, time).error,
            "Sauvegarde refusée : « Groupement de Gaya » a déjà une sauvegarde plus récente (2 janvier 2026 à 00:00) "
            "que celle-ci (1 janvier 2026 à 00:00). Les données précédentes de « Groupement de Gaya » sont conservées.");
  // The same backup again gets a message of its own, distinct from the one for an older date.
  EXPECT_EQ(c->importBackup(second, time).error, "Cette sauvegarde de « Groupement de Gaya » est déjà importée.");
  EXPECT_EQ(c->national(0, {}).growers, 1u);

  // Another structure is another source; removing one keeps the other.
  auto other = newStore();
  // The registers and their ids are the same as in the first structure; only the name differs, and
  // that is enough to make a second source.
  fillEdgeCases(*other, "Union de Kollo");
  ASSERT_EQ(c->importBackup(backupOf(*other, kJan2026), time).error, "");
  ASSERT_EQ(c->sources().size(), 2u);
  // Read before the removal, to show that the number grows when the data changes.
  const auto generation = c->generation();
  EXPECT_TRUE(c->removeSource(idOf(*c, "Groupement de Gaya")));
  EXPECT_GT(c->generation(), generation);
  // The name is no longer found, so idOf gives -1, and removing an unknown id must report false.
  EXPECT_FALSE(c->removeSource(idOf(*c, "Groupement de Gaya")));
  ASSERT_EQ(c->sources().size(), 1u);
  EXPECT_EQ(c->national(0, {}).growers, 3u);
}

TEST_P(Consolidated, OnlyVerifiedBackupsAreImported) {
  auto c = open();
  auto s = newStore();
  fillEdgeCases(*s, "Groupement de Gaya");
  const std::string good = reports::buildBackup(*s, kJan2026).text;
  auto file = [&](std::string_view name, std::string_view text) {
    const std::string path = dir.path() + "/" + std::string(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  // Four letters replace four, so the text is still valid JSON of the same length and only the
  // integrity check can tell the difference.
  std::string edited = good;
  edited.replace(edited.find("Gaya"), 4, "Gayo");
  std::string foreign = good;
  const std::string product = R"("id":"maraichage","nom":"NORVEL Maraîchage Pro")";
  // The replacement needs this exact block, with its key order and spacing. The message expected
  // below names the other product rather than a failed integrity check.
  foreign.replace(foreign.find(product), product.size(), R"("id":"elevage","nom":"NORVEL Élevage")");
  // The files are written while this table is built. The last path has no file behind it and must
  // give the same message as text that is not JSON.
  const std::pair<std::string, std::string> cases[] = {
      {file("edite.json", edited), std::string(reports::kIntegrityFailed)},
      {file("texte.json", "pas du JSON"), "Ce fichier n'est pas une sauvegarde NORVEL (format illisible)."},
      {file("objet.json", R"({"format":"autre","donnees":{}})"), "Ce fichier n'est pas une sauvegarde NORVEL."},
      {file("autre.json", foreign),
       "Cette sauvegarde vient de NORVEL Élevage : elle ne peut pas être restaurée dans NORVEL Maraîchage Pro."},
      {dir.path() + "/absent.json", "Ce fichier n'est pas une sauvegarde NORVEL (format illisible)."},
  };
  // The attempts share one database, so the empty source list that follows shows that none of them
  // left a source behind.
  for (const auto& [path, error] : cases) EXPECT_EQ(c->importBackup(path, time).error, error) << path;
  EXPECT_TRUE(c->sources().empty());
  EXPECT_EQ(c->importBackup(file("bonne.json", good), time).error, "");
  // Nothing of the scratch stores is left beside the database.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".import-"), std::string::npos) << e.path();
}

TEST_P(Consolidated, AnInterruptedImportKeepsThePreviousData) {
  auto c = open();
  auto s = newStore();
  fillEdgeCases(*s, "Groupement de Gaya");
  ASSERT_EQ(c->importBackup(backupOf(*s, kJan2026), time).error, "");
  // Kept as text, to be compared with what the database reports after the interrupted import.
  const std::string before = describe(c->national(0, {})) + describe(c->bi(0));
  Json many = Json::array();
  // Enough rows for progress to be reported at least twice from 70 percent on, which the stop
  // below depends on.
  for (int i = 0; i < 9000; ++i)
    many.push_back(Json::object({{"id", "g" + std::to_string(i)}, {"region", "Maradi"}}));
  ASSERT_TRUE(s->writeList(keys::maraichers, many));
  const std::string newer = backupOf(*s, kJan2026 + kDay);
  // Stopped while its rows are written: after the old ones were deleted.
  int calls = 0;
  // Below 70 percent the counter is not touched. From there the first call gives 1 < 2 and goes
  // on, and the second gives 2 < 2, which is false and stops the import.
  const auto stopped = c->importBackup(newer, time, [&](int percent) { return percent < 70 || ++calls < 2; });
  EXPECT_EQ(stopped.error, "Importation interrompue. Les données précédentes de « Groupement de Gaya » sont conservées.");
  // Still 2, so the callback is not called again once it has returned false.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(describe(c->national(0, {})) + describe(c->bi(0)), before);
  EXPECT_EQ(c->sources()[0].createdAt, "2026-01-01T00:00:00.000Z");
  // The same file goes in whole afterwards.
  ASSERT_EQ(c->importBackup(newer, time).error, "");
  EXPECT_EQ(c->national(0, {}).growers, 9000u);
}

// The parameter doubles as the suffix of the test names, so it must be made of letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Engines, Consolidated, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace norvel
