/*
 * Drives the trainings page through scripted JSON steps and checks two things after them: the text
 * the page renders and the list it leaves in the store. A test owns its temporary directory, so
 * the first one starts with no stored courses. The application object lives for the whole test,
 * and form contents, open dialogs and store faults carry over from one run call to the next. Steps
 * therefore depend on the ones before them and can't be reordered freely.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class TrainingsPage : public ::testing::Test {
 protected:
  // Must be declared before app: members are built in declaration order, so the directory exists
  // when its path is passed on, and it outlives app at destruction.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Goes back to the store at each call, so assertions see what was saved and not what the page
  // holds in memory.
  Json stored() { return app.store().readList(keys::formations); }
};

TEST_F(TrainingsPage, CoursesAreCheckedAddedEditedInPlaceAndDeleted) {
  std::string screen = app.run({R"j({"open":"Formations"})j"});
  EXPECT_TRUE(hasLine(screen, "Sessions enregistrées (0)"));
  EXPECT_TRUE(hasLine(screen, "Aucune session de formation enregistrée."));

  struct Case {
    const char* fill;
    const char* message;
  };
  // Both cases type into the same open form. The first fails on the blank theme, although its
  // dates are reversed too, which shows that required fields are checked first. The second fills
  // only the theme, so the trainer, the place and the end of 1 April before the start of 2 April
  // are left over and the date check is reached.
  for (const Case& c : {Case{R"j({"Thème":"  ","Formateur":"Issa","Lieu":"Kollo","Date de début":"2026-04-02",
                                 "Date de fin":"2026-04-01"})j",
                             "Veuillez renseigner tous les champs obligatoires."},
                        Case{R"j({"Thème":"Pépinière"})j", "Les dates de formation sont invalides."}}) {
    screen = app.run({std::string(R"j({"fill":)j") + c.fill + "}", R"j({"click":"+ Enregistrer la session"})j"});
    EXPECT_TRUE(hasLine(screen, c.message)) << c.fill;
  }
  // The key itself must be absent: a refused save may not even create an empty list.
  EXPECT_FALSE(app.store().has(keys::formations));

  // A one-day course is accepted.
  screen = app.run({R"j({"fill":{"Thème":" Pépinière ","Date de fin":"2026-04-02"}})j",
                    R"j({"click":"+ Enregistrer la session"})j",
                    R"j({"fill":{"Thème":"Irrigation","Formateur":"Awa","Lieu":"Say","Date de début":"2026-05-04",
                                 "Date de fin":"2026-05-06"}})j",
                    R"j({"select":{"Statut":"En cours"}})j", R"j({"click":"+ Enregistrer la session"})j"});
  EXPECT_TRUE(hasLine(screen, "Session enregistrée avec succès."));
  EXPECT_TRUE(hasLine(screen, "Sessions enregistrées (2)"));
  // Trainer, place and start date were typed in the refused cases above. Only the theme and the
  // end date were corrected, which gives 2 April for both dates.
  EXPECT_TRUE(hasLine(screen, "Pépinière | Issa | Kollo | 02/04/2026 | 02/04/2026 | Planifiée | [Modifier] · [Supprimer]"));
  EXPECT_TRUE(hasLine(screen, "Statut: Planifiée")) << "the form is emptied";
  Json first = stored()[0];
  // The id is generated, so only its length is checked, 36 characters as in the text form of a
  // UUID. It is then removed so that the rest can be compared literally.
  EXPECT_EQ(first.str("id").size(), 36u);
  first.remove("id");
  // Comparing the serialized text pins the order of the members as well as their values, and shows
  // that the spaces around the theme were trimmed.
  EXPECT_EQ(first.stringify(),
            R"j({"theme":"Pépinière","formateur":"Issa","lieu":"Kollo","dateDebut":"2026-04-02","dateFin":"2026-04-02",)j"
            R"j("statut":"Planifiée"})j");

  // Editing keeps the id and the place.
  const std::string id(stored()[0].str("id"));
  screen = app.run({R"j({"click":"Modifier","row":"Pépinière"})j"});
  EXPECT_TRUE(hasLine(screen, "Modifier la session de formation"));
  screen = app.run({R"j({"select":{"Statut":"Terminée"}})j", R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Session modifiée avec succès."));
  EXPECT_EQ(stored()[0].str("id"), id);
  EXPECT_EQ(stored()[0].str("statut"), "Terminée");

  // Deleting the course being edited empties the form and leaves editing.
  screen = app.run({R"j({"click":"Modifier","row":"Irrigation"})j", R"j({"click":"Supprimer","row":"Irrigation"})j"});
  EXPECT_TRUE(hasLine(screen, "Supprimer définitivement la formation « Irrigation » ?"));
  screen = app.run({R"j({"click":"Confirmer la suppression"})j"});
  EXPECT_TRUE(hasLine(screen, "Session supprimée avec succès."));
  // Back to the heading for a new course: the form may not stay bound to an id that is gone from
  // the list.
  EXPECT_TRUE(hasLine(screen, "Nouvelle session de formation"));
  EXPECT_TRUE(hasLine(screen, "Thème: "));
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(TrainingsPage, LongTextsAreCutAndHiddenCoursesKeepTheirPlaces) {
  // The cancelled course is stored first on purpose. Compost is then the first visible row but
  // element 1 of the list, so an edit or deletion that used the visible position would hit Semis
  // instead.
  ASSERT_TRUE(app.store().writeValue(
      keys::formations,
      *Json::parse(R"j([{"id":"a","theme":"Semis","formateur":"Issa","lieu":"Kollo","dateDebut":"2026-01-05",
                         "dateFin":"2026-01-06","statut":"Annulée"},
                        {"id":"b","theme":"Compost","formateur":"Awa","lieu":"Say","dateDebut":"2026-02-01",
                         "dateFin":"2026-02-01","statut":"Planifiée"}])j")));
  std::string screen = app.run({R"j({"open":"Formations"})j"});
  EXPECT_TRUE(hasLine(screen, "Sessions enregistrées (1)"));
  EXPECT_EQ(screen.find("Semis |"), std::string::npos) << "a cancelled course is not shown";

  // Ten characters over the limit: 170 are typed and 160 remain.
  const std::string longTheme(170, 'x');
  screen = app.run({R"j({"fill":{"Thème":")j" + longTheme + R"j("}})j"});
  EXPECT_TRUE(hasLine(screen, "Thème: " + std::string(160, 'x')));

  // Opening Compost for editing replaces the long theme left in the form. The list goes from
  // Semis, Compost to Semis, Compost, Récolte, and then to Semis, Récolte. The deletion finds its
  // row by Tillabéri, the place just edited, so it also relies on the saved edit being displayed.
  screen = app.run({R"j({"click":"Modifier","row":"Compost"})j", R"j({"fill":{"Lieu":"Tillabéri"}})j",
                    R"j({"click":"Enregistrer les modifications"})j",
                    R"j({"fill":{"Thème":"Récolte","Formateur":"Issa","Lieu":"Kollo","Date de début":"2026-06-01",
                                 "Date de fin":"2026-06-02"}})j",
                    R"j({"click":"+ Enregistrer la session"})j", R"j({"click":"Supprimer","row":"Tillabéri"})j",
                    R"j({"click":"Confirmer la suppression"})j"});
  const Json list = stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].str("statut"), "Annulée") << "kept first";
  EXPECT_EQ(list[1].str("theme"), "Récolte");

  // A refused write leaves everything as it was.
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"click":"Supprimer","row":"Récolte"})j",
                    R"j({"click":"Confirmer la suppression"})j"});
  // The fault stays on until it is cleared, so it also makes the save that follows fail.
  EXPECT_TRUE(hasLine(screen, "Erreur : impossible de supprimer la session."));
  screen = app.run({R"j({"click":"Annuler"})j", R"j({"fill":{"Thème":"Taille","Formateur":"Issa","Lieu":"Kollo",
                                                        "Date de début":"2026-06-01","Date de fin":"2026-06-02"}})j",
                    R"j({"click":"+ Enregistrer la session"})j"});
  EXPECT_TRUE(hasLine(screen, "Erreur : impossible d'enregistrer la session."));
  EXPECT_EQ(stored().size(), 2u);

  // A damaged stored value is never replaced.
  app.run({R"j({"storeFault":{"clear":true}})j"});
  // Written as raw text because this is not complete JSON. The restart makes the application load
  // it afresh instead of using the list it already knows.
  ASSERT_TRUE(app.store().writeText(keys::formations, "[{"));
  app.restart();
  screen = app.run({R"j({"open":"Formations"})j",
                    R"j({"fill":{"Thème":"Taille","Formateur":"Issa","Lieu":"Kollo","Date de début":"2026-06-01",
                                 "Date de fin":"2026-06-02"}})j"});
  EXPECT_TRUE(hasLine(screen, "[+ Enregistrer la session] (désactivé)"));
  EXPECT_TRUE(hasLine(screen, "Registre illisible sur cet ordinateur"));
  // The raw text is compared because the value can't be parsed as a list. The form was fully
  // filled in, so the disabled button is due to the unreadable register and not to a missing
  // field.
  EXPECT_EQ(*app.store().readText(keys::formations), "[{");
}

}  // namespace
}  // namespace norvel
