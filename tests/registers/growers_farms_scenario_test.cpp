/*
 * Tests the register of growers and the register of farms by clicking through their pages and
 * reading back the stored lists. The two depend on each other: a farm needs a grower, a grower
 * can't be deleted while farms refer to it, and plots or crops protect a farm in the same way.
 * Helpers create records through the real forms, while records that the forms wouldn't produce are
 * written directly to the store. New records go to the front of their list, so index 0 is the
 * latest one created.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class Registers : public ::testing::Test {
 protected:
  // The directory must exist before app is constructed from its path, so this order matters.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Reads the store anew at each call and returns the list newest first, so an index taken before
  // adding a record points to another one afterwards.
  Json stored(std::string_view key) { return app.store().readList(key); }

  // extra is pasted unescaped inside the fill object, after the closing quote of the surname. It
  // must be empty or start with a comma and continue with valid members, such as ,"Commune":"Say".
  // The result isn't checked here, so a refused creation shows up only in the caller's assertions.
  // The growers page is left open.
  void addGrower(const std::string& prenom, const std::string& nom, const std::string& extra = "") {
    app.run({R"({"open":"Maraîchers"})", R"({"click":"+ Ajouter un maraîcher"})",
             R"({"fill":{"Prénom":")" + prenom + R"(","Nom":")" + nom + "\"" + extra + "}}",
             R"({"click":"Créer le maraîcher"})"});
  }
  // Leaves the grower at the one proposed, the newest of the register, so at least one must exist
  // beforehand; otherwise the create button is disabled. extra follows the same rule as for
  // growers.
  void addFarm(const std::string& nom, const std::string& extra = "") {
    app.run({R"({"open":"Exploitations"})", R"({"click":"+ Ajouter une exploitation"})",
             R"({"fill":{"Nom de l’exploitation":")" + nom + "\"" + extra + "}}", R"({"click":"Créer l’exploitation"})"});
  }
};

TEST_F(Registers, GrowerIsCreatedWithTheStructureDefaultsEditedInPlaceAndKeptAfterARestart) {
  // The region and commune of the structure serve as defaults for new records. The restart makes
  // the application load them.
  ASSERT_TRUE(app.store().writeText(keys::structure, R"({"nom":"GIE Kollo","region":"Tillabéri","commune":"Kollo"})"));
  app.restart();
  std::string screen = app.run({R"({"open":"Maraîchers"})", R"({"click":"+ Ajouter un maraîcher"})"});
  EXPECT_TRUE(hasLine(screen, "MODULE MARAÎCHERS"));
  EXPECT_TRUE(hasLine(screen, "Région: Tillabéri"));
  EXPECT_TRUE(hasLine(screen, "Commune: Kollo"));

  // Region and commune aren't typed, so the values in the row and in the stored record below come
  // from the structure.
  screen = app.run({R"({"fill":{"Prénom":"Aïcha","Nom":"Issa","Téléphone":"90 11 22 33"}})",
                    R"({"select":{"Sexe":"Femme","Tranche d’âge":"Jeune","Légume principal":"Oignon"}})",
                    R"({"click":"Créer le maraîcher"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Maraîcher enregistré"));
  // This heading belongs to the dialog, so its absence shows that saving closed it.
  EXPECT_FALSE(hasLine(screen, "MODULE MARAÎCHERS"));
  EXPECT_TRUE(hasLine(screen, "MAR-0001 | AI · Aïcha Issa · Femme | 90 11 22 33 | Kollo, Tillabéri | Oignon | Actif | "
                              "[Modifier] · [Supprimer]"));

  Json g = stored(keys::maraichers)[0];
  const std::string id(g.str("id"));
  // The id is generated and can only be checked for its length. It is kept in a variable to prove
  // later that editing didn't replace it.
  EXPECT_EQ(id.size(), 36u);
  g.remove("id");
  // The scenario runs at a fixed time, so the creation time can be compared literally like the
  // other members.
  EXPECT_EQ(g.stringify(),
            R"({"nom":"Issa","prenom":"Aïcha","sexe":"Femme","categorieAge":"Jeune","telephone":"90 11 22 33",)"
            R"("region":"Tillabéri","commune":"Kollo","village":"","especePrincipale":"Oignon","statut":"Actif",)"
            R"("code":"MAR-0001","createdAt":"2026-03-10T11:00:00.000Z"})");

  // A second grower goes to the front and moves Aïcha to index 1. The edit below therefore has to
  // find her by something other than the first position.
  addGrower("Moussa", "Hama");
  screen = app.run({R"({"click":"Modifier","row":"Aïcha Issa"})"});
  EXPECT_TRUE(hasLine(screen, "Modifier le maraîcher"));
  EXPECT_TRUE(hasLine(screen, "Prénom: Aïcha"));
  screen = app.run({R"({"fill":{"Village / site":"Famalé"}})", R"({"select":{"Statut":"Inactif"}})",
                    R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Maraîcher modifié"));
  const Json list = stored(keys::maraichers);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].str("prenom"), "Moussa") << "newest first";
  EXPECT_EQ(list[0].str("code"), "MAR-0002");
  // Same id at the same place: the edit replaced the record instead of adding another or moving it
  // to the front.
  EXPECT_EQ(list[1].str("id"), id);
  EXPECT_EQ(list[1].str("village"), "Famalé");
  EXPECT_EQ(list[1].str("createdAt"), "2026-03-10T11:00:00.000Z");

  app.restart();
  screen = app.run({R"({"open":"Maraîchers"})"});
  // The village now comes before commune and region. When it was empty, the location was shown
  // without it and without a stray comma.
  EXPECT_TRUE(hasLine(screen, "MAR-0001 | AI · Aïcha Issa · Femme | 90 11 22 33 | Famalé, Kollo, Tillabéri | Oignon | "
                              "Inactif | [Modifier] · [Supprimer]"));
}

TEST_F(Registers, FormsCheckTheirFieldsAndCancelKeepsNothing) {
  std::string screen = app.run({R"({"open":"Maraîchers"})", R"({"click":"+ Ajouter un maraîcher"})",
                                R"({"fill":{"Nom":"Issa"}})", R"({"click":"Créer le maraîcher"})"});
  EXPECT_TRUE(hasLine(screen, "Prénom: "));
  EXPECT_TRUE(hasLine(screen, "Veuillez renseigner ce champ."));
  // The reply carries effects for the interface besides the screen. The first one names the form
  // field that failed, prenom, since the surname was given.
  EXPECT_EQ(app.lastReply()["effects"][0].str("name"), "prenom") << "the focus goes to the field to fill";
  // A refused creation may not leave even an empty list behind.
  EXPECT_FALSE(app.store().has(keys::maraichers));
  screen = app.run({R"({"click":"Annuler"})"});
  EXPECT_FALSE(hasLine(screen, "Nouveau maraîcher"));
  EXPECT_FALSE(app.store().has(keys::maraichers));

  // The farm form can't be submitted without a grower, so this has to come before the surface
  // cases.
  addGrower("Aïcha", "Issa");
  // A surface left empty is 0, a French decimal comma is read, a negative or a
  // thousandth is refused on the field.
  struct Case {
    const char* typed;
    const char* error;
  };
  // The surface takes steps of 0.01 from 0 upwards. 1,234 lies between 1,23 and 1,24, and the
  // message offers these two neighbours.
  for (const Case& c : {Case{"-1", "La valeur doit être supérieure ou égale à 0."},
                        Case{"1,234", "Veuillez saisir une valeur valide. Les deux valeurs valides les plus proches "
                                      "sont 1,23 et 1,24."},
                        Case{"beaucoup", "Veuillez saisir un nombre."}}) {
    // Opening the page and the form again gives each case a fresh start after the previous
    // refusal. The fill step needs the longer raw string delimiter because the label ends in (ha)
    // followed by a quote, which would otherwise end the literal.
    screen = app.run({R"({"open":"Exploitations"})", R"({"click":"+ Ajouter une exploitation"})",
                      R"j({"fill":{"Nom de l’exploitation":"Jardin","Surface totale du site (ha)":")j" +
                          std::string(c.typed) + "\"}}",
                      R"({"click":"Créer l’exploitation"})"});
    EXPECT_TRUE(hasLine(screen, c.error)) << c.typed;
    EXPECT_FALSE(app.store().has(keys::exploitations)) << c.typed;
  }
  // The last refused case left its dialog open.
  app.run({R"({"click":"Annuler"})"});
  addFarm("Jardin vide", R"j(,"Surface totale du site (ha)":"")j");
  addFarm("Périmètre de Say", R"j(,"Surface totale du site (ha)":"1,5")j");
  const Json farms = stored(keys::exploitations);
  ASSERT_EQ(farms.size(), 2u);
  // Newest first, so index 1 is the farm created with an empty surface. It is stored as the number
  // 0, not as an empty string.
  EXPECT_EQ(farms[1]["superficie"], Json(0));
  // The typed 1,5 is stored as the number 1.5; the comma comes back only for display.
  EXPECT_EQ(farms[0]["superficie"], Json(1.5));
  screen = app.text();
  EXPECT_TRUE(hasLine(screen, "1,5 ha"));
  EXPECT_TRUE(hasLine(screen, "✓ Exploitation enregistrée"));
}

TEST_F(Registers, FarmFormTakesItsDefaultsAndNamesItsGrower) {
  // Written as text and followed by a restart, so that both forms start with Dosso and Gaya.
  ASSERT_TRUE(app.store().writeText(keys::structure, R"({"nom":"GIE","region":"Dosso","commune":"Gaya"})"));
  app.restart();
  addGrower("Aïcha", "Issa");
  addGrower("Moussa", "Hama");
  std::string screen = app.run({R"({"open":"Exploitations"})", R"({"click":"+ Ajouter une exploitation"})"});
  EXPECT_TRUE(hasLine(screen, "Maraîcher responsable: MAR-0002 · Moussa Hama")) << "the first grower of the register";
  EXPECT_TRUE(hasLine(screen, "Région: Dosso"));
  EXPECT_TRUE(hasLine(screen, "Commune: Gaya"));
  // Choosing the placeholder undoes the proposed grower, which makes the required selection empty
  // again.
  screen = app.run({R"({"select":{"Maraîcher responsable":"Sélectionner un maraîcher"}})",
                    R"({"fill":{"Nom de l’exploitation":"Jardin de Gaya","Village / site":"Tounga"}})",
                    R"({"click":"Créer l’exploitation"})"});
  EXPECT_TRUE(hasLine(screen, "Veuillez sélectionner un élément dans la liste."));
  // The name and village typed before the refusal are still in the form, so only the grower, the
  // water source and the surface are given. The grower chosen is not the proposed one, which shows
  // that the choice is respected.
  screen = app.run({R"({"select":{"Maraîcher responsable":"MAR-0001 · Aïcha Issa","Source d’eau":"Forage"}})",
                    R"j({"fill":{"Surface totale du site (ha)":"2.25"}})j", R"({"click":"Créer l’exploitation"})"});
  // The grower's name is looked up through the stored id. A surface typed as 2.25 is displayed as
  // 2,25, and the crop and plot counts are zero for a new farm.
  EXPECT_TRUE(hasLine(screen, "EXP-0001 | 🏡 · Jardin de Gaya · Tounga | Aïcha Issa | Individuelle · Plein champ · Forage "
                              "| Tounga, Gaya, Dosso | 2,25 ha | Légumes frais | 0 en cours · 0 m² · 0 parcelle(s) | "
                              "Actif | [Modifier] · [Supprimer]"));
  Json farm = stored(keys::exploitations)[0];
  // This id and the grower's id are generated, so both are removed before the literal comparison.
  farm.remove("id");
  farm.remove("maraicherId");
  EXPECT_EQ(farm.stringify(),
            R"({"nom":"Jardin de Gaya","type":"Individuelle","systeme":"Plein champ","sourceEau":"Forage",)"
            R"("region":"Dosso","departement":"","commune":"Gaya","village":"Tounga","superficie":2.25,)"
            R"("orientation":"Légumes frais","statut":"Actif","code":"EXP-0001","createdAt":"2026-03-10T11:00:00.000Z"})");

  screen = app.run({R"({"click":"Modifier","row":"Jardin de Gaya"})"});
  // The edit field shows the number with a point, unlike the table, and what it shows must be
  // accepted again on saving.
  EXPECT_TRUE(hasLine(screen, "Surface totale du site (ha): 2.25"));
  screen = app.run({R"j({"fill":{"Surface totale du site (ha)":"3"}})j", R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Exploitation modifiée"));
  EXPECT_EQ(stored(keys::exploitations)[0]["superficie"], Json(3));
}

TEST_F(Registers, SearchIsTrimmedAndLowerCasedAndFiltersCombine) {
  // The accented capital is deliberate: lower-casing has to turn É into é, and a conversion
  // limited to ASCII letters would miss the match.
  addGrower("ÉLODIE", "Abdou", R"(,"Village / site":"Kollo")");
  addGrower("Moussa", "Hama", R"(,"Commune":"Say")");
  // Works without opening the page first, because the helper leaves the growers page open and its
  // dialog closed.
  app.run({R"({"click":"Modifier","row":"Moussa Hama"})", R"({"select":{"Statut":"Inactif"}})",
           R"({"click":"Enregistrer les modifications"})"});

  // The spaces around the word are ignored, and a match on the first name is enough.
  std::string screen = app.run({R"({"fill":{"Rechercher":"  élodie "}})"});
  EXPECT_TRUE(hasLine(screen, "MAR-0001 | ÉA · ÉLODIE Abdou · Homme | — | Kollo | Tomate | Actif | [Modifier] · [Supprimer]"));
  EXPECT_EQ(screen.find("Moussa Hama"), std::string::npos);
  // The text matches Moussa through his commune, but he is inactive. A row has to pass both
  // filters, so nothing is left.
  screen = app.run({R"({"fill":{"Rechercher":"SAY"}})", R"({"select":{"Statut":"Actif"}})"});
  EXPECT_TRUE(hasLine(screen, "Aucun résultat"));
  EXPECT_TRUE(hasLine(screen, "Modifiez les critères de recherche."));
  // Only the status changes. The search for SAY is still in place, and now he passes both filters.
  screen = app.run({R"({"select":{"Statut":"Inactif"}})"});
  EXPECT_NE(screen.find("Moussa Hama"), std::string::npos);
  // Must clear the text and the status together, or one of the two growers would stay hidden.
  screen = app.run({R"({"click":"Réinitialiser"})"});
  EXPECT_TRUE(hasLine(screen, "Rechercher: "));
  EXPECT_TRUE(hasLine(screen, "Statut: Tous"));
  EXPECT_NE(screen.find("ÉLODIE Abdou"), std::string::npos);
  EXPECT_NE(screen.find("Moussa Hama"), std::string::npos);

  // Farms are found by their village and by their grower's name (the first
  // grower of the register, the newest, is proposed).
  addFarm("Jardin A", R"(,"Village / site":"Kollo")");
  addFarm("Jardin B", R"(,"Village / site":"Tanda")");
  screen = app.run({R"({"fill":{"Rechercher":"  kollo "}})"});
  // Both farms belong to the same grower, so only the village can tell them apart.
  EXPECT_NE(screen.find("Jardin A"), std::string::npos);
  EXPECT_EQ(screen.find("Jardin B"), std::string::npos);
  // Neither farm contains this word itself. Both were attached to Moussa Hama by default, so they
  // are found through the grower's name.
  screen = app.run({R"({"fill":{"Rechercher":"hama"}})"});
  EXPECT_NE(screen.find("Jardin A"), std::string::npos);
  EXPECT_NE(screen.find("Jardin B"), std::string::npos);
}

TEST_F(Registers, DeletionsAreRefusedWhileRecordsDependOnThem) {
  addGrower("Aïcha", "Issa");
  // Both farms go to Aïcha, the only grower, and give the count of 2 in the refusal below.
  addFarm("Jardin A");
  addFarm("Jardin B");
  // The button in the row only asks for confirmation. Dependent records are reported after
  // confirming, not here.
  std::string screen = app.run({R"({"open":"Maraîchers"})", R"({"click":"Supprimer","row":"Aïcha Issa"})"});
  EXPECT_TRUE(hasLine(screen, "Supprimer ce maraîcher ?"));
  EXPECT_TRUE(hasLine(screen, "La fiche de Aïcha Issa sera supprimée de cet ordinateur."));
  screen = app.run({R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : 2 exploitation(s) rattachée(s) à ce maraîcher"));
  // The question closes even when the deletion is refused, so the next steps start from the plain
  // page.
  EXPECT_FALSE(hasLine(screen, "Supprimer ce maraîcher ?"));
  EXPECT_EQ(stored(keys::maraichers).size(), 1u);

  // A plot written by another page blocks the farm; the count is read fresh.
  const std::string farmId(stored(keys::exploitations)[0].str("id"));
  // Stored without a restart, so the running application has no notice of it. The refusal can name
  // one plot only if the store is read at the moment of deletion.
  ASSERT_TRUE(app.store().writeValue(
      keys::parcelles, Json::array({Json::object({{"id", "p1"}, {"nom", "Planche 1"}, {"exploitationId", farmId}})})));
  screen = app.run({R"({"open":"Exploitations"})", R"({"click":"Supprimer","row":"Jardin B"})"});
  EXPECT_TRUE(hasLine(screen, "L’exploitation Jardin B sera supprimée de cet ordinateur. Le maraîcher rattaché restera "
                              "conservé."));
  screen = app.run({R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : 1 parcelle(s), 0 culture(s) et 0 semis de pépinière rattachés"));
  EXPECT_EQ(stored(keys::exploitations).size(), 2u);

  // The plot belongs to Jardin B, so it may not hold back the other farm.
  screen = app.run({R"({"click":"Supprimer","row":"Jardin A"})", R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Exploitation supprimée"));
  // Removes the last obstacle for Jardin B. Again there is no restart, so the check has to notice
  // that the plot is gone.
  ASSERT_TRUE(app.store().remove(keys::parcelles));
  app.run({R"({"click":"Supprimer","row":"Jardin B"})", R"({"click":"Supprimer définitivement"})"});
  // Accepts either outcome once the last farm is deleted: the key removed or an empty list stored.
  EXPECT_FALSE(app.store().has(keys::exploitations) && stored(keys::exploitations).size() > 0);
  // The same deletion that was refused at the start now goes through, because no farm refers to
  // the grower any more.
  screen = app.run({R"({"open":"Maraîchers"})", R"({"click":"Supprimer","row":"Aïcha Issa"})",
                    R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Maraîcher supprimé"));
  EXPECT_TRUE(hasLine(screen, "Votre registre est vide"));
}

TEST_F(Registers, FarmsShowTheirCropsAndAMissingGrowerAsNonRattache) {
  // Written directly because the form wouldn't save this: the grower's id matches nobody, the
  // surface is a string, and type, system and village are missing.
  ASSERT_TRUE(app.store().writeValue(
      keys::exploitations,
      Json::array({Json::object({{"nom", "Site orphelin"}, {"maraicherId", "disparu"}, {"superficie", "0.5"},
                                 {"statut", "Actif"}, {"id", "f1"}, {"code", "EXP-0007"}})})));
  // Two crops in progress with surfaces 120.4 and "80" add up to 200.4, displayed as 200 m². The
  // finished one would bring 500 more and must be left out.
  ASSERT_TRUE(app.store().writeValue(
      keys::cultures,
      Json::array({Json::object({{"id", "c1"}, {"nom", "Tomate"}, {"exploitationId", "f1"}, {"statut", "En cours"},
                                 {"surface", 120.4}}),
                   Json::object({{"id", "c2"}, {"nom", "Oignon"}, {"exploitationId", "f1"}, {"statut", "En cours"},
                                 {"surface", "80"}}),
                   Json::object({{"id", "c3"}, {"nom", "Chou"}, {"exploitationId", "f1"}, {"statut", "Terminée"},
                                 {"surface", 500}})})));
  // Plots are only counted, so they need no surface.
  ASSERT_TRUE(app.store().writeValue(
      keys::parcelles, Json::array({Json::object({{"id", "p1"}, {"nom", "P1"}, {"exploitationId", "f1"}}),
                                    Json::object({{"id", "p2"}, {"nom", "P2"}, {"exploitationId", "f1"}})})));
  app.restart();
  const std::string screen = app.run({R"({"open":"Exploitations"})"});
  // Missing values must not break the row: an unknown grower reads Non rattaché, a missing
  // location gets its own text, and the other gaps stay blank or become a dash.
  EXPECT_TRUE(hasLine(screen, "EXP-0007 | 🏡 · Site orphelin · Localisation à préciser | Non rattaché |  | — | 0,5 ha |  | "
                              "2 en cours · 200 m² · 2 parcelle(s) | Actif | [Modifier] · [Supprimer]"));
  EXPECT_TRUE(hasLine(screen, "Rattachés")) << screen;
  // The surface stored as a string still counts in the total.
  EXPECT_NE(screen.find("Surface totale\n0,5 ha\n"), std::string::npos);
  addGrower("Aïcha", "Issa");
  addFarm("Jardin suivant");
  // The next code follows the highest number in use, 7, and not the number of farms, which would
  // have given EXP-0002.
  EXPECT_EQ(stored(keys::exploitations)[0].str("code"), "EXP-0008");
}

TEST_F(Registers, EmptyRegistersInviteToTheFirstRecord) {
  std::string screen = app.run({R"({"open":"Maraîchers"})"});
  EXPECT_TRUE(hasLine(screen, "Votre registre est vide"));
  EXPECT_TRUE(hasLine(screen, "Enregistrez votre premier maraîcher pour commencer."));
  // Without the plus sign this is the button inside the empty register, distinct from the one at
  // the top of the page.
  EXPECT_TRUE(hasLine(screen, "[Ajouter un maraîcher]"));

  screen = app.run({R"({"open":"Exploitations"})"});
  EXPECT_TRUE(hasLine(screen, "Aucune exploitation enregistrée"));
  // Without a grower the advice is to create one first. It changes below as soon as one exists.
  EXPECT_TRUE(hasLine(screen, "Créez d’abord un maraîcher, puis son exploitation."));
  screen = app.run({R"({"click":"+ Ajouter une exploitation"})"});
  EXPECT_TRUE(hasLine(screen, "Créez au moins un maraîcher avant d’enregistrer une exploitation."));
  // The dialog may be opened, but its button is disabled, so a farm without a grower can't be
  // saved this way.
  EXPECT_NE(app.refused(R"({"click":"Créer l’exploitation"})").find("désactivé"), std::string::npos);
  // The way out for the user: the empty farm page links to the growers page, which the menu then
  // marks as active.
  screen = app.run({R"({"click":"Annuler"})", R"({"click":"Ouvrir Maraîchers"})"});
  EXPECT_TRUE(hasLine(screen, "🧑🏾 Maraîchers — Registre des maraîchers (actif)"));

  addGrower("Aïcha", "Issa");
  screen = app.run({R"({"open":"Exploitations"})"});
  EXPECT_TRUE(hasLine(screen, "Ajoutez la première exploitation et rattachez-la à un maraîcher."));
  screen = app.run({R"({"click":"Ajouter une exploitation"})"});
  EXPECT_TRUE(hasLine(screen, "Nouvelle exploitation"));
  EXPECT_FALSE(hasLine(screen, "Créez au moins un maraîcher avant d’enregistrer une exploitation."));

  // The dashboard's "Enregistrer une exploitation" opens the form at once.
  screen = app.run({R"({"click":"Annuler"})", R"({"open":"Tableau de bord"})",
                    R"({"click":"Enregistrer une exploitation"})"});
  // The dashboard button changes page and opens the form in one step, with no further click
  // needed.
  EXPECT_TRUE(hasLine(screen, "Nouvelle exploitation"));
}

TEST_F(Registers, RefusedWritesKeepTheListAndSaySo) {
  addGrower("Aïcha", "Issa");
  // The raw text is kept so that three refused writes, a creation, an edit and a deletion, can be
  // shown to have changed nothing at all.
  const std::string before = *app.store().readText(keys::maraichers);
  // The fault applies from here until it is cleared near the end of the test, across several run
  // calls.
  std::string screen = app.run({R"({"storeFault":{"full":true}})", R"({"click":"+ Ajouter un maraîcher"})",
                                R"({"fill":{"Prénom":"Moussa","Nom":"Hama"}})", R"({"click":"Créer le maraîcher"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  EXPECT_TRUE(hasLine(screen, "Nouveau maraîcher")) << "the typing is kept for another try";
  EXPECT_EQ(screen.find("Moussa Hama ·"), std::string::npos);

  // The failed creation left its dialog open, so it has to be cancelled before the row can be
  // used.
  screen = app.run({R"({"click":"Annuler"})", R"({"click":"Modifier","row":"Aïcha Issa"})",
                    R"({"fill":{"Téléphone":"96 00 00 00"}})", R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  screen = app.run({R"({"click":"Annuler"})", R"({"click":"Supprimer","row":"Aïcha Issa"})",
                    R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  // The telephone is still a dash: the table may not show the edit that the store refused.
  EXPECT_NE(screen.find("MAR-0001 | AI · Aïcha Issa · Homme | — |"), std::string::npos);
  EXPECT_EQ(*app.store().readText(keys::maraichers), before);

  // With the fault cleared, the grower refused earlier can be created.
  app.run({R"({"storeFault":{"clear":true}})", R"({"click":"Annuler"})", R"({"click":"+ Ajouter un maraîcher"})",
           R"({"fill":{"Prénom":"Moussa","Nom":"Hama"}})", R"({"click":"Créer le maraîcher"})"});
  app.restart();
  screen = app.run({R"({"open":"Maraîchers"})"});
  // Seen after a restart, so the record was really stored. The code is MAR-0002 because the failed
  // attempt used up no number.
  EXPECT_NE(screen.find("MAR-0002 | MH · Moussa Hama"), std::string::npos);
}


// A record stored with an empty id: editing it would save a second record
// and deleting it would do nothing, so its actions are off with the reason.
TEST_F(Registers, GrowerWithAnEmptyIdShowsItsActionsDisabled) {
  // Written as raw text because the form gives every new record an id.
  ASSERT_TRUE(app.store().writeText(
      keys::maraichers, R"([{"id":"","code":"MAR-0009","prenom":"Ali","nom":"Sani","statut":"Actif"}])"));
  app.restart();
  const std::string screen = app.run({R"({"open":"Maraîchers"})"});
  EXPECT_NE(screen.find("[Modifier] (désactivé) · [Supprimer] (désactivé)"), std::string::npos) << screen;
  // Being shown as disabled isn't enough: the click itself must be rejected too.
  EXPECT_NE(app.refused(R"({"click":"Modifier","row":"Ali Sani"})").find("désactivé"), std::string::npos);
  EXPECT_EQ(stored(keys::maraichers).size(), 1u);
}

}  // namespace
}  // namespace norvel
