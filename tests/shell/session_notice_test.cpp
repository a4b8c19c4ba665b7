// What the session sends for notices: a refusal is told apart from a success.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "shell/session.h"

namespace norvel {
namespace {

TEST(SessionNotices, ARefusalCarriesItsOwnMarkAndStyle) {
  testing::TempDir dir;
  // Milliseconds since 1970, here 10 March 2026 at noon UTC.
  FixedClock clock{1773144000000};
  auto store = RecordStore::open(dir.path() + "/store.sqlite3");
  ASSERT_TRUE(store);
  Session session(*store, TimeContext{&clock, TimeZone::utc()});
  session.dispatch(Json::object({{"action", "start"}}));

  session.notice("Maraîcher enregistré");
  // A notice is not sent by itself: the next reply carries it, hence the refresh. The mark before
  // the text is added by the session, not by the caller.
  Json screen = session.dispatch(Json::object({{"action", "refresh"}}))["screen"];
  EXPECT_EQ(screen["notice"].str("text"), "✓ Maraîcher enregistré");
  // A success is known by having no style at all.
  EXPECT_FALSE(screen["notice"].has("style"));
  const double first = screen["notice"]["seq"].asNumber();

  session.refusal("Suppression refusée : cet article possède un historique");
  screen = session.dispatch(Json::object({{"action", "refresh"}}))["screen"];
  EXPECT_EQ(screen["notice"].str("text"), "✕ Suppression refusée : cet article possède un historique");
  EXPECT_EQ(screen["notice"].str("style"), "error");
  // The number must grow from one notice to the next, which tells a new notice from the former one
  // sent again.
  EXPECT_GT(screen["notice"]["seq"].asNumber(), first);
}

}  // namespace
}  // namespace norvel
