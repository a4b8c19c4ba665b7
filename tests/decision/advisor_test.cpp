/*
 * Checks the advice rules without page or store: rows are parsed from JSON into the operations
 * registers and the farm sources, compute turns them into a list of advice for a fixed day, and
 * the tests compare ids, texts, priorities and order. Comparing the whole list of ids also proves
 * that no further advice came out. The farm sources feed both the advisor's own rules, such as
 * emergence, yield and losses, and the alerts that are converted into advice.
 */
#include "decision/advisor.h"

#include <gtest/gtest.h>

#include <optional>

namespace norvel::decision::advisor {
namespace {

class Advisor : public ::testing::Test {
 protected:
  // Declared before time, which is built with its address.
  FixedClock clock{0};
  TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  // The day is passed to compute on its own and does not come from the clock, which stands at 0.
  static constexpr std::string_view today = "2026-03-10";

  // The result is dereferenced unchecked, so the text must be valid JSON.
  static Json parse(const char* json) { return *Json::parse(json); }
  // A register left at "[]" is readable and empty, which is a different state from unreadable.
  static Operations ops(const char* quality = "[]", const char* logistics = "[]", const char* processing = "[]") {
    Operations o = emptyOperations();
    o[kQuality].rows = parse(quality);
    o[kLogistics].rows = parse(logistics);
    o[kProcessing].rows = parse(processing);
    return o;
  }
  std::vector<Advice> run(const Operations& o, const alerts::Sources& farm = {}) const {
    return compute(o, farm, today, time);
  }
  // Returns a copy, because callers pass the temporary list returned by run, and a pointer into it
  // would dangle after the call.
  static std::optional<Advice> find(const std::vector<Advice>& list, std::string_view id) {
    for (const Advice& a : list)
      if (a.id == id) return a;
    return std::nullopt;
  }
  // Keeps the list order, so one comparison checks both which advice came out and in what
  // sequence.
  static std::vector<std::string> ids(const std::vector<Advice>& list) {
    std::vector<std::string> out;
    for (const Advice& a : list) out.push_back(a.id);
    return out;
  }
  // Finished cycles: none of them raises an alert of the engine.
  static Json finished(std::string_view id, double plants, double target = 0) {
    // The surface is fixed at 100 m², so a target of 2 kg/m² stands for 200 kg; with a target of 0
    // the cycle has nothing to be measured against.
    return Json::object({{"id", id}, {"code", "CUL-0001"}, {"nom", "Tomate"}, {"statut", "Terminée"},
                         {"nombrePlants", plants}, {"surface", 100}, {"rendementObjectif", target}});
  }
};

TEST_F(Advisor, QualityResultsReadTrimmedAndLowerCasedWithoutFoldingAccents) {
  // The first and third rows read "non conforme" once trimmed and lower-cased; the hyphenated one
  // and the number 42 do not. Of the three spellings of "à vérifier" two count, where folding the
  // accents would have made it three.
  const auto list = run(ops(
      R"([{"resultat":"  NON CONFORME "},{"resultat":"Non-conforme"},{"resultat":"Non conforme"},{"resultat":42},
          {"resultat":"A verifier"},{"resultat":"À VÉRIFIER"},{"resultat":"a vérifier"},{"resultat":"Conforme"}])"));
  ASSERT_EQ(ids(list), (std::vector<std::string>{"qualite-nc", "qualite-verif"}));
  EXPECT_EQ(list[0].priorite, "Urgent");
  EXPECT_EQ(list[0].titre, "2 contrôle(s) non conforme(s)");
  EXPECT_EQ(list[0].explication, "Le champ « résultat » indique « Non conforme » pour 2 contrôle(s).");
  EXPECT_EQ(list[1].titre, "2 contrôle(s) à vérifier");
  EXPECT_EQ(list[1].explication, "2 contrôle(s) présentent le résultat « À vérifier ».");
}

TEST_F(Advisor, ProcessingLotsMeasurableOnlyWithBothQuantitiesAndAUnit) {
  struct Case {
    const char* lots;
    std::vector<std::string> ids;
    std::string yieldTitle;  // empty when no measurable lot
    std::string basis;
  };
  // The first lot gives 850 / 1000 = 85 %, the space inside "1 000" being accepted. With a blank
  // unit the same lot is not measurable and only "suivi" is left. In the last case the usable lots
  // give 85 % and 120 %, whose plain mean is 102.5 %; dividing the totals, 970 / 1100, would give
  // about 88 %. A zero or unreadable input and a negative or null output each exclude a lot.
  const Case cases[] = {
      {R"([{"quantiteEntree":"1 000","quantiteSortie":850,"unite":"kg"}])", {"trans-rendement"},
       "Rendement moyen observé : 85 %",
       "Calcul basé sur 1 lot(s) disposant de quantités d'entrée et de sortie exploitables et d'une unité renseignée."},
      {R"([{"quantiteEntree":"1 000","quantiteSortie":850,"unite":"  "}])", {"suivi"}, "", ""},
      {R"([{"quantiteEntree":"1 000","quantiteSortie":850,"unite":"kg"},
          {"quantiteEntree":100,"quantiteSortie":"120","unite":"kg","statut":" En cours"},
          {"quantiteEntree":0,"quantiteSortie":5,"unite":"kg"},{"quantiteEntree":"abc","quantiteSortie":5,"unite":"kg"},
          {"quantiteEntree":10,"quantiteSortie":-1,"unite":"kg"},{"quantiteEntree":"12,5","quantiteSortie":null,"unite":"kg"}])",
       {"trans-cours", "trans-coherence", "trans-rendement"}, "Rendement moyen observé : 102,5 %",
       "Calcul basé sur 2 lot(s) disposant de quantités d'entrée et de sortie exploitables et d'une unité renseignée."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lots);
    const auto list = run(ops("[]", "[]", c.lots));
    EXPECT_EQ(ids(list), c.ids);
    if (const auto y = find(list, "trans-rendement")) {
      EXPECT_EQ(y->titre, c.yieldTitle);
      EXPECT_EQ(y->explication, c.basis);
    }
  }
  // The four lots left out of the yield are not reported one by one as incoherent: the count is 1.
  const auto coherence = find(run(ops("[]", "[]", cases[2].lots)), "trans-coherence");
  ASSERT_TRUE(coherence);
  EXPECT_EQ(coherence->titre, "1 lot(s) à contrôler");
}

