/*
 * Checks the alert rules as a pure computation: records and a fixed day go in, a list of alerts
 * comes out. Tests start from a baseline that raises nothing, change the records that one rule
 * reads, run the computation and look the alert up by its id, which joins a rule prefix and
 * usually a record id. Dates are written as offsets from today, so the tables show the last day on
 * either side of each limit. The closing tests cover the order of the list and records of the
 * wrong type.
 */
#include "crops/alerts.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/dates.h"

namespace norvel::alerts {
namespace {

class Alerts : public ::testing::Test {
 protected:
  // time keeps a pointer to clock, so clock must be declared first. The rules get their day from
  // the today argument, not from this clock, which stays at zero.
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  static constexpr std::string_view today = "2026-03-10";

  // Today shifted by n days.
  std::string day(int n) const { return dates::addDays(time, today, n); }

  // A cycle in progress, planted ten days ago: on its own it raises nothing.
  Json cycle(std::string_view id = "c1", std::string_view code = "CUL-0001") const {
    // Several expectations rest on these numbers: 100 m² at 3 kg/m² gives the 300 kg of the
    // harvest alert, and 100 plants make a number of lost plants equal to its percentage. The plot
    // p1 matters to the watering rule alone.
    return Json::object({{"id", id}, {"code", code}, {"nom", "Tomate"}, {"espece", "Tomate"},
                         {"statut", "En cours"}, {"parcelleId", "p1"}, {"dateMiseEnPlace", day(-10)},
                         {"nombrePlants", 100}, {"surface", 100}, {"rendementObjectif", 3},
                         {"dateRecoltePrevue", day(30)}});
  }
  // Takes the record by value, so a shared sample such as plot or first stays unchanged while a
  // test derives variants from it.
  static Json with(Json record, std::initializer_list<std::pair<std::string_view, Json>> changes) {
    for (const auto& [k, v] : changes) record.set(k, v);
    return record;
  }
  // The defaults describe a finished intervention on c1 with no losses, no waiting time before
  // harvest and no next pass, so it wakes no rule beyond the one its type or status concerns.
  Json intervention(std::string_view id, std::string_view type, std::string_view date,
                    std::string_view statut = "Réalisé", std::string_view cycleId = "c1") const {
    return Json::object({{"id", id}, {"date", date}, {"type", type}, {"cultureId", cycleId}, {"plantsPerdus", 0},
                         {"motif", ""}, {"produit", ""}, {"darJours", 0}, {"prochainPassage", ""},
                         {"statut", statut}});
  }

