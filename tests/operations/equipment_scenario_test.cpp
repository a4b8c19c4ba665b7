/*
 * Drives the equipment page through JSON steps (open, fill, select, click) and checks the screen
 * text that comes back together with what ends up in the store. Steps within a test build on one
 * another, because typed fields, chosen filters and stored records carry over from one run to the
 * next, so moving or dropping a step changes what later checks see. Damaged lists are planted as
 * raw text directly in the store, and the app is restarted after a list is replaced under an open
 * page.
 */
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

class EquipmentPage : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Built from dir.path(), so dir has to stay declared above it: members are constructed in
  // declaration order and destroyed in reverse, which keeps the directory object alive for as long
  // as the app.
  Scenario app{dir.path()};

  Json stored(std::string_view key) { return app.store().readList(key); }
  // The text must be valid JSON, since the parse result is dereferenced directly. A failed write
  // ends this helper but not the calling test, because ASSERT_TRUE returns from the function it
  // stands in.
  void seed(std::string_view key, const char* json) {
    ASSERT_TRUE(app.store().writeValue(key, *Json::parse(json)));
  }
  // A plain substring search that can span line breaks, which is how counters are checked: label,
  // newline, value, newline. The closing newline keeps an expected 1 from matching 10.
  bool has(const std::string& screen, std::string_view text) { return screen.find(text) != std::string::npos; }
};

