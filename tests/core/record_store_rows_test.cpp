// Lists held as rows: the text stays what writing the whole list gives, after
// any edits, a move from the earlier layout, a refused or interrupted write.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>
#include <set>

#ifdef NORVEL_WITH_GENERATOR
#include "bench/generator.h"
#endif
#include "core/record_store.h"
#include "core/store_keys.h"
#include "support/node_oracle.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// Checks that lists kept as one row per element still read back as the exact text of the whole
// list. The tests write lists through RecordStore and compare readText with a reference: the
// output of a Node script, the value's own stringify, or the text that was there before. Where the
// claim is about the storage itself, they count row writes through the store or look into the
// tables with queryFile.
std::string unhex(std::string_view hex) {
  std::string out;
  // Two digits make one byte, so "c3a9" gives the two bytes of é; an odd digit at the end is
  // dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Runs one query on the file with its own connection.
std::string queryFile(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  std::string out;
  // A statement that does not prepare gives an empty string, just like a query without rows. Only
  // the first column is read, and rows are joined with '|'.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!out.empty()) out += '|';
      const auto* t = sqlite3_column_text(st, 0);
      out += t ? reinterpret_cast<const char*>(t) : "";
    }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

class RowsTest : public ::testing::Test {
 protected:
  std::string file() const { return dir.path() + "/store.sqlite3"; }
  // The path is fixed, so calling this again reopens the same file. In "store = open()" the new
  // store is opened before the old one is destroyed, so both are briefly open together.
  std::unique_ptr<RecordStore> open() {
    std::string error;
    auto s = RecordStore::open(file(), &error);
    EXPECT_TRUE(s) << error;
    return s;
  }
  testing::TempDir dir;
};

// Random inserts (mostly at the front), replacements and removals, written
// after each few edits; the stored text must be Node's stringify of the list.
TEST_F(RowsTest, RandomEditsAlwaysStoreTheStringifyOfTheIntendedList) {
  auto store = open();
  std::mt19937 rng(7);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  int serial = 0;
  auto element = [&]() -> Json {
    // Cases 0 to 4 give the odd shapes, one chance in twelve each; the other seven chances give an
    // ordinary record with its own text id.
    switch (pick(12)) {
      case 0: return Json();
      // Eighths are exact in binary, so 7 gives 0.875 and no rounding enters the comparison.
      case 1: return Json(static_cast<double>(pick(1000)) / 8);
      case 2: return Json::object({{"nom", "sans id é"}, {"n", serial++}});
      case 3: return Json::object({{"id", serial++}});
      case 4: return Json::object({{"id", "r" + std::to_string(pick(std::max(serial, 1)))}});  // maybe a duplicate id
      // The note holds quotes, which must be escaped, and U+2028, which JSON.stringify leaves as
      // it is.
      default: return Json::object({{"id", "r" + std::to_string(serial++)}, {"quantite", 1.5}, {"note", "\"\u2028\""}});
    }
  };
  Json list = Json::array();
  std::string ops;
  std::vector<std::string> stored;
  for (int write = 0; write < 300; ++write) {
    // Every tenth write groups 1 to 40 edits, the others 1 to 3, so both small and large
    // differences are stored.
    const std::size_t edits = 1 + pick(write % 10 == 0 ? 40 : 3);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t n = list.size();
      const std::size_t kind = n == 0 ? 0 : pick(10);
      if (kind < 5) {
        // Kinds 0 to 2 insert in front and 3 to 4 at any place, the end included, hence n + 1.
        // Kinds 5 to 7 replace and 8 to 9 remove; an empty list can only take an insertion.
        const std::size_t at = kind < 3 || n == 0 ? 0 : pick(n + 1);
        Json v = element();
        // The text is taken before v is moved into the list.
        ops += R"({"insert":)" + std::to_string(at) + R"(,"value":)" + v.stringify() + "}\n";
        list.insert(at, std::move(v));
      } else if (kind < 8) {
        const std::size_t at = pick(n);
        Json v = list[at].isObject() ? list[at] : element();
        if (v.isObject()) v.set("edit", serial++);
        ops += R"({"replace":)" + std::to_string(at) + R"(,"value":)" + v.stringify() + "}\n";
        list.setItem(at, std::move(v));
      } else {
        const std::size_t at = pick(n);
        ops += R"({"remove":)" + std::to_string(at) + "}\n";
        list.erase(at);
      }
    }
    ops += "{\"write\":true}\n";
    ASSERT_TRUE(store->writeList("k", list));
    stored.push_back(*store->readText("k"));
    ASSERT_EQ(store->readList("k").stringify(), stored.back()) << "the cache holds what is stored";
    if (write % 50 == 49) {
      store = open();
      ASSERT_EQ(*store->readText("k"), stored.back());
      list = store->readList("k");  // fresh nodes: every element is new to the next diff
    }
  }
  // The whole log goes to Node in one run. Each write marker answers to one line of output, in
  // hexadecimal, so the lines pair up with the texts gathered in stored.
  const auto expected = testing::lines(testing::runNodeOracle("list_edits.js", ops));
  ASSERT_EQ(expected.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], unhex(expected[i])) << "write " << i;
}

