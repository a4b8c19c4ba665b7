#include "core/store_integrity.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/record_store.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A store of a few hundred records, closed: its log copied into the file.
std::string storeWithRecords(const std::string& folder) {
  const std::string file = folder + "/norvel-maraichage.sqlite3";
  auto store = RecordStore::open(file);
  Json list = Json::array();
  for (int i = 0; i < 400; ++i)
    list.push_back(Json::object({{"id", "id-" + std::to_string(i)}, {"nom", "Maraîcher numéro " + std::to_string(i)}}));
  EXPECT_TRUE(store->writeCollection("norvel-mar-maraichers-v1", list));
  EXPECT_TRUE(store->writeText("norvel-mar-structure", R"({"nom":"Coopérative"})"));
  EXPECT_EQ(store->damage(), "");
  EXPECT_EQ(store->checkIntegrity(), "");
  return file;
}

void execOn(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Each kind of damage is told, the store refuses every write, and the file
// is exactly as it was found, log included, after the store is closed.
TEST(StoreIntegrity, DamageIsToldAndNothingIsWrittenOverIt) {
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> damage;
    std::string told;
  };
  const std::vector<Case> cases{
      {"rows table gone", [](const std::string& f) { execOn(f, "DROP TABLE elements"); },
       "la table « elements » a disparu"},
      {"records table gone", [](const std::string& f) { execOn(f, "DROP TABLE records"); },
       "la table « records » a disparu"},
      {"bytes flipped",
       [](const std::string& f) {
         std::string b = bytesOf(f);
         for (std::size_t i = 0; i < 200; ++i) b[2 * 4096 + i] = static_cast<char>(~b[2 * 4096 + i]);
         std::ofstream(f, std::ios::binary) << b;
       },
       "le contrôle d'intégrité"},
      {"not a database",
       [](const std::string& f) {
         std::string b = bytesOf(f);
         for (std::size_t i = 0; i < 100; ++i) b[i] = 'x';
         std::ofstream(f, std::ios::binary) << b;
       },
       "le fichier n'est pas une base de données lisible"}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string file = storeWithRecords(dir.path());
    c.damage(file);
    const std::string before = bytesOf(file);
    {
      std::string error;
      auto store = RecordStore::open(file, &error);
      ASSERT_TRUE(store) << c.what << ": " << error;
      EXPECT_EQ(store->damage().rfind(c.told, 0), 0u) << c.what << ": " << store->damage();
      EXPECT_FALSE(store->writeText("norvel-mar-structure", "{}")) << c.what;
      EXPECT_FALSE(store->writeCollection("norvel-mar-clients-v1", Json::array())) << c.what;
      store->remove("norvel-mar-structure");
      EXPECT_EQ(store->checkIntegrity().rfind(c.told, 0), 0u) << c.what;
    }
    EXPECT_EQ(bytesOf(file), before) << c.what;
    EXPECT_FALSE(fs::exists(file + "-wal") && fs::file_size(file + "-wal") > 0) << c.what;
  }
}

// Damage found on request (the settings page) makes the store read-only too.
TEST(StoreIntegrity, FoundOnRequestWhileOpen) {
  testing::TempDir dir;
  const std::string file = storeWithRecords(dir.path());
  auto store = RecordStore::open(file);
  ASSERT_EQ(store->damage(), "");
  execOn(file, "DROP TABLE collections");
  EXPECT_EQ(store->checkIntegrity(), "la table « collections » a disparu");
  EXPECT_EQ(store->damage(), "la table « collections » a disparu");
  EXPECT_FALSE(store->writeText("norvel-mar-structure", "{}"));
}

// A restore starts on a new file: the damaged one keeps its bytes under a
// name of its own, beside it.
TEST(StoreIntegrity, StartingAfreshSetsTheDamagedFileAside) {
  testing::TempDir dir;
  const std::string file = storeWithRecords(dir.path());
  execOn(file, "DROP TABLE elements");
  const std::string before = bytesOf(file);
  auto store = RecordStore::open(file);
  ASSERT_NE(store->damage(), "");
  std::string error;
  const std::string aside = store->startAfresh(error);
  ASSERT_NE(aside, "") << error;
  EXPECT_EQ(aside.rfind(file + ".endommage-", 0), 0u) << aside;
  EXPECT_EQ(bytesOf(aside), before);
  EXPECT_EQ(store->damage(), "");
  EXPECT_TRUE(store->listKeys().empty());
  ASSERT_TRUE(store->writeText("norvel-mar-structure", R"({"nom":"Restaurée"})"));
  store.reset();
  auto again = RecordStore::open(file);
  EXPECT_EQ(again->damage(), "");
  EXPECT_EQ(again->readText("norvel-mar-structure"), R"({"nom":"Restaurée"})");
  // A second restore on the same second never writes over the first file set aside.
  std::string kept = store_integrity::setAside(file, error);
  EXPECT_NE(kept, aside);
  EXPECT_EQ(bytesOf(aside), before);
}

// The check at opening is bounded: when time runs out nothing is reported
// as damage, and the store opens as usual.
TEST(StoreIntegrity, TheCheckStopsWhenTimeRunsOut) {
  testing::TempDir dir;
  const std::string file = storeWithRecords(dir.path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const auto late = store_integrity::examine(db, std::chrono::milliseconds(0));
  EXPECT_FALSE(late.complete);
  EXPECT_EQ(late.damage, "");
  const auto inTime = store_integrity::examine(db, store_integrity::kAtOpening);
  EXPECT_TRUE(inTime.complete);
  EXPECT_EQ(inTime.damage, "");
  sqlite3_close(db);
}

}  // namespace
}  // namespace norvel