  std::vector<Alert> run(const Sources& s) const { return compute(s, today, time); }
  // Returns a copy, not a pointer: callers pass the temporary result of run(), which is gone at
  // the end of the statement.
  static std::optional<Alert> find(const std::vector<Alert>& alerts, std::string_view id) {
    for (const Alert& a : alerts)
      if (a.id == id) return a;
    return std::nullopt;
  }
  // Keeps the order of the list, so comparing with it checks the sorting and also that no other
  // alert is present.
  static std::vector<std::string> ids(const std::vector<Alert>& alerts) {
    std::vector<std::string> out;
    for (const Alert& a : alerts) out.push_back(a.id);
    return out;
  }
  // Only the cycle: a baseline with no alert at all.
  Sources base() const {
    Sources s;
    s.cultures = Json::array({cycle()});
    // A visit yesterday with vigour 4 and one fertiliser record keep the visit, vigour and
    // fertiliser rules silent, even where a test makes the cycle older than its ten days.
    s.observations = Json::array({Json::object({{"id", "o1"}, {"cultureId", "c1"}, {"date", day(-1)},
                                               {"vigueur", 4}})});
    s.fertilisations = Json::array({Json::object({{"id", "f1"}, {"cultureId", "c1"}})});
    return s;
  }
};

TEST_F(Alerts, TheBaselineRaisesNothing) { EXPECT_TRUE(run(base()).empty()); }

TEST_F(Alerts, UntreatedSignalTurnsUrgentAfterThreeDaysAndLapsesAfterFourteen) {
  struct Case {
    // The age of the signal decides: 0 to 2 days give Attention, 3 to 14 give Urgent, and from day
    // 15 the alert is dropped.
    int reported;
    const char* priority;  // empty: no alert
  } cases[] = {{0, "Attention"}, {-2, "Attention"}, {-3, "Urgent"}, {-14, "Urgent"}, {-15, ""}};
  for (const Case& c : cases) {
    Sources s = base();
    s.protection = Json::array({with(intervention("s1", "Ravageur observé", day(c.reported)), {{"motif", "Pucerons"}})});
    const auto alert = find(run(s), "signal-s1");
    SCOPED_TRACE(c.reported);
    // An empty string in the table means that no alert is expected; testing its first character
    // tells the two kinds of row apart. The other tables here use the same convention.
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    EXPECT_EQ(alert->titre, "Ravageur observé non traité : Pucerons");
    EXPECT_EQ(alert->detail, "CUL-0001 · Tomate · signalé le " + dates::displayDate(day(c.reported)));
    EXPECT_EQ(alert->domaine, "Protection");
    EXPECT_EQ(alert->module, "protection");
  }
}

TEST_F(Alerts, OnlyADoneTreatmentOfTheSameCycleOnOrAfterTheSignalClosesIt) {
  // The signal is four days old, so it alerts unless something closes it. Each refused row breaks
  // one condition: date not before the signal, status done, same cycle, type of treatment.
  const Json signal = intervention("s1", "Maladie observée", day(-4));
  struct Case {
    const char* why;
    Json treatment;
    bool closed;
  } cases[] = {
      {"same day", intervention("t1", "Traitement biologique", day(-4)), true},
      {"later", intervention("t1", "Traitement phytosanitaire", day(-1)), true},
      {"the day before", intervention("t1", "Traitement phytosanitaire", day(-5)), false},
      {"planned only", intervention("t1", "Traitement phytosanitaire", day(-1), "Planifié"), false},
      {"another cycle", intervention("t1", "Traitement phytosanitaire", day(-1), "Réalisé", "c2"), false},
      {"not a treatment", intervention("t1", "Désherbage", day(-1)), false},
  };
  for (const Case& c : cases) {
    Sources s = base();
    // The treatment stands before the signal in the list, so the rule has to compare dates and
    // cannot rely on finding the treatment further down.
    s.protection = Json::array({c.treatment, signal});
    const auto alert = find(run(s), "signal-s1");
    EXPECT_EQ(!alert, c.closed) << c.why;
    // The signal has no motif, so the title ends with the fallback "à identifier".
    if (alert) EXPECT_EQ(alert->titre, "Maladie observée non traité : à identifier");
  }
}

TEST_F(Alerts, ASignalOnAMissingCycleStillAlertsWithoutLabel) {
  Sources s = base();
  // No cycle has the id "gone". The alert must survive the failed lookup, with a fixed text in
  // place of the code and name.
  s.protection = Json::array({intervention("s1", "Ravageur observé", day(-1), "Réalisé", "gone")});
  const auto alert = find(run(s), "signal-s1");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->detail, "Culture non retrouvée · signalé le 09/03/2026");
}

TEST_F(Alerts, PlantLossesOfTheLastSevenDaysAgainstThePlantsSet) {
  // Losses are summed over days -7 to 0 and divided by the plants set. 9 of 100 stays silent, 10
  // gives Attention, and 20 + 5 = 25 gives Urgent. In the fourth row the 50 plants lost on day -8
  // are left out; counted, they would make 59 %. With zero plants set, one loss is reported as 100
  // % instead of a division by zero. The last row, 1250 / 10000, checks the decimal comma and the
  // narrow no-break space between thousands.
  struct Case {
    double plants;
    std::vector<std::pair<int, double>> losses;  // day, plants lost
    const char* priority;
    const char* title;
    const char* detail;
  } cases[] = {
      {100, {{-1, 9}}, "", "", ""},
      {100, {{-1, 10}}, "Attention", "Pertes de plants élevées : CUL-0001 · Tomate", "10 plant(s) perdu(s) en 7 jours (10 %)"},
      {100, {{-7, 20}, {0, 5}}, "Urgent", "Pertes de plants graves : CUL-0001 · Tomate", "25 plant(s) perdu(s) en 7 jours (25 %)"},
      {100, {{-8, 50}, {-1, 9}}, "", "", ""},
      {0, {{-1, 1}}, "Urgent", "Pertes de plants graves : CUL-0001 · Tomate", "1 plant(s) perdu(s) en 7 jours (100 %)"},
      {10000, {{-2, 1250}}, "Attention", "Pertes de plants élevées : CUL-0001 · Tomate",
       "1\u202F250 plant(s) perdu(s) en 7 jours (12,5 %)"},
  };
  for (const Case& c : cases) {
    Sources s = base();
    s.cultures = Json::array({with(cycle(), {{"nombrePlants", c.plants}})});
    int n = 0;
    // Each loss becomes a record with its own id (l1, l2), so the total has to come from adding
    // records, not from reading one.
    for (const auto& [d, lost] : c.losses)
      s.protection.push_back(with(intervention("l" + std::to_string(++n), "Pertes de plants", day(d)),
                                  {{"plantsPerdus", lost}}));
    const auto alert = find(run(s), "pertes-c1");
    SCOPED_TRACE(c.detail);
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    EXPECT_EQ(alert->titre, c.title);
    EXPECT_EQ(alert->detail, c.detail);
  }
}

TEST_F(Alerts, NextPassIsLateOrNearUntilALaterPassOfTheSameTypeIsRecorded) {
  // Made ten days ago with the next pass set for yesterday, hence late by one day. The product,
  // when there is one, is named in the detail.
  const Json first = with(intervention("t1", "Traitement phytosanitaire", day(-10)),
                          {{"prochainPassage", day(-1)}, {"produit", "Neem"}});
  Sources s = base();
  s.protection = Json::array({first});
  auto alert = find(run(s), "passage-t1");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->priorite, "Urgent");
  EXPECT_EQ(alert->titre, "Passage traitement phytosanitaire en retard");
  EXPECT_EQ(alert->detail, "CUL-0001 · Tomate · Neem · prévu le 09/03/2026");