TEST_F(RowsTest, ASaveWritesOnlyTheRowsThatChanged) {
  auto store = open();
  Json list = Json::array();
  for (int i = 0; i < 2000; ++i) list.push_back(Json::object({{"id", "r" + std::to_string(i)}}));
  ASSERT_TRUE(store->writeList("k", list));
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    // Removals count as row writes too. "one replaced" keeps the id and costs 1. "three at once"
    // costs 4: one for the removal, one for the insertion and two for the replacement, whose id
    // changes.
    std::size_t rows;
  } cases[] = {
      {"nothing", [](Json&) {}, 0},
      {"one first", [](Json& l) { l.insert(0, Json::object({{"id", "neuf"}})); }, 1},
      {"one last", [](Json& l) { l.push_back(Json::object({{"id", "fin"}})); }, 1},
      {"one replaced", [](Json& l) { l.setItem(1000, Json::object({{"id", l[1000].str("id")}, {"v", 2}})); }, 1},
      {"one removed", [](Json& l) { l.erase(1500); }, 1},
      {"three at once", [](Json& l) { l.erase(3); l.insert(0, Json::object({{"id", "x"}})); l.setItem(9, Json::object({{"id", "y"}})); }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits the result of the case before it. Starting from readList keeps the untouched
    // elements shared with the store, so only the edited ones are new to the comparison.
    Json next = store->readList("k");
    c.edit(next);
    const std::size_t before = store->rowWrites();
    ASSERT_TRUE(store->writeCollection("k", next));
    EXPECT_EQ(store->rowWrites() - before, c.rows);
    EXPECT_EQ(*store->readText("k"), next.stringify());
  }
  // By now r0 is third in the list, behind x and neuf, yet its pos is still 0: pos gives the order
  // of the rows, not the index in the list.
  EXPECT_EQ(queryFile(file(), "SELECT pos FROM elements WHERE id = 'r0'"), "0") << "an insertion in front moves nothing";
  store = open();
  // From 2000 elements, the cases add two, remove one, then remove and add one more: 2001.
  EXPECT_EQ(store->readList("k").size(), 2001u);
}

TEST_F(RowsTest, EarlierStoresMoveToRowsInOneTransactionTextForText) {
  std::vector<std::pair<std::string, std::string>> old;
  // Keys whose text must stay in one piece in the records table; the others must have moved to
  // rows.
  std::set<std::string> expectedWhole;
#ifdef NORVEL_WITH_GENERATOR
  for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed)) {
    old.emplace_back(c.key, c.value.stringify());
    if (!c.list) expectedWhole.insert(c.key);
  }
