// Grouped and journalled writes killed at random points: every key is what
// was acknowledged, or what the write in flight would have made of all of
// them, never a mix.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#ifdef NORVEL_WITH_GENERATOR
#include "bench/generator.h"
#endif
#include "core/record_store.h"
#include "core/store_keys.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// Forks a child that keeps writing to a store, kills it at a random moment and works out from the
// acknowledgements what the file must hold. Parent and child share a file, a pipe and a seed: both
// give makeOp the same model and the same seeded generator, so the parent can rebuild each action
// the child took, including the one cut short. After a kill the reopened store must match the
// model before or after that last action, and the match decides which model the next round starts
// from.
const std::string kJournal(keys::productionJournal);
const std::vector<std::string> kKeys{std::string(keys::production), std::string(keys::stocks),
                                     std::string(keys::mouvements)};

using Model = std::map<std::string, Json>;

struct Op {
  bool journalled = false;
  Json journal;
  std::vector<KeyWrite> writes;
};

// One user action on one to three of the lists: a record in front, one
// changed, one removed.
Op makeOp(const Model& model, std::mt19937& rng, int serial) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  Op op;
  op.journalled = pick(3) == 0;
  if (op.journalled) op.journal = Json::object({{"operation", serial}});
  for (const auto& key : kKeys) {
    // A list is skipped half the time, but the last one is taken when nothing was chosen before
    // it, so an action has one to three writes and never none.
    if (pick(2) == 0 && !(op.writes.empty() && key == kKeys.back())) continue;
    Json list = model.at(key);
    list.insert(0, Json::object({{"id", "crash-" + std::to_string(serial) + "-" + key}, {"n", serial}}));
    if (!op.journalled && list.size() > 2) {
      // The range starts at 1, so the record just put in front is neither changed nor removed.
      // With three elements pick(2) gives 0 or 1, hence index 1 or 2.
      const std::size_t at = 1 + pick(list.size() - 1);
      if (list[at].isObject()) {
        Json changed = list[at];
        changed.set("modifie", serial);
        list.setItem(at, std::move(changed));
      }
      list.erase(1 + pick(list.size() - 1));
    }
    op.writes.push_back({key, std::move(list), true});
  }
  return op;
}

void apply(Model& model, const Op& op) {
  for (const auto& w : op.writes) model[w.key] = *w.value;
}

bool perform(RecordStore& store, const Op& op) {
  if (!op.journalled) return store.groupedWrite(op.writes);
  return store.journalledWrite(kJournal, op.journal, op.writes) == JournalOutcome::Done;
}

TEST(RecordStoreCrash, GroupedAndJournalledWritesAreAllOrNothingUnderKill) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/store.sqlite3";
  Model model;
  {
    // Closed at the end of this block, before the first fork, because an SQLite connection must
    // not be carried into a child process.
    auto store = RecordStore::open(file);
    ASSERT_TRUE(store);
#ifdef NORVEL_WITH_GENERATOR
    for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed))
      ASSERT_TRUE(store->writeValue(c.key, c.value));
#endif
    for (const auto& key : kKeys) model[key] = store->readList(key);
  }
  std::mt19937 timing(11);
  int serial = 0;
  constexpr int kKills = 20;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const unsigned seed = 1000 + static_cast<unsigned>(kill);
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(acks[0]);
      auto store = RecordStore::open(file);
      if (!store) _exit(2);
      std::mt19937 rng(seed);
      Model mine = model;
      const char opened = 'o';
      (void)!write(acks[1], &opened, 1);
      for (int n = serial;; ++n) {
        const Op op = makeOp(mine, rng, n);
        if (!perform(*store, op)) _exit(3);
        apply(mine, op);
        // Sent only once the write has returned. A kill between the two leaves a finished write
        // unacknowledged, which is why the parent also accepts the state after the action in
        // flight.
        const char ack = 'a';
        (void)!write(acks[1], &ack, 1);
      }
    }
    // Without this the parent would hold a write end itself, and the counting loop below would
    // never reach the end of the pipe.
    close(acks[1]);
    char c = 0;
    ASSERT_EQ(read(acks[0], &c, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(timing)));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
    int acknowledged = 0;
    while (read(acks[0], &c, 1) == 1) ++acknowledged;
    close(acks[0]);

    // The parent replays the same actions on its model.
    std::mt19937 rng(seed);
    for (int i = 0; i < acknowledged; ++i) {
      const Op op = makeOp(model, rng, serial++);
      apply(model, op);
    }
    // Uses the first serial without an acknowledgement. Starting at 10 with 4 acknowledgements,
    // the loop replays 10 to 13 and this is 14; serial moves on to 15 only if the write turns out
    // to have landed.
    const Op inFlight = makeOp(model, rng, serial);
    Model after = model;
    apply(after, inFlight);

    auto store = RecordStore::open(file);
    ASSERT_TRUE(store);
    auto matches = [&](const Model& m) {
      for (const auto& key : kKeys)
        if (*store->readText(key) != m.at(key).stringify()) return false;
      return true;
    };
    const bool journal = store->has(kJournal);
    if (matches(model)) {
      if (journal) {
        ASSERT_TRUE(inFlight.journalled) << "a journal only while a journalled write is in flight";
        EXPECT_EQ(*store->readText(kJournal), inFlight.journal.stringify());
        // Finished as a replay would.
        ASSERT_TRUE(store->completeJournal(kJournal, inFlight.writes));
        model = after;
        ++serial;
      }
    } else {
      ASSERT_TRUE(matches(after)) << "every key is either as acknowledged or as the write in flight made all of them";
      // The lists and the removal of the journal land together, so a journal beside finished lists
      // would mean they were two separate steps.
      EXPECT_FALSE(journal);
      model = after;
      ++serial;
    }
  }
}

}  // namespace
}  // namespace norvel
