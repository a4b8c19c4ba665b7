// The alert engine kept up to date from what changed gives, after every
// change, exactly what the rules give over the whole registers.
#include "crops/alert_state.h"

#include <gtest/gtest.h>

#include "bench/generator.h"
#include "core/dates.h"
#include "core/store_keys.h"
#include "support/random_changes.h"

namespace norvel::alerts {
namespace {

bool operator==(const Alert& a, const Alert& b) {
  return a.id == b.id && a.priorite == b.priorite && a.domaine == b.domaine && a.titre == b.titre &&
         a.detail == b.detail && a.module == b.module;
}

struct ListOf {
  std::string_view key;
  Json Sources::*list;
};
const ListOf kLists[] = {
    {keys::cultures, &Sources::cultures},         {keys::protection, &Sources::protection},
    {keys::observations, &Sources::observations}, {keys::pepiniere, &Sources::pepiniere},
    {keys::parcelles, &Sources::parcelles},       {keys::irrigation, &Sources::irrigation},
    {keys::semences, &Sources::semences},         {keys::fertilisations, &Sources::fertilisations},
    {keys::production, &Sources::production},     {keys::stocks, &Sources::stocks},
    {keys::ventes, &Sources::ventes},             {keys::encaissements, &Sources::encaissements},
    {keys::maintenances, &Sources::maintenances}};

class AlertStateTest : public ::testing::Test {
 protected:
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};

  Sources generated() {
    Sources s;
    for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed))
      for (const ListOf& l : kLists)
        if (c.key == l.key) s.*l.list = c.value;
    s.hasRecords = true;
    return s;
  }

  testing::RandomChanges changes{time, 7};

  // One change to one list, linked to the records as they are.
  void change(Sources& s, const std::string& today, int step) {
    changes.linkTo(s.cultures, s.parcelles, s.ventes);
    changes.change(s.*kLists[changes.pick(std::size(kLists))].list, today, step);
  }

  void expectSame(AlertState& state, const Sources& s, const std::string& today, int step) {
    const std::vector<Alert> full = compute(s, today, time);
    const auto kept = state.alerts(s, today, time);
    ASSERT_EQ(kept->size(), full.size()) << "after step " << step;
    for (std::size_t i = 0; i < full.size(); ++i)
      ASSERT_TRUE((*kept)[i] == full[i]) << "after step " << step << ", alert " << i << ": " << (*kept)[i].id
                                          << " instead of " << full[i].id;
    EXPECT_EQ(state.priorityCount(s, today, time), priorityCount(full)) << "after step " << step;
  }
};

TEST_F(AlertStateTest, EqualsTheWholeComputationAfterRandomChangesAndDayChanges) {
  Sources s = generated();
  std::string today = "2025-06-27";
  AlertState state;
  expectSame(state, s, today, 0);
  ASSERT_GT(compute(s, today, time).size(), 20u);  // the generated store raises alerts of many rules
  for (int step = 1; step <= 400; ++step) {
    if (step % 97 == 0) today = dates::addDays(time, today, 1);
    if (step % 61 == 0) s.derniereSauvegarde = step % 2 ? dates::addDays(time, today, -10) + "T08:00:00.000Z" : "";
    change(s, today, step);
    // Some steps count the badge only, as the shell does after a save.
    if (step % 3 == 0) {
      EXPECT_EQ(state.priorityCount(s, today, time), priorityCount(compute(s, today, time))) << "after step " << step;
    } else {
      expectSame(state, s, today, step);
    }
    if (HasFatalFailure()) return;
  }
}

TEST_F(AlertStateTest, AListReplacedWholeOrEmptiedIsFollowed) {
  Sources s = generated();
  const std::string today = "2025-06-27";
  AlertState state;
  expectSame(state, s, today, 0);
  const Json protection = s.protection;
  s.protection = Json::array();
  expectSame(state, s, today, 1);
  s.protection = protection;  // back as it was (a restore of the same records)
  expectSame(state, s, today, 2);
  s.cultures = Json::array({Json(), Json("texte"), Json(3)});  // damaged elements are no records
  expectSame(state, s, today, 3);
}

}  // namespace
}  // namespace norvel::alerts
