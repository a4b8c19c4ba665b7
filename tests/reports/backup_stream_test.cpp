// Backups of any size: written as a stream, checked and restored as the file
// is read. The whole-text implementation that came before is the oracle of
// the bytes; the store's JSON parser is the oracle of the reading.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#ifdef NORVEL_WITH_GENERATOR
#include "bench/generator.h"
#endif
#include "core/saved_records.h"
#include "core/store_keys.h"
#include "host/host_commands.h"
#include "host/linux/opener.h"
#include "host/linux/user_folders.h"
#include "reports/backup.h"
#include "reports/backup_json.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using reports::ByteReader;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> contents(RecordStore& store) {
  std::map<std::string, std::string> out;
  for (const auto& k : store.listKeys())
    if (!reports::isBookkeepingKey(k)) out[k] = store.readText(k).value_or("<absent>");
  return out;
}

// The envelope as the whole-text implementation built it: every value read
// whole, escaped, counted by parsing it, the header put in front.
std::string wholeTextEnvelope(RecordStore& store, std::int64_t nowMs) {
  std::string body = "{";
  std::int64_t records = 0;
  bool first = true;
  for (const auto& key : store.listKeys()) {
    if (reports::isBookkeepingKey(key)) continue;
    if (!first) body += ',';
    first = false;
    appendJsonString(body, key);
    body += ':';
    const auto text = store.readText(key);
    appendJsonString(body, text ? std::string_view(*text) : std::string_view());
    if (auto v = store.readValue(key); v && v->isArray()) records += static_cast<std::int64_t>(v->size());
  }
  body += '}';
  std::string head = R"({"format":"norvel-sauvegarde","versionFormat":1,"produit":)";
  Json::object({{"id", "maraichage"}, {"nom", "NORVEL Maraîchage Pro"}, {"version", "1.0.4"}}).stringifyTo(head);
  head += R"(,"creeLe":")" + isoInstant(nowMs) + R"(","enregistrements":)" + std::to_string(records) +
          R"(,"controle":")" + reports::sha256Hex(body) + R"(","donnees":)";
  return head + body + "}";
}

// Values of every shape a store holds: lists as rows, lists kept whole
// (numbers not in their shortest form, a repeated id), objects, plain texts,
// damage, and the characters that escaping treats apart.
void seedOddValues(RecordStore& store) {
  store.writeText(std::string(keys::structure), R"({"nom":"Coop \"Niamey\"","type":"ONG","tél":"+227 90 00 00 00"})");
  store.writeText(std::string(keys::stocks), R"([{"id":"s1","produit":"Tomate","quantite":1.5},{"id":"s2"},null,7])");
  store.writeText(std::string(keys::clients), R"([{"id":"c1","note":1.50}])");        // not the shortest form
  store.writeText(std::string(keys::ventes), R"([{"id":"v1"},{"id":"v1","x":2}])");    // the same id twice
  store.writeText(std::string(keys::maraichers), "pas du JSON");
  store.writeText("autre-cle", "\"a\xED\xA0\x80 é \xE2\x80\xA8 / \\\\ \\u0001 \t\n\"");
  store.writeText("texte-vide", "");
  store.writeText(std::string(keys::finances), "[]");
  store.writeText(std::string(keys::sauvegardeAutoActive), "non");  // bookkeeping: never saved
}

TEST(BackupStream, ABackupIsByteForByteWhatTheWholeTextImplementationWrote) {
  testing::TempDir dir;
  auto store = RecordStore::open(dir.path() + "/store.db");
  const std::int64_t now = 1'773'140'400'000;
  seedOddValues(*store);
  const auto built = reports::buildBackup(*store, now);
  EXPECT_EQ(built.text, wholeTextEnvelope(*store, now));
  EXPECT_EQ(built.records, 4 + 1 + 2);  // stocks, clients, ventes; finances is empty
  EXPECT_EQ(reports::readBackupFile(built.text).error, "");
  // Restored into another store, every value reads back as it was, and the
  // store's index of ids is there again.
  {
    auto other = RecordStore::open(dir.path() + "/other.db");
    ByteReader check(ByteReader::Text{built.text}), in(ByteReader::Text{built.text});
    const auto checked = reports::checkBackup(check);
    FixedClock clock(now);
    ASSERT_EQ(reports::restoreBackup(*other, TimeContext{&clock, TimeZone::utc()}, nullptr, checked, in).error, "");
    EXPECT_EQ(contents(*other), contents(*store));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir.path() + "/other.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'elements_id'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }

#ifdef NORVEL_WITH_GENERATOR
  // A cooperative's year as the generator makes it.
  for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed))
    ASSERT_TRUE(store->writeValue(c.key, c.value));
  EXPECT_EQ(reports::buildBackup(*store, now).text, wholeTextEnvelope(*store, now));