  // The biological treatment is more recent than t1 but of another type, so the late pass stays
  // open.
  s.protection = Json::array({intervention("t2", "Traitement biologique", day(-2)), first});
  EXPECT_TRUE(find(run(s), "passage-t1")) << "another type does not count";
  // This pass of day -2 came before the planned day -1 and has no next date of its own. It closes
  // the alert all the same, because what counts is being later than t1 and of the same type.
  s.protection = Json::array({intervention("t2", "Traitement phytosanitaire", day(-2)), first});
  EXPECT_FALSE(find(run(s), "passage-t1")) << "a later pass without a next date still closes it";

  // A pass due today is not late yet. Days 0 to 7 give Attention and day 8 is still too far off.
  struct Case {
    int next;
    const char* priority;
  } cases[] = {{0, "Attention"}, {7, "Attention"}, {8, ""}};
  for (const Case& c : cases) {
    // Without a product the detail falls back on the motif, here "Chenilles".
    s.protection = Json::array({with(intervention("t1", "Traitement biologique", day(-3)),
                                     {{"prochainPassage", day(c.next)}, {"motif", "Chenilles"}})});
    alert = find(run(s), "passage-t1");
    SCOPED_TRACE(c.next);
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    EXPECT_EQ(alert->titre, "Passage traitement biologique à venir");
    EXPECT_EQ(alert->detail, "CUL-0001 · Tomate · Chenilles · le " + dates::displayDate(day(c.next)));
  }
  // With neither product nor motif, the type itself fills that place in the detail. This also
  // shows that the rule accepts types that are not treatments.
  s.protection = Json::array({with(intervention("t1", "Désherbage", day(-3)), {{"prochainPassage", day(2)}})});
  ASSERT_TRUE(find(run(s), "passage-t1"));
  EXPECT_EQ(find(run(s), "passage-t1")->detail, "CUL-0001 · Tomate · Désherbage · le 12/03/2026");
}

TEST_F(Alerts, PlannedInterventionsUpToAWeekAhead) {
  // A planned intervention turns into an overdue one the day after its date: day -1 gives
  // Attention, days 0 to 7 give Information, and day 8 gives nothing.
  struct Case {
    int date;
    const char* priority;
    const char* title;
  } cases[] = {{-1, "Attention", "Traitement phytosanitaire planifié non réalisé"},
               {0, "Information", "Traitement phytosanitaire planifié"},
               {7, "Information", "Traitement phytosanitaire planifié"},
               {8, "", ""}};
  for (const Case& c : cases) {
    Sources s = base();
    s.protection = Json::array({intervention("p1", "Traitement phytosanitaire", day(c.date), "Planifié")});
    const auto alert = find(run(s), "plan-p1");
    SCOPED_TRACE(c.date);
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    EXPECT_EQ(alert->titre, c.title);
    EXPECT_EQ(alert->detail, "CUL-0001 · Tomate · " + dates::displayDate(day(c.date)));
  }
}

