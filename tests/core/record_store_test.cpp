/*
 * Runs RecordStore on a real SQLite file in a temporary directory, from tolerant reads to refused,
 * grouped and journalled writes. Many tests assign open() to store a second time, so that later
 * reads come from the file and not from the cache; that separates what was stored from what was
 * merely remembered. Refusals are provoked through faults(), and its keys and full settings stay
 * in force until a test resets them, so they must be cleared before a write that should succeed.
 * Code numbering, new ids and the move from an earlier table layout are tested without the
 * fixture.
 */
#include "core/record_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <set>

#include "core/codes.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store = open(); }
  // In store = open(), the new store is opened before the old one is destroyed, so two connections
  // to the file exist for a moment. Tests that need the file closed first call store.reset().
  std::unique_ptr<RecordStore> open() {
    std::string error;
    auto s = RecordStore::open(dir.path() + "/store.sqlite3", &error);
    EXPECT_TRUE(s) << error;
    return s;
  }
  // Dereferences the result unchecked, so it is only for texts known to be valid.
  static Json parse(const char* text) { return *Json::parse(text); }

  // Declared before store so that it is destroyed after it: the database closes while its
  // directory object still exists.
  testing::TempDir dir;
  std::unique_ptr<RecordStore> store;
};

TEST_F(RecordStoreTest, ReadsToleratesMissingDamagedAndOddlyShapedValues) {
  struct Case {
    const char* stored;  // nullptr: key absent
    const char* collection;
    const char* rows;
    bool rowsError;
    const char* list;
  } cases[] = {
      {nullptr, "[]", "[]", false, "[]"},
      {"", "[]", "[]", false, "[]"},
      {"{}", "[]", "[]", true, "[]"},
      {"42", "[]", "[]", true, "[]"},
      {"[{\"id\":", "[]", "[]", true, "[]"},
      {R"([{"id":"a"},{"nom":"sans id"},null,[1],{"id":7},"x"])", R"([{"id":"a"}])",
       R"([{"id":"a"},{"nom":"sans id"},{"id":7}])", false, R"([{"id":"a"},{"nom":"sans id"},null,[1],{"id":7},"x"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    store->remove("k");
    if (c.stored) {
      ASSERT_TRUE(store->writeText("k", c.stored));
    }
    // The three readers differ in strictness: readCollection keeps objects whose id is a string,
    // readRows keeps any object, and readList keeps all the elements. Thus {"id":7} is a row but
    // not part of the collection.
    EXPECT_EQ(store->readCollection("k").stringify(), c.collection);
    const auto rows = store->readRows("k");
    EXPECT_EQ(rows.rows.stringify(), c.rows);
    // An absent key or an empty text counts as an empty list without error; the flag is for text
    // that cannot be parsed or is not an array.
    EXPECT_EQ(rows.error, c.rowsError);
    EXPECT_EQ(store->readList("k").stringify(), c.list);
  }
}

TEST_F(RecordStoreTest, DamagedValueIsNeverRewrittenByReading) {
  ASSERT_TRUE(store->writeText(keys::structure, "{\"nom\":"));
  const Json defaults = Json::object({{"nom", "Coopérative maraîchère pilote"}});
  // The defaults stand in for the unreadable value in the result only; storing them would destroy
  // text that might still be recovered.
  EXPECT_EQ(store->readObject(keys::structure, defaults), defaults);
  EXPECT_EQ(store->readCollection(keys::structure).size(), 0u);
  EXPECT_EQ(*store->readText(keys::structure), "{\"nom\":");
  // Reopening rules out a change that had reached only the file or only the cache.
  store = open();
  EXPECT_EQ(*store->readText(keys::structure), "{\"nom\":");
}

TEST_F(RecordStoreTest, WritesAreCompactWebJsonAndSurviveReopening) {
  const Json list = parse(R"([{"id":"b","nom":"Aïssa","surface":1.50,"n":1e21},{"id":"a","prix":100.0}])");
  ASSERT_TRUE(store->writeCollection(keys::maraichers, list));
  // The stored text is what the writer produces, not the text that was parsed: 1.50 becomes 1.5
  // and 100.0 becomes 100. Records stay in their given order, b before a.
  EXPECT_EQ(*store->readText(keys::maraichers),
            R"([{"id":"b","nom":"Aïssa","surface":1.5,"n":1e+21},{"id":"a","prix":100}])");
  store = open();
  EXPECT_EQ(store->readCollection(keys::maraichers), list);
  EXPECT_EQ(store->listKeys(), std::vector<std::string>{std::string(keys::maraichers)});
}

TEST_F(RecordStoreTest, CachedReadsShareTheStoredRecords) {
  ASSERT_TRUE(store->writeCollection("k", parse(R"([{"id":"a"},{"id":"b"}])")));
  // Forces the first read to parse the stored text, so the shared identity below comes from
  // reading and not from the list that was just written.
  store->dropCache();
  const Json first = store->readCollection("k");
  const Json second = store->readCollection("k");
  EXPECT_EQ(first.identity(), second.identity());
  // Sharing reaches across readers: both return the same node for a record.
  EXPECT_EQ(first[1].identity(), store->readList("k")[1].identity());
}

TEST_F(RecordStoreTest, RefusedWritesKeepTheOldValue) {
  const Json before = parse(R"([{"id":"a"}])");
  const Json after = parse(R"([{"id":"a"},{"id":"b"}])");
  ASSERT_TRUE(store->writeCollection("k", before));

  store->faults().keys.insert("k");
  EXPECT_FALSE(store->writeCollection("k", after));
  EXPECT_TRUE(store->writeCollection("other", after)) << "only the named key is refused";
  store->faults().keys.clear();

  // Counted from this assignment: x is the first write, k the second and y the third.
  store->faults().failAtWrite = 2;
  EXPECT_TRUE(store->writeCollection("x", after));
  EXPECT_FALSE(store->writeCollection("k", after)) << "the second write from now fails";
  EXPECT_TRUE(store->writeCollection("y", after)) << "and only that one";

  store->faults().full = true;
  EXPECT_FALSE(store->writeCollection("k", after));
  EXPECT_FALSE(store->writeText("k", "[]"));
  store->faults().full = false;

  // Checked from the cache first, then from the file after reopening, since a refused write must
  // leave both alone.
  EXPECT_EQ(store->readCollection("k"), before);
  store = open();
  EXPECT_EQ(store->readCollection("k"), before);
}

TEST_F(RecordStoreTest, EngineErrorsAreRefusedWritesNotCrashes) {
  // Written before the limit is set, so there is a value whose survival can be checked afterwards.
  ASSERT_TRUE(store->writeText("petit", "x"));
  store->limitPagesForTests(3);
  const std::string big(64 * 1024, 'a');
  EXPECT_FALSE(store->writeText("gros", big));
  // The value for b is tiny, but it shares a group with the oversized one and must be refused with
  // it.
  EXPECT_FALSE(store->groupedWrite({{"a", Json(big)}, {"b", Json(1)}}));
  EXPECT_FALSE(store->has("gros"));
  EXPECT_FALSE(store->has("b"));
  EXPECT_EQ(*store->readText("petit"), "x");
}

TEST_F(RecordStoreTest, GroupedWriteIsAllOrNothing) {
  ASSERT_TRUE(store->writeCollection("a", parse(R"([{"id":"1"}])")));
  ASSERT_TRUE(store->writeCollection("b", parse(R"([{"id":"2"}])")));
  const std::string oldA = *store->readText("a"), oldB = *store->readText("b");

  // The third write of the group is b, so a and nouvelle have already been accepted when the
  // failure comes. Both must be undone, and nouvelle must not exist at all.
  store->faults().failAtWrite = 3;
  EXPECT_FALSE(store->groupedWrite({{"a", parse("[]")}, {"nouvelle", parse("[]")}, {"b", parse("[]")}}));
  EXPECT_EQ(*store->readText("a"), oldA);
  EXPECT_EQ(*store->readText("b"), oldB);
  EXPECT_FALSE(store->has("nouvelle"));
  store = open();
  EXPECT_EQ(*store->readText("a"), oldA);
  EXPECT_FALSE(store->has("nouvelle"));

  // A write with std::nullopt deletes its key, in the same group as the ordinary writes.
  EXPECT_TRUE(store->groupedWrite({{"a", parse("[]")}, {"nouvelle", parse("[1]")}, {"b", std::nullopt}}));
  EXPECT_EQ(*store->readText("a"), "[]");
  EXPECT_EQ(*store->readText("nouvelle"), "[1]");
  EXPECT_FALSE(store->has("b"));
}

TEST_F(RecordStoreTest, JournalledWriteRunsOnceAndLeavesAJournalWhenInterrupted) {
  const std::string journalKey(keys::productionJournal);
  const Json journal = parse(R"({"posting":{"id":"p"}})");
  // The refused key comes second on purpose: stocks is listed before it, so a write that was not
  // grouped would leave stocks behind.
  std::vector<KeyWrite> targets{{"stocks", parse(R"([{"id":"s"}])")}, {"postings", parse(R"([{"id":"p"}])")}};

  // Targets refused: the journal stays for a replay, nothing else changed.
  store->faults().keys.insert("postings");
  EXPECT_EQ(store->journalledWrite(journalKey, journal, targets), JournalOutcome::Pending);
  store->faults().keys.clear();
  EXPECT_TRUE(store->has(journalKey));
  EXPECT_FALSE(store->has("stocks"));

  // A journal already there blocks the next operation of its kind.
  EXPECT_EQ(store->journalledWrite(journalKey, journal, targets), JournalOutcome::Busy);

  // Writes the targets and removes the journal, which frees the key: the last call of this test
  // can then finish as Done instead of Busy.
  EXPECT_TRUE(store->completeJournal(journalKey, targets));
  EXPECT_FALSE(store->has(journalKey));
  EXPECT_EQ(*store->readText("postings"), R"([{"id":"p"}])");

  // Journal refused: nothing at all is written.
  store->faults().keys.insert(journalKey);
  EXPECT_EQ(store->journalledWrite(journalKey, journal, {{"z", parse("[]")}}), JournalOutcome::Refused);
  EXPECT_FALSE(store->has("z"));
  store->faults().keys.clear();

  EXPECT_EQ(store->journalledWrite(journalKey, journal, {{"z", parse("[]")}}), JournalOutcome::Done);
  EXPECT_FALSE(store->has(journalKey));
  EXPECT_TRUE(store->has("z"));
}

TEST_F(RecordStoreTest, AWriteFromTheFilteredViewKeepsWhatTheViewLeftOutInPlace) {
  // The filtered view of this list is a and b, found at positions 1 and 4 of six; the other four
  // elements are what a write of the view must carry over.
  const char* stored = R"([null,{"id":"a","n":1},{"nom":"sans id"},{"id":7},{"id":"b"},42])";
  const Json c = parse(R"({"id":"c"})");
  struct Case {
    const char* what;
    std::function<Json(const Json& view)> edit;
    // Selects writeList instead of writeCollection, or sets the third field of a grouped write:
    // the list then replaces the stored one, and elements outside the view go too.
    bool whole;
    const char* expected;
  } cases[] = {
      {"replaced", [](const Json& v) { return records::withReplaced(v, 0, *Json::parse(R"({"id":"a","n":2})")); }, false,
       R"([null,{"id":"a","n":2},{"nom":"sans id"},{"id":7},{"id":"b"},42])"},
      {"inserted first", [&](const Json& v) { return records::withFirst(v, c); }, false,
       R"([{"id":"c"},null,{"id":"a","n":1},{"nom":"sans id"},{"id":7},{"id":"b"},42])"},
      {"appended", [&](const Json& v) { Json n = v; n.push_back(c); return n; }, false,
       R"([null,{"id":"a","n":1},{"nom":"sans id"},{"id":7},{"id":"b"},{"id":"c"},42])"},
      {"first removed", [](const Json& v) { return records::without(v, 0); }, false,
       R"([null,{"nom":"sans id"},{"id":7},{"id":"b"},42])"},
      {"last removed", [](const Json& v) { return records::without(v, 1); }, false,
       R"([null,{"id":"a","n":1},{"nom":"sans id"},{"id":7},42])"},
      {"all removed", [](const Json&) { return Json::array(); }, false, R"([null,{"nom":"sans id"},{"id":7},42])"},
      {"whole list", [&](const Json&) { return Json::array({c}); }, true, R"([{"id":"c"}])"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(store->writeText("k", stored));
    // The edit sees only the view, so its indexes count a as 0 and b as 1. An appended c lands
    // right after b, ahead of 42, because its place is taken from its neighbour in the view; an
    // inserted first record goes before the leading null.
    const Json next = k.edit(store->readCollection("k"));
    for (bool grouped : {false, true}) {
      // Restored for each pass, because the ungrouped write has already changed the value when the
      // grouped one starts.
      ASSERT_TRUE(store->writeText("k", stored));
      if (grouped)
        ASSERT_TRUE(store->groupedWrite({{"k", next, k.whole}}));
      else
        ASSERT_TRUE(k.whole ? store->writeList("k", next) : store->writeCollection("k", next));
      EXPECT_EQ(*store->readText("k"), k.expected);
      EXPECT_EQ(store->readList("k").stringify(), k.expected) << "the cache follows the stored text";
      // Builds the expected view by the collection's own rule, objects with a string id, so the
      // cached view is checked along with the full list.
      Json view = Json::array();
      const Json all = parse(k.expected);
      for (const Json& e : all.items())
        if (e.isObject() && e["id"].isString()) view.push_back(e);
      EXPECT_EQ(store->readCollection("k").stringify(), view.stringify());
    }
  }
  // A copy that holds elements outside the view is a whole array.
  ASSERT_TRUE(store->writeText("k", stored));
  // {"x":1} has no id and so cannot have come from the view; the array is therefore taken as
  // complete and nothing is merged in.
  ASSERT_TRUE(store->writeCollection("k", parse(R"([{"x":1},{"id":"a"}])")));
  EXPECT_EQ(*store->readText("k"), R"([{"x":1},{"id":"a"}])");
}

TEST_F(RecordStoreTest, AListIsNeverWrittenOverAValueThatIsNotAReadableArray) {
  const Json list = parse(R"([{"id":"a"}])");
  // The first two cannot be parsed; the other four are valid JSON but not arrays. Both kinds must
  // block a list write, because there are no elements to merge with and the old text would be
  // lost.
  for (const char* damaged : {"{", "[{\"id\":", "{}", "42", "\"x\"", "null"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(store->writeText("k", damaged));
    ASSERT_TRUE(store->writeText("autre", "[]"));
    store->readList("k");  // cached as read
    EXPECT_FALSE(store->writeCollection("k", list));
    EXPECT_FALSE(store->writeList("k", list));
    // The sound key is listed first, so the refusal must also hold back a write that would have
    // succeeded by itself.
    EXPECT_FALSE(store->groupedWrite({{"autre", list}, {"k", list, true}})) << "the whole group is refused";
    // Refused rather than Pending: the targets are checked before the journal is written, as a
    // journal that can never be completed would keep later operations Busy.
    EXPECT_EQ(store->journalledWrite("journal", parse("{}"), {{"autre", list}, {"k", list}}), JournalOutcome::Refused);
    EXPECT_FALSE(store->has("journal")) << "nothing written, not even the journal";
    EXPECT_EQ(*store->readText("k"), damaged);
    EXPECT_EQ(*store->readText("autre"), "[]");
    EXPECT_EQ(store->readList("autre").size(), 0u);
    EXPECT_TRUE(store->readRows("k").error);
  }
  // An empty text is an empty list; a single object may still be repaired whole.
  ASSERT_TRUE(store->writeText("k", ""));
  EXPECT_TRUE(store->writeCollection("k", list));
  EXPECT_EQ(*store->readText("k"), R"([{"id":"a"}])");
  ASSERT_TRUE(store->writeText(keys::structure, "{"));
  EXPECT_TRUE(store->writeValue(keys::structure, parse(R"({"nom":"GIE"})")));
}

// A write that was acknowledged is there after the process is killed.
TEST_F(RecordStoreTest, AcknowledgedWriteSurvivesAKill) {
  int ack[2];
  ASSERT_EQ(pipe(ack), 0);
  const std::string file = dir.path() + "/store.sqlite3";
  // SQLite connections must not be carried across a fork, so the parent closes its store first and
  // the child opens its own.
  store.reset();
  const pid_t child = fork();
  if (child == 0) {
    // The child must not use the test macros: a failure recorded in its copy of the process would
    // not reach the parent, so the result travels as one byte through the pipe.
    auto s = RecordStore::open(file);
    const bool ok = s && s->writeCollection("k", Json::array({Json::object({{"id", "a"}})}));
    const char c = ok ? '1' : '0';
    (void)!write(ack[1], &c, 1);
    pause();  // killed here, with the database still open
    // Reached only if pause returns. _exit skips the destructors and exit handlers inherited from
    // the parent.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child reports, so the kill cannot come before the write was acknowledged.
  ASSERT_EQ(read(ack[0], &c, 1), 1);
  // SIGKILL cannot be caught, so the child gets no chance to close the database or flush anything.
  kill(child, SIGKILL);
  // Waits until the child is gone, and with it its locks on the file, before the store is opened
  // again.
  waitpid(child, nullptr, 0);
  // Checked after the kill, so a failed write does not leave the child waiting in pause.
  ASSERT_EQ(c, '1');
  store = open();
  EXPECT_EQ(*store->readText("k"), R"([{"id":"a"}])");
}

TEST(Codes, NextCodeReadsTheNumberAsEachVariantSays) {
  using codes::CodeNumber;
  // "A1-B2-3" separates the variants: the digits at the end give 3, all digits joined give 123,
  // and the last segment gives 3. "LOT-12B" ends in a letter, so only AllDigits finds a number,
  // 12; the others fall back to 0.
  struct Case {
    const char* code;
    double endDigits, allDigits, lastSegment;
  } cases[] = {
      {"LOT-12B", 0, 12, 0}, {"FIN-AB", 0, 0, 0}, {"STK-0010", 10, 10, 10},
      {"A1-B2-3", 3, 123, 3}, {"X-", 0, 0, 0},   {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codes::codeNumber(c.code, CodeNumber::EndDigits), c.endDigits) << c.code;
    EXPECT_EQ(codes::codeNumber(c.code, CodeNumber::AllDigits), c.allDigits) << c.code;
    EXPECT_EQ(codes::codeNumber(c.code, CodeNumber::LastSegment), c.lastSegment) << c.code;
  }
  auto list = [](const char* text) { return *Json::parse(text); };
  EXPECT_EQ(codes::nextCode(list("[]"), "FIN", CodeNumber::EndDigits), "FIN-0001");
  // Four digits is a minimum width, not a limit.
  EXPECT_EQ(codes::nextCode(list(R"([{"code":"FIN-9999"}])"), "FIN", CodeNumber::EndDigits), "FIN-10000");
  // The highest number counts, not the last or the number of records; a record without a code is
  // passed over.
  EXPECT_EQ(codes::nextCode(list(R"([{"code":"STK-0003"},{"code":"STK-0010"},{"nom":"sans code"}])"), "STK",
                            CodeNumber::LastSegment),
            "STK-0011");
  EXPECT_EQ(codes::nextCode(list(R"([{"code":"STK-0010"},{"code":"STK-0003"}])"), "STK", CodeNumber::AllDigits),
            "STK-0011");
}

TEST(Codes, NewIdsAreDistinctVersion4Uuids) {
  // The 4 that opens the third group is the UUID version, and 8, 9, a or b at the start of the
  // fourth marks the variant.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = codes::newId();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // The set drops repeats, so a full count means that no id came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(RecordStoreFile, EarlierKeyedTableMovesToARowidTableWithItsRecords) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/old.sqlite3";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Creates the earlier layout by hand, with a damaged text as the second value, to show that the
  // move copies texts without parsing them.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;"
                         "INSERT INTO records VALUES('norvel-mar-maraichers-v1', '[{\"id\":\"a\",\"nom\":\"Issa\"}]'),"
                         "('norvel-mar-structure', '{\"nom\":');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto store = RecordStore::open(file);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->readCollection(keys::maraichers)[0].str("nom"), "Issa");
  EXPECT_EQ(*store->readText(keys::structure), "{\"nom\":") << "texts move byte for byte";
  // Shows that the moved table accepts writes; this is also the third key counted at the end.
  ASSERT_TRUE(store->writeValue(keys::exploitations, Json::array()));
  store.reset();

  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // sqlite_master keeps the text of the CREATE statement, so it shows which layout the table has
  // now.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'records'", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The text belongs to the statement, so it is copied into a string before sqlite3_finalize
  // releases it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).find("WITHOUT ROWID"),
            std::string::npos);
  sqlite3_finalize(st);
  sqlite3_close(db);
  // A second opening finds the table already moved and must leave it as it is: two moved keys and
  // one written make three.
  EXPECT_EQ(RecordStore::open(file)->listKeys().size(), 3u);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// What a page computes from a few registers stays valid while those do not
// change: a write elsewhere keeps their mark, a write of one of them, a
// dropped cache or a restore changes it.
TEST_F(RecordStoreTest, ChangesOfFewKeysMoveOnlyWhenOneOfThemChanges) {
  // Asks for the mark again at each call. Marks are only compared with one another; their content
  // is not relied on.
  const auto a = [&] { return store->changesOf({keys::production, keys::cultures}); };
  ASSERT_TRUE(store->writeList(keys::production, parse(R"([{"id":"r1"}])")));
  const std::string start = a();
  ASSERT_TRUE(store->writeList(keys::irrigation, parse(R"([{"id":"w1"}])")));
  ASSERT_TRUE(store->groupedWrite({{std::string(keys::stocks), parse(R"([{"id":"s1"}])")}}));
  EXPECT_EQ(a(), start) << "writes of other registers";
  // One watched key in a group is enough to move the mark, even with an unwatched one beside it.
  ASSERT_TRUE(store->groupedWrite({{std::string(keys::stocks), parse(R"([{"id":"s2"}])")},
                                   {std::string(keys::cultures), parse(R"([{"id":"c1"}])")}}));
  const std::string afterCultures = a();
  EXPECT_NE(afterCultures, start) << "a grouped write of one of them";
  ASSERT_TRUE(store->writeText(keys::production, "[]"));
  const std::string afterText = a();
  EXPECT_NE(afterText, afterCultures) << "a text write of one of them";
  store->dropCache();
  const std::string afterDrop = a();
  EXPECT_NE(afterDrop, afterText) << "the cache dropped";
  {
    // The predicate accepts each key it is given, and the only text put back belongs to an
    // unwatched register; the mark must move all the same.
    auto r = store->beginReplacement([](std::string_view) { return true; });
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->putText(keys::irrigation, "[]"));
    ASSERT_TRUE(r->commit());
  }
  EXPECT_NE(a(), afterDrop) << "a restore";
}

}  // namespace
}  // namespace norvel