#endif

  // A register of a few thousand records, held as rows.
  Json list = Json::array();
  for (int i = 0; i < 5000; ++i)
    list.push_back(Json::object({{"id", "r" + std::to_string(i)}, {"nom", "Récolte « " + std::to_string(i) + " »"},
                                 {"kg", i * 0.25}}));
  store->writeList(keys::production, list);
  EXPECT_EQ(reports::buildBackup(*store, now).text, wholeTextEnvelope(*store, now));
}

// Validity and array length as the store's parser sees them, on hand-picked
// texts and on their random mutations.
TEST(BackupStream, TheValidatorReadsAsTheStoreParserReads) {
  std::vector<std::string> texts = {
      "[]", "[1,2,3]", " [ 1 , [2,[3]] , {\"a\":[4,5]} ] ", "{}", "{\"a\":1}", "\"x\"", "12", "-0.5e+3", "true",
      "null", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[\"a\\q\"]", "[\"\\u12G4\"]", "[\"\\u00e9\\ud800\"]",
      "[\"tab\there\"]", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{1:2}", "[1] x", "", "  ", "[\"\xff\xfe\"]",
      "[true,false,null,tru]", "{\"a\":{\"b\":{\"c\":[]}}}", "[1 2]", "[\"é\",\"\\/\"]", "0", "-", "[-01]",
      std::string(5001, '[') + std::string(5001, ']'), std::string(5000, '[') + std::string(5000, ']')};
  std::mt19937 rng(31);
  const std::string alphabet = "[]{}\",:\\ 0123456789.eE+-tfnulrsa\x01\xc3\xa9";
  const std::size_t base = texts.size();
  for (std::size_t i = 0; i < 3000; ++i) {
    std::string t = texts[i % base];
    if (t.size() > 200) continue;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1: if (at < t.size()) t.erase(at, 1); break;
        default: if (at < t.size()) t[at] = c;
      }
    }
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    const auto parsed = Json::parse(t);
    // Fed in pieces of every size, as the decoding hands them on.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, t.size() + 1}) {
      reports::JsonValidator v;
      for (std::size_t i = 0; i < t.size(); i += piece) v.feed(std::string_view(t).substr(i, piece));
      std::int64_t n = 0;
      const bool ok = v.finish(n);
      ASSERT_EQ(ok, parsed.has_value()) << "«" << t.substr(0, 80) << "» in pieces of " << piece;
      if (ok) EXPECT_EQ(n, parsed->isArray() ? static_cast<std::int64_t>(parsed->size()) : -1) << t;
    }
  }
}