TEST_F(Alerts, PreHarvestIntervalsMakeOneSummary) {
  Sources s = base();
  // Two cycles in progress and one ended. The ended one has a waiting time that still runs, and it
  // must not appear in the summary.
  s.cultures = Json::array({cycle(), cycle("c2", "CUL-0002"), with(cycle("c3", "CUL-0003"), {{"statut", "Terminée"}})});
  s.fertilisations = Json::array({Json::object({{"id", "f1"}, {"cultureId", "c1"}}),
                                  Json::object({{"id", "f2"}, {"cultureId", "c2"}})});
  // This observation has no vigour value. The single alert expected below shows that a missing
  // value is not taken for a weak one.
  s.observations.push_back(Json::object({{"id", "o2"}, {"cultureId", "c2"}, {"date", day(-1)}}));
  // The waiting time is added to the treatment date: -3 + 10 ends on 17/03/2026, and -3 + 3 ends
  // today, 10/03/2026. The last day still counts as waiting, so both cycles are in the summary.
  s.protection = Json::array({with(intervention("t1", "Traitement phytosanitaire", day(-3)), {{"darJours", 10}}),
                              with(intervention("t2", "Traitement phytosanitaire", day(-3), "Réalisé", "c2"),
                                   {{"darJours", 3}}),
                              with(intervention("t3", "Traitement phytosanitaire", day(-3), "Réalisé", "c3"),
                                   {{"darJours", 10}})});
  const auto alerts = run(s);
  // Checks the whole list and not one id: several waiting times must give one alert, and nothing
  // else may come with it.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].id, "dar");
  EXPECT_EQ(alerts[0].priorite, "Information");
  EXPECT_EQ(alerts[0].titre, "2 culture(s) en délai avant récolte");
  EXPECT_EQ(alerts[0].detail, "CUL-0001 · Tomate → 17/03/2026 · CUL-0002 · Tomate → 10/03/2026");
}

TEST_F(Alerts, HarvestDueOrLateWithoutAnyHarvest) {
  // The near window is the same on both sides, seven days before to seven days after the planned
  // date. From day -8 the harvest is late and the priority rises.
  struct Case {
    int due;
    const char* priority;
    const char* title;
  } cases[] = {{8, "", ""},
               {7, "Information", "Récolte proche : CUL-0001 · Tomate"},
               {-7, "Information", "Récolte proche : CUL-0001 · Tomate"},
               {-8, "Attention", "Récolte en retard : CUL-0001 · Tomate"}};
  for (const Case& c : cases) {
    Sources s = base();
    s.cultures = Json::array({with(cycle(), {{"dateRecoltePrevue", day(c.due)}})});
    const auto alert = find(run(s), "rec-c1");
    SCOPED_TRACE(c.due);
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    EXPECT_EQ(alert->titre, c.title);
    EXPECT_EQ(alert->domaine, "Récoltes");
    EXPECT_EQ(alert->module, "production");
    const std::string due = dates::displayDate(day(c.due));
    // The near alert gives the expected weight, 100 m² × 3 kg/m² = 300 kg. The late one says
    // instead that no harvest is recorded.
    EXPECT_EQ(alert->detail, c.due >= -7 ? "prévue le " + due + " · environ 300 kg attendus"
                                         : "prévue le " + due + ", aucune récolte enregistrée");
    // One record for the cycle is enough to close the alert, whatever its quantity or unit: three
    // crates cannot be compared with 300 kg.
    s.production = Json::array({Json::object({{"cultureId", "c1"}, {"quantite", 3}, {"unite", "caisses"}})});
    EXPECT_FALSE(find(run(s), "rec-c1")) << "one harvest recorded";
  }
}

