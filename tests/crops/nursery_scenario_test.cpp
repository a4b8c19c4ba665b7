/*
 * Takes nursery batches through their life: sowing, emergence, transplanting into a new crop
 * cycle, failure and deletion. The fixture stores a farm, plots, an ended cycle and seed lots, and
 * leaves the batches to each test. Actions go in as clicks and fills; results are read both from
 * the screen and from the stored lists. Transplanting is the central step, since it writes a cycle
 * and a batch that refer to each other, and both must change or neither. Dialogs keep their values
 * between steps, so many cases only correct the previous mistake and add the next one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// All plots belong to farm f1 and need 7 days of rest after a crop, so type, surface, status and
// past crops make the difference between them.
Json plot(std::string_view id, std::string_view code, std::string_view nom, std::string_view type, double surface,
          std::string_view statut = "Actif") {
  return Json::object({{"nom", nom}, {"type", type}, {"exploitationId", "f1"}, {"surface", surface},
                       {"reposMinJours", 7}, {"statut", statut}, {"id", id}, {"code", code}});
}

// A batch as it stands just after sowing: no emergence date, no plants, no cycle. Later stages are
// made by changing members of this record.
Json batch(std::string_view id, std::string_view code, std::string_view species, std::string_view sown,
           std::string_view planned, double seeds = 500, std::string_view statut = "En pépinière") {
  return Json::object({{"espece", species}, {"variete", ""}, {"semenceId", ""}, {"exploitationId", ""},
                       {"contenant", "Plaques alvéolées"}, {"dateSemis", sown}, {"grainesSemees", seeds},
                       {"dateRepiquagePrevue", planned}, {"observations", ""}, {"id", id}, {"code", code},
                       {"dateLevee", ""}, {"plantsLeves", 0}, {"plantsRepiques", 0}, {"statut", statut},
                       {"cultureId", ""}, {"createdAt", "2026-02-10T08:00:00.000Z"}});
}

// Works on its own copy of the record and sets the given members over it, so a test states only
// what differs from the base batch.
Json withMembers(Json record, std::initializer_list<std::pair<std::string_view, Json>> changes) {
  for (const auto& [k, v] : changes) record.set(k, v);
  return record;
}

// Today is 10/03/2026. A farm; a nursery plot, a plot resting until the
// 15th, a free 300 m² plot and a plot out of service; seed lots.
class NurseryPage : public ::testing::Test {
 protected:
  // Comes before the app so that the directory exists when the store is opened and is removed only
  // after the app is gone.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Reads the store at each call and returns a value, so a result kept in a variable is a snapshot
  // that later actions do not change.
  Json batches() { return app.store().readList(keys::pepiniere); }
  Json cycles() { return app.store().readList(keys::cultures); }

  void SetUp() override {
    ASSERT_TRUE(app.store().writeValue(
        keys::exploitations, Json::array({Json::object({{"nom", "Jardin de Kollo"}, {"id", "f1"}, {"code", "EXP-0001"}})})));
    // Only Planches C can take a crop at once: the others are a nursery, a resting plot and an
    // inactive one.
    ASSERT_TRUE(app.store().writeValue(
        keys::parcelles, Json::array({plot("pn", "PAR-0001", "Pépinière Nord", "Pépinière", 50),
                                      plot("pr", "PAR-0002", "Planches R", "Planche", 200),
                                      plot("pc", "PAR-0003", "Planches C", "Planche", 300),
                                      plot("px", "PAR-0004", "Planches X", "Planche", 100, "Inactif")})));
    // Ended on 8 March, and with 7 days of rest the plot is ready on the 15th. Being ended, the
    // cycle no longer occupies its 200 m².
    ASSERT_TRUE(app.store().writeValue(
        keys::cultures, Json::array({Json::object({{"nom", "Chou fini"}, {"espece", "Chou"}, {"parcelleId", "pr"},
                                                   {"surface", 200}, {"statut", "Terminée"}, {"dateFin", "2026-03-08"},
                                                   {"id", "c1"}, {"code", "CUL-0001"}})})));
    // One available tomato lot, one used up and one of another species: enough to see the lot list
    // filter on both species and status.
    ASSERT_TRUE(app.store().writeValue(
        keys::semences,
        Json::array({Json::object({{"espece", "Tomate"}, {"variete", "Mongal F1"}, {"numeroLot", "A12"},
                                   {"statut", "Disponible"}, {"id", "l1"}, {"code", "SEM-0001"}}),
                     Json::object({{"espece", "Tomate"}, {"variete", "Roma"}, {"numeroLot", ""}, {"statut", "Épuisé"},
                                   {"id", "l2"}, {"code", "SEM-0002"}}),
                     Json::object({{"espece", "Oignon"}, {"variete", ""}, {"numeroLot", ""}, {"statut", "Disponible"},
                                   {"id", "l3"}, {"code", "SEM-0003"}})})));
    app.restart();
  }

  // Replaces the whole batch list and restarts the app, so the page has to be opened again
  // afterwards.
  void storeBatches(Json list) {
    ASSERT_TRUE(app.store().writeValue(keys::pepiniere, list));
    app.restart();
  }
};

TEST_F(NurseryPage, ANewSowingFollowsTheCatalogAndItsChecks) {
  std::string screen = app.run({R"j({"open":"Pépinière"})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun semis en pépinière"));
  EXPECT_TRUE(hasLine(screen, "Durées indicatives de pépinière : tomate 25 j · oignon 45 j · chou 30 j · laitue 25 j · "
                              "piment 45 j · poivron 45 j · aubergine 35 j."));
  screen = app.run({R"j({"click":"+ Nouveau semis"})j"});
  // The default planting date is today plus the 25 days of tomato: 21 days to the end of March,
  // then 4 April.
  for (auto line : {"MODULE PÉPINIÈRE", "Espèce: Tomate", "Lot de semences: Non précisé",
                    "Exploitation: EXP-0001 · Jardin de Kollo", "Contenant: Plaques alvéolées", "Date de semis: 2026-03-10",
                    "Graines semées: 500", "Repiquage prévu: 2026-04-04"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // The planned date follows the species (a species sown directly counts 25 days) and the sowing date.
  for (const auto& [step, planned] : {std::pair{R"j({"select":{"Espèce":"Oignon"}})j", "Repiquage prévu: 2026-04-24"},
                                      std::pair{R"j({"select":{"Espèce":"Carotte"}})j", "Repiquage prévu: 2026-04-04"},
                                      std::pair{R"j({"fill":{"Date de semis":"2026-03-01"}})j", "Repiquage prévu: 2026-03-26"},
                                      std::pair{R"j({"select":{"Espèce":"Tomate"}})j", "Repiquage prévu: 2026-03-26"}})
    EXPECT_TRUE(hasLine(app.run({step}), planned)) << step;

  // Only the available lots of the species are offered.
  const Json lots = app.lastReply()["screen"]["dialog"];
  // Labels of the lot field, joined with a bar in the order they are offered, so that one
  // comparison checks content, order and absence of extras.
  std::string offered;
  // Searches the dialog tree through both "children" and "actions". It is held in a std::function
  // because a lambda needs a name it can capture in order to call itself.
  std::function<void(const Json&)> walk = [&](const Json& c) {
    if (c.str("name") == "semenceId")
      for (const Json& o : c["options"].items()) offered += std::string(o.str("label")) + "|";
    for (auto key : {"children", "actions"})
      for (const Json& child : c[key].items()) walk(child);
  };
  walk(lots);
  // The used-up Roma lot and the onion lot are left out; the empty choice comes first.
  EXPECT_EQ(offered, "Non précisé|SEM-0001 · Mongal F1 · lot A12|");

  struct Step {
    const char* change;
    const char* message;
  };
  // The cases follow one another in the same form, each one repairing the previous error. The last
  // shows that transplanting on the very day of sowing is refused: the planned date must be later.
  for (const Step& s : {
           Step{R"j({"fill":{"Date de semis":"2026-03-11"}})j", "La date de semis ne peut pas être dans le futur."},
           Step{R"j({"fill":{"Date de semis":"2026-03-01","Graines semées":"0"}})j",
                "La valeur doit être supérieure ou égale à 1."},
           Step{R"j({"fill":{"Graines semées":"480","Repiquage prévu":"2026-03-01"}})j",
                "Le repiquage prévu doit suivre le semis."},
       }) {
    screen = app.run({s.change, R"j({"click":"Enregistrer le semis"})j"});
    EXPECT_TRUE(hasLine(screen, s.message)) << s.change;
    EXPECT_TRUE(hasLine(screen, "Nouveau semis")) << "the form stays open: " << s.change;
  }
  // The planned date is the last error to repair. Choosing the lot also supplies the variety,
  // which nobody types here.
  screen = app.run({R"j({"fill":{"Repiquage prévu":"2026-03-26","Observations":" terreau + ombrage "}})j",
                    R"j({"select":{"Lot de semences":"SEM-0001 · Mongal F1 · lot A12"}})j",
                    R"j({"click":"Enregistrer le semis"})j"});
  EXPECT_TRUE(hasLine(screen, "Semis PEP-0001 enregistré · repiquage prévu le 26/03/2026."));
  // The generated id and time are taken out so that the other members can be compared exactly.
  Json stored = batches()[0];
  for (auto f : {"id", "createdAt"}) stored.remove(f);
  // The variety comes from lot l1, the farm is the one proposed by default, and the note is
  // trimmed. The emergence and transplant members are written from the start with empty values.
  EXPECT_EQ(stored.stringify(),
            R"j({"espece":"Tomate","variete":"Mongal F1","semenceId":"l1","exploitationId":"f1",)j"
            R"j("contenant":"Plaques alvéolées","dateSemis":"2026-03-01","grainesSemees":480,)j"
            R"j("dateRepiquagePrevue":"2026-03-26","observations":"terreau + ombrage","code":"PEP-0001","dateLevee":"",)j"
            R"j("plantsLeves":0,"plantsRepiques":0,"statut":"En pépinière","cultureId":""})j");
  // Nine days separate 1 and 10 March. The dash in the emergence column means that none has been
  // recorded, which differs from a recorded zero.
  EXPECT_TRUE(hasLine(screen, "PEP-0001 | Tomate · Mongal F1 · SEM-0001 | Plaques alvéolées | 01/03/2026 · 9 j | 480 | — | "
                              "26/03/2026 · prévu | En pépinière | [Levée] · [Repiquer] · [Échec] · [Supprimer]"));

  // The message stays behind a dialog opened after it, and the dialog does not repeat it.
  screen = app.run({R"j({"click":"Levée","row":"PEP-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Semis PEP-0001 enregistré · repiquage prévu le 26/03/2026."));
  EXPECT_EQ(app.lastReply()["screen"]["dialog"].stringify().find("enregistré"), std::string::npos);
  // Closes the dialog before moving to another page.
  app.run({R"j({"click":"Annuler"})j"});

  // The farm's deletion guard sees the sowing.
  screen = app.run({R"j({"open":"Exploitations"})j", R"j({"click":"Supprimer","row":"Jardin de Kollo"})j",
                    R"j({"click":"Supprimer définitivement"})j"});
  // The four plots count whatever their status. The seeded cycle is ended and names no farm, so it
  // counts for none.
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : 4 parcelle(s), 0 culture(s) et 1 semis de pépinière rattachés"));
}

TEST_F(NurseryPage, EmergenceDefaultsChecksAndPlantsAvailableAfterIt) {
  storeBatches(Json::array({batch("b1", "PEP-0001", "Oignon", "2026-03-01", "2026-04-15")}));
  std::string screen = app.run({R"j({"open":"Pépinière"})j", R"j({"click":"Levée","row":"PEP-0001"})j"});
  // The proposal is 85 % of the seeds, 500 × 0.85 = 425, dated today.
  for (auto line : {"LEVÉE · PEP-0001", "Oignon", "Date de levée: 2026-03-10", "Plants levés: 425",
                    "Taux de levée: 85 % des 500 graines"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // The rate follows the typing before anything is saved: 400 of 500 is 80 %.
  EXPECT_TRUE(hasLine(app.run({R"j({"fill":{"Plants levés":"400"}})j"}), "Taux de levée: 80 % des 500 graines"));
  // The dates tried are the day before sowing and the day after today. The third case sets a valid
  // date, 8 March, and goes one plant beyond the 500 seeds; that date stays in the form for the
  // save that follows.
  for (const auto& [step, message] :
       {std::pair{R"j({"fill":{"Date de levée":"2026-02-28"}})j", "Date de levée invalide."},
        std::pair{R"j({"fill":{"Date de levée":"2026-03-11"}})j", "Date de levée invalide."},
        std::pair{R"j({"fill":{"Date de levée":"2026-03-08","Plants levés":"501"}})j",
                  "Nombre de plants levés invalide (au plus le nombre de graines)."}}) {
    screen = app.run({step, R"j({"click":"Enregistrer la levée"})j"});
    EXPECT_TRUE(hasLine(screen, message)) << step;
    EXPECT_TRUE(hasLine(screen, "LEVÉE · PEP-0001")) << "the dialog stays open: " << step;
  }
  // Zero is a valid result, since a sowing may fail to come up entirely.
  screen = app.run({R"j({"fill":{"Plants levés":"0"}})j", R"j({"click":"Enregistrer la levée"})j"});
  EXPECT_TRUE(hasLine(screen, "PEP-0001 : 0 plants levés (0 %)."));
  EXPECT_FALSE(hasLine(screen, "LEVÉE · PEP-0001"));
  EXPECT_EQ(batches()[0].str("dateLevee"), "2026-03-08");
  EXPECT_NE(screen.find("PEP-0001 | Oignon · — | Plaques alvéolées | 01/03/2026 · 9 j | 500 | 0 · 0 % · 08/03/2026 |"),
            std::string::npos);

  // None came up: none can be transplanted, in the dialog and in the check.
  screen = app.run({R"j({"click":"Repiquer","row":"PEP-0001"})j"});
  // A recorded zero must not be confused with emergence not yet recorded, for which the dialog
  // proposes the number of seeds sown.
  EXPECT_TRUE(hasLine(screen, "Plants repiqués: 0"));
  screen = app.run({R"j({"fill":{"Plants repiqués":"1"}})j", R"j({"click":"Repiquer et créer la culture"})j"});
  EXPECT_TRUE(hasLine(screen, "Nombre de plants repiqués invalide (au plus 0)."));
  // The one cycle is the ended cycle of the fixture; nothing was created.
  EXPECT_EQ(cycles().size(), 1u);
}

TEST_F(NurseryPage, TransplantDefaultsChecksInOrderAndTheNewCycle) {
  // The batch names a farm, f9, that is not in the store, so the cycle created below shows whether
  // its farm comes from the batch or from the plot.
  storeBatches(Json::array({withMembers(batch("b1", "PEP-0001", "Tomate", "2026-02-10", "2026-03-07"),
                                        {{"variete", "Mongal F1"}, {"semenceId", "l1"}, {"exploitationId", "f9"},
                                         {"dateLevee", "2026-02-18"}, {"plantsLeves", 400}})}));
  std::string screen = app.run({R"j({"open":"Pépinière"})j", R"j({"click":"Repiquer","row":"PEP-0001"})j"});
  // The 400 plants that came up are proposed at 0.4 m² each, hence 160 m², which fits in the 300
  // free. The harvest is 70 days after 10 March: 21 + 30 + 19 leads to 19 May.
  for (auto line : {"REPIQUAGE · PEP-0001", "Créer la culture", "Nom de la culture: Tomate Mongal F1 (PEP-0001)",
                    "Date de repiquage: 2026-03-10", "Parcelle: PAR-0003 · Planches C · Disponible · 300 m² libres",
                    "Plants repiqués: 400", "Surface (m²): 160", "Rendement objectif (kg/m²): 3",
                    "La culture est créée dans Cultures (mode « Repiquage »), liée à ce semis et à son lot de semences. "
                    "Récolte prévue : 19/05/2026."})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // The harvest date moves with the transplant date: 70 days from 1 March is 10 May.
  EXPECT_TRUE(hasLine(app.run({R"j({"fill":{"Date de repiquage":"2026-03-01"}})j"}),
                      "La culture est créée dans Cultures (mode « Repiquage »), liée à ce semis et à son lot de semences. "
                      "Récolte prévue : 10/05/2026."));

  // A change may hold several messages separated by line breaks, because repairing the previous
  // error and making the next one can need both a select and a fill.
  struct Step {
    const char* change;
    const char* message;
  };
  // Each case leaves a single error in the form. The limits are tested closely: the day after
  // today, the day before sowing, one plant too many, and 0.002 m² more than the plot has free.
  for (const Step& s : {
           Step{R"j({"select":{"Parcelle":"Choisir une parcelle"}})j", "Choisissez une parcelle active."},
           Step{R"j({"select":{"Parcelle":"PAR-0003 · Planches C · Disponible · 300 m² libres"}})j"
                "\n"
                R"j({"fill":{"Date de repiquage":"2026-03-11"}})j",
                "Date de repiquage invalide."},
           Step{R"j({"fill":{"Date de repiquage":"2026-02-09"}})j", "Date de repiquage invalide."},
           Step{R"j({"fill":{"Date de repiquage":"2026-03-10","Plants repiqués":"401"}})j",
                "Nombre de plants repiqués invalide (au plus 400)."},
           Step{R"j({"fill":{"Plants repiqués":"400"}})j"
                "\n"
                R"j({"select":{"Parcelle":"PAR-0002 · Planches R · En repos · 200 m² libres"}})j",
                "Parcelle en repos : prête le 15/03/2026."},
           Step{R"j({"select":{"Parcelle":"PAR-0003 · Planches C · Disponible · 300 m² libres"}})j"
                "\n"
                R"j({"fill":{"Surface (m²)":"300.002"}})j",
                "Surface invalide : 300 m² libres sur Planches C."},
       }) {
    std::vector<std::string> steps;
    std::string text = s.change;
    // Cuts off the text before each line break and removes it together with the break. What
    // remains after the loop is the last message, or the only one when there is no break.
    for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) steps.push_back(text.substr(0, at));
    steps.push_back(text);
    steps.push_back(R"j({"click":"Repiquer et créer la culture"})j");
    screen = app.run(steps);
    EXPECT_TRUE(hasLine(screen, s.message)) << s.change;
    EXPECT_TRUE(hasLine(screen, "Créer la culture")) << "the dialog stays open: " << s.change;
    // A refusal must not leave a cycle behind, so the count is checked after each case.
    EXPECT_EQ(cycles().size(), 1u);
  }
  // A name made of spaces counts as empty and is replaced by the species and the batch code,
  // shorter than the proposed name, which also has the variety.
  screen = app.run({R"j({"fill":{"Surface (m²)":"160","Nom de la culture":"  "}})j",
                    R"j({"click":"Repiquer et créer la culture"})j"});
  EXPECT_TRUE(hasLine(screen, "PEP-0001 : culture CUL-0002 créée sur Planches C avec 400 plants."));
  EXPECT_FALSE(hasLine(screen, "Créer la culture"));
  // The new cycle is placed at the head of the list, before the ended one.
  Json cycle = cycles()[0];
  const std::string cycleId(cycle.str("id"));
  // Compared before both are removed: a new record has a single time for creation and update.
  EXPECT_EQ(cycle.str("createdAt"), cycle.str("updatedAt"));
  for (auto f : {"id", "createdAt", "updatedAt"}) cycle.remove(f);
  // The farm is f1, that of the chosen plot, and not the f9 of the batch. The seed lot and variety
  // are carried over from the batch, and pepiniereId points back to it.
  EXPECT_EQ(cycle.stringify(),
            R"j({"code":"CUL-0002","nom":"Tomate (PEP-0001)","espece":"Tomate","variete":"Mongal F1","mode":"Repiquage",)j"
            R"j("exploitationId":"f1","parcelleId":"pc","dateMiseEnPlace":"2026-03-10","surface":160,"nombrePlants":400,)j"
            R"j("rendementObjectif":3,"dateRecoltePrevue":"2026-05-19","statut":"En cours","dateFin":"","pepiniereId":"b1",)j"
            R"j("semenceId":"l1","responsable":"","observations":"Repiquée depuis la pépinière PEP-0001"})j");
  // The other half of the link: the batch receives the id of the cycle, its new status and the
  // number of plants taken.
  const Json b = batches()[0];
  EXPECT_EQ(b.str("statut"), "Repiquée");
  EXPECT_EQ(b["plantsRepiques"], Json(400));
  EXPECT_EQ(b.str("cultureId"), cycleId);
  // The filter is widened to all batches because this one is no longer in the nursery. Its 400
  // plants out of 500 seeds give 80 %.
  screen = app.run({R"j({"select":{"Filtrer les semis":"Toutes"}})j"});
  EXPECT_TRUE(hasLine(screen, "PEP-0001 | Tomate · Mongal F1 · SEM-0001 | Plaques alvéolées | 10/02/2026 · 28 j | 500 | "
                              "400 · 80 % · 18/02/2026 | 400 plants · ✓ CUL-0002 | Repiquée | "));

  // The crop-cycle page lists the new cycle, and its form offers the lots of the species whatever their status.
  screen = app.run({R"j({"open":"Cultures"})j"});
  EXPECT_NE(screen.find("CUL-0002 | 🍅 · Tomate (PEP-0001) · Tomate · Mongal F1 · repiquage | Planches C · 160 m² · le "
                        "10/03/2026 | 400 · 100 % en place |"),
            std::string::npos);
  screen = app.run({R"j({"click":"+ Nouvelle culture"})j", R"j({"select":{"Lot de semences":"SEM-0002 · Roma"}})j"});
  // SEM-0002 is used up, and the sowing form would not offer it; here it can still be chosen.
  EXPECT_TRUE(hasLine(screen, "Lot de semences: SEM-0002 · Roma"));
}

TEST_F(NurseryPage, ARefusedTransplantChangesNeitherCollection) {
  // Planches C holds a 250 m² crop: the proposed surface is capped by its 50 m² left.
  Json crops = cycles();
  // The code skips ahead to 0007 so that the next code shows whether it follows the highest number
  // or the number of records.
  crops.push_back(Json::object({{"nom", "Oignon"}, {"espece", "Oignon"}, {"parcelleId", "pc"}, {"surface", 250},
                                {"statut", "En cours"}, {"id", "c2"}, {"code", "CUL-0007"}}));
  ASSERT_TRUE(app.store().writeValue(keys::cultures, crops));
  storeBatches(Json::array({batch("b1", "PEP-0001", "Tomate", "2026-02-10", "2026-03-07")}));
  const Json before = cycles(), batchesBefore = batches();
  std::string screen = app.run({R"j({"open":"Pépinière"})j", R"j({"click":"Repiquer","row":"PEP-0001"})j"});
  // A plot under crop is still proposed as long as it has room: 300 - 250 = 50 m².
  EXPECT_TRUE(hasLine(screen, "Parcelle: PAR-0003 · Planches C · En culture · 50 m² libres"));
  // No emergence is recorded, so all 500 seeds count as available plants. At 0.4 m² each they
  // would need 200 m², more than is left.
  EXPECT_TRUE(hasLine(screen, "Plants repiqués: 500"));
  EXPECT_TRUE(hasLine(screen, "Surface (m²): 50"));
  // Only the batches' key is refused: the cycle written with it must not stay.
  screen = app.run({R"j({"storeFault":{"key":"norvel-mar-pepiniere-v1"}})j",
                    R"j({"click":"Repiquer et créer la culture"})j"});
  EXPECT_TRUE(hasLine(screen, "Enregistrement impossible : aucune culture créée."));
  EXPECT_TRUE(hasLine(screen, "Créer la culture")) << "the dialog stays open for another try";
  // Whole lists are compared with the snapshots, so a leftover cycle or a half-changed batch would
  // both be seen.
  EXPECT_EQ(cycles(), before);
  EXPECT_EQ(batches(), batchesBefore);
  // The same dialog is submitted again once the fault is lifted. The code is 0008, one above the
  // highest stored, so the failed attempt has used up no number.
  screen = app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Repiquer et créer la culture"})j"});
  EXPECT_TRUE(hasLine(screen, "PEP-0001 : culture CUL-0008 créée sur Planches C avec 500 plants."));
  EXPECT_EQ(cycles().size(), 3u);
}

TEST_F(NurseryPage, ABatchThatLeftTheNurseryIsRefusedWhateverTheScreenShowed) {
  // The split marks the moment of the outside change: "open" runs before it and "last" after it.
  struct Case {
    std::vector<std::string> open;  // steps up to the last one
    std::string last;
    std::string message;
  };
  for (const Case& c : {
           Case{{R"j({"click":"Levée","row":"PEP-0001"})j"}, R"j({"click":"Enregistrer la levée"})j",
                "PEP-0001 n’est plus en pépinière : levée refusée."},
           Case{{R"j({"click":"Repiquer","row":"PEP-0001"})j"}, R"j({"click":"Repiquer et créer la culture"})j",
                "PEP-0001 n’est plus en pépinière : repiquage refusé."},
           Case{{R"j({"click":"Échec","row":"PEP-0001"})j"}, R"j({"confirm":true})j",
                "PEP-0001 n’est plus en pépinière : échec refusé."},
       }) {
    // Each round starts from a fresh batch in the nursery, since the round before left it failed.
    storeBatches(Json::array({batch("b1", "PEP-0001", "Tomate", "2026-02-10", "2026-03-07")}));
    app.run({R"j({"open":"Pépinière"})j"});
    app.run(c.open);
    // Another window declared the batch failed meanwhile.
    const Json failed = Json::array({withMembers(batch("b1", "PEP-0001", "Tomate", "2026-02-10", "2026-03-07"),
                                                 {{"statut", "Échec"}, {"observations", "ailleurs"}})});
    // Written to the store without a restart, so the dialog on screen still rests on the old state
    // when the last step is sent.
    ASSERT_TRUE(app.store().writeValue(keys::pepiniere, failed));
    const std::string screen = app.run({c.last});
    EXPECT_TRUE(hasLine(screen, c.message)) << c.last;
    // The outside record must stay exactly as written, note included; the late action may not
    // overwrite it.
    EXPECT_EQ(batches(), failed) << c.last;
    EXPECT_EQ(cycles().size(), 1u) << c.last;
    // Trying again would be pointless here, so the transplant dialog closes, unlike after a wrong
    // entry or a failed write.
    EXPECT_FALSE(hasLine(screen, "Créer la culture")) << c.last;
  }
}

TEST_F(NurseryPage, FiguresPanelFailureAndDeletion) {
  // The planned dates surround the seven-day window: 6 days late, today, in 7 days and in 8. The
  // last two batches have left the nursery, one transplanted and one failed, and count neither
  // among the four nor in their 100 + 500 + 500 + 1200 = 2300 seeds.
  storeBatches(Json::array(
      {withMembers(batch("b1", "PEP-0001", "Tomate", "2026-02-01", "2026-03-04", 100),
                   {{"variete", "Mongal F1"}, {"dateLevee", "2026-02-08"}, {"plantsLeves", 90}}),
       batch("b2", "PEP-0002", "Chou", "2026-02-08", "2026-03-10"),
       batch("b3", "PEP-0003", "Oignon", "2026-02-01", "2026-03-17"),
       batch("b4", "PEP-0004", "Piment", "2026-02-01", "2026-03-18", 1200),
       withMembers(batch("b5", "PEP-0005", "Laitue", "2026-01-05", "2026-01-30", 400, "Repiquée"),
                   {{"dateLevee", "2026-01-12"}, {"plantsLeves", 350}, {"plantsRepiques", 300}, {"cultureId", "gone"}}),
       batch("b6", "PEP-0006", "Poivron", "2025-12-01", "2026-01-15", 200, "Échec")}));
  std::string screen = app.run({R"j({"open":"Pépinière"})j"});
  // Emergence rate: (90 + 350) / (100 + 400), the batches without emergence left out.
  for (auto block : {"En pépinière\n4\n3 repiquage(s) sous 7 jours", "Graines en pépinière\n2\u202F300\nsemées, non repiquées",
                     "Plants repiqués 2026\n300\npassés en culture", "Taux de levée\n88 %\nplants levés ÷ graines semées"})
    EXPECT_NE(screen.find(block), std::string::npos) << block;
  // Captures the screen by reference, so it searches whatever the variable holds at the time of
  // the call.
  const auto at = [&](std::string_view s) { return screen.find(s); };
  ASSERT_NE(at("Repiquages à prévoir"), std::string::npos);
  const std::size_t late = at("PEP-0001 · semé le 01/02/2026 · repiquage prévu le 04/03/2026 · dépassé de 6 j"),
                    today = at("PEP-0002 · semé le 08/02/2026 · repiquage prévu le 10/03/2026 · aujourd’hui"),
                    week = at("PEP-0003 · semé le 01/02/2026 · repiquage prévu le 17/03/2026 · dans 7 j");
  // Presence is asserted before positions are compared: a text not found gives the largest
  // possible position, which could pass as coming last.
  ASSERT_NE(late, std::string::npos);
  EXPECT_NE(at("Tomate · Mongal F1 · PEP-0001"), std::string::npos);
  ASSERT_NE(today, std::string::npos);
  ASSERT_NE(week, std::string::npos);
  // The most overdue comes first, then today's, then those ahead.
  EXPECT_LT(late, today);
  EXPECT_LT(today, week);
  // Eight days ahead is outside the window. The search includes the panel's own wording because
  // the table also shows this date.
  EXPECT_EQ(at("repiquage prévu le 18/03/2026"), std::string::npos);
  // A click in the panel opens the transplant dialog.
  EXPECT_TRUE(hasLine(
      app.run({R"j({"click":"🌱 · Chou · PEP-0002 · semé le 08/02/2026 · repiquage prévu le 10/03/2026 · aujourd’hui"})j"}),
      "REPIQUAGE · PEP-0002"));
  screen = app.run({R"j({"click":"Annuler"})j", R"j({"click":"Échec","row":"PEP-0004"})j"});
  EXPECT_EQ(app.lastReply()["effects"][0].str("text"), "Déclarer le semis PEP-0004 en échec ?");
  // Declining the confirmation leaves the batch as it was.
  app.run({R"j({"confirm":false})j"});
  EXPECT_EQ(batches()[3].str("statut"), "En pépinière");
  screen = app.run({R"j({"click":"Échec","row":"PEP-0004"})j", R"j({"confirm":true})j"});
  EXPECT_TRUE(hasLine(screen, "PEP-0004 déclaré en échec."));
  // The batch keeps its place in the list; only its state changes.
  EXPECT_EQ(batches()[3].str("statut"), "Échec");

  // The finished batches include both the transplanted and the failed ones, so PEP-0004 can be
  // found here for its deletion.
  screen = app.run({R"j({"select":{"Filtrer les semis":"Terminées"}})j"});
  // The cycle "gone" is not in the store, so the row shows a plain "culture" where a code would
  // stand. 350 of 400 is 87.5 %, rounded to 88.
  EXPECT_TRUE(hasLine(screen, "PEP-0005 | Laitue · — | Plaques alvéolées | 05/01/2026 · 64 j | 400 | 350 · 88 % · 12/01/2026 | "
                              "300 plants · ✓ culture | Repiquée | "));
  screen = app.run({R"j({"click":"Supprimer","row":"PEP-0004"})j"});
  EXPECT_TRUE(hasLine(screen, "Supprimer PEP-0004 ?"));
  EXPECT_TRUE(hasLine(screen, "du 01/02/2026 sera supprimé de cet ordinateur."));
  // Five of the six batches are left; the failed one had no cycle tied to it.
  screen = app.run({R"j({"click":"Supprimer définitivement"})j"});
  EXPECT_TRUE(hasLine(screen, "Semis supprimé."));
  EXPECT_EQ(batches().size(), 5u);
  // A transplanted batch offers no deletion, and one asked anyway is refused.
  screen = app.run({R"j({"action":"pepiniere.delete","args":{"id":"b5"}})j",
                    R"j({"action":"pepiniere.confirmDelete","args":{"id":"b5"}})j"});
  // The actions are sent by name, without a button, so the refusal comes from the action itself.
  // It holds even though the linked cycle is not in the store.
  EXPECT_TRUE(hasLine(screen, "Semis lié à une culture : suppression refusée."));
  EXPECT_EQ(batches().size(), 5u);
}

}  // namespace
}  // namespace norvel
