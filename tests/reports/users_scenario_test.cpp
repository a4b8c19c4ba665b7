/*
 * Drives the users page through scripted steps on a Scenario and checks two results: the text of
 * the screen and the list kept in the store. Each test puts a value in the store before opening
 * the page. Steps sent by a later run go on from the screen the earlier ones left, so the blocks
 * inside a test depend on their order. The rules covered are unique logins, status changes,
 * filtering, a store that refuses writes and a stored value that cannot be parsed.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// One user, then elements that are not records: they must count for nothing and keep their places.
constexpr const char* kUsers =
    R"j([{"nom":"Issa","prenom":"Awa","identifiant":"agent1","fonction":"Technicienne","structure":"",)j"
    R"j("role":"Administrateur","id":"u-1","statut":"Actif","createdAt":"2026-01-05T08:00:00.000Z"},)j"
    R"j(null,7,"texte",{"nom":"Sans","prenom":"Identifiant","identifiant":"Élodie.K","fonction":"","structure":"Coop",)j"
    R"j("role":"Comptable","statut":"Suspendu"}])j";

// The scenario works inside dir, so dir has to be declared first: it is then created before app
// and removed after it.
class UsersPage : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Reads the store rather than the screen, so a test can tell a change that is only shown from
  // one that was written.
  Json stored() { return app.store().readList(keys::utilisateurs); }
  void seed(const char* json) { ASSERT_TRUE(app.store().writeValue(keys::utilisateurs, *Json::parse(json))); }
  std::string open() { return app.run({R"j({"open":"Utilisateurs"})j"}); }
};

TEST_F(UsersPage, SaysItIsARegisterOnlyAndCountsRecordsOnly) {
  seed(kUsers);
  const std::string screen = open();
  EXPECT_TRUE(hasLine(screen, "Utilisateurs et permissions"));
  EXPECT_NE(screen.find("Registre administratif local."), std::string::npos);
  EXPECT_NE(screen.find("Les rôles enregistrés ici ne contrôlent pas encore la connexion ni l'accès aux modules. "
                        "Aucun mot de passe n'est collecté."),
            std::string::npos);
  // The list has five elements, but null, 7 and "texte" are not users, which leaves 2. The figure
  // must stand on the line right after its label.
  EXPECT_NE(screen.find("Utilisateurs enregistrés\n2\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Comptes actifs\n1\n"), std::string::npos);
  EXPECT_NE(screen.find("Profils administrateurs\n1\n"), std::string::npos);
  EXPECT_TRUE(hasLine(screen, "2 résultat(s)"));
  EXPECT_TRUE(hasLine(screen, "Awa Issa | agent1 | Technicienne · — | Administrateur | Actif | [Modifier] · [Suspendre]"))
      << screen;
  // Names are shown prenom first, so this row is prenom "Identifiant" and nom "Sans". An empty
  // fonction or structure shows as a dash, and the second button follows the status.
  EXPECT_TRUE(hasLine(screen, "Identifiant Sans | Élodie.K | — · Coop | Comptable | Suspendu | [Modifier] · [Réactiver]"));
  EXPECT_FALSE(hasLine(screen, "Sauvegarde locale impossible. Vérifiez l'espace disponible."));
}

TEST_F(UsersPage, LoginsAreUniqueWithoutRegardToCaseAndRequiredFieldsAreTrimmed) {
  seed(kUsers);
  std::string screen = app.run({R"j({"open":"Utilisateurs"})j", R"j({"click":"+ Nouvel utilisateur"})j"});
  EXPECT_TRUE(hasLine(screen, "Créer un utilisateur"));
  EXPECT_TRUE(hasLine(screen, "Rôle administratif: Agent de terrain"));

  struct Case {
    const char* fill;
    const char* message;
  };
  // The form is not reopened between cases, so each one fills only what it changes. The last two
  // give just a login and must reach the duplicate check with Ali and Moussa left from the cases
  // before.
  for (const Case& c : {
           Case{R"j({"Nom *":"  ","Prénom *":"Moussa","Identifiant *":"m.ali"})j",
                "Nom, prénom et identifiant sont obligatoires."},
           Case{R"j({"Nom *":"Ali","Identifiant *":"   "})j", "Nom, prénom et identifiant sont obligatoires."},
           Case{R"j({"Identifiant *":" AGENT1 "})j", "Cet identifiant existe déjà."},
           // French lower-casing, accents included; a record without an id still holds its login.
           Case{R"j({"Identifiant *":"ÉLODIE.k"})j", "Cet identifiant existe déjà."},
       }) {
    screen = app.run({std::string(R"j({"fill":)j") + c.fill + "}", R"j({"click":"Enregistrer"})j"});
    EXPECT_TRUE(hasLine(screen, c.message)) << c.fill;
  }
  EXPECT_EQ(stored().size(), 5u);

  screen = app.run({R"j({"fill":{"Nom *":"  Ali  ","Prénom *":" Moussa","Identifiant *":" m.ali ",
                                 "Fonction":"  Chef de site  ","Structure":" Coop Kollo"}})j",
                    R"j({"select":{"Rôle administratif":"Responsable"}})j", R"j({"click":"Enregistrer"})j"});
  EXPECT_FALSE(hasLine(screen, "Créer un utilisateur"));
  EXPECT_FALSE(hasLine(screen, "Cet identifiant existe déjà."));
  const Json list = stored();
  ASSERT_EQ(list.size(), 6u);
  // A new user goes to the front, so every earlier element moves down by one: u-1 from 0 to 1, the
  // record without an id from 4 to 5.
  const Json& made = list[0];
  EXPECT_EQ(made.str("nom"), "Ali");
  EXPECT_EQ(made.str("prenom"), "Moussa");
  EXPECT_EQ(made.str("identifiant"), "m.ali");
  // Only the three required fields are trimmed; these two keep their spaces as typed.
  EXPECT_EQ(made.str("fonction"), "  Chef de site  ");
  EXPECT_EQ(made.str("structure"), " Coop Kollo");
  EXPECT_EQ(made.str("role"), "Responsable");
  EXPECT_EQ(made.str("statut"), "Actif");
  EXPECT_EQ(made.str("id").size(), 36u);
  EXPECT_FALSE(made.str("createdAt").empty());
  // The elements that are not records kept their places behind it.
  EXPECT_EQ(list[1].str("id"), "u-1");
  EXPECT_EQ(Json::array({list[2], list[3], list[4]}).stringify(), R"j([null,7,"texte"])j");
  EXPECT_TRUE(hasLine(screen, "3 résultat(s)"));

  // Re-saving a user with its own login (another case) is accepted; id, status and creation stay.
  screen = app.run({R"j({"click":"Modifier","row":"agent1"})j"});
  EXPECT_TRUE(hasLine(screen, "Modifier l'utilisateur"));
  EXPECT_TRUE(hasLine(screen, "Identifiant *: agent1"));
  screen = app.run({R"j({"fill":{"Identifiant *":"Agent1","Prénom *":"Awa "}})j", R"j({"click":"Enregistrer"})j"});
  // The duplicate check has to leave out the record being edited, or Agent1 would collide with its
  // own stored agent1.
  EXPECT_FALSE(hasLine(screen, "Cet identifiant existe déjà."));
  // Comparing the whole text also holds the order of the fields, and shows that "Awa " was
  // trimmed.
  EXPECT_EQ(stored()[1].stringify(),
            R"j({"nom":"Issa","prenom":"Awa","identifiant":"Agent1","fonction":"Technicienne","structure":"",)j"
            R"j("role":"Administrateur","id":"u-1","statut":"Actif","createdAt":"2026-01-05T08:00:00.000Z"})j");

  // But it cannot take another user's login, and "Annuler" leaves without saving.
  screen = app.run({R"j({"click":"Modifier","row":"m.ali"})j", R"j({"fill":{"Identifiant *":"AGENT1"}})j",
                    R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Cet identifiant existe déjà."));
  screen = app.run({R"j({"click":"Annuler"})j"});
  EXPECT_FALSE(hasLine(screen, "Modifier l'utilisateur"));
  EXPECT_EQ(stored()[0].str("identifiant"), "m.ali");
}

TEST_F(UsersPage, SuspendReactivateSearchAndFilter) {
  seed(kUsers);
  // Suspending the only administrator is allowed.
  std::string screen = app.run({R"j({"open":"Utilisateurs"})j", R"j({"click":"Suspendre","row":"agent1"})j"});
  EXPECT_TRUE(hasLine(screen, "Awa Issa | agent1 | Technicienne · — | Administrateur | Suspendu | [Modifier] · [Réactiver]"));
  EXPECT_EQ(stored()[0].str("statut"), "Suspendu");
  // The other user was suspended from the start, so the count falls from 1 to 0 and the "Actif"
  // filter below finds nobody.
  EXPECT_NE(screen.find("Comptes actifs\n0\n"), std::string::npos);

  screen = app.run({R"j({"select":{"Filtrer par statut":"Actif"}})j"});
  EXPECT_TRUE(hasLine(screen, "0 résultat(s)"));
  EXPECT_TRUE(hasLine(screen, "Aucun utilisateur à afficher. Utilisez « Nouvel utilisateur » pour créer la première fiche."));

  // The filter is put back first, as the row to click would otherwise not be listed. The search
  // then matches the role in any case.
  screen = app.run({R"j({"select":{"Filtrer par statut":"Tous"}})j", R"j({"click":"Réactiver","row":"Élodie.K"})j",
                    R"j({"fill":{"Rechercher un utilisateur":"COMPTABLE"}})j"});
  EXPECT_TRUE(hasLine(screen, "1 résultat(s)"));
  EXPECT_TRUE(hasLine(screen, "Identifiant Sans | Élodie.K | — · Coop | Comptable | Actif | [Modifier] · [Suspendre]"));
  // This record has no id, so the change must find it another way, and saving must not give it
  // one.
  EXPECT_EQ(stored()[4].str("statut"), "Actif");
  EXPECT_FALSE(stored()[4].has("id"));

  screen = app.run({R"j({"fill":{"Rechercher un utilisateur":"élodie.k"}})j"});
  EXPECT_TRUE(hasLine(screen, "1 résultat(s)"));
}

// The fault is set once the page is open, so the new user reaches the screen while the store still
// holds the five seeded elements.
TEST_F(UsersPage, ARefusedWriteShowsTheFailureLineAndKeepsTheChangeShown) {
  seed(kUsers);
  std::string screen = app.run({R"j({"open":"Utilisateurs"})j", R"j({"storeFault":{"full":true}})j",
                                R"j({"click":"+ Nouvel utilisateur"})j",
                                R"j({"fill":{"Nom *":"Ali","Prénom *":"Moussa","Identifiant *":"m.ali"}})j",
                                R"j({"click":"Enregistrer"})j"});
  EXPECT_TRUE(hasLine(screen, "Sauvegarde locale impossible. Vérifiez l'espace disponible."));
  EXPECT_TRUE(hasLine(screen, "Moussa Ali | m.ali | — · — | Agent de terrain | Actif | [Modifier] · [Suspendre]"));
  EXPECT_EQ(stored().size(), 5u);

  // The next change writes the list shown, and the line goes.
  screen = app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"Suspendre","row":"agent1"})j"});
  EXPECT_FALSE(hasLine(screen, "Sauvegarde locale impossible. Vérifiez l'espace disponible."));
  ASSERT_EQ(stored().size(), 6u);
  EXPECT_EQ(stored()[0].str("identifiant"), "m.ali");
  EXPECT_EQ(stored()[1].str("statut"), "Suspendu");
}

// The text stops in the middle of a record and cannot be parsed. Saving a list over it would
// destroy what is left, so the page must not let a user be added.
TEST_F(UsersPage, ADamagedStoredValueShowsEmptyAndIsNeverOverwritten) {
  ASSERT_TRUE(app.store().writeText(keys::utilisateurs, "[{\"nom\""));
  std::string screen = open();
  EXPECT_TRUE(hasLine(screen, "0 résultat(s)"));
  EXPECT_NE(screen.find("Utilisateurs enregistrés\n0\n"), std::string::npos);
  EXPECT_TRUE(hasLine(screen, "[+ Nouvel utilisateur] (désactivé)"));
  EXPECT_TRUE(hasLine(screen, "Registre illisible sur cet ordinateur"));
  // The button is disabled, so the action is sent by name: the refusal must not rest on the button
  // alone.
  screen = app.run({R"j({"action":"utilisateurs.new"})j"});
  EXPECT_FALSE(hasLine(screen, "Créer un utilisateur"));
  EXPECT_EQ(*app.store().readText(keys::utilisateurs), "[{\"nom\"");
}

}  // namespace
}  // namespace norvel