TEST_F(Alerts, WeakVigourAndFieldVisitsDue) {
  Sources s = base();
  // The visit of day -2 is the latest, so its 2 out of 5 decides, and the good vigour of day -5
  // does not hide it.
  s.observations = Json::array({Json::object({{"id", "o1"}, {"cultureId", "c1"}, {"date", day(-2)}, {"vigueur", 2}}),
                                Json::object({{"id", "o0"}, {"cultureId", "c1"}, {"date", day(-5)}, {"vigueur", 5}})});
  auto alert = find(run(s), "vig-c1");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->priorite, "Attention");
  EXPECT_EQ(alert->titre, "Vigueur faible : CUL-0001 · Tomate");
  EXPECT_EQ(alert->detail, "2/5 au dernier tour de champ · vérifier eau, fumure et ravageurs");
  // A vigour of 3 is the lowest value that raises nothing.
  s.observations = Json::array({Json::object({{"id", "o1"}, {"cultureId", "c1"}, {"date", day(-2)}, {"vigueur", 3}})});
  EXPECT_FALSE(find(run(s), "vig-c1"));

  // The delay runs from the last visit, or from planting when there was none. 14 days are still
  // accepted and 15 make a visit due. The rows planted 60 days ago show that a visit takes the
  // place of the planting date.
  struct Case {
    int planted;
    std::optional<int> observed;
    bool due;
  } cases[] = {{-15, std::nullopt, true}, {-14, std::nullopt, false}, {-60, -15, true}, {-60, -14, false}};
  for (const Case& c : cases) {
    // s and alert are shared by the whole test, so each row starts again from the baseline.
    s = base();
    s.cultures = Json::array({with(cycle(), {{"dateMiseEnPlace", day(c.planted)}})});
    // Yesterday's visit in the baseline would keep this rule silent in every row, so it is removed
    // first.
    s.observations = Json::array();
    if (c.observed) s.observations.push_back(Json::object({{"id", "o"}, {"cultureId", "c1"}, {"date", day(*c.observed)}}));
    alert = find(run(s), "obs-c1");
    SCOPED_TRACE(c.planted);
    EXPECT_EQ(alert.has_value(), c.due);
    if (!alert) continue;
    EXPECT_EQ(alert->priorite, "Information");
    EXPECT_EQ(alert->titre, "Tour de champ à faire");
    // The date shown is the one the delay was counted from, the visit if there is one and the
    // planting otherwise.
    EXPECT_EQ(alert->detail, "CUL-0001 · Tomate : aucune observation depuis le " +
                                 dates::displayDate(day(c.observed.value_or(c.planted))));
  }
}

TEST_F(Alerts, NurseryBatchesToTransplant) {
  // Up to five days late is still only to prepare; six days late is Attention. Ahead of the date
  // the alert starts three days before. A batch already transplanted raises nothing, even 30 days
  // after its date.
  struct Case {
    int planned;
    const char* statut;
    const char* priority;
  } cases[] = {{-6, "En pépinière", "Attention"}, {-5, "En pépinière", "Information"}, {3, "En pépinière", "Information"},
               {4, "En pépinière", ""}, {-30, "Repiquée", ""}};
  for (const Case& c : cases) {
    Sources s = base();
    s.pepiniere = Json::array({Json::object({{"id", "b1"}, {"code", "PEP-0001"}, {"espece", "Oignon"},
                                             {"dateRepiquagePrevue", day(c.planned)}, {"statut", c.statut}})});
    const auto alert = find(run(s), "rep-b1");
    SCOPED_TRACE(c.planned);
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    const std::string head = "PEP-0001 · Oignon · prévu le " + dates::displayDate(day(c.planned));
    if (std::string_view(c.priority) == "Attention") {
      EXPECT_EQ(alert->titre, "Repiquage en retard");
      EXPECT_EQ(alert->detail, head + " : les plants s’étiolent");
    } else {
      EXPECT_EQ(alert->titre, "Repiquage à préparer");
      EXPECT_EQ(alert->detail, head);
    }
  }
}

