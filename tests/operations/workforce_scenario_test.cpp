/*
 * Drives the staff page through JSON steps and checks both its forms, staff records and
 * attendance, against the drawn text and the stored lists. Each test starts from its own temporary
 * directory and seeds the lists it needs before opening the page. Later steps rely on what earlier
 * ones left in the form, including values from refused saves. Some steps write to the store behind
 * the open page, to show that saving and deleting work from the stored list and not from what was
 * last drawn.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// The trailing space in the registration number and the "Inactif" status both matter: the tests
// check that the number is shown as stored, still counts as a duplicate once trimmed, and that an
// inactive person can be given an attendance.
constexpr const char* kStaff =
    R"j([{"matricule":"MAT-01 ","nom":"Aïssa Moussa","fonction":"Pépiniériste","affectation":"","telephone":"",)j"
    R"j("statut":"Inactif","typeContrat":"CDI","dateDebut":"2025-01-06","dateFin":""}])j";

class WorkforcePage : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  Json stored(std::string_view key) { return app.store().readList(key); }
  void seed(std::string_view key, const char* json) { ASSERT_TRUE(app.store().writeValue(key, *Json::parse(json))); }
};

TEST_F(WorkforcePage, StaffChecksComeInOrderAndAnEditKeepsTheRegistrationNumber) {
  seed(keys::personnel, kStaff);
  std::string screen = app.run({R"j({"open":"Ressources humaines"})j"});
  EXPECT_TRUE(hasLine(screen, "MAT-01  | Aïssa Moussa | Pépiniériste | — | — | Inactif | CDI | 2025-01-06 | — | [Modifier]"));
  // The required star is the forms' shared mark, not part of the label.
  for (auto [name, label] : {std::pair{"matricule", "Matricule"}, {"nom", "Nom complet"}, {"fonction", "Fonction / Poste"}}) {
    const Json* field = testing::findComponent(app.lastReply()["screen"], "name", name);
    // Fatal on purpose, because the next two checks dereference the pointer.
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->str("label"), label);
    EXPECT_TRUE((*field)["required"].asBool()) << name;
  }

  struct Case {
    const char* fill;
    const char* message;
  };
  // The cases share one form, so their order matters. The second sets the end date to 2026-06-30,
  // the third puts the start one day after it, and the fourth moves the start back to that same
  // day, so the duplicate is what remains to refuse. There " mat-01" matches the stored "MAT-01 "
  // once spaces and case are ignored.
  for (const Case& c : {
           Case{R"j({"Matricule":"  ","Nom complet":"Ali","Fonction / Poste":"Gardien"})j",
                "Renseignez le matricule, le nom complet et la fonction."},
           Case{R"j({"Matricule":"mat-02","Date de fin":"2026-06-30"})j",
                "La date de fin doit être postérieure ou égale à la date de début."},
           Case{R"j({"Date de début":"2026-07-01"})j",
                "La date de fin doit être postérieure ou égale à la date de début."},
           Case{R"j({"Matricule":" mat-01","Date de début":"2026-06-30"})j",
                "Ce matricule existe déjà. Utilisez le matricule officiel de cet autre employé."},
       }) {
    // Each case holds just the object of fields; the fill step is wrapped around it here.
    screen = app.run({std::string(R"j({"fill":)j") + c.fill + "}", R"j({"click":"Enregistrer l'employé"})j"});
    EXPECT_TRUE(hasLine(screen, c.message)) << c.fill;
  }
  // Still the seeded record alone, so none of the four refusals stored anything.
  EXPECT_EQ(stored(keys::personnel).size(), 1u);

  // An end date equal to the start date is accepted; the form goes back to its empty state.
  screen = app.run({R"j({"fill":{"Matricule":" MAT-02 ","Téléphone":" 90 11 22 33"}})j",
                    R"j({"select":{"Type de contrat":"CDD","Statut":"En congé"}})j",
                    R"j({"click":"Enregistrer l'employé"})j"});
  EXPECT_FALSE(hasLine(screen, "La date de fin doit être postérieure ou égale à la date de début."));
  // The name, the function and both dates were typed during the refused cases and are still in the
  // form; the last fill changed the number and the telephone.
  EXPECT_TRUE(hasLine(screen, "MAT-02 | Ali | Gardien | — | 90 11 22 33 | En congé | CDD | 2026-06-30 | 2026-06-30 | [Modifier]"));
  EXPECT_TRUE(hasLine(screen, "Matricule: "));
  EXPECT_TRUE(hasLine(screen, "Type de contrat: Saisonnier"));
  // The number is trimmed but its case is kept, so ignoring case applies to the duplicate check
  // and not to what is stored.
  EXPECT_EQ(stored(keys::personnel)[1].stringify(),
            R"j({"matricule":"MAT-02","nom":"Ali","fonction":"Gardien","affectation":"","telephone":"90 11 22 33",)j"
            R"j("statut":"En congé","typeContrat":"CDD","dateDebut":"2026-06-30","dateFin":"2026-06-30"})j");

  screen = app.run({R"j({"click":"Modifier","row":"MAT-02"})j"});
  EXPECT_TRUE(hasLine(screen, "Modifier la fiche du personnel"));
  EXPECT_TRUE(hasLine(screen, "Conservé pour protéger l'historique des présences"));
  // While editing, the field is disabled, so the step itself is turned down. Attendance records
  // point to people by this number, and changing it would cut them loose.
  EXPECT_NE(app.refused(R"j({"fill":{"Matricule":"MAT-99"}})j").find("désactivé"), std::string::npos);
  screen = app.run({R"j({"fill":{"Nom complet":"Ali Hamani"}})j", R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Nouvelle fiche du personnel"));
  EXPECT_EQ(stored(keys::personnel)[1].str("matricule"), "MAT-02");
  EXPECT_EQ(stored(keys::personnel)[1].str("nom"), "Ali Hamani");
  // Nobody counts as active: the seeded person is "Inactif" and Ali is "En congé", which gives 2,
  // 0 and 1.
  EXPECT_NE(screen.find("Effectif total\n2\nEmployés actifs\n0\nEn congé\n1\n"), std::string::npos);
}

TEST_F(WorkforcePage, AttendanceIsOncePerPersonAndDayAndCanBeDeleted) {
  seed(keys::personnel, kStaff);
  // MAT-77 has no staff record, which covers an attendance whose person cannot be found. Its row
  // must still be drawn and be deletable.
  seed(keys::presences, R"j([{"code":"old","matricule":"MAT-77","date":"2026-03-01","statut":"Absent","observation":""}])j");
  std::string screen = app.run({R"j({"open":"Ressources humaines"})j", R"j({"click":"Enregistrer la présence"})j"});
  EXPECT_TRUE(hasLine(screen, "Sélectionnez un employé et une date."));
  EXPECT_TRUE(hasLine(screen, "2026-03-01 | Employé non retrouvé | MAT-77 | Absent | — | [Supprimer]"));

  // An inactive employee is still offered.
  screen = app.run({R"j({"select":{"Employé":"Aïssa Moussa — MAT-01 "}})j",
                    R"j({"fill":{"Date":"2026-03-10","Observation":" Arrivée tardive "}})j",
                    R"j({"click":"Enregistrer la présence"})j"});
  // The number keeps its trailing space, so the new record still matches the staff entry.
  // "Présent" was not selected by the test; it is the form's starting value.
  EXPECT_TRUE(hasLine(screen, "2026-03-10 | Aïssa Moussa | MAT-01  | Présent | Arrivée tardive | [Supprimer]"));
  EXPECT_TRUE(hasLine(screen, "Observation: "));
  EXPECT_FALSE(hasLine(screen, "Sélectionnez un employé et une date."));
  // Same person and date still selected: a second press is refused.
  screen = app.run({R"j({"click":"Enregistrer la présence"})j"});
  EXPECT_TRUE(hasLine(screen, "Une présence existe déjà pour cet employé à cette date."));
  screen = app.run({R"j({"fill":{"Date":"2026-03-11"}})j", R"j({"click":"Enregistrer la présence"})j"});
  // One seeded record plus those of 10 and 11 March; the refused second press added nothing.
  EXPECT_EQ(stored(keys::presences).size(), 3u);
  // Index 1 is the record of 10 March. The observation was cleared after that save, so the later
  // record does not carry this text.
  const Json added = stored(keys::presences)[1];
  EXPECT_EQ(added.str("code").size(), 36u);
  EXPECT_EQ(added.str("observation"), "Arrivée tardive");

  // A record written by another window meanwhile is checked against too.
  Json log = stored(keys::presences);
  // Goes straight to the store without a restart, so the open page has not drawn this record. The
  // refusal that follows shows the check reads the stored list when the button is pressed.
  log.push_back(*Json::parse(R"j({"code":"x","matricule":"MAT-01 ","date":"2026-03-12","statut":"Congé","observation":""})j"));
  ASSERT_TRUE(app.store().writeValue(keys::presences, log));
  screen = app.run({R"j({"fill":{"Date":"2026-03-12"}})j", R"j({"click":"Enregistrer la présence"})j"});
  EXPECT_TRUE(hasLine(screen, "Une présence existe déjà pour cet employé à cette date."));

  screen = app.run({R"j({"click":"Supprimer","row":"MAT-77"})j"});
  // The first press deletes nothing; it swaps the row's button for a confirmation and a way out.
  EXPECT_TRUE(hasLine(screen, "2026-03-01 | Employé non retrouvé | MAT-77 | Absent | — | [Confirmer la suppression] · [Annuler]"));
  screen = app.run({R"j({"click":"Confirmer la suppression"})j"});
  // Four records less one. Had the page written back the list it knew before the outside write,
  // the record of 12 March would be gone and the size would be 2.
  EXPECT_EQ(stored(keys::presences).size(), 3u);
  EXPECT_NE(stored(keys::presences)[0].str("code"), "old");
  EXPECT_EQ(screen.find("MAT-77"), std::string::npos);
  EXPECT_TRUE(hasLine(screen, "2026-03-12 | Aïssa Moussa | MAT-01  | Congé | — | [Supprimer]")) << "the log as stored";
}

TEST_F(WorkforcePage, DamagedListsAreNeverOverwrittenAndOtherElementsKeepTheirPlaces) {
  // One list is cut off in the middle and the other is valid JSON but an object; neither may be
  // replaced by a save.
  ASSERT_TRUE(app.store().writeText(keys::personnel, "[{\"matricule\":"));
  ASSERT_TRUE(app.store().writeText(keys::presences, "{}"));
  std::string screen = app.run({R"j({"open":"Ressources humaines"})j",
                                R"j({"fill":{"Matricule":"MAT-05","Nom complet":"Ali","Fonction / Poste":"Gardien"}})j"});
  EXPECT_TRUE(hasLine(screen, "[Enregistrer l'employé] (désactivé)"));
  EXPECT_TRUE(hasLine(screen, "Registre illisible sur cet ordinateur"));
  EXPECT_EQ(*app.store().readText(keys::personnel), "[{\"matricule\":");

  // Holds an element that is not a record, a record lacking several form fields, and a numeric
  // field the form does not have.
  seed(keys::personnel, R"j(["note",{"matricule":"MAT-05","nom":"Ali","fonction":"Gardien","prime":1500}])j");
  app.restart();
  screen = app.run({R"j({"open":"Ressources humaines"})j", R"j({"select":{"Employé":"Ali — MAT-05"}})j",
                    R"j({"fill":{"Date":"2026-03-10"}})j"});
  // An employee and a date are chosen, so the unreadable attendance list is what disables the
  // button. The staff list can still be edited, as the next step shows.
  EXPECT_TRUE(hasLine(screen, "[Enregistrer la présence] (désactivé)"));
  EXPECT_EQ(*app.store().readText(keys::presences), "{}");

  screen = app.run({R"j({"click":"Modifier","row":"MAT-05"})j", R"j({"fill":{"Affectation":"Parcelle 2"}})j",
                    R"j({"click":"Enregistrer les modifications"})j"});
  // "note" stays first and "prime" stays a number in its old place. Fields the record lacked are
  // added after it with the form's starting values, such as "Actif" and "Saisonnier", although the
  // edit touched the assignment alone.
  EXPECT_EQ(stored(keys::personnel).stringify(),
            R"j(["note",{"matricule":"MAT-05","nom":"Ali","fonction":"Gardien","prime":1500,"affectation":"Parcelle 2",)j"
            R"j("telephone":"","statut":"Actif","typeContrat":"Saisonnier","dateDebut":"","dateFin":""}])j");

  screen = app.run({R"j({"storeFault":{"full":true}})j",
                    R"j({"fill":{"Matricule":"MAT-06","Nom complet":"Fati","Fonction / Poste":"Ouvrière"}})j",
                    R"j({"click":"Enregistrer l'employé"})j"});
  EXPECT_TRUE(hasLine(screen, "Enregistrement impossible. Vérifiez l'espace de stockage disponible."));
  // A failed write leaves the form filled in, unlike a successful save, which empties it.
  EXPECT_TRUE(hasLine(screen, "Matricule: MAT-06")) << "typing kept";
}

}  // namespace
}  // namespace norvel
