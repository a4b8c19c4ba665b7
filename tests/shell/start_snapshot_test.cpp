// The first screen kept from the last run is shown only while the store's
// files are exactly as that run left them, and it is the screen the records
// give.
#include "shell/start_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>
#include <chrono>
#include <future>

#include "bench/generator.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "shell/session.h"
#include "support/headless_program.h"
#include "support/temp_dir.h"

namespace norvel::shell {
namespace {

TEST(StartSnapshot, StandsOnlyWhileTheStoreFilesAreAsTheyWere) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/norvel-maraichage.sqlite3";
  {
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store && store->writeText(keys::maraichers, R"([{"id":"g1","nom":"Issa"}])"));
  }
  const StartSnapshot kept{"2026-03-20", Json::object({{"type", "stack"}}), 3};
  ASSERT_TRUE(writeStartSnapshot(file, kept));
  struct stat st {};
  ASSERT_EQ(::stat((file + ".premier-ecran.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it names growers
  auto back = readStartSnapshot(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->day, "2026-03-20");
  EXPECT_EQ(back->badge, 3);
  EXPECT_TRUE(back->page == kept.page);

  // A write by any program changes the files: the snapshot no longer stands.
  {
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store && store->writeText(keys::maraichers, R"([{"id":"g1","nom":"Moussa"}])"));
  }
  EXPECT_FALSE(readStartSnapshot(file));

  // Even a change that keeps the size: only the same modification time counts.
  ASSERT_TRUE(writeStartSnapshot(file, kept));
  ASSERT_TRUE(readStartSnapshot(file));
  struct timeval later[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimes(file.c_str(), later), 0);
  EXPECT_FALSE(readStartSnapshot(file));

  // A damaged snapshot is no snapshot.
  ASSERT_TRUE(writeStartSnapshot(file, kept));
  std::ofstream(file + ".premier-ecran.json") << "{\"fichiers\":";
  EXPECT_FALSE(readStartSnapshot(file));
  dropStartSnapshot(file);
  EXPECT_FALSE(readStartSnapshot(file));
}

// Through the program: a second start shows the first screen of the first at
// once, the same to the letter; after a save, the next start shows the save.
TEST(StartSnapshot, TheProgramStartsFromItAndFollowsTheNextSave) {
  testing::TempDir dir;
  {
    auto store = RecordStore::open(dir.path() + "/norvel-maraichage.sqlite3");
    ASSERT_TRUE(store && bench::generate(*store, bench::Size::S).ok);
  }
  const auto firstScreen = [&](std::string_view steps) {
    testing::HeadlessProgram program(dir.path());
    EXPECT_TRUE(program.started());
    program.send(std::string(R"({"screen":true})") + "\n" + std::string(steps));
    bool clean = false;
    const std::string out = program.finish(&clean);
    EXPECT_TRUE(clean) << out;
    return out.substr(0, out.find("\n---\n"));
  };
  const std::string computed = firstScreen("");
  ASSERT_NE(computed.find("Indicateurs essentiels"), std::string::npos) << computed;
  const std::string kept = firstScreen(R"({"open":"Maraîchers"})" "\n");
  EXPECT_EQ(kept, computed);
  // That second run opened a page (reading the registers): it kept its own first screen.
  firstScreen(R"({"open":"Maraîchers"})" "\n" R"({"click":"+ Ajouter un maraîcher"})" "\n"
              R"({"fill":{"Prénom":"Aïcha","Nom":"Issa","Téléphone":"90 11 22 33"}})" "\n"
              R"({"click":"Créer le maraîcher"})" "\n");
  const std::string afterSave = firstScreen("");
  EXPECT_NE(afterSave, computed);
  EXPECT_EQ(afterSave, firstScreen(""));
}

}  // namespace
}  // namespace norvel::shell

namespace norvel::shell {
namespace {

// Started from the snapshot, a module opened while the registers are still
// read answers at once with its title and a waiting text, the badge staying
// the snapshot's; its page comes at the next reply once they are read.
TEST(StartSnapshot, AModuleOpenedWhileTheRegistersAreReadDoesNotWaitForThem) {
  testing::TempDir dir;
  auto store = RecordStore::open(dir.path() + "/norvel-maraichage.sqlite3");
  ASSERT_TRUE(store && bench::generate(*store, bench::Size::S).ok);
  FixedClock clock{1750982400000};  // 2025-06-27
  const TimeContext time{&clock, TimeZone::utc()};
  std::optional<StartSnapshot> kept;
  {
    Session first(*store, time);
    first.dispatch(Json::object({{"action", "start"}}));
    kept = first.startSnapshot();
  }
  ASSERT_TRUE(kept);
  kept->badge = 777;  // told apart from a badge counted from the registers

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Held until released (at most 10 s, so that a navigation that waits fails instead of hanging).
  Session::beforeReadingRegisters() = [released] { released.wait_for(std::chrono::seconds(10)); };
  Session session(*store, time);
  session.offerStartSnapshot(*kept);
  const Json first = session.dispatch(Json::object({{"action", "start"}}));
  EXPECT_TRUE(first["screen"]["page"] == kept->page);
  const Json waiting = session.dispatch(Json::object({{"action", "nav.open"}, {"args", Json::object({{"id", "cultures"}})}}));
  const std::string text = waiting["screen"]["page"].stringify();
  EXPECT_NE(text.find("Cultures"), std::string::npos) << text;
  EXPECT_NE(text.find("Lecture des registres en cours"), std::string::npos) << text;
  EXPECT_NE(waiting["screen"]["shell"].stringify().find("777"), std::string::npos);
  EXPECT_TRUE(session.waitingForRegisters());

  release.set_value();
  session.awaitRegisters();
  Session::beforeReadingRegisters() = nullptr;
  const Json page = session.dispatch(Json::object({{"action", "refresh"}}));
  const std::string shown = page["screen"]["page"].stringify();
  EXPECT_EQ(shown.find("Lecture des registres en cours"), std::string::npos);
  EXPECT_NE(shown.find("Liste des cultures"), std::string::npos) << shown.substr(0, 400);
  EXPECT_FALSE(session.waitingForRegisters());
  EXPECT_EQ(page["screen"]["shell"].stringify().find("777"), std::string::npos);
}

}  // namespace
}  // namespace norvel::shell