TEST_F(Alerts, CultivatedPlotsNotWatered) {
  // The baseline cycle grows on p1, which makes this plot a cultivated one. It is active and
  // irrigated, the two other conditions of the rule.
  const Json plot = Json::object({{"id", "p1"}, {"nom", "Planche Nord"}, {"statut", "Actif"}, {"surface", 200},
                                  {"irrigation", "Goutte-à-goutte"}});
  // Two days without water are accepted, 3 and 4 give Attention, and 5 give Urgent. A plot with no
  // watering at all stays at Attention, since there is no number of days to measure.
  struct Case {
    std::optional<int> watered;
    const char* priority;
    const char* detail;
  } cases[] = {{-2, "", ""},
               {-3, "Attention", "dernier arrosage le 07/03/2026 (3 j)"},
               {-4, "Attention", "dernier arrosage le 06/03/2026 (4 j)"},
               {-5, "Urgent", "dernier arrosage le 05/03/2026 (5 j)"},
               {std::nullopt, "Attention", "aucun arrosage enregistré"}};
  for (const Case& c : cases) {
    Sources s = base();
    s.parcelles = Json::array({plot});
    // w0 is older but listed before w1, so the latest date must win and not the first record
    // found. w2 is from today on another plot and must not silence p1.
    if (c.watered)
      s.irrigation = Json::array({Json::object({{"id", "w0"}, {"parcelleId", "p1"}, {"date", day(-9)}}),
                                  Json::object({{"id", "w1"}, {"parcelleId", "p1"}, {"date", day(*c.watered)}}),
                                  Json::object({{"id", "w2"}, {"parcelleId", "p2"}, {"date", day(0)}})});
    const auto alert = find(run(s), "arr-p1");
    SCOPED_TRACE(c.detail);
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    EXPECT_EQ(alert->titre, "Parcelle à arroser : Planche Nord");
    EXPECT_EQ(alert->detail, c.detail);
  }
  // No watering is recorded in these rows, so the plot would alert if the one condition changed in
  // each row did not exclude it.
  struct Never {
    const char* why;
    Json plot;
    Json cultures;
  } never[] = {
      {"rain-fed", with(plot, {{"irrigation", "Pluvial"}}), Json::array({cycle()})},
      {"inactive", with(plot, {{"statut", "Inactif"}}), Json::array({cycle()})},
      {"no cycle", plot, Json::array({with(cycle(), {{"parcelleId", "p2"}})})},
      {"ended cycle", plot, Json::array({with(cycle(), {{"statut", "Terminée"}})})},
  };
  for (const Never& n : never) {
    Sources s = base();
    s.parcelles = Json::array({n.plot});
    s.cultures = n.cultures;
    EXPECT_FALSE(find(run(s), "arr-p1")) << n.why;
  }
}

TEST_F(Alerts, ExpiredSeedLotsStillAvailable) {
  Sources s = base();
  // The code also serves as id. The lambda captures the fixture because day() is a member
  // function.
  auto lot = [&](std::string_view code, std::string_view variety, int expiry, std::string_view statut) {
    return Json::object({{"id", code}, {"code", code}, {"espece", "Tomate"}, {"variete", variety},
                         {"datePeremption", day(expiry)}, {"statut", statut}});
  };
  // SEM-0001 and SEM-0004 count. SEM-0002 expires today and is still good, SEM-0003 is used up,
  // and SEM-0005 has no expiry date, which does not count as expired.
  s.semences = Json::array({lot("SEM-0001", "Mongal F1", -1, "Disponible"), lot("SEM-0002", "", 0, "Disponible"),
                            lot("SEM-0003", "", -1, "Épuisé"), lot("SEM-0004", "", -40, "Disponible"),
                            with(lot("SEM-0005", "", 0, "Disponible"), {{"datePeremption", ""}})});
  const auto alert = find(run(s), "semences");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->priorite, "Information");
  EXPECT_EQ(alert->titre, "2 lot(s) de semences périmé(s)");
  // The variety follows the species when there is one; an empty variety leaves no trailing space.
  EXPECT_EQ(alert->detail, "SEM-0001 · Tomate Mongal F1 · SEM-0004 · Tomate");
  EXPECT_EQ(alert->module, "semences");
}

TEST_F(Alerts, StockAtItsThreshold) {
  // Quantity and threshold are passed as Json so that a row can hold a number stored as text.
  auto article = [](std::string_view id, Json quantity, Json threshold, std::string_view category) {
    return Json::object({{"id", id}, {"produit", "Urée 46 %"}, {"categorie", category}, {"quantite", quantity},
                         {"unite", "kg"}, {"seuilAlerte", threshold}});
  };
  Sources s = base();
  // a1 is exactly at its threshold and alerts. a2 has zero of both: a threshold of 0 means no
  // alert is wanted. a3 is half a unit above. a4 has its threshold as the text "2000", which is
  // read as a number, so 1250.5 is below it. The bare string is skipped.
  s.stocks = Json::array({article("a1", 20, 20, "Intrant"), article("a2", 0, 0, "Production"),
                          article("a3", 20.5, 20, "Production"), article("a4", 1250.5, "2000", "Production"),
                          Json("not an article")});
  const auto alerts = run(s);
  EXPECT_EQ(ids(alerts), (std::vector<std::string>{"stock-a1", "stock-a4"}));
  // The category "Intrant" sends the alert to the fertilisation module; the other articles go to
  // stocks.
  EXPECT_EQ(alerts[0].domaine, "Fertilisation");
  EXPECT_EQ(alerts[0].module, "fertilisation");
  EXPECT_EQ(alerts[0].titre, "Stock au seuil d’alerte");
  EXPECT_EQ(alerts[0].detail, "Urée 46 % : 20 kg (seuil 20)");
  EXPECT_EQ(alerts[1].domaine, "Stocks");
  EXPECT_EQ(alerts[1].module, "stocks");
  EXPECT_EQ(alerts[1].detail, "Urée 46 % : 1\u202F250,5 kg (seuil 2\u202F000)");
}