TEST_F(EquipmentPage, EquipmentIsAddedAtTheEndEditedInPlaceAndItsMaintenanceFollows) {
  std::string screen = app.run({R"j({"open":"Équipements"})j"});
  EXPECT_TRUE(hasLine(screen, "Aucun équipement ne correspond aux critères."));
  EXPECT_TRUE(hasLine(screen, "Aucune maintenance enregistrée."));
  // With an empty register only "Choisir un équipement" is offered: nothing can be recorded.
  screen = app.run({R"j({"fill":{"Date de maintenance":"2026-03-12","Description":"Vidange"}})j",
                    R"j({"click":"Enregistrer la maintenance"})j"});
  EXPECT_TRUE(hasLine(screen, "Veuillez sélectionner un élément dans la liste."));
  // Date and description were filled in, so the missing equipment choice is what stopped the save,
  // and no list was created for it.
  EXPECT_FALSE(app.store().has(keys::maintenances));

  // Names made of spaces are ignored silently.
  screen = app.run({R"j({"fill":{"Nom de l'équipement":"   ","Catégorie":"Pompage"}})j",
                    R"j({"click":"+ Ajouter l'équipement"})j"});
  EXPECT_FALSE(app.store().has(keys::equipements));

  // An add does not reset the state, so the second item needs its own select; without it the kit
  // would be saved as "En panne" like the pump.
  screen = app.run({R"j({"fill":{"Nom de l'équipement":"  Motopompe Honda ","Catégorie":" Pompage"}})j",
                    R"j({"select":{"État":"En panne"}})j", R"j({"click":"+ Ajouter l'équipement"})j",
                    R"j({"fill":{"Nom de l'équipement":"Kit goutte-à-goutte","Catégorie":"Irrigation",
                                 "Affectation":" Parcelle 3 "}})j",
                    R"j({"select":{"État":"En service"}})j", R"j({"click":"+ Ajouter l'équipement"})j"});
  EXPECT_TRUE(hasLine(screen, "Équipement enregistré."));
  EXPECT_TRUE(hasLine(screen, "Registre du matériel (2)"));
  EXPECT_TRUE(hasLine(screen, "EQP-0001 | Motopompe Honda | Pompage | En panne | — | [Modifier]"));
  EXPECT_TRUE(hasLine(screen, "EQP-0002 | Kit goutte-à-goutte | Irrigation | En service | Parcelle 3 | [Modifier]"));
  EXPECT_TRUE(hasLine(screen, "État: En service")) << "the state stays as chosen";
  EXPECT_TRUE(hasLine(screen, "Nom de l'équipement: "));
  // Outer spaces are trimmed before storage and a blank assignment is kept as an empty string, so
  // the dash in the drawn row is display only. Comparing the whole text also pins the field order.
  EXPECT_EQ(stored(keys::equipements)[0].stringify(),
            R"j({"code":"EQP-0001","nom":"Motopompe Honda","categorie":"Pompage","etat":"En panne","affectation":""})j");

  // Maintenance on the broken pump, then the pump renamed: the log follows its code.
  screen = app.run({R"j({"select":{"Équipement":"EQP-0001 — Motopompe Honda","Statut":"En cours"}})j",
                    R"j({"fill":{"Date de maintenance":"2026-03-12","Description":"  Joint de culasse "}})j",
                    R"j({"click":"Enregistrer la maintenance"})j"});
  EXPECT_TRUE(hasLine(screen, "Maintenance enregistrée."));
  EXPECT_TRUE(hasLine(screen, "MNT-0001 | Motopompe Honda | 2026-03-12 | Joint de culasse | En cours"));
  EXPECT_TRUE(hasLine(screen, "Description: ")) << "the description is cleared";
  EXPECT_TRUE(hasLine(screen, "Date de maintenance: 2026-03-12")) << "the date stays";
  // "En cours" counts as unfinished; the next test has a "Terminée" entry and expects 0.
  EXPECT_TRUE(has(screen, "Maintenances non terminées\n1\n"));

  screen = app.run({R"j({"click":"Modifier","row":"EQP-0001"})j"});
  EXPECT_TRUE(hasLine(screen, "Modifier l'équipement EQP-0001"));
  EXPECT_TRUE(hasLine(screen, "Nom de l'équipement: Motopompe Honda"));
  screen = app.run({R"j({"fill":{"Nom de l'équipement":"Motopompe Yamaha"}})j", R"j({"select":{"État":"Disponible"}})j",
                    R"j({"click":"Enregistrer les modifications"})j"});
  EXPECT_TRUE(hasLine(screen, "Équipement modifié."));
  EXPECT_TRUE(hasLine(screen, "Enregistrer un équipement"));
  EXPECT_EQ(stored(keys::equipements)[0].str("code"), "EQP-0001") << "code and place kept";
  EXPECT_EQ(stored(keys::equipements)[0].str("nom"), "Motopompe Yamaha");
  // The entry was saved before the rename yet shows the new name, because the name is found
  // through the equipment code when the log is drawn.
  EXPECT_TRUE(hasLine(screen, "MNT-0001 | Motopompe Yamaha | 2026-03-12 | Joint de culasse | En cours"));
  // Spelling out std::pair once fixes the element type for the bare braces after it. The pump went
  // from "En panne" to "Disponible", hence 1 available, 1 in service and 0 broken out of 2.
  for (auto [label, value] : {std::pair{"Équipements enregistrés", "2"}, {"Disponibles", "1"}, {"En service", "1"},
                              {"En panne", "0"}})
    EXPECT_TRUE(has(screen, std::string(label) + "\n" + value + "\n")) << label;

  // Cancelling an edit resets the state to "Disponible".
  screen = app.run({R"j({"click":"Modifier","row":"EQP-0002"})j", R"j({"click":"Annuler la modification"})j"});
  // EQP-0002 was loaded with "En service", so this value can only come from the reset, not from
  // the record that was being edited.
  EXPECT_TRUE(hasLine(screen, "État: Disponible"));
  EXPECT_TRUE(hasLine(screen, "Nom de l'équipement: "));
}

TEST_F(EquipmentPage, CodesFollowTheHighestNumberAndFiltersNarrowTheRegister) {
  // The highest number comes first, not last, and one code has no number, so neither the list
  // length nor the last element would give the right next code.
  seed(keys::equipements,
       R"j([{"code":"EQP-0007","nom":"Pompe solaire","categorie":"Pompage","etat":"En panne","affectation":""},
            {"code":"EQP-X","nom":"Brouette","categorie":"Outillage","etat":"En panne","affectation":"Magasin"},
            {"code":"EQP-0003","nom":"Pulvérisateur","categorie":"Traitement","etat":"Disponible","affectation":"Pompe 2"}])j");
  seed(keys::maintenances, R"j([{"code":"MNT-0004","equipementCode":"EQP-9999","date":"2026-01-02",
                                "description":"Révision","statut":"Terminée"}])j");
  std::string screen = app.run({R"j({"open":"Équipements"})j"});
  EXPECT_TRUE(hasLine(screen, "MNT-0004 | EQP-9999 | 2026-01-02 | Révision | Terminée")) << "unknown code shown as stored";
  EXPECT_TRUE(has(screen, "Maintenances non terminées\n0\n"));

  screen = app.run({R"j({"select":{"Filtrer par état":"En panne"}})j", R"j({"fill":{"Rechercher un équipement":"POMPE"}})j"});
  // The search ignores case. "Brouette" is broken but does not match the text, while
  // "Pulvérisateur" has "Pompe 2" as its assignment and is held back by the state filter.
  EXPECT_TRUE(hasLine(screen, "1 résultat(s)"));
  EXPECT_TRUE(has(screen, "EQP-0007 | Pompe solaire"));
  EXPECT_FALSE(has(screen, "EQP-0003 |")) << "not broken";
  screen = app.run({R"j({"fill":{"Rechercher un équipement":"zzz"}})j"});
  EXPECT_TRUE(hasLine(screen, "0 résultat(s)"));
  EXPECT_TRUE(hasLine(screen, "Aucun équipement ne correspond aux critères."));
  // The title counts the whole register, while the result line above counts what passes the
  // filters.
  EXPECT_TRUE(hasLine(screen, "Registre du matériel (3)"));

  screen = app.run({R"j({"fill":{"Nom de l'équipement":"Tuyau","Catégorie":"Irrigation"}})j",
                    R"j({"click":"+ Ajouter l'équipement"})j",
                    R"j({"select":{"Équipement":"EQP-X — Brouette"}})j",
                    R"j({"fill":{"Date de maintenance":"2026-03-12","Description":"Roue"}})j",
                    R"j({"click":"Enregistrer la maintenance"})j"});
  // Highest number plus one: 7, 3 and the unnumbered EQP-X give 8, and index 3 shows the new item
  // went to the end. Counting the three items would have given 4.
  EXPECT_EQ(stored(keys::equipements)[3].str("code"), "EQP-0008");
  EXPECT_EQ(stored(keys::maintenances)[1].str("code"), "MNT-0005");
}

