/*
 * Drives the crop-protection pages through JSON steps, as a user would, then checks both the
 * rendered text and the stored collections. The fixture writes a grower, a farm and three crop
 * cycles straight into the store and restarts the application on them. Within a test, the screen,
 * the open form and the store carry over from one run to the next, so steps depend on those before
 * them. The expected dates count from 10 March 2026, the day the scenario starts on unless a test
 * gives another.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// A grower and farm; CUL-0001 (10 plants) and CUL-0002 (400 plants) in
// progress, CUL-0003 ended.
constexpr const char* kGrowers = R"j([{"nom":"Issa","prenom":"Aïcha","id":"g1","code":"MAR-0001"}])j";
// The collections are joined by id and not by code: maraicherId g1 is the grower above, and the
// cycles below name this farm as f1.
constexpr const char* kFarms = R"j([{"nom":"Jardin de Kollo","maraicherId":"g1","id":"f1","code":"EXP-0001"}])j";
// The figures are reused by the assertions. Surface times rendementObjectif gives the expected
// weight in the standing-crop sale: 100 × 3 = 300 kg for c1 and 50 × 4 = 200 kg for c2. The start
// of c2, 5 January, is what makes 4 January too early in the date check.
constexpr const char* kCycles = R"j([
  {"nom":"Tomate","espece":"Tomate","exploitationId":"f1","parcelleId":"p1","dateMiseEnPlace":"2026-01-10",
   "surface":100,"nombrePlants":10,"rendementObjectif":3,"statut":"En cours","dateFin":"","id":"c1","code":"CUL-0001"},
  {"nom":"Chou","espece":"Chou","exploitationId":"f1","parcelleId":"p1","dateMiseEnPlace":"2026-01-05",
   "surface":50,"nombrePlants":400,"rendementObjectif":4,"statut":"En cours","dateFin":"","id":"c2","code":"CUL-0002"},
  {"nom":"Piment","espece":"Piment","exploitationId":"f1","parcelleId":"p1","dateMiseEnPlace":"2025-09-01",
   "surface":100,"nombrePlants":250,"rendementObjectif":1.2,"statut":"Terminée","dateFin":"2026-02-01","id":"c3","code":"CUL-0003"}])j";

// The count in this label is the plants still in place, so the text matches only until a loss is
// recorded on CUL-0001.
constexpr const char* kTomato = "CUL-0001 · Tomate · Tomate (10 plants)";
constexpr const char* kCabbage = "CUL-0002 · Chou · Chou (400 plants)";

// Builds a stored intervention as if saved earlier. The cycle argument is the cycle's id, such as
// c1, not its CUL code. Cost 0 and an empty financeId make it a record without expense; an empty
// next date means it asks for no further pass.
Json intervention(std::string_view code, std::string_view date, std::string_view type, std::string_view cycle,
                  std::string_view statut, std::string_view next = "", double dar = 0, std::string_view motif = "") {
  return Json::object({{"date", date}, {"type", type}, {"cultureId", cycle}, {"plantsPerdus", 0}, {"motif", motif},
                       {"produit", ""}, {"dose", ""}, {"mode", "Autre"}, {"intervenant", ""}, {"cout", 0},
                       {"darJours", dar}, {"prochainPassage", next}, {"statut", statut}, {"observations", ""},
                       {"financeId", ""}, {"id", "id-" + std::string(code)}, {"code", code},
                       {"createdAt", "2026-03-01T08:00:00.000Z"}});
}

// The directory is declared before the application because members are built in declaration order
// and the application needs the path. They are destroyed in reverse, so the application goes
// first.
class Protection : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<Scenario> app = std::make_unique<Scenario>(dir.path());

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on
    // half-written data.
    for (const auto& [key, value] : {std::pair{keys::maraichers, kGrowers}, std::pair{keys::exploitations, kFarms},
                                     std::pair{keys::cultures, kCycles}})
      ASSERT_TRUE(app->store().writeText(key, value));
    // The seed went in behind the application's back; restarting makes it begin from the stored
    // collections.
    app->restart();
  }
  // Replaces the stored interventions with the given list, then restarts for the same reason as
  // SetUp. A failed assertion returns from this helper only, not from the calling test.
  void records(Json list) {
    ASSERT_TRUE(app->store().writeValue(keys::protection, list));
    app->restart();
  }
  // The application started again on another day.
  void on(std::string day) {
    // The old application is destroyed first. Assigning the new one directly would build it while
    // the old one still had the same directory open.
    app.reset();
    app = std::make_unique<Scenario>(dir.path(), std::move(day));
  }
  // Reads the collection back from the store, not from the screen. New records come first: index 0
  // is the one just saved.
  Json stored(std::string_view key) { return app->store().readList(key); }
  std::string run(std::initializer_list<std::string> steps) { return app->run(steps); }
};

// The limit is the plants in place, with the edited record's own loss given back. Here that is 10
// at first, 0 after the loss, and 0 + 10 when PRO-0001 itself is saved again.
TEST_F(Protection, LossesAreCheckedAgainstThePlantsInPlaceWithoutTheEditedRecord) {
  // The form opens on CUL-0001 without a choice being made. The loss variant asks for a probable
  // cause and has no product field.
  std::string screen = run({R"j({"open":"protection"})j", R"j({"click":"+ Pertes de plants"})j"});
  EXPECT_TRUE(hasLine(screen, "Déclarer des pertes de plants"));
  EXPECT_TRUE(hasLine(screen, std::string("Culture: ") + kTomato));
  EXPECT_TRUE(hasLine(screen, "Cause probable: "));
  EXPECT_FALSE(hasLine(screen, "Produit: "));
  // 11 is one more than the 10 plants in place, the smallest loss that must be refused.
  screen = run({R"j({"fill":{"Plants perdus constatés":"11"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Pertes supérieures aux plants en place (10 plants)."));
  EXPECT_TRUE(hasLine(screen, "Déclarer des pertes de plants")) << "the form stays open";
  // Only the count is filled again, since the refused form kept its other values. A loss equal to
  // the plants in place is allowed: 10 of 10 gives the 100 % row.
  screen = run({R"j({"fill":{"Plants perdus constatés":"10"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Perte de 10 plant(s) PRO-0001 enregistrée."));
  EXPECT_TRUE(hasLine(screen, "CUL-0001 · Tomate | 10 | 100 % | Grave : chercher la cause"));

  // Saved again as it is: the edited record is not counted against itself.
  screen = run({R"j({"click":"Modifier","row":"PRO-0001"})j"});
  // The label counts the stored loss, 10 − 10 = 0, even while that record is being edited.
  EXPECT_TRUE(hasLine(screen, "Culture: CUL-0001 · Tomate · Tomate (0 plants)"));
  screen = run({R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Intervention modifiée."));
  // A second loss on the emptied cycle is refused.
  screen = run({R"j({"click":"+ Pertes de plants"})j", R"j({"fill":{"Plants perdus constatés":"1"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Pertes supérieures aux plants en place (0 plants)."));
  // Still one record: the edit replaced PRO-0001 in place and the refused second loss stored
  // nothing.
  EXPECT_EQ(stored(keys::protection).size(), 1u);

  // The crop-cycle page counts the loss.
  screen = run({R"j({"click":"Annuler"})j", R"j({"open":"cultures"})j"});
  EXPECT_NE(screen.find("| 0 · 0 % en place |"), std::string::npos) << screen;
}

// One form stays open for the whole loop. Each step mends what the previous message complained
// about and brings in the next error, so a step works only after those before it.
TEST_F(Protection, SavesAreCheckedInOrder) {
  run({R"j({"open":"protection"})j", R"j({"click":"+ Planifier"})j"});
  // A null message marks a change that only prepares the next step and is not followed by a save.
  struct Step {
    const char* change;
    const char* message;
  };
  // Tomorrow, 11 March, is refused for a done record but fits a planned one. 4 January is the day
  // before CUL-0002 started. The last step sets the next pass to 11 March, the same day as the
  // intervention itself: equal dates are refused, the pass must come strictly later.
  for (const Step& s : {
           Step{R"j({"select":{"Statut":"Réalisé"}})j", nullptr},
           Step{R"j({"fill":{"Date":"2026-03-11"}})j",
                "Une intervention réalisée ne peut pas être datée dans le futur : choisissez « Planifié »."},
           Step{R"j({"select":{"Statut":"Planifié","Culture":"Choisir une culture"}})j", "Choisissez la culture concernée."},
           Step{R"j({"select":{"Culture":"CUL-0002 · Chou · Chou (400 plants)"}})j", nullptr},
           Step{R"j({"fill":{"Date":"2026-01-04"}})j", "Date antérieure à la mise en place de la culture."},
           Step{R"j({"fill":{"Date":"2026-03-11","Plants perdus constatés":"5"}})j",
                "Une perte se constate : elle ne peut pas être planifiée."},
           Step{R"j({"fill":{"Plants perdus constatés":"0","Prochain passage":"2026-03-11"}})j",
                "Le prochain passage doit suivre l’intervention."},
       }) {
    if (!s.message) {
      run({s.change});
      continue;
    }
    const std::string screen = run({s.change, R"j({"click":"Enregistrer"})j"});
    EXPECT_TRUE(hasLine(screen, s.message)) << s.change;
    // This heading belongs to the form, so finding it shows that the refusal did not close the
    // dialog.
    EXPECT_TRUE(hasLine(screen, "MODULE PROTECTION")) << "the form stays open: " << s.change;
  }
  // A planned treatment dated tomorrow with no losses is accepted.
  const std::string screen = run({R"j({"fill":{"Prochain passage":""}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Traitement phytosanitaire PRO-0001 enregistrée."));
  EXPECT_TRUE(stored(keys::finances).empty());
}

// The cost of a new done record is posted with it, in the category of its type.
TEST_F(Protection, ACostIsPostedAsAProtectedExpenseAndThenFrozen) {
  struct Case {
    const char* button;
    const char* type;  // chosen in the form, or null
    const char* cost;
    const char* category;  // null: no expense
  };
  run({R"j({"open":"protection"})j"});
  // Each case saves exactly one record, so the counter gives the expected code. The fixed
  // "PRO-000" prefix holds for up to nine cases.
  int n = 0;
  // The category follows the type finally chosen, not the button that opened the form: the third
  // case starts as a pest report, becomes a technical visit and is posted under Services. The
  // fourth has cost 0 and must post nothing.
  for (const Case& c : {Case{"+ Traitement", nullptr, "2500", "Produits phytosanitaires"},
                        Case{"+ Traitement", "Désherbage", "1200", "Main-d’œuvre"},
                        Case{"+ Signaler un ravageur ou une maladie", "Visite technique", "3000", "Services"},
                        Case{"+ Traitement", nullptr, "0", nullptr}}) {
    run({std::string(R"j({"click":")j") + c.button + R"j("})j"});
    // The type is chosen before the fields are filled because it changes their labels: a pest or
    // disease report calls the motif field "Ravageur ou maladie", and "Cible / motif" would not be
    // found.
    if (c.type) run({std::string(R"j({"select":{"Type d’intervention":")j") + c.type + R"j("}})j"});
    const std::string screen = run({std::string(R"j({"fill":{"Cible / motif":"Pucerons","Coût (FCFA)":")j") + c.cost + R"j("}})j",
                                    R"j({"click":"Enregistrer"})j"});
    const Json record = stored(keys::protection)[0];
    const std::string code = "PRO-000" + std::to_string(++n);
    EXPECT_EQ(record.str("code"), code);
    if (!c.category) {
      EXPECT_TRUE(hasLine(screen, "Traitement phytosanitaire " + code + " enregistrée.")) << screen;
      EXPECT_EQ(record.str("financeId"), "");
      // Three expenses remain from the earlier cases; the zero cost added none.
      EXPECT_EQ(stored(keys::finances).size(), 3u);
      continue;
    }
    const Json expense = stored(keys::finances)[0];
    EXPECT_TRUE(hasLine(screen, std::string(record.str("type")) + " " + code + " enregistrée et dépense ajoutée dans Finances."));
    // The intervention holds the expense's id. The expense points back only through text, its
    // label and origin quoting the PRO code.
    EXPECT_EQ(record.str("financeId"), expense.str("id"));
    EXPECT_EQ(expense.str("categorie"), c.category);
    EXPECT_EQ(expense.str("libelle"), std::string(record.str("type")) + " " + code + " · Pucerons");
    EXPECT_EQ(expense.str("origine"), "Protection " + code);
    // The bracketed words stand in for the name of the person, left blank in the form.
    EXPECT_EQ(expense.str("observations"), "Écriture créée par le module Protection des cultures (intervenant non précisé)");
    EXPECT_EQ(expense.str("type"), "Dépense");
    EXPECT_EQ(expense.str("dateOperation"), "2026-03-10");
    EXPECT_EQ(expense["montant"].asNumber(), std::stod(c.cost));
  }
  std::string screen = run({R"j({"screen":true})j"});
  // 2500 + 1200 + 3000 + 0 = 6700. Thousands are separated by a narrow no-break space, U+202F, so
  // an ordinary space would not match.
  EXPECT_TRUE(hasLine(screen, "6\u202F700 FCFA"));
  EXPECT_NE(screen.find("| 2\u202F500 FCFA · ✓ comptabilisé |"), std::string::npos);

  // Cost and status of a posted record are frozen; its motif is not.
  screen = run({R"j({"click":"Modifier","row":"PRO-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Coût (FCFA): 2500"));
  // The posting option is no longer offered once the record has its expense.
  EXPECT_FALSE(hasLine(screen, "Enregistrer le coût en dépense dans Finances: oui"));
  // The value is sent as the input action rather than typed in the labelled field, so the check
  // made at saving is what refuses it.
  run({R"j({"action":"protection.input","args":{"name":"cout","value":"3000"}})j"});
  screen = run({R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Coût déjà comptabilisé dans Finances : montant et statut non modifiables."));
  // The cost is put back and only the status differs, which shows that either change alone is
  // enough for the refusal.
  screen = run({R"j({"action":"protection.input","args":{"name":"cout","value":"2500"}})j", R"j({"select":{"Statut":"Planifié"}})j",
                R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Coût déjà comptabilisé dans Finances : montant et statut non modifiables."));
  // With cost and status back to their posted values, the changed motif goes through.
  screen = run({R"j({"select":{"Statut":"Réalisé"}})j", R"j({"fill":{"Cible / motif":"Thrips"}})j",
                R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Intervention modifiée."));
  // Records are newest first, so PRO-0001 is at index 3 behind PRO-0004, PRO-0003 and PRO-0002;
  // editing does not move it.
  EXPECT_EQ(stored(keys::protection)[3].str("motif"), "Thrips");

  screen = run({R"j({"click":"Supprimer","row":"PRO-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Intervention comptabilisée dans Finances : suppression refusée pour préserver la traçabilité."));
  // The refusal comes before any confirmation is asked.
  EXPECT_FALSE(hasLine(screen, "CONFIRMATION"));
  // A record without expense goes after its confirmation.
  screen = run({R"j({"click":"Supprimer","row":"PRO-0004"})j"});
  EXPECT_TRUE(hasLine(screen, "Supprimer PRO-0004 ?"));
  screen = run({R"j({"click":"Supprimer définitivement"})j"});
  EXPECT_TRUE(hasLine(screen, "Intervention supprimée."));
  EXPECT_EQ(stored(keys::protection).size(), 3u);
}

// The expense and the intervention are one write: refused on either
// collection, neither changes.
TEST_F(Protection, ARefusedWriteLeavesBothCollectionsAsTheyWere) {
  // The existing record gives the comparison a non-empty text to start from, and fixes the next
  // code at PRO-0008.
  records(Json::array({intervention("PRO-0007", "2026-03-01", "Visite technique", "c2", "Réalisé")}));
  struct Case {
    const char* fault;
    const char* cost;
    const char* message;
  };
  // The message depends on which write failed. In the second case the expense can be written
  // before the interventions are refused, so it must be taken back for the finances to be absent
  // afterwards.
  for (const Case& c : {Case{R"j({"storeFault":{"key":"norvel-mar-finances-v1"}})j", "2500",
                             "Écriture financière impossible : intervention non enregistrée."},
                        // The interventions refused: that is not the treasury's failure.
                        Case{R"j({"storeFault":{"key":"norvel-mar-protection-v1"}})j", "2500",
                             "Erreur : impossible de sauvegarder."},
                        // Everything refused: the expense, written first, is what failed.
                        Case{R"j({"storeFault":{"full":true}})j", "2500",
                             "Écriture financière impossible : intervention non enregistrée."},
                        Case{R"j({"storeFault":{"key":"norvel-mar-protection-v1"}})j", "0", "Erreur : impossible de sauvegarder."}}) {
    // The raw text is kept, so even a rewrite that changed only order or formatting would show.
    const std::string before = app->store().readText(keys::protection).value_or("");
    // The fault is set after the form is filled and lifted right after the save, so it strikes
    // that save alone and the next case starts on a working store.
    const std::string screen = run({R"j({"open":"protection"})j", R"j({"click":"+ Traitement"})j",
                                    std::string(R"j({"fill":{"Coût (FCFA)":")j") + c.cost + R"j("}})j", c.fault,
                                    R"j({"click":"Enregistrer"})j", R"j({"storeFault":{"clear":true}})j"});
    EXPECT_TRUE(hasLine(screen, c.message)) << c.fault;
    // Unlike a validation error, which leaves the form open for correction, a failed write closes
    // it.
    EXPECT_FALSE(hasLine(screen, "MODULE PROTECTION")) << "the form closes after the write attempt";
    EXPECT_EQ(app->store().readText(keys::protection).value_or(""), before);
    // The collection must not exist at all; an empty list left behind would fail here.
    EXPECT_FALSE(app->store().has(keys::finances));
  }
  // The next save takes the code the refused ones would have taken.
  const std::string screen = run({R"j({"click":"+ Traitement"})j", R"j({"fill":{"Coût (FCFA)":"2500"}})j", R"j({"click":"Enregistrer"})j"});
  // The code follows the highest one stored, 7 + 1 = 8. The four refused saves used up none.
  EXPECT_TRUE(hasLine(screen, "Traitement phytosanitaire PRO-0008 enregistrée et dépense ajoutée dans Finances."));
  EXPECT_EQ(stored(keys::finances).size(), 1u);
}

// Counts from 10 March. A signal stays open for 7 days, both ends included, unless a treatment
// answers it; a pass is listed when it is late or near, and goes once a later record answers it.
TEST_F(Protection, SignalsAndPassesFollowTheirWindows) {
  records(Json::array({
      intervention("PRO-0001", "2026-03-02", "Ravageur observé", "c1", "Réalisé"),    // 8 days old: out
      intervention("PRO-0002", "2026-03-03", "Maladie observée", "c2", "Réalisé"),    // 7 days old: to treat
      intervention("PRO-0003", "2026-03-01", "Désherbage", "c1", "Réalisé", "2026-03-10", 0, "Mauvaises herbes"),  // due today
      intervention("PRO-0004", "2026-03-01", "Visite technique", "c2", "Réalisé", "2026-03-18"),  // in 8 days
      intervention("PRO-0005", "2026-03-01", "Traitement biologique", "c2", "Réalisé", "2026-03-05"),  // late
      intervention("PRO-0006", "2026-03-13", "Traitement biologique", "c1", "Planifié"),
      intervention("PRO-0009", "2026-03-07", "Visite technique", "c1", "Planifié"),
  }));
  std::string screen = run({R"j({"open":"protection"})j"});
  // A pass row shows the date the pass is due, not the date of the record that asked for it:
  // PRO-0005 was done on 1 March and appears under 5 March. Planned records appear under their own
  // date.
  for (const char* line : {"Signalements à traiter", "ravageur ou maladie sans traitement (7 j)", "1 en retard · 2 planifié(s)",
                           "10/03/2026 | Passage désherbage · Mauvaises herbes | CUL-0001 · Tomate | À venir | [Enregistrer le passage]",
                           "05/03/2026 | Passage traitement biologique · — | CUL-0002 · Chou | En retard | [Enregistrer le passage]",
                           "07/03/2026 | Visite technique · — | CUL-0001 · Tomate | Planifiée, dépassée | [Marquer réalisée]",
                           "13/03/2026 | Traitement biologique · — | CUL-0001 · Tomate | Planifiée | [Marquer réalisée]"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // PRO-0004 asks for a pass in 8 days, which is still too far ahead to be listed.
  EXPECT_EQ(screen.find("Passage visite technique"), std::string::npos);
  EXPECT_NE(screen.find("Signalements à traiter\n1\n"), std::string::npos);
  // The two passes are PRO-0003's, due today, and PRO-0005's, late. The planned records are
  // counted apart.
  EXPECT_NE(screen.find("Passages\n2\n"), std::string::npos);

  // The late pass, recorded on the day it was due: the same-day record does
  // not clear it.
  screen = run({R"j({"click":"Enregistrer le passage","row":"CUL-0002 · Chou"})j"});
  EXPECT_TRUE(hasLine(screen, "Nouvelle intervention"));
  // The form opens on today's date, not on the day the pass was due.
  EXPECT_TRUE(hasLine(screen, "Date: 2026-03-10"));
  EXPECT_TRUE(hasLine(screen, "Enregistrer le coût en dépense dans Finances: oui"));
  // 1 March is the date of PRO-0005, the record that asked for the pass. A record clears a pass
  // only if it is later than that one, so this one leaves the row in place.
  screen = run({R"j({"fill":{"Date":"2026-03-01"}})j", R"j({"click":"Enregistrer"})j"});
  // Numbering continues from the highest code, PRO-0009, and does not fill the gap at 7 and 8.
  EXPECT_TRUE(hasLine(screen, "Traitement biologique PRO-0010 enregistrée."));
  EXPECT_TRUE(hasLine(screen, "05/03/2026 | Passage traitement biologique · — | CUL-0002 · Chou | En retard | [Enregistrer le passage]"));
  // A later done treatment clears it, and treats the disease signalled on CUL-0002.
  screen = run({R"j({"click":"Enregistrer le passage","row":"CUL-0002 · Chou"})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_EQ(screen.find("Passage traitement biologique"), std::string::npos);
  // The new treatment keeps the preset date of 10 March, after the disease reported on 3 March, so
  // the open signal falls from 1 to 0.
  EXPECT_NE(screen.find("Signalements à traiter\n0\n"), std::string::npos);

  // "Réalisée" on a record dated ahead takes today's date; one overdue keeps its own.
  screen = run({R"j({"click":"Marquer réalisée","row":"13/03/2026"})j"});
  EXPECT_TRUE(hasLine(screen, "PRO-0006 marquée comme réalisée. Le coût éventuel peut être saisi dans Finances."));
  // This row is found by its code and its button reads "Réalisée"; it must lead to the same result
  // as "Marquer réalisée" above.
  screen = run({R"j({"click":"Réalisée","row":"PRO-0009"})j"});
  for (const Json& r : stored(keys::protection).items()) {
    const std::string_view code = r.str("code");
    if (code != "PRO-0006" && code != "PRO-0009") continue;
    // 13 March is ahead of today and a done record cannot lie in the future, so it becomes 10
    // March. 7 March is already past and stays.
    EXPECT_EQ(r.str("date"), code == "PRO-0006" ? "2026-03-10" : "2026-03-07");
    EXPECT_EQ(r.str("statut"), "Réalisé");
  }
  EXPECT_EQ(screen.find("Planifiée"), std::string::npos);
}

// A treatment's pre-harvest interval reaches the crop cycles, the harvests and
// the standing-crop sales.
TEST_F(Protection, ATreatmentsIntervalBlocksItsCycleElsewhere) {
  std::string screen = run({R"j({"open":"protection"})j", R"j({"click":"+ Traitement"})j"});
  EXPECT_TRUE(hasLine(screen, "Nouvelle intervention"));
  EXPECT_TRUE(hasLine(screen, "Mode d’application: Pulvérisation"));
  // The spaces around the product are deliberate: the list must show the name trimmed.
  screen = run({R"j({"select":{"Culture":"CUL-0002 · Chou · Chou (400 plants)"}})j",
                R"j({"fill":{"Délai avant récolte (jours)":"14","Produit":" Huile de neem ","Dose":"5 ml/l"}})j",
                R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Traitement phytosanitaire PRO-0001 enregistrée."));
  // The end of the interval is the treatment date plus the days: 10 March + 14 = 24 March. A
  // no-break space, U+00A0, precedes the date.
  EXPECT_NE(screen.find("| Huile de neem · 5 ml/l · Pulvérisation | — | 14 j →\u00A024/03/2026 | — |"), std::string::npos) << screen;
  const std::string warning =
      "⚠️ Délai avant récolte en cours : CUL-0002 · Chou (→ 24/03/2026). Ces légumes ne doivent être ni récoltés pour la "
      "consommation ni vendus.";
  EXPECT_TRUE(hasLine(screen, warning));
  EXPECT_NE(screen.find("Délai avant récolte\n1\nculture(s) non récoltables"), std::string::npos);

  screen = run({R"j({"open":"cultures"})j"});
  EXPECT_NE(screen.find("En cours · DAR → 24/03/2026"), std::string::npos);
  screen = run({R"j({"open":"ventes-achats"})j", R"j({"click":"+ Vendre sur pied"})j"});
  // The treated cycle is offered but cannot be chosen; the form presets the other one.
  EXPECT_TRUE(hasLine(screen, "Culture vendue sur pied: CUL-0001 · Tomate · 100 m² · environ 300 kg attendus"));
  // The blocked option is looked up in the whole JSON reply, because the field's line on the
  // screen shows only the chosen cycle.
  EXPECT_NE(app->lastReply().stringify().find("CUL-0002 · Chou · 50 m² · environ 200 kg attendus — délai avant récolte "
                                              "jusqu’au 24/03/2026"),
            std::string::npos);
  // A harvest made inside the interval is flagged.
  screen = run({R"j({"click":"Annuler"})j", R"j({"open":"Récoltes"})j", R"j({"click":"+ Nouvelle récolte"})j",
                R"j({"select":{"Culture récoltée":"CUL-0002 · Chou · 50 m²"}})j",
                R"j({"fill":{"Quantité récoltée":"40"}})j", R"j({"click":"Enregistrer la récolte"})j"});
  // The harvest is not refused: it is saved and marked to be set aside.
  EXPECT_NE(screen.find("| À écarter |"), std::string::npos) << screen;

  // Listed up to the 14th day, not after.
  on("2026-03-24");
  screen = run({R"j({"open":"protection"})j"});
  EXPECT_TRUE(hasLine(screen, warning));
  // The treatment is still in the store, so the warning disappears through the change of date
  // alone. The last day, 24 March, still counts as blocked.
  on("2026-03-25");
  screen = run({R"j({"open":"protection"})j"});
  EXPECT_EQ(screen.find("Délai avant récolte en cours"), std::string::npos);
}

// Changing the type or the status reshapes the open form, its title, labels and fields, without
// erasing what was typed in fields that go out of sight.
TEST_F(Protection, TheFormFollowsItsTypeAndKeepsHiddenValues) {
  std::string screen = run({R"j({"open":"protection"})j"});
  EXPECT_TRUE(hasLine(screen, "Aucune intervention enregistrée"));
  EXPECT_TRUE(hasLine(screen, "[Signaler un ravageur]"));
  screen = run({R"j({"click":"+ Traitement"})j", R"j({"fill":{"Produit":"Savon noir"}})j",
                R"j({"select":{"Type d’intervention":"Maladie observée"}})j"});
  EXPECT_TRUE(hasLine(screen, "Signaler un ravageur ou une maladie"));
  EXPECT_TRUE(hasLine(screen, "Ravageur ou maladie: "));
  // The product is hidden for a disease report but kept; the switch to weeding below brings it
  // back unchanged.
  EXPECT_FALSE(hasLine(screen, "Produit: Savon noir"));
  screen = run({R"j({"select":{"Type d’intervention":"Désherbage"}})j"});
  EXPECT_TRUE(hasLine(screen, "Produit: Savon noir"));
  EXPECT_TRUE(hasLine(screen, "Cible / motif: "));
  screen = run({R"j({"select":{"Statut":"Planifié"}})j"});
  EXPECT_TRUE(hasLine(screen, "Planifier une intervention"));
  // A planned intervention has no cost to post yet, so the option goes away with the status.
  EXPECT_FALSE(hasLine(screen, "Enregistrer le coût en dépense dans Finances: oui"));
  // The pest suggestions are searched in the dialog's JSON, as they are choices offered and not
  // text typed in the form.
  EXPECT_EQ(app->lastReply()["screen"]["dialog"].stringify().find("Mineuse de la tomate (Tuta absoluta)") != std::string::npos, true);
}

}  // namespace
}  // namespace norvel