TEST_F(Advisor, NurseryEmergenceBelowSixtyPercentOverTwoRecordedBatches) {
  struct Case {
    const char* batches;
    std::optional<std::string> title;
    std::string basis;
  };
  // The rate is total seedlings over total seeds: 110 / 200 = 55 % gives advice, 130 / 200 = 65 %
  // does not. A single batch stays silent even at 10 %. In the last case the text "100" is read as
  // a number and b is left out, so 70 / 300 = 23.3 %; averaging the rates 40 % and 15 % would give
  // 27.5 %, and counting the seeds of b about 11.7 %.
  const Case cases[] = {
      {R"([{"id":"a","grainesSemees":100,"plantsLeves":40},{"id":"b","grainesSemees":100,"plantsLeves":70}])",
       "Taux de levée en pépinière : 55 %", "Calcul sur 2 semis dont les graines semées et les plants levés sont renseignés."},
      {R"([{"id":"a","grainesSemees":100,"plantsLeves":70},{"id":"b","grainesSemees":100,"plantsLeves":60}])",
       std::nullopt, ""},
      {R"([{"id":"a","grainesSemees":100,"plantsLeves":10}])", std::nullopt, ""},
      // A batch whose emergence is not recorded yet is left out of the rate.
      {R"([{"id":"a","grainesSemees":"100","plantsLeves":40},{"id":"b","grainesSemees":300},
          {"id":"c","grainesSemees":200,"plantsLeves":30}])",
       "Taux de levée en pépinière : 23,3 %", "Calcul sur 2 semis dont les graines semées et les plants levés sont renseignés."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batches);
    alerts::Sources farm;
    farm.pepiniere = parse(c.batches);
    const auto levee = find(run(ops(), farm), "levee");
    // Has to stop the test on a mismatch, since the expected title is dereferenced below whenever
    // advice exists.
    ASSERT_EQ(levee.has_value(), c.title.has_value());
    if (!levee) continue;
    EXPECT_EQ(levee->titre, *c.title);
    EXPECT_EQ(levee->explication, c.basis);
    EXPECT_EQ(levee->priorite, "Attention");
    EXPECT_EQ(levee->domaine, "Pépinière");
  }
}

