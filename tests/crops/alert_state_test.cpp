// The alert engine kept up to date from what changed gives, after every
// change, exactly what the rules give over the whole registers.
#include "crops/alert_state.h"

#include <gtest/gtest.h>

#include <random>

#include "bench/generator.h"
#include "core/dates.h"
#include "core/store_keys.h"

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
  std::mt19937 random{7};

  Sources generated() {
    Sources s;
    for (const auto& c : bench::generateCollections(bench::Size::S, bench::kDefaultSeed))
      for (const ListOf& l : kLists)
        if (c.key == l.key) s.*l.list = c.value;
    s.hasRecords = true;
    return s;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

  // A field changed as a page would change it: statuses, dates, links, quantities.
  Json edited(Json record, const Sources& s, const std::string& today) {
    switch (pick(7)) {
      case 0: {
        const char* statuses[] = {"En cours", "Réalisé", "Planifié", "Terminée", "Disponible", "Prévue",
                                  "En pépinière", "Actif"};
        record.set("statut", statuses[pick(8)]);
        break;
      }
      case 1:
        record.set("date", dates::addDays(time, today, -static_cast<double>(pick(60))));
        break;
      case 2:
        if (!s.cultures.empty()) record.set("cultureId", s.cultures[pick(s.cultures.size())]["id"]);
        break;
      case 3:
        if (!s.parcelles.empty()) record.set("parcelleId", s.parcelles[pick(s.parcelles.size())]["id"]);
        break;
      case 4:
        record.set("quantite", static_cast<double>(pick(50)));
        record.set("plantsPerdus", static_cast<double>(pick(40)));
        record.set("darJours", static_cast<double>(pick(20)));
        break;
      case 5:
        record.set("prochainPassage", dates::addDays(time, today, static_cast<double>(pick(20)) - 10));
        record.set("dateRecoltePrevue", dates::addDays(time, today, static_cast<double>(pick(40)) - 20));
        break;
      default:
        if (!s.ventes.empty()) record.set("venteId", s.ventes[pick(s.ventes.size())]["id"]);
        record.set("montant", static_cast<double>(pick(100000)));
        break;
    }
    return record;
  }

  // One change to one list: an edit, an insertion anywhere, a removal, or a non-record.
  void change(Sources& s, const std::string& today, int step) {
    const ListOf& l = kLists[pick(std::size(kLists))];
    Json list = s.*l.list;
    const std::size_t n = list.size();
    const std::size_t op = pick(10);
    if (n > 0 && op < 5) {
      const std::size_t i = pick(n);
      list.setItem(i, edited(list[i], s, today));
    } else if (n > 0 && op < 8) {
      Json copy = edited(list[pick(n)], s, today);
      copy.set("id", "nouveau-" + std::to_string(step));
      const std::size_t where = op == 5 ? 0 : op == 6 ? n : pick(n + 1);
      list.insert(where, copy);
    } else if (n > 0 && op < 9) {
      list.erase(pick(n));
    } else {
      list.insert(pick(n + 1), Json());
    }
    s.*l.list = list;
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