// The strings of a file are decoded as the store's parser decodes them,
// across every boundary of the reading buffer.
TEST(BackupStream, StringsAreDecodedAsTheStoreParserDecodesThem) {
  const std::vector<std::string> donnees = {
      R"({"k":"plain"})",
      R"({"k":"\u00e9\/\"\\\b\f\n\r\t"})",
      R"({"k":"\ud83d\ude00 pair, \ud800 lone, \udc00 low, \ud800\ud800\udc00 high then pair"})",
      R"({"k":"\ud800\n after a lone high"})",
      "{\"k\":\"bad bytes \xff\xfe and \xc3 cut\"}",
      "{\"k\":\"\xE2\x80\xA8 \xF0\x9F\x8D\x85 tomate\"}",
      R"({"a":"[1,2]","b":"{\"x\":[3]}","c":""})",
  };
  testing::TempDir dir;
  for (const auto& d : donnees) {
    const Json parsed = *Json::parse(d);
    const std::string digest = reports::donneesDigest(parsed);
    const std::string file = dir.path() + "/f.json";
    std::ofstream(file, std::ios::binary) << R"({"format":"norvel-sauvegarde","produit":{"id":"maraichage"},"controle":")"
                                          << digest << R"(","donnees":)" << d << "}";
    for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{1} << 20}) {
      ByteReader in(file, buffer);
      const auto r = reports::checkBackup(in);
      EXPECT_EQ(r.error, "") << d << " buffer " << buffer;
      EXPECT_EQ(r.keys, parsed.size());
    }
    // Restored: the texts the parser gives, and nothing else.
    auto store = RecordStore::open(dir.path() + "/s" + std::to_string(&d - donnees.data()) + ".db");
    ByteReader check(file, 3);
    const auto checked = reports::checkBackup(check);
    ByteReader in(file, 3);
    FixedClock clock(1'773'140'400'000);
    const auto restored = reports::restoreBackup(*store, TimeContext{&clock, TimeZone::utc()}, nullptr, checked, in);
    ASSERT_EQ(restored.error, "") << d;
    for (const auto& m : parsed.members()) EXPECT_EQ(store->readText(m.name()), std::string(m.value.asString())) << d;
  }
}

// The window's host on a HOME of the test's own.
class LargeBackups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = getenv("HOME")) oldHome_ = h;
    setenv("HOME", home.path().c_str(), 1);
    fs::create_directories(fs::path(home.path()) / "Documents");
  }
  void TearDown() override { setenv("HOME", oldHome_.c_str(), 1); }
  fs::path folder() const { return fs::path(home.path()) / "Documents" / "NORVEL Sauvegardes" / "Maraichage"; }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (fs::exists(folder()))
      for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A register past the 60 MB the interface used to be held to.
  static void fillLarge(RecordStore& store, std::size_t records = 160'000) {
    std::string text = "[";
    const std::string note(300, 'n');
    for (std::size_t i = 0; i < records; ++i) {
      if (i) text += ',';
      text += R"({"id":"m)" + std::to_string(i) + R"(","nom":"Maïga \"Issa\"","telephone":"+227 9)" +
              std::to_string(1000000 + i) + R"(","note":")" + note + R"("})";
    }
    text += ']';
    ASSERT_TRUE(store.writeText(keys::maraichers, text));
    store.writeText(std::string(keys::structure), R"({"nom":"Coopérative de Kollo"})");
  }

  testing::TempDir home;
  testing::TempDir data;
  std::string oldHome_;
  host::LinuxUserFolders folders_;
  host::LinuxOpener opener_{"true"};
  host::HostCommands host_{host::processServices(folders_, opener_)};
  FixedClock clock_{1'773'140'400'000};
  TimeContext time_{&clock_, TimeZone::utc()};
};