TEST_F(Advisor, RealYieldOfFinishedCyclesAgainstTheirTarget) {
  struct Case {
    double first, second;  // kg harvested on 100 m² for a target of 2 kg/m²
    std::string title, priority;
  };
  // Each cycle is compared with its 200 kg before averaging: 100 and 160 kg give 50 % and 80 %,
  // mean 65 %; 0 and 100 kg give 0 % and 50 %, mean 25 %, low enough to become Attention.
  const Case cases[] = {
      {100, 160, "Rendement réel : 65 % de l’objectif en moyenne", "Information"},
      {0, 100, "Rendement réel : 25 % de l’objectif en moyenne", "Attention"},
  };
  for (const Case& c : cases) {
    alerts::Sources farm;
    // c3 is finished but has no target, so the explanation counts 2 cycles.
    farm.cultures = Json::array({finished("c1", 0, 2), finished("c2", 0, 2), finished("c3", 0, 0)});
    // c2 is harvested in tonnes, 0.16 for 160 kg, which exercises the conversion. Its 50 crates
    // must be ignored: taken as kilograms they would raise c2 from 80 % to 105 %.
    farm.production = Json::array({Json::object({{"cultureId", "c1"}, {"quantite", c.first}, {"unite", "kg"}}),
                                   Json::object({{"cultureId", "c2"}, {"quantite", c.second / 1000}, {"unite", "tonnes"}}),
                                   Json::object({{"cultureId", "c2"}, {"quantite", 50}, {"unite", "caisses"}})});
    const auto r = find(run(ops(), farm), "rendement");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->titre, c.title);
    EXPECT_EQ(r->priorite, c.priority);
    EXPECT_EQ(r->explication, "2 culture(s) terminée(s) avec un objectif de rendement et des récoltes en kg.");
  }
  // One finished cycle with a target and no harvest is not enough for this advice.
  alerts::Sources one;
  one.cultures = Json::array({finished("c1", 0, 2)});
  EXPECT_FALSE(find(run(ops(), one), "rendement"));
}

TEST_F(Advisor, CumulativeLossesAboveFifteenPercentOfThePlantsSet) {
  struct Case {
    double lost, planted;
    bool fires;
  };
  // The limit is strict: 150 of 1000 is exactly 15 % and stays silent, 151 fires. With no plants
  // set there is no rate; 3 / 0 in floating point would be infinite and pass the limit.
  for (const Case& c : {Case{151, 1000, true}, Case{150, 1000, false}, Case{3, 0, false}}) {
    SCOPED_TRACE(c.lost);
    alerts::Sources farm;
    // Plants and losses are split over two cycles so that sums are checked: 500 + 500 planted, 150
    // + 1 lost. The 1 is text, and the 150 belong to a treatment still planned, so losses count
    // for both statuses.
    farm.cultures = Json::array({finished("c1", c.planted / 2), finished("c2", c.planted / 2)});
    farm.protection = Json::array({Json::object({{"id", "p1"}, {"statut", "Planifié"}, {"date", "2026-12-01"},
                                                 {"cultureId", "c1"}, {"plantsPerdus", c.lost - 1}}),
                                   Json::object({{"id", "p2"}, {"statut", "Réalisé"}, {"date", "2025-01-01"},
                                                 {"cultureId", "c2"}, {"plantsPerdus", "1"}})});
    const auto p = find(run(ops(), farm), "pertes");
    ASSERT_EQ(p.has_value(), c.fires);
    if (!p) continue;
    // Fixed texts are enough, because only the first case gets this far.
    EXPECT_EQ(p->titre, "Pertes cumulées : 15,1 % des plants mis en place");
    EXPECT_EQ(p->explication, "151 plant(s) perdu(s) pour 1\u202F000 plant(s) mis en place.");
  }
}