TEST_F(Alerts, CyclesWithoutFertiliserForThreeWeeks) {
  Sources s = base();
  s.cultures = Json::array();
  // Twelve cycles exactly 21 days old, two more than the detail can list. The padded number gives
  // codes CUL-0001 to CUL-0012.
  for (int i = 1; i <= 12; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    s.cultures.push_back(with(cycle("c" + n, "CUL-00" + n), {{"dateMiseEnPlace", day(-21)}}));
  }
  // At 20 days this cycle is one day short of the limit. The next one is 40 days old but has a
  // fertiliser record. Neither may enter the count of 12.
  s.cultures.push_back(with(cycle("young", "CUL-0100"), {{"dateMiseEnPlace", day(-20)}}));
  s.cultures.push_back(with(cycle("fed", "CUL-0101"), {{"dateMiseEnPlace", day(-40)}}));
  s.fertilisations = Json::array({Json::object({{"id", "f1"}, {"cultureId", "fed"}})});
  // These cycles have no visit either, so visit alerts are raised beside this one and the test
  // picks it out by id.
  const auto alert = find(run(s), "fumure");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->titre, "12 culture(s) sans apport enregistré depuis 3 semaines");
  // The title counts 12 cycles while the detail stops after the first ten, in the order of the
  // records.
  EXPECT_EQ(alert->detail, "CUL-0001 · Tomate · CUL-0002 · Tomate · CUL-0003 · Tomate · CUL-0004 · Tomate · "
                           "CUL-0005 · Tomate · CUL-0006 · Tomate · CUL-0007 · Tomate · CUL-0008 · Tomate · "
                           "CUL-0009 · Tomate · CUL-0010 · Tomate");
}

TEST_F(Alerts, SalesUnpaidAfterThirtyDays) {
  auto sale = [&](std::string_view id, int date, double total) {
    return Json::object({{"id", id}, {"code", "VTE-" + std::string(id)}, {"client", "Hadiza"}, {"date", day(date)},
                         {"total", total}});
  };
  auto payment = [](std::string_view sale, double amount) {
    return Json::object({{"id", "e" + std::string(sale)}, {"venteId", sale}, {"montant", amount}});
  };
  Sources s = base();
  // Sale 0001 is 30 days old, not yet more than 30. 0002 and 0003 are one day older, and 0004 has
  // no payment. 0005 has no date, so no age can be worked out and it is left out.
  s.ventes = Json::array({sale("0001", -30, 5000), sale("0002", -31, 5000), sale("0003", -31, 5000),
                          sale("0004", -60, 8000), with(sale("0005", 0, 100), {{"date", ""}})});
  // Payments are added up per sale: 2000 + 2999 leaves 1 of 5000 unpaid, so 0002 stays in the
  // list, while 0003 is paid exactly and leaves it.
  s.encaissements = Json::array({payment("0002", 2000), payment("0002", 2999), payment("0003", 5000)});
  const auto alert = find(run(s), "impayes");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->priorite, "Attention");
  EXPECT_EQ(alert->titre, "2 facture(s) non soldée(s) depuis plus de 30 jours");
  EXPECT_EQ(alert->detail, "VTE-0002 · Hadiza · VTE-0004 · Hadiza");
  EXPECT_EQ(alert->module, "ventes-achats");
}