#endif
  // Only d-melange and d-liste-vide are expected to become rows. Written again from its elements,
  // "[1, 2]" would lose its space and 1.50 would become 1.5, and d-doublon uses one id twice.
  const std::pair<const char*, const char*> damaged[] = {
      {"d-ouvert", "{"},           {"d-objet", "{}"},          {"d-nombre", "42"},
      {"d-vide", ""},              {"d-espaces", "[1, 2]"},    {"d-doublon", R"([{"id":"a"},{"id":"a","n":2}])"},
      {"d-melange", R"([null,{"id":7},{"nom":"x"},[1],"t",{"id":"b"}])"}, {"d-liste-vide", "[]"},
      {"d-texte", "oui"},          {"d-tronque", R"([{"id":"a"},)"}, {"d-nombres", "[1.50,1e21]"},
  };
  for (const auto& [k, v] : damaged) {
    old.emplace_back(k, v);
    if (std::string_view(k) != "d-melange" && std::string_view(k) != "d-liste-vide") expectedWhole.insert(k);
  }
  {
    // The earlier layout is built directly with SQLite, so the store meets it for the first time
    // when it opens the file below.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records VALUES(?1, ?2)", -1, &st, nullptr);
    for (const auto& [k, v] : old) {
      // SQLITE_STATIC makes no copy; the strings in old outlive the step that reads them. Passing
      // the length also lets the empty text in as a text, not as a NULL.
      sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  {
    auto store = open();
    ASSERT_TRUE(store);
    std::vector<std::string> keys;
    for (const auto& [k, v] : old) {
      keys.push_back(k);
      EXPECT_EQ(*store->readText(k), v) << k;
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(store->listKeys(), keys);
  }
  std::string whole;
  // A std::set is sorted byte by byte, as SQLite's default ORDER BY is, so the two joined strings
  // can be compared directly.
  for (const auto& k : expectedWhole) whole += (whole.empty() ? "" : "|") + k;
  EXPECT_EQ(queryFile(file(), "SELECT key FROM records ORDER BY key"), whole)
      << "what rows could not give back byte for byte stays whole";
  auto store = open();
  for (const auto& [k, v] : old) EXPECT_EQ(*store->readText(k), v) << k << " after a second opening";
}

TEST_F(RowsTest, AnEngineErrorInTheMiddleOfAManyRowWriteChangesNothing) {
  auto store = open();
  Json list = Json::array();
  for (int i = 0; i < 200; ++i) list.push_back(Json::object({{"id", "r" + std::to_string(i)}}));
  ASSERT_TRUE(store->writeList("k", list));
  ASSERT_TRUE(store->writeList("autre", list));
  const std::string before = *store->readText("k");
  const int pages = std::stoi(queryFile(file(), "PRAGMA page_count"));
  // Leaves room for two more pages, while 400 records with 300 bytes of filler need about 120,000
  // bytes. The write therefore starts well and fails on the way.
  store->limitPagesForTests(pages + 2);
  Json next = list;
  const std::string filler(300, 'x');
  for (int i = 0; i < 400; ++i) next.insert(0, Json::object({{"id", "n" + std::to_string(i)}, {"f", filler}}));
  // The refused write also removes an old element, so a removal has to be undone as well as the
  // insertions.
  next.erase(next.size() - 1);
  EXPECT_FALSE(store->writeList("k", next));
  // Emptying autre comes first and would fit; it must be undone when k fails.
  EXPECT_FALSE(store->groupedWrite({{"autre", Json::array()}, {"k", next}}));
  EXPECT_EQ(*store->readText("k"), before);
  EXPECT_EQ(store->readList("k").stringify(), before);
  EXPECT_EQ(store->readList("autre").size(), 200u);
  store->limitPagesForTests(1 << 30);
  EXPECT_TRUE(store->writeList("k", next)) << "the store works on once space is back";
  store = open();
  EXPECT_EQ(*store->readText("k"), next.stringify());
  EXPECT_EQ(*store->readText("autre"), list.stringify());
}

}  // namespace
}  // namespace norvel