TEST_F(LargeBackups, BeyondSixtyMegabytesABackupIsCheckedAndRestoredIntoAnotherFolderKeyForKey) {
  auto store = RecordStore::open(data.path() + "/source.db");
  fillLarge(*store);
  const auto made = reports::makeBackup(*store, time_, &host_, reports::BackupKind::Manual);
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(made.records, 160'000);
  const fs::path file = made.chemin;
  EXPECT_GT(fs::file_size(file), 60'000'000u);
  EXPECT_EQ(files(), std::vector<std::string>{file.filename().string()});

  ByteReader check(file.string());
  const auto checked = reports::checkBackup(check);
  ASSERT_EQ(checked.error, "");
  EXPECT_EQ(checked.records, 160'000);
  EXPECT_EQ(checked.keys, 2u);

  testing::TempDir other;
  auto target = RecordStore::open(other.path() + "/target.db");
  target->writeText(std::string(keys::sauvegardeAutoActive), "non");
  ByteReader in(file.string());
  const auto restored = reports::restoreBackup(*target, time_, &host_, checked, in);
  ASSERT_EQ(restored.error, "");
  EXPECT_FALSE(restored.safety.ok) << "an empty store needs no safety copy";
  EXPECT_TRUE(contents(*target) == contents(*store));
  EXPECT_EQ(target->readText(keys::sauvegardeAutoActive), "non");
  // Held as rows again: a save costs what it changes.
  Json list = target->readList(keys::maraichers);
  Json first = list[0];
  first.set("nom", "Maïga Issa");
  list.setItem(0, first);
  const auto before = target->rowWrites();
  ASSERT_TRUE(target->writeList(keys::maraichers, list));
  EXPECT_EQ(target->rowWrites() - before, 1u);
}

TEST_F(LargeBackups, AFileChangedAfterItsCheckOrAStoreThatFillsUpRestoresNothing) {
  auto store = RecordStore::open(data.path() + "/source.db");
  fillLarge(*store, 2000);
  const auto made = reports::makeBackup(*store, time_, &host_, reports::BackupKind::Manual);
  ASSERT_TRUE(made.ok);
  ByteReader check(made.chemin);
  const auto checked = reports::checkBackup(check);
  ASSERT_EQ(checked.error, "");

  testing::TempDir other;
  auto target = RecordStore::open(other.path() + "/target.db");
  target->writeText(std::string(keys::clients), R"([{"id":"c1"}])");
  const auto before = contents(*target);
  // Changed behind the check's back: one letter of a name.
  std::string text = slurp(made.chemin);
  text[text.find("Maïga")] = 'N';
  std::ofstream(made.chemin, std::ios::binary) << text;
  ByteReader changed(made.chemin);
  EXPECT_EQ(reports::restoreBackup(*target, time_, &host_, checked, changed).error, reports::kIntegrityFailed);
  EXPECT_EQ(contents(*target), before);

  // A real "disk full" of the engine midway through the rows.
  text[text.find("Naïga")] = 'M';
  std::ofstream(made.chemin, std::ios::binary) << text;
  target->limitPagesForTests(40);
  ByteReader full(made.chemin);
  EXPECT_EQ(reports::restoreBackup(*target, time_, &host_, checked, full).error, reports::kStoreFullRestore);
  EXPECT_EQ(contents(*target), before);
}

// A backup killed midway leaves no backup but a temporary file, which the
// next start removes; a restore killed midway leaves the old or the new store.
TEST_F(LargeBackups, KillsDuringTheBackupAndTheRestoreLeaveNothingHalfDone) {
  const std::string source = data.path() + "/source.db";
  {
    auto store = RecordStore::open(source);
    fillLarge(*store, 60'000);
  }
  bool killedMidway = false;
  for (int attempt = 0; attempt < 8 && !killedMidway; ++attempt) {
    const pid_t child = fork();
    if (child == 0) {
      auto store = RecordStore::open(source);
      reports::makeBackup(*store, time_, &host_, reports::BackupKind::Manual);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + attempt * 25));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (const auto& f : files()) {
      if (f.ends_with(".tmp")) killedMidway = true;
      if (f.ends_with(".json")) {
        ByteReader in((folder() / f).string());
        EXPECT_EQ(reports::checkBackup(in).error, "") << f << ": a backup file is whole or absent";
      }
    }
    // The next start.
    host_.removeLeftoverBackups();
    for (const auto& f : files()) EXPECT_FALSE(f.ends_with(".tmp")) << f;
  }
  EXPECT_TRUE(killedMidway) << "no kill met the backup while it wrote";

  auto store = RecordStore::open(source);
  const auto oldStore = contents(*store);
  const auto made = reports::makeBackup(*store, time_, &host_, reports::BackupKind::Manual);
  ASSERT_TRUE(made.ok);
  ByteReader check(made.chemin);
  const auto checked = reports::checkBackup(check);
  // The store restored holds other data: the backup of a smaller store.
  testing::TempDir other;
  const std::string target = other.path() + "/target.db";
  std::map<std::string, std::string> targetBefore;
  {
    auto t = RecordStore::open(target);
    t->writeText(std::string(keys::clients), R"([{"id":"c1"}])");
    targetBefore = contents(*t);
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    const pid_t child = fork();
    if (child == 0) {
      auto t = RecordStore::open(target);
      ByteReader in(made.chemin);
      reports::restoreBackup(*t, time_, nullptr, checked, in);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + attempt * 60));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto t = RecordStore::open(target);
    const auto now = contents(*t);
    EXPECT_TRUE(now == targetBefore || now == oldStore) << "attempt " << attempt << ": " << now.size() << " keys";
    if (now == oldStore) break;
  }
}

}  // namespace
}  // namespace norvel
