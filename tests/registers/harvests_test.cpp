/*
 * Checks the harvest register from form to stock: validating and building a record, reading older
 * records, pre-harvest flags, totals, and the posting of a harvest into stock. The first tests
 * pass JSON lists in and compare the messages, values or serialized text that come back. The
 * fixture tests run against a record store in a temporary directory. A posting stores a journal
 * before it writes the articles, movements and postings, and the journal is gone once they are in;
 * the replay finishes from it when those writes were refused. Write faults set on chosen keys play
 * the interruption, and the tests then read what each key holds.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/record_store.h"
#include "core/store_keys.h"
#include "registers/harvests.h"
#include "registers/harvests_journal.h"
#include "registers/harvests_posting.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using harvests::Checked;

// Both objects are static because the context keeps a pointer to the clock, which must outlive the
// returned reference. The clock is fixed at 0, so no result here depends on the day the tests run.
const TimeContext& niamey() {
  static FixedClock clock{0};
  static const TimeContext time{&clock, *TimeZone::named("Africa/Niamey")};
  return time;
}

// Dereferences the parse result unchecked, so the text must be valid JSON. Tests that need broken
// text write it to the store as raw text instead.
Json parse(std::string_view text) { return *Json::parse(text); }

// ---------------------------------------------------------------- save checks

struct SaveCase {
  const char* name;
  const char* form;          // members set over a valid new form
  // When set, the case is an edit; its type and cycle then come from here and not from the form.
  const char* stored;        // the edited record, or null for a new harvest
  bool posted, pending;
  const char* refusal;       // empty: accepted
};

// Each case changes a form that would be accepted, so a refusal comes from the members the case
// names. The date limit is utcDate, 2026-03-10: a harvest of the 10th passes and one of the 11th
// is in the future.
TEST(HarvestSave, ChecksRefuseInTheirOrder) {
  const Json farms = parse(R"([{"id":"f1","maraicherId":"g1","nom":"Kollo"},{"id":"f2","maraicherId":"g2","nom":"Say"}])");
  // Each cycle after c1 differs in one way that a case relies on: c2 has ended, c3 belongs to farm
  // f2, and c4 names no farm, which is accepted with any farm.
  const Json cycles = parse(R"([
    {"id":"c1","code":"CUL-0001","exploitationId":"f1","statut":"En cours","dateMiseEnPlace":"2026-01-10"},
    {"id":"c2","code":"CUL-0002","exploitationId":"f1","statut":"Terminée","dateMiseEnPlace":"2025-10-01"},
    {"id":"c3","code":"CUL-0003","exploitationId":"f2","statut":"En cours","dateMiseEnPlace":"2026-01-10"},
    {"id":"c4","code":"CUL-0004","exploitationId":"","statut":"En cours","dateMiseEnPlace":"2026-01-10"}])");
  constexpr const char* kInvalid = "Récolte invalide : contrôlez les quantités et le rattachement maraîcher/exploitation";
  // Names the ended cycle c2 on purpose: an edit of a harvest must still go through after its
  // cycle has ended, while a new harvest on c2 is refused.
  constexpr const char* kStored = R"({"maraicherId":"g1","exploitationId":"f1","cultureId":"c2","typeRecolte":"Récolte","id":"h1"})";
  // Two cases break two rules at once to pin the order: quantity 0 with a future date gives the
  // invalid message, and a future date on a posted harvest gives the future message. The last case
  // shows that type "Hors culture" skips the cycle checks, since an unknown cycle and a date in
  // 2020 both pass.
  const SaveCase cases[] = {
      {"valid", "{}", nullptr, false, false, ""},
      {"0 kg", R"({"quantite":"0"})", nullptr, false, false, kInvalid},
      {"empty quantity", R"({"quantite":""})", nullptr, false, false, kInvalid},
      {"unreadable quantity", R"({"quantite":"12 kg"})", nullptr, false, false, kInvalid},
      {"negative price", R"({"prixUnitaire":"-1"})", nullptr, false, false, kInvalid},
      {"empty price is 0", R"({"prixUnitaire":""})", nullptr, false, false, ""},
      {"blank product", R"({"produit":"  "})", nullptr, false, false, kInvalid},
      {"no date", R"({"dateProduction":""})", nullptr, false, false, kInvalid},
      {"no grower", R"({"maraicherId":""})", nullptr, false, false, kInvalid},
      {"farm of another grower", R"({"exploitationId":"f2","cultureId":"c3"})", nullptr, false, false, kInvalid},
      {"invalid before future", R"({"quantite":"0","dateProduction":"2026-03-11"})", nullptr, false, false, kInvalid},
      {"future", R"({"dateProduction":"2026-03-11"})", nullptr, false, false,
       "La date de récolte ne peut pas être dans le futur"},
      {"future before posted", R"({"dateProduction":"2026-03-11"})", kStored, true, false,
       "La date de récolte ne peut pas être dans le futur"},
      {"posted", "{}", kStored, true, false, "Modification refusée : récolte déjà entrée en stock"},
      {"named by a pending posting", "{}", kStored, false, true,
       "Modification refusée : entrée en stock en attente de reprise, redémarrez NORVEL Maraîchage"},
      {"no cycle", R"({"cultureId":""})", nullptr, false, false, "Choisissez la culture récoltée"},
      {"unknown cycle", R"({"cultureId":"gone"})", nullptr, false, false, "Choisissez la culture récoltée"},
      {"cycle of another farm", R"({"cultureId":"c3"})", nullptr, false, false, "Culture rattachée à une autre exploitation"},
      {"cycle of no farm", R"({"cultureId":"c4"})", nullptr, false, false, ""},
      {"ended cycle", R"({"cultureId":"c2"})", nullptr, false, false, "Cette culture est déjà terminée"},
      {"ended cycle when editing", "{}", kStored, false, false, ""},
      {"before the set-up date", R"({"dateProduction":"2026-01-09"})", nullptr, false, false,
       "Récolte antérieure à la mise en place de la culture"},
      {"on the set-up date", R"({"dateProduction":"2026-01-10"})", nullptr, false, false, ""},
      {"outside any cycle", R"({"typeRecolte":"Hors culture","cultureId":"gone","dateProduction":"2020-01-01"})",
       nullptr, false, false, ""},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so the changes of one case cannot leak into the next.
    Json form = harvests::newForm(Json::array(), Json::array(), "2026-03-10");
    const Json valid = parse(R"({"maraicherId":"g1","exploitationId":"f1","cultureId":"c1","quantite":"12,5",
                                 "prixUnitaire":"150"})");
    const Json changes = parse(c.form);
    // The order matters: the case's changes go in last and replace the valid values of the same
    // name.
    for (const Json* set : {&valid, &changes})
      for (const auto& m : set->members()) form.set(m.name(), m.value);
    const Json stored = c.stored ? parse(c.stored) : Json();
    // A null stored record is what marks the harvest as new; an empty Json object passed by
    // address would make it an edit.
    const Checked r = harvests::check(form, c.stored ? &stored : nullptr,
                                      {.farms = farms, .cycles = cycles, .utcDate = "2026-03-10", .posted = c.posted,
                                       .pending = c.pending});
    EXPECT_EQ(r.refusal, c.refusal);
  }
}

// Exact text is compared, so the order of the members counts as well as their values, and the
// quantity must come out as a number and not as the typed string.
TEST(HarvestSave, RecordKeepsTheStoredTypeAndCycleAndReadsNumbers) {
  const Json farms = parse(R"([{"id":"f1","maraicherId":"g1"}])");
  // The cycle has ended, yet the save passes because the harvest being edited was already on it.
  const Json cycles = parse(R"([{"id":"c1","exploitationId":"f1","statut":"Terminée","dateMiseEnPlace":"2026-01-10"}])");
  Json form = harvests::formOf(parse(R"({"maraicherId":"g1","exploitationId":"f1","produit":"Tomate","cultureId":"c1",
      "typeRecolte":"Dernière récolte","qualite":"2e choix","dateProduction":"2026-03-01","quantite":12,"unite":"kg",
      "prixUnitaire":150,"observations":"","id":"h1"})"));
  // The form is locked on type and cycle when editing; a forged one changes nothing.
  form.set("typeRecolte", "Hors culture");
  // Typed with a decimal comma; the checked fields hold 2.5.
  form.set("quantite", "2,5");
  const Json stored = parse(R"({"cultureId":"c1","typeRecolte":"Dernière récolte","id":"h1"})");
  const Checked r = harvests::check(form, &stored, {.farms = farms, .cycles = cycles, .utcDate = "2026-03-10"});
  // Fatal on failure, because the fields read below have no meaning after a refusal.
  ASSERT_TRUE(r.ok()) << r.refusal;
  EXPECT_EQ(r.fields.stringify(),
            R"({"maraicherId":"g1","exploitationId":"f1","produit":"Tomate","cultureId":"c1","typeRecolte":"Dernière récolte",)"
            R"("qualite":"2e choix","dateProduction":"2026-03-01","quantite":2.5,"unite":"kg","prixUnitaire":150,"observations":""})");
  // The new code follows the highest number in the list, REC-0010, and not the list's length: two
  // records would otherwise give REC-0003.
  const Json created = harvests::create(r.fields, parse(R"([{"code":"REC-0009"},{"code":"REC-0010"}])"), "id", "t");
  EXPECT_EQ(created.str("code"), "REC-0011");
}

// A record without a type is read from its cycle: with a cultureId it is "Récolte", without one
// "Hors culture". A missing quality reads as "1er choix". The detail line shows the observations
// when there are any; otherwise it joins what is out of the ordinary, so "Hors culture" with "2e
// choix" gives just "2e choix", and a record with nothing to tell gives "Sans observation".
TEST(HarvestRecords, OlderRecordsReadTheirMissingFields) {
  struct Case {
    const char* record;
    const char* type;
    const char* quality;
    const char* detail;
  } cases[] = {
      {R"({})", "Hors culture", "1er choix", "Sans observation"},
      {R"({"cultureId":"c1","observations":"fruits tachés"})", "Récolte", "1er choix", "fruits tachés"},
      {R"({"cultureId":"c1","typeRecolte":"Dernière récolte","qualite":"Écart de tri"})", "Dernière récolte",
       "Écart de tri", "Dernière récolte · Écart de tri"},
      {R"({"typeRecolte":"Hors culture","qualite":"2e choix"})", "Hors culture", "2e choix", "2e choix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const Json h = parse(c.record);
    EXPECT_EQ(harvests::typeOf(h), c.type);
    EXPECT_EQ(harvests::qualityOf(h), c.quality);
    EXPECT_EQ(harvests::detailLine(h), c.detail);
    // The form must show the same deduced type as the list, or editing an older record would
    // present it differently.
    EXPECT_EQ(harvests::formOf(h).str("typeRecolte"), c.type);
  }
}

// A treatment of 8 March with a 7-day interval runs to 15 March.
TEST(HarvestFlag, CountsOnlyTreatmentsMadeOnOrBeforeTheHarvest) {
  // The second treatment runs from 20 to 23 March. The last day of an interval still counts: a
  // harvest on the 15th is flagged and one on the 16th is not. On the 16th the second treatment
  // has not been made yet, so it adds nothing. Without a date both treatments count and the later
  // end, 23 March, is returned.
  const Json protection = parse(R"([
    {"cultureId":"c1","date":"2026-03-08","darJours":7,"statut":"Réalisé"},
    {"cultureId":"c1","date":"2026-03-20","darJours":3,"statut":"Réalisé"}])");
  struct Case {
    const char* cycle;
    const char* date;
    const char* flag;
  } cases[] = {
      {"c1", "2026-03-10", "2026-03-15"}, {"c1", "2026-03-15", "2026-03-15"}, {"c1", "2026-03-16", ""},
      {"c1", "2026-03-05", ""},  // the treatment came after the harvest
      {"c1", "2026-03-21", "2026-03-23"},
      {"", "2026-03-10", ""},  // outside any cycle
      {"c1", "", "2026-03-23"},  // no date: every treatment counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cycle) + " " + c.date);
    EXPECT_EQ(harvests::preHarvestFlag(c.cycle, c.date, protection, niamey()), c.flag);
  }
}

TEST(HarvestFigures, KilogramsRejectsValueAndUnitsInOrder) {
  // Kilograms: 2 tonnes give 2000, plus 500 kg, plus 0.1 tonnes for 100, which makes 2600; the
  // sacks have no weight and stay out. Taking off the 500 kg of rejects leaves 2100 saleable.
  // Value: 2 x 300000 + 10 x 12000 = 720000, with the quantity "10" read from a string. The null
  // entry is skipped, so 4 harvests are counted.
  const auto f = harvests::figuresOf(parse(R"([
    {"produit":"Tomate","typeRecolte":"Dernière récolte","qualite":"1er choix","quantite":2,"unite":"tonnes","prixUnitaire":300000},
    {"produit":"Tomate","qualite":"Écart de tri","quantite":500,"unite":"kg","prixUnitaire":0},
    {"produit":"Oignon","quantite":"10","unite":"sacs","prixUnitaire":12000},
    {"produit":"Oignon","quantite":0.1,"unite":"tonnes","prixUnitaire":0},
    null])"));
  EXPECT_EQ(f.harvests, 4u);
  EXPECT_EQ(f.lastHarvests, 1u);
  EXPECT_EQ(f.kg, 2600);
  EXPECT_EQ(f.saleableKg, 2100);
  EXPECT_EQ(f.rejectKg, 500);
  EXPECT_EQ(f.value, 720000);
  EXPECT_EQ(f.products, 2u);
  // Units come in the order they first appear, and the two entries in tonnes are added up as 2 +
  // 0.1. The size is asserted first because the lines below index into the list.
  ASSERT_EQ(f.byUnit.size(), 3u);
  EXPECT_EQ(f.byUnit[0], (std::pair<std::string, double>{"tonnes", 2.1}));
  EXPECT_EQ(f.byUnit[1].first, "kg");
  EXPECT_EQ(f.byUnit[2].first, "sacs");
}

TEST(HarvestForm, ProductSuggestionsFollowTheProduct) {
  // The bracketed part is dropped before the variants are built, so the result is "Tomate (frais)"
  // and not "Tomate (séché) (frais)". The five variants start at index 17, after the fixed
  // suggestions.
  const auto s = harvests::productSuggestions("Tomate (séché)");
  ASSERT_EQ(s.size(), 17u + 5u);
  EXPECT_EQ(s.front(), "Tomate");
  EXPECT_EQ(s[17], "Tomate (frais)");
  EXPECT_EQ(s.back(), "Tomate (autre)");
}

// ---------------------------------------------------------------- posting and replay

class HarvestStore : public ::testing::Test {
 public:  // the cases below prepare the store through the fixture
  // Declared before the store, so it is destroyed after it: the database is closed before its
  // directory object goes away.
  testing::TempDir dir;
  std::unique_ptr<RecordStore> store = RecordStore::open(dir.path() + "/store.sqlite3");
  Json cycles = parse(R"([{"id":"c1","code":"CUL-0001","nom":"Tomate"}])");
  Json farms = parse(R"([{"id":"f1","nom":"Jardin de Kollo"}])");
  Json protection = Json::array();
  // Feeds newId, so ids are predictable: the first posting of a test takes id-1 for the article
  // and id-2 for the movement.
  int ids = 0;

  // Members of extra replace those of the base harvest or are added to it. Passing another id
  // makes it a different harvest for the duplicate checks, even with the same code REC-0007.
  static Json harvest(std::string_view extra = "{}") {
    Json h = parse(R"({"maraicherId":"g1","exploitationId":"f1","produit":"Tomate","cultureId":"c1",
        "typeRecolte":"Récolte","qualite":"1er choix","dateProduction":"2026-03-10","quantite":120,"unite":"caisses",
        "prixUnitaire":2500,"observations":"","id":"h1","code":"REC-0007","createdAt":"2026-03-10T08:00:00.000Z"})");
    const Json changes = parse(extra);
    for (const auto& m : changes.members()) h.set(m.name(), m.value);
    return h;
  }
  // The postings argument is the caller's working copy and may lag behind the store; tests pass an
  // empty list to play a copy loaded too early.
  harvests::PostResult post(const Json& h, const Json& postings) {
    return harvests::post(*store, h,
                          {.postings = postings, .cycles = cycles, .farms = farms, .protection = protection,
                           .time = niamey(), .now = "2026-03-10T11:00:00.000Z",
                           .newId = [this] { return "id-" + std::to_string(++ids); }});
  }
  // Returns the raw stored text, so a key never written shows as "(absent)" and can be told from
  // an empty list.
  std::string text(std::string_view key) { return store->readText(key).value_or("(absent)"); }
};

TEST_F(HarvestStore, PostingCreatesAnArticleItsEntryAndThePostingExactlyOnce) {
  // The existing STK-0004 makes the next code STK-0005. It also shows that the new article goes to
  // the front of the list and leaves the old one untouched.
  ASSERT_TRUE(store->writeCollection(keys::stocks, parse(R"([{"id":"s0","code":"STK-0004"}])")));
  const auto r = post(harvest(), Json::array());
  ASSERT_TRUE(r.done) << r.notice;
  EXPECT_EQ(r.notice, "Entrée en stock STK-0005 enregistrée");
  EXPECT_EQ(text(keys::stocks),
            R"([{"produit":"Tomate","categorie":"Production","quantite":120,"unite":"caisses","emplacement":"Magasin / chambre fraîche",)"
            R"("seuilAlerte":0,"observations":"Issu de la récolte REC-0007 (CUL-0001) · 1er choix — Jardin de Kollo","id":"id-1",)"
            R"("code":"STK-0005","createdAt":"2026-03-10T11:00:00.000Z"},{"id":"s0","code":"STK-0004"}])");
  EXPECT_EQ(text(keys::mouvements),
            R"([{"id":"id-2","stockId":"id-1","stockCode":"STK-0005","produit":"Tomate","type":"Entrée","quantite":120,)"
            R"("avant":0,"apres":120,"motif":"Récolte REC-0007 — entrée initiale","createdAt":"2026-03-10T11:00:00.000Z"}])");
  EXPECT_EQ(text(keys::productionEntrees),
            R"([{"productionId":"h1","productionCode":"REC-0007","stockId":"id-1","stockCode":"STK-0005","movementId":"id-2",)"
            R"("quantity":120,"unite":"caisses","createdAt":"2026-03-10T11:00:00.000Z"}])");
  // The journal must be gone after a complete posting; one left behind would block the next
  // posting.
  EXPECT_FALSE(store->has(keys::productionJournal));
  EXPECT_EQ(r.postings, store->readList(keys::productionEntrees));

  // Seen in the working copy, then (a copy loaded before the posting) in the store.
  EXPECT_EQ(post(harvest(), r.postings).notice, "Entrée en stock déjà enregistrée");
  // The working copy knows nothing of the posting here, so the refusal comes from the postings
  // read from the store. Without that second check a stale copy would enter the same harvest
  // twice.
  EXPECT_EQ(post(harvest(), Json::array()).notice, "Récolte déjà entrée en stock");
  EXPECT_EQ(store->readList(keys::stocks).size(), 2u);
}

TEST_F(HarvestStore, ArticleNotesNameAMissingCycleAndAnOutsideHarvest) {
  // With no cycles loaded, c1 can no longer be resolved to its code, and the note falls back to
  // "(culture)".
  cycles = Json::array();
  ASSERT_TRUE(post(harvest(R"({"qualite":""})"), Json::array()).done);
  ASSERT_TRUE(post(harvest(R"({"id":"h2","cultureId":"","exploitationId":"gone"})"), store->readList(keys::productionEntrees)).done);
  const Json stocks = store->readList(keys::stocks);
  // New articles go first, so index 0 is the second posting, h2, with no cycle and an unknown
  // farm, and index 1 is the first one. The empty quality of the first harvest is written as "1er
  // choix".
  EXPECT_EQ(stocks[0].str("observations"), "Issu de la récolte REC-0007 · 1er choix — Non rattaché");
  EXPECT_EQ(stocks[1].str("observations"), "Issu de la récolte REC-0007 (culture) — Jardin de Kollo");
}

TEST_F(HarvestStore, PostingRefusalsWriteNothing) {
  struct Case {
    const char* name;
    const char* harvest;
    // Prepares the fixture after it has been given a fresh store; may be null. The functions
    // return void, as the ASSERT macros inside them require, and a failed ASSERT leaves just that
    // function and not the test.
    std::function<void(HarvestStore&)> before;
    const char* notice;
  };
  const Case cases[] = {
      {"pending journal", "{}", [](HarvestStore& t) { ASSERT_TRUE(t.store->writeText(keys::productionJournal, "{}")); },
       "Opération précédente en attente : redémarrez NORVEL Maraîchage"},
      {"no quantity", R"({"quantite":0})", nullptr, "Quantité récoltée invalide"},
      {"unreadable quantity", R"({"quantite":"beaucoup"})", nullptr, "Quantité récoltée invalide"},
      {"sorting rejects", R"({"qualite":"Écart de tri"})", nullptr,
       "Entrée refusée : un écart de tri ne va pas en stock commercialisable"},
      {"pre-harvest interval",
       "{}",
       [](HarvestStore& t) {
         t.protection = parse(R"([{"cultureId":"c1","date":"2026-03-08","darJours":7,"statut":"Réalisé"}])");
       },
       "Entrée refusée : délai d'attente sanitaire jusqu'au 15/03/2026"},
      {"unreadable postings", "{}",
       [](HarvestStore& t) { ASSERT_TRUE(t.store->writeText(keys::productionEntrees, "[{")); },
       "Registre des entrées de production illisible : ne pas poursuivre"},
      {"unreadable articles", "{}", [](HarvestStore& t) { ASSERT_TRUE(t.store->writeText(keys::stocks, "[{")); },
       "Entrée refusée : registre des stocks illisible, rien n’a été écrit"},
      {"movements not a list", "{}", [](HarvestStore& t) { ASSERT_TRUE(t.store->writeText(keys::mouvements, "{}")); },
       "Entrée refusée : historique des mouvements illisible, rien n’a été écrit"},
      {"journal refused", "{}", [](HarvestStore& t) { t.store->faults().keys.insert(std::string(keys::productionJournal)); },
       "Enregistrement incomplet : ne recommencez pas, redémarrez pour reprise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir fresh;
    // Replaces the fixture's store with one in this case's own directory, so damaged texts and
    // faults from an earlier case are gone.
    store = RecordStore::open(fresh.path() + "/store.sqlite3");
    // Reset as well, or the treatment of 8 March would stay in force for the cases that follow.
    protection = Json::array();
    if (c.before) c.before(*this);
    // Taken before the posting, because the pending case already has a journal. A refusal must
    // leave it exactly as it was, whether present or absent.
    const std::string journal = text(keys::productionJournal);
    const auto r = post(harvest(c.harvest), Json::array());
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.notice, c.notice);
    EXPECT_FALSE(store->readList(keys::mouvements).size());
    EXPECT_EQ(text(keys::productionJournal), journal);
    // The directory belongs to this iteration while the store belongs to the fixture, so the store
    // must be closed here, before the directory goes out of scope.
    store.reset();
  }
}

TEST_F(HarvestStore, PostingCutAfterItsJournalIsFinishedByTheReplay) {
  // Refuses the postings key alone: the journal write succeeds, then the writing of the lists
  // fails.
  store->faults().keys.insert(std::string(keys::productionEntrees));
  const auto r = post(harvest(), Json::array());
  EXPECT_EQ(r.notice, "Enregistrement incomplet : ne recommencez pas, redémarrez pour reprise");
  EXPECT_TRUE(store->has(keys::productionJournal));
  // The articles key was not the one refused, yet nothing reached it: a failed posting must not
  // leave an article without its posting.
  EXPECT_EQ(text(keys::stocks), "(absent)");
  EXPECT_EQ(harvests::journalState(*store).productionId, "h1");
  // A different harvest is blocked too, since the pending journal holds up the whole register and
  // not just h1.
  EXPECT_EQ(post(harvest(R"({"id":"h2"})"), Json::array()).notice,
            "Opération précédente en attente : redémarrez NORVEL Maraîchage");

  // Clears the faults, as a restart with a working store would.
  store->faults() = WriteFaults{};
  EXPECT_EQ(harvests::replayJournal(*store), "");
  EXPECT_FALSE(store->has(keys::productionJournal));
  EXPECT_EQ(store->readList(keys::stocks).size(), 1u);
  EXPECT_EQ(store->readList(keys::mouvements).size(), 1u);
  // The id is the one given out before the interruption. The replay takes it from the journal and
  // has no id source of its own, so repeating it cannot create a second article.
  EXPECT_EQ(store->readList(keys::productionEntrees)[0].str("stockId"), "id-1");
}

// The journal of a posting of REC-0007 into article a1 with movement m1.
constexpr const char* kJournal =
    R"({"posting":{"productionId":"h1","productionCode":"REC-0007","stockId":"a1","stockCode":"STK-0001","movementId":"m1",)"
    R"("quantity":120,"unite":"caisses","createdAt":"t"},"stock":{"produit":"Tomate","id":"a1","code":"STK-0001"},)"
    R"("movement":{"id":"m1","stockId":"a1","type":"Entrée"}})";

// The replay adds what is missing and matches by id. A posting of h1 with movement m1 is the
// journal's own and is kept, while one with m9 is a conflict. Even when the article and the
// posting are already there, the missing movement is still added. On an error the three lists stay
// as they were.
TEST_F(HarvestStore, ReplayCases) {
  struct Case {
    const char* name;
    const char* journal;  // null: no journal
    // For the articles and the postings, null leaves the key unwritten, which the replay treats as
    // an empty list.
    const char* stocks;
    const char* postings;
    const char* error;
    const char* stocksAfter;
    const char* movementsAfter;
    const char* postingsAfter;
  };
  // The posting names article a2 while the article and the movement say a1. The string is a local
  // declared before the cases because they keep a pointer into it.
  const std::string inconsistent = [] {
    Json j = parse(kJournal);
    Json p = j["posting"];
    p.set("stockId", "a2");
    // The posting was copied out of the journal, so the changed copy has to be put back.
    j.set("posting", p);
    return j.stringify();
  }();
  // The position in the unreadable case is the length of the text: {"posting": has 11 characters,
  // and the parser runs out of input there.
  const Case cases[] = {
      {"nothing to do", nullptr, "[]", "[]", "", "[]", "(absent)", "[]"},
      {"everything missing", kJournal, nullptr, nullptr, "", R"(["a1"])", R"(["m1"])", R"(["h1"])"},
      {"the article already written", kJournal, R"([{"id":"a1"},{"id":"a0"}])", R"([{"productionId":"h0"}])", "",
       R"(["a1","a0"])", R"(["m1"])", R"(["h1","h0"])"},
      {"already present", kJournal, R"([{"id":"a1"}])", R"([{"productionId":"h1","movementId":"m1"}])", "", R"(["a1"])",
       R"(["m1"])", R"(["h1"])"},
      {"inconsistent", inconsistent.c_str(), "[]", "[]", "Journal de production invalide", "[]", "(absent)", "[]"},
      {"not a journal", "[1]", "[]", "[]", "Journal de production invalide", "[]", "(absent)", "[]"},
      {"unreadable journal", R"({"posting":)", "[]", "[]", "Journal de production illisible : fin de texte inattendue (position 11)",
       "[]", "(absent)", "[]"},
      {"conflict", kJournal, "[]", R"([{"productionId":"h1","movementId":"m9"}])", "Conflit d'entrée en stock", "[]",
       "(absent)", R"(["h1"])"},
      {"unreadable postings", kJournal, "[]", "[{", "Registre des entrées de production illisible : ne pas poursuivre",
       "[]", "(absent)", "unreadable"},
      {"unreadable articles", kJournal, "{", "[]", "Registre des stocks illisible : ne pas poursuivre", "unreadable",
       "(absent)", "[]"},
  };
  // The ids a list holds (postings: their harvests), or what the key holds otherwise.
  auto ids = [&](std::string_view key, std::string_view field) -> std::string {
    // Works on the raw text so that a key never written, a broken text and an empty list give
    // three different answers.
    const auto text = store->readText(key);
    if (!text) return "(absent)";
    const auto v = Json::parse(*text);
    if (!v) return "unreadable";
    Json out = Json::array();
    for (const Json& r : v->items()) out.push_back(r[field]);
    return out.stringify();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir fresh;
    store = RecordStore::open(fresh.path() + "/store.sqlite3");
    // The movements key is never filled in here, so an m1 found afterwards was written by the
    // replay.
    for (const auto& [key, value] : {std::pair{keys::productionJournal, c.journal}, std::pair{keys::stocks, c.stocks},
                                     std::pair{keys::productionEntrees, c.postings}})
      if (value) {
        ASSERT_TRUE(store->writeText(key, value));
      }
    // Asked before the replay, which removes the journal when it succeeds. Looking at the state
    // must already report the error that the replay would return.
    EXPECT_EQ(harvests::journalState(*store).error, c.error);
    EXPECT_EQ(harvests::replayJournal(*store), c.error);
    // Compares the first character of the expected error with 0, which is true when an error is
    // expected. With no journal and no error, nothing may appear under the key.
    EXPECT_EQ(store->has(keys::productionJournal), *c.error != 0) << "the journal stays only when the replay failed";
    EXPECT_EQ(ids(keys::stocks, "id"), c.stocksAfter);
    EXPECT_EQ(ids(keys::mouvements, "id"), c.movementsAfter);
    EXPECT_EQ(ids(keys::productionEntrees, "productionId"), c.postingsAfter);
    store.reset();
  }
}

TEST_F(HarvestStore, ReplayRefusedByTheStoreWritesNothingAndKeepsTheJournal) {
  ASSERT_TRUE(store->writeText(keys::productionJournal, kJournal));
  // Refuses one of the three lists; the articles key must then stay unwritten too, and the journal
  // must remain so that a later replay can try again.
  store->faults().keys.insert(std::string(keys::mouvements));
  EXPECT_EQ(harvests::replayJournal(*store), "Enregistrement impossible : espace local indisponible");
  EXPECT_TRUE(store->has(keys::productionJournal));
  EXPECT_FALSE(store->has(keys::stocks));
}

}  // namespace
}  // namespace norvel