TEST_F(EquipmentPage, DamagedListsAreNeverOverwrittenAndOtherElementsKeepTheirPlaces) {
  // Two kinds of damage: text that is not JSON, and valid JSON that is not a list. Both must block
  // saving.
  ASSERT_TRUE(app.store().writeText(keys::equipements, "{pas une liste"));
  ASSERT_TRUE(app.store().writeText(keys::maintenances, "42"));
  std::string screen = app.run({R"j({"open":"Équipements"})j", R"j({"fill":{"Nom de l'équipement":"Houe","Catégorie":"Outillage"}})j"});
  // Name and category are filled in, so the button is disabled because of the unreadable register
  // and not because of an incomplete form.
  EXPECT_TRUE(hasLine(screen, "[+ Ajouter l'équipement] (désactivé)"));
  EXPECT_TRUE(hasLine(screen, "Registre illisible sur cet ordinateur"));
  EXPECT_TRUE(hasLine(screen, "Registre du matériel (0)"));
  EXPECT_EQ(*app.store().readText(keys::equipements), "{pas une liste");

  // A readable register, a damaged log: the maintenance is refused.
  seed(keys::equipements, R"j([null,{"code":"EQP-0001","nom":"Houe","categorie":"Outillage","etat":"Disponible",
                               "affectation":"","achat":"2025"},7])j");
  app.restart();
  screen = app.run({R"j({"open":"Équipements"})j", R"j({"select":{"Équipement":"EQP-0001 — Houe"}})j",
                    R"j({"fill":{"Date de maintenance":"2026-03-12","Description":"Manche"}})j"});
  EXPECT_TRUE(hasLine(screen, "[Enregistrer la maintenance] (désactivé)"));
  EXPECT_TRUE(hasLine(screen, "[+ Ajouter l'équipement]")) << "the readable register stays open to changes";
  EXPECT_EQ(*app.store().readText(keys::maintenances), "42");
  EXPECT_TRUE(hasLine(screen, "Aucune maintenance enregistrée."));

  // Elements the register does not show stay where they were; fields the form does not know too.
  screen = app.run({R"j({"click":"Modifier","row":"EQP-0001"})j", R"j({"fill":{"Affectation":"Parcelle 2"}})j",
                    R"j({"click":"Enregistrer les modifications"})j",
                    R"j({"fill":{"Nom de l'équipement":"Râteau","Catégorie":"Outillage"}})j",
                    R"j({"click":"+ Ajouter l'équipement"})j"});
  EXPECT_TRUE(hasLine(screen, "Équipement enregistré."));
  // The null and the 7 keep their positions and "achat" survives the edit. They do not disturb
  // numbering either: the highest code is EQP-0001, so the new item becomes EQP-0002 at the end.
  EXPECT_EQ(stored(keys::equipements).stringify(),
            R"j([null,{"code":"EQP-0001","nom":"Houe","categorie":"Outillage","etat":"Disponible",)j"
            R"j("affectation":"Parcelle 2","achat":"2025"},7,{"code":"EQP-0002","nom":"Râteau","categorie":"Outillage",)j"
            R"j("etat":"Disponible","affectation":""}])j");

  // A refused write changes nothing.
  screen = app.run({R"j({"storeFault":{"full":true}})j", R"j({"fill":{"Nom de l'équipement":"Seau","Catégorie":"Outillage"}})j",
                    R"j({"click":"+ Ajouter l'équipement"})j"});
  EXPECT_TRUE(hasLine(screen, "✕ Erreur d'enregistrement.")) << screen;
  // The title counts the two items that can be shown, while the stored list has four elements
  // including the null and the 7.
  EXPECT_TRUE(hasLine(screen, "Registre du matériel (2)"));
  EXPECT_EQ(stored(keys::equipements).size(), 4u);
  // Drawn as a refusal, never in the style of a success.
  const auto lineStyle = [&](std::string_view text) {
    // Reads the last reply at the time of the call, so the same lambda serves after each later
    // run. A missing line yields "(absent)", which fails the comparison with a readable value
    // instead of dereferencing null.
    const Json* line = testing::findComponent(app.lastReply()["screen"], "text", text);
    return line ? std::string(line->str("style")) : std::string("(absent)");
  };
  EXPECT_EQ(lineStyle("Erreur d'enregistrement."), "refusal");
  // The form is not filled again: the refused add kept "Seau" and its category, so pressing the
  // button once the fault is cleared is enough.
  app.run({R"j({"storeFault":{"clear":true}})j", R"j({"click":"+ Ajouter l'équipement"})j"});
  EXPECT_EQ(lineStyle("Équipement enregistré."), "status");
  // The log still holds "42", which keeps the maintenance button disabled. A readable empty list
  // is needed to reach the failing write.
  seed(keys::maintenances, "[]");
  app.restart();
  app.run({R"j({"open":"Équipements"})j", R"j({"storeFault":{"full":true}})j",
           R"j({"select":{"Équipement":"EQP-0001 — Houe"}})j",
           R"j({"fill":{"Date de maintenance":"2026-03-01","Description":"Affûtage"}})j",
           R"j({"click":"Enregistrer la maintenance"})j"});
  EXPECT_EQ(lineStyle("Erreur d'enregistrement de la maintenance."), "refusal") << app.text();
}

}  // namespace
}  // namespace norvel