TEST_F(Alerts, MaintenancePlannedAndPast) {
  Sources s = base();
  // Only the first is both planned and past. The second is planned for today and the third is
  // finished. The records have no id, which this rule does not need since it makes one summary.
  s.maintenances = Json::array({Json::object({{"code", "MNT-0001"}, {"date", day(-1)}, {"statut", "Prévue"},
                                              {"description", "Vidange motopompe"}}),
                                Json::object({{"code", "MNT-0002"}, {"date", day(0)}, {"statut", "Prévue"},
                                              {"description", "Filtres"}}),
                                Json::object({{"code", "MNT-0003"}, {"date", day(-9)}, {"statut", "Terminée"},
                                              {"description", "Courroie"}})});
  const auto alert = find(run(s), "maintenance");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->titre, "1 maintenance(s) prévue(s) dépassée(s)");
  EXPECT_EQ(alert->detail, "MNT-0001 · Vidange motopompe");
  EXPECT_EQ(alert->domaine, "Équipements");
}

TEST_F(Alerts, BackupAgeOnlyWhenThereAreRecords) {
  // Up to 7 days raise nothing, 8 to 30 give Information, and 31 or more give Attention, as does
  // having no backup. With no records there is nothing to lose, so the missing backup is not
  // reported.
  struct Case {
    bool records;
    std::optional<int> last;
    const char* priority;
    const char* title;
  } cases[] = {{true, -7, "", ""},
               {true, -8, "Information", "Dernière sauvegarde il y a 8 jours"},
               {true, -30, "Information", "Dernière sauvegarde il y a 30 jours"},
               {true, -31, "Attention", "Dernière sauvegarde il y a 31 jours"},
               {true, std::nullopt, "Attention", "Aucune sauvegarde des données"},
               {false, std::nullopt, "", ""}};
  for (const Case& c : cases) {
    Sources s = base();
    s.hasRecords = c.records;
    // The stored value is a UTC timestamp while the age is in whole days. At 18:42 UTC the date in
    // Niamey, one hour ahead, is still the same, so the offset in the table is the age expected.
    if (c.last) s.derniereSauvegarde = day(*c.last) + "T18:42:07.120Z";
    const auto alert = find(run(s), "sauvegarde");
    SCOPED_TRACE(c.title);
    if (!*c.priority) {
      EXPECT_FALSE(alert);
      continue;
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, c.priority);
    EXPECT_EQ(alert->titre, c.title);
    EXPECT_EQ(alert->module, "parametres");
    EXPECT_EQ(alert->detail, "Paramètres › Données et sauvegardes : sauvegardez, puis copiez le dossier "
                             "« NORVEL Sauvegardes » sur une clé USB");
  }
}

TEST_F(Alerts, EqualPrioritiesKeepTheOrderOfTheRules) {
  Sources s = base();
  s.parcelles = Json::array({Json::object({{"id", "p1"}, {"nom", "Planche Nord"}, {"statut", "Actif"},
                                           {"surface", 200}, {"irrigation", "Aspersion"}})});
  s.irrigation = Json::array({Json::object({{"id", "w1"}, {"parcelleId", "p1"}, {"date", day(-5)}})});
  // The records come in the reverse of the expected order: Information first, then Attention (one
  // day old), then Urgent (three days old). Priority must therefore outrank the order of the
  // input.
  s.protection = Json::array({intervention("plan", "Traitement biologique", day(1), "Planifié"),
                              intervention("s2", "Ravageur observé", day(-1)),
                              intervention("s1", "Ravageur observé", day(-3))});
  s.stocks = Json::array({Json::object({{"id", "a1"}, {"produit", "Sacs"}, {"quantite", 1}, {"seuilAlerte", 2}})});
  s.hasRecords = true;
  // Urgent comes first: the signal, then the plot, five days without water. Attention follows as
  // signal, stock and missing backup, then Information. Inside a priority the protection rule
  // precedes watering and stock, so sorting has to be stable.
  EXPECT_EQ(ids(run(s)), (std::vector<std::string>{"signal-s1", "arr-p1", "signal-s2", "stock-a1", "sauvegarde",
                                                   "plan-plan"}));
}

TEST_F(Alerts, RecordsThatAreNotObjectsAreSkipped) {
  Sources s = base();
  // Null, a number and an array stand before a valid signal: the rule must step over them and go
  // on, not stop at the first one.
  s.protection = Json::array({Json(), Json(3), Json::array(), intervention("s1", "Ravageur observé", day(-1))});
  s.ventes = Json::array({Json("x"), Json()});
  s.maintenances = Json::array({Json(1)});
  EXPECT_EQ(ids(run(s)), (std::vector<std::string>{"signal-s1"}));
}

}  // namespace
}  // namespace norvel::alerts