TEST_F(Advisor, AlertsBecomeAdviceWithTheActionOfTheirDomain) {
  alerts::Alert alert{"stock-a1", "Attention", "Stocks", "Stock au seuil d’alerte", "Urée : 2 sacs (seuil 5)", "stocks"};
  Advice a = forAlert(alert);
  EXPECT_EQ(a.id, "alerte-stock-a1");
  EXPECT_EQ(a.titre, alert.titre);
  EXPECT_EQ(a.explication, alert.detail);
  EXPECT_EQ(a.recommandation, "Réapprovisionner ou ajuster le seuil d’alerte selon la consommation réelle.");
  // A domain without an action of its own gets the general recommendation.
  alert.domaine = "Sauvegarde";
  EXPECT_EQ(forAlert(alert).recommandation, "Examiner la situation dans le module concerné.");
}

TEST_F(Advisor, EqualPrioritiesKeepTheirProductionOrder) {
  alerts::Sources farm;
  farm.stocks = parse(R"([{"id":"a1","produit":"Urée","categorie":"Intrant","quantite":2,"unite":"sacs","seuilAlerte":5}])");
  farm.pepiniere = parse(R"([{"id":"a","grainesSemees":100,"plantsLeves":40},{"id":"b","grainesSemees":100,"plantsLeves":70}])");
  farm.hasRecords = true;  // and no backup ever made
  const auto list = run(ops(R"([{"resultat":"Non conforme"},{"resultat":"À vérifier"}])",
                            R"([{"statut":"En cours"},{"statut":"Planifiée"}])",
                            R"([{"statut":"en cours","quantiteEntree":10,"quantiteSortie":5,"unite":"kg"}])"),
                        farm);
  // The list falls into runs by priority: qualite-nc is Urgent, the next six are Attention, the
  // last two Information. Within the Attention run come the operations rules, the alerts, then the
  // farm rule, an order that only a stable sort is sure to keep.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"qualite-nc", "qualite-verif", "log-plan", "trans-cours",
                                                  "alerte-stock-a1", "alerte-sauvegarde", "levee", "log-cours",
                                                  "trans-rendement"}));
  // A stock of category "Intrant" comes out under Fertilisation, not Stocks.
  EXPECT_EQ(find(list, "alerte-stock-a1")->domaine, "Fertilisation");
  EXPECT_EQ(find(list, "alerte-sauvegarde")->recommandation, "Examiner la situation dans le module concerné.");
}

TEST_F(Advisor, FallbacksWhenNothingElseIsSaid) {
  // Nothing anywhere: only "vide". An unreadable register holds no record.
  Operations unreadable = ops();
  // The rows are still the empty list set by ops, so this flag must not pass for data.
  unreadable[kLogistics].unreadable = true;
  for (const Operations& o : {ops(), unreadable}) {
    const auto list = run(o);
    ASSERT_EQ(ids(list), std::vector<std::string>{"vide"});
    EXPECT_EQ(list[0].priorite, "Information");
    EXPECT_EQ(list[0].domaine, "Données");
    EXPECT_EQ(list[0].titre, "Aucune donnée opérationnelle à analyser");
  }
  // An alert with the operations registers empty: no "vide".
  alerts::Sources farm;
  // The flag alone, with no row in the farm sources, raises the missing backup alert, and one
  // alert is enough to drop "vide".
  farm.hasRecords = true;
  EXPECT_EQ(ids(run(ops(), farm)), std::vector<std::string>{"alerte-sauvegarde"});
  // Records that fire no rule and no alert: only "suivi".
  const auto list = run(ops(R"([{"resultat":"Conforme"}])", R"([{"statut":"Livrée"}])"));
  // Rows exist, so "vide" is ruled out, but neither a conforming check nor a completed delivery
  // gives advice.
  ASSERT_EQ(ids(list), std::vector<std::string>{"suivi"});
  EXPECT_EQ(list[0].domaine, "Suivi");
  EXPECT_EQ(list[0].recommandation,
            "Poursuivre le suivi régulier des opérations. L'absence d'alerte ne garantit pas l'absence de risque.");
}

}  // namespace
}  // namespace norvel::decision::advisor
