/*
 * Drives the harvest page with scripted JSON commands over a store in a temporary directory, then
 * checks both the lines of the resulting screen and the lists left in the store. The fixture seeds
 * growers, farms, crop cycles and protection entries before each test, with the day set to 20
 * March 2026. Some helpers go through the form as a user would, while another sends page actions
 * directly to reach refusals that a disabled or absent button hides. State carries over from one
 * run call to the next, including an open dialog, typed values and an injected write fault, so the
 * steps inside a test depend on their order.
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

// Two growers and their farms, crop cycles in progress on both, an ended one,
// a treatment of 8 March with a 7-day pre-harvest interval on CUL-0001 and
// 500 plants lost on CUL-0002.
constexpr const char* kGrowers = R"([
  {"nom":"Issa","prenom":"Aïcha","id":"g1","code":"MAR-0001"},
  {"nom":"Hama","prenom":"Moussa","id":"g2","code":"MAR-0002"}])";
constexpr const char* kFarms = R"([
  {"nom":"Jardin de Kollo","maraicherId":"g1","id":"f1","code":"EXP-0001"},
  {"nom":"Périmètre de Say","maraicherId":"g2","id":"f2","code":"EXP-0002"},
  {"nom":"Verger de Kollo","maraicherId":"g1","id":"f3","code":"EXP-0003"}])";
// CUL-0004 is ended but sits on the same farm as CUL-0001 and CUL-0002, so a choice filtered by
// farm alone would wrongly list it. The surfaces, plant counts and yield targets feed the expected
// figures in the tests below, so changing one here changes those texts.
constexpr const char* kCycles = R"([
  {"nom":"Tomate saison sèche","espece":"Tomate","exploitationId":"f1","parcelleId":"p1","dateMiseEnPlace":"2026-01-10",
   "surface":100,"nombrePlants":250,"rendementObjectif":3,"statut":"En cours","dateFin":"","id":"c1","code":"CUL-0001"},
  {"nom":"Oignon violet","espece":"Oignon","exploitationId":"f1","parcelleId":"p1","dateMiseEnPlace":"2025-12-01",
   "surface":200,"nombrePlants":8000,"rendementObjectif":3,"statut":"En cours","dateFin":"","id":"c2","code":"CUL-0002"},
  {"nom":"Chou","espece":"Chou","exploitationId":"f2","parcelleId":"p2","dateMiseEnPlace":"2026-01-05",
   "surface":50,"nombrePlants":150,"rendementObjectif":4,"statut":"En cours","dateFin":"","id":"c3","code":"CUL-0003"},
  {"nom":"Piment","espece":"Piment","exploitationId":"f1","parcelleId":"p1","dateMiseEnPlace":"2025-09-01",
   "surface":100,"nombrePlants":250,"rendementObjectif":1.2,"statut":"Terminée","dateFin":"2026-02-01","id":"c4","code":"CUL-0004"}])";
// The 7 days run from 8 March, which makes 15 March the last day of the interval and 16 March the
// first free one.
constexpr const char* kProtection = R"([
  {"date":"2026-03-08","type":"Traitement","cultureId":"c1","plantsPerdus":0,"darJours":7,"statut":"Réalisé","id":"t1"},
  {"date":"2026-02-20","type":"Ravageur","cultureId":"c2","plantsPerdus":500,"darJours":0,"statut":"Réalisé","id":"t2"}])";

class Harvests : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Declared after dir because it is built from dir.path(). Members are destroyed in reverse
  // order, so the scenario also goes before its directory does.
  Scenario app{dir.path(), "2026-03-20"};

  void SetUp() override {
    // The lists are written straight into the store, before a test sends its first command. A
    // failed write is fatal here, and the test body is then not run.
    for (const auto& [key, value] : {std::pair{keys::maraichers, kGrowers}, std::pair{keys::exploitations, kFarms},
                                     std::pair{keys::cultures, kCycles}, std::pair{keys::protection, kProtection}})
      ASSERT_TRUE(app.store().writeText(key, value));
  }

  Json stored(std::string_view key) { return app.store().readList(key); }
  // Reads the cycles afresh on each call, so it shows what the last command stored. The static
  // list keeps the returned pointer valid, but only until the next call replaces it; copy the
  // record to keep it longer. An unknown id gives null.
  const Json* cycle(std::string_view id) {
    static Json cycles;
    cycles = stored(keys::cultures);
    for (const Json& c : cycles.items())
      if (c.str("id") == id) return &c;
    return nullptr;
  }
  // Screens and rows use the code, while page actions take the id, which a test does not know for
  // a harvest saved through the form. Gives an empty string when no harvest has that code.
  std::string idOf(std::string_view code) {
    for (const Json& h : stored(keys::production).items())
      if (h.str("code") == code) return std::string(h.str("id"));
    return {};
  }
  // A harvest saved through the form: choices first, then typed fields.
  std::string addHarvest(const std::string& choices, const std::string& typed) {
    // Both arguments are JSON objects from field label to value, pasted unchanged into the
    // commands. The page is opened again each time, so calls can follow one another, and the
    // screen after the save is returned whether the save was accepted or refused.
    return app.run({R"({"open":"Récoltes"})", R"({"click":"+ Nouvelle récolte"})", R"({"select":)" + choices + "}",
                    R"({"fill":)" + typed + "}", R"({"click":"Enregistrer la récolte"})"});
  }
  // Sends a page action without going through a button. For example raw("post", "h1") sends
  // {"action":"production.post","args":{"id":"h1"}}. Anything in more lands inside args after the
  // id, so it has to begin with a comma.
  std::string raw(std::string_view verb, std::string_view id, std::string_view more = "") {
    return app.run({R"({"action":"production.)" + std::string(verb) + R"(","args":{"id":")" + std::string(id) + "\"" +
                    std::string(more) + "}}"});
  }
  // The labels of a choice of the open dialog.
  std::vector<std::string> options(std::string_view label) {
    std::vector<std::string> out;
    // A std::function because the lambda calls itself to go down the dialog tree, through both
    // children and actions. A field that is not shown adds nothing, so the result is then an empty
    // list.
    std::function<void(const Json&)> walk = [&](const Json& c) {
      if (c.str("t") == "field" && c.str("label") == label)
        for (const Json& o : c["options"].items()) out.emplace_back(o.str("label"));
      for (auto key : {"children", "actions"})
        for (const Json& child : c[key].items()) walk(child);
    };
    walk(app.lastReply()["screen"]["dialog"]);
    return out;
  }
  // Searches the serialised screen, which reaches attributes such as tooltips that are checked
  // apart from the text lines. The text sought must be written as compact JSON, with no space
  // after the colon.
  bool shows(std::string_view text) { return app.lastReply()["screen"].stringify().find(text) != std::string::npos; }
};

using Labels = std::vector<std::string>;

TEST_F(Harvests, FormChoicesFollowGrowerFarmAndCycle) {
  std::string screen = app.run({R"({"open":"Récoltes"})", R"({"click":"+ Nouvelle récolte"})"});
  // The form opens on the first grower, that grower's first farm and the scenario's day, but
  // leaves the cycle to be chosen.
  for (const char* line : {"MODULE RÉCOLTES", "Nouvelle récolte", "Maraîcher: MAR-0001 · Aïcha Issa",
                           "Exploitation: EXP-0001 · Jardin de Kollo", "Type de récolte: Récolte",
                           "Culture récoltée: Choisir une culture", "Légume / produit: Tomate", "Qualité: 1er choix",
                           "Date de récolte: 2026-03-20", "Quantité récoltée: 0", "Unité: kg", "Prix unitaire (FCFA): 0",
                           "Observations: ", "[Annuler]", "[Enregistrer la récolte]"})
    EXPECT_TRUE(hasLine(screen, line)) << line;
  // EXP-0002 belongs to the other grower and is left out; the first entry is the placeholder for
  // no choice.
  EXPECT_EQ(options("Exploitation"),
            (Labels{"Sélectionner une exploitation", "EXP-0001 · Jardin de Kollo", "EXP-0003 · Verger de Kollo"}));
  // Cycles in progress on the chosen farm only.
  EXPECT_EQ(options("Culture récoltée"), (Labels{"Choisir une culture", "CUL-0001 · Tomate saison sèche · 100 m²",
                                                 "CUL-0002 · Oignon violet · 200 m²"}));

  screen = app.run({R"({"select":{"Culture récoltée":"CUL-0002 · Oignon violet · 200 m²"}})"});
  EXPECT_TRUE(hasLine(screen, "Légume / produit: Oignon"));
  EXPECT_TRUE(hasLine(screen, "Culture CUL-0002 : 7\u202F500 plants vivants, 0 kg déjà récoltés en 0 passage(s), environ "
                              "563 kg attendus au total. Seuls kg et tonnes comptent dans le rendement."));
  // CUL-0002 is not grown on this farm, so changing the farm has to drop the chosen cycle and its
  // summary. Otherwise a harvest could be saved with a cycle from elsewhere.
  screen = app.run({R"({"select":{"Exploitation":"EXP-0003 · Verger de Kollo"}})"});
  EXPECT_TRUE(hasLine(screen, "Culture récoltée: Choisir une culture"));
  EXPECT_EQ(screen.find("Culture CUL-0002 :"), std::string::npos);

  // Changing the grower moves the farm to one of that grower's own, and the cycles follow the new
  // farm.
  screen = app.run({R"({"select":{"Maraîcher":"MAR-0002 · Moussa Hama"}})"});
  EXPECT_TRUE(hasLine(screen, "Exploitation: EXP-0002 · Périmètre de Say"));
  EXPECT_EQ(options("Culture récoltée"), (Labels{"Choisir une culture", "CUL-0003 · Chou · 50 m²"}));
  screen = app.run({R"({"select":{"Maraîcher":"Sélectionner un maraîcher"}})"});
  EXPECT_TRUE(hasLine(screen, "Exploitation: Sélectionner une exploitation"));
  // Three farms plus the placeholder.
  EXPECT_EQ(options("Exploitation").size(), 4u) << "every farm while no grower is chosen";
  // Three cycles in progress plus the placeholder; the ended CUL-0004 is still left out.
  EXPECT_EQ(options("Culture récoltée").size(), 4u) << "every cycle in progress while no farm is chosen";

  screen = app.run({R"({"select":{"Maraîcher":"MAR-0001 · Aïcha Issa","Culture récoltée":"CUL-0001 · Tomate saison sèche · 100 m²"}})",
                    R"({"select":{"Type de récolte":"Hors culture"}})"});
  // A harvest outside any cycle has no cycle field at all, and the summary of the cycle chosen
  // just before goes with it.
  EXPECT_EQ(screen.find("Culture récoltée"), std::string::npos);
  EXPECT_EQ(screen.find("Culture CUL-0001 :"), std::string::npos);
  screen = app.run({R"({"select":{"Type de récolte":"Dernière récolte"}})"});
  // Going back to a type that needs a cycle does not bring the earlier choice back; it has to be
  // made again. Until then there is no cycle to end, hence the dash.
  EXPECT_TRUE(hasLine(screen, "Culture récoltée: Choisir une culture"));
  EXPECT_TRUE(hasLine(screen, "Fin de culture: —"));
  screen = app.run({R"({"select":{"Culture récoltée":"CUL-0001 · Tomate saison sèche · 100 m²"}})"});
  EXPECT_TRUE(hasLine(screen, "Fin de culture: CUL-0001 sera terminée et la parcelle libérée"));
}

TEST_F(Harvests, SaveChecksFieldsThenRulesAndNothingWithoutGrowersAndFarms) {
  // This entry breaks two rules at once, a quantity of zero and a date one day ahead. Only the
  // order of the checks decides which notice appears, and the quantity comes first.
  std::string screen = addHarvest(R"({"Culture récoltée":"CUL-0002 · Oignon violet · 200 m²"})",
                                  R"({"Quantité récoltée":"0","Date de récolte":"2026-03-21"})");
  EXPECT_TRUE(hasLine(screen, "✕ Récolte invalide : contrôlez les quantités et le rattachement maraîcher/exploitation"));
  struct Case {
    const char* typed;
    const char* notice;
  } cases[] = {
      {R"({"Quantité récoltée":"12"})", "✕ La date de récolte ne peut pas être dans le futur"},
      {R"({"Date de récolte":"2025-11-30"})", "✕ Récolte antérieure à la mise en place de la culture"},
  };
  // Each case fills a single field and relies on the form keeping the others. The first repairs
  // the quantity, so the future date is reached; the second moves the date to 30 November, one day
  // before CUL-0002 was set up.
  for (const Case& c : cases) {
    screen = app.run({std::string(R"({"fill":)") + c.typed + "}", R"({"click":"Enregistrer la récolte"})"});
    EXPECT_TRUE(hasLine(screen, c.notice)) << c.notice;
    EXPECT_TRUE(hasLine(screen, "MODULE RÉCOLTES")) << "the form stays open";
  }
  // A negative quantity is stopped by the message of the field itself. The date is still the
  // refused one of 30 November, so this also shows that fields are checked before the rules.
  screen = app.run({R"({"fill":{"Quantité récoltée":"-1"}})", R"({"click":"Enregistrer la récolte"})"});
  EXPECT_TRUE(hasLine(screen, "La valeur doit être supérieure ou égale à 0."));
  // The decimal comma is accepted and stored as the number 12.5. A harvest on 1 December, the very
  // day the cycle was set up, is allowed.
  screen = app.run({R"({"fill":{"Quantité récoltée":"12,5","Date de récolte":"2025-12-01"}})",
                    R"({"click":"Enregistrer la récolte"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Récolte enregistrée"));
  EXPECT_EQ(stored(keys::production)[0]["quantite"], Json(12.5));
  screen = app.run({R"({"click":"+ Nouvelle récolte"})", R"({"select":{"Culture récoltée":"CUL-0002 · Oignon violet · 200 m²"}})"});
  // The 12.5 kg are rounded to 13 for display only; the stored quantity keeps its half.
  EXPECT_TRUE(hasLine(screen, "Culture CUL-0002 : 7\u202F500 plants vivants, 13 kg déjà récoltés en 1 passage(s), environ "
                              "563 kg attendus au total. Seuls kg et tonnes comptent dans le rendement."));
  app.run({R"({"click":"Annuler"})"});

  // Without growers or farms the form says why it cannot be saved.
  ASSERT_TRUE(app.store().writeText(keys::exploitations, "[]"));
  // The farm list was emptied behind the running program, so it is started again before the form
  // is opened. The growers are still there: lacking farms alone is enough to disable saving.
  app.restart();
  screen = app.run({R"({"open":"Récoltes"})", R"({"click":"+ Nouvelle récolte"})"});
  EXPECT_TRUE(hasLine(screen, "Créez au moins un maraîcher et une exploitation avant d’enregistrer une récolte."));
  EXPECT_TRUE(hasLine(screen, "[Enregistrer la récolte] (désactivé)"));
}

TEST_F(Harvests, PreHarvestFlagCountsTreatmentsUpToTheHarvestDate) {
  std::string screen = app.run({R"({"open":"Récoltes"})", R"({"click":"+ Nouvelle récolte"})",
                                R"({"select":{"Culture récoltée":"CUL-0001 · Tomate saison sèche · 100 m²"}})",
                                R"({"fill":{"Date de récolte":"2026-03-10","Quantité récoltée":"40"}})"});
  // 10 March lies between the treatment of 8 March and the last blocked day, 8 + 7 = 15 March. The
  // warning appears while the form is being filled, before anything is saved.
  EXPECT_TRUE(hasLine(screen, "Délai avant récolte en cours jusqu’au 15/03/2026 (traitement récent) : ces légumes "
                              "devront être écartés de la vente."));
  // The interval does not prevent the harvest from being recorded. It only marks it as one to set
  // aside, and posting it to stock is what gets refused.
  screen = app.run({R"({"click":"Enregistrer la récolte"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Récolte enregistrée · délai avant récolte jusqu'au 15/03/2026 : légumes à écarter de la vente"));
  // 40 kg on 100 m² gives 0,4 kg/m². The row shows the mark where an ordinary harvest has its
  // posting button.
  EXPECT_NE(screen.find("| 10/03/2026 | 40 kg · 0,4 kg/m² | — | À écarter | [Modifier] · [Supprimer]"), std::string::npos);
  EXPECT_TRUE(shows(R"("tooltip":"Délai avant récolte jusqu'au 15/03/2026")"));
  // With no button on this row, the action is sent directly. The question is still asked, and the
  // refusal comes after it is accepted, so the rule does not rest on the screen alone.
  raw("post", idOf("REC-0001"));
  screen = app.run({R"({"confirm":true})"});
  EXPECT_TRUE(hasLine(screen, "✕ Entrée refusée : délai d'attente sanitaire jusqu'au 15/03/2026"));

  // The day after the interval, and a harvest made before the treatment.
  for (const char* date : {"2026-03-16", "2026-03-05"}) {
    // Neither date is flagged: the 16th falls just past the interval, and a treatment of the 8th
    // says nothing about vegetables picked on the 5th.
    screen = addHarvest(R"({"Culture récoltée":"CUL-0001 · Tomate saison sèche · 100 m²"})",
                        std::string(R"({"Quantité récoltée":"10","Date de récolte":")") + date + "\"}");
    EXPECT_TRUE(hasLine(screen, "✓ Récolte enregistrée")) << date;
  }
  EXPECT_NE(screen.find("| 16/03/2026 | 10 kg · 0,1 kg/m² | — | [+ Entrer en stock] |"), std::string::npos);
  EXPECT_NE(screen.find("| 05/03/2026 | 10 kg · 0,1 kg/m² | — | [+ Entrer en stock] |"), std::string::npos);
}

TEST_F(Harvests, LastHarvestEndsItsCycleWhichLeavesTheChoicesAndDeletionReopensIt) {
  std::string screen = addHarvest(R"({"Type de récolte":"Dernière récolte","Culture récoltée":"CUL-0002 · Oignon violet · 200 m²"})",
                                  R"({"Quantité récoltée":"1,2","Date de récolte":"2026-03-18"})");
  EXPECT_TRUE(hasLine(screen, "✓ Récolte enregistrée · culture CUL-0002 terminée, parcelle en repos"));
  EXPECT_TRUE(hasLine(screen, "1 culture(s) terminée(s) par récolte"));
  EXPECT_EQ(cycle("c2")->str("statut"), "Terminée");
  // The cycle ends on the date of the harvest, 18 March, and not on the day it was entered, which
  // updatedAt records.
  EXPECT_EQ(cycle("c2")->str("dateFin"), "2026-03-18");
  EXPECT_EQ(cycle("c2")->str("updatedAt"), "2026-03-20T11:00:00.000Z");

  // The page offers the ended cycle no more, and refuses a second last harvest on it.
  app.run({R"({"click":"+ Nouvelle récolte"})"});
  EXPECT_EQ(options("Culture récoltée"), (Labels{"Choisir une culture", "CUL-0001 · Tomate saison sèche · 100 m²"}));
  // CUL-0002 is no longer among the options, so its id is put into the field through the input
  // action. This reaches the check made at saving, which a form opened before the cycle ended
  // would depend on.
  screen = app.run({R"({"select":{"Type de récolte":"Dernière récolte"}})",
                    R"({"action":"production.input","args":{"name":"cultureId","value":"c2"}})",
                    R"({"fill":{"Quantité récoltée":"3"}})", R"({"click":"Enregistrer la récolte"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Cette culture est déjà terminée"));
  app.run({R"({"click":"Annuler"})"});

  // The first click only asks; the harvest is deleted by the confirmation button of the dialog.
  screen = app.run({R"({"click":"Supprimer","row":"REC-0001"})"});
  EXPECT_TRUE(hasLine(screen, "Supprimer cette production ?"));
  EXPECT_TRUE(hasLine(screen, "La production REC-0001 · Oignon sera supprimée de cet ordinateur."));
  screen = app.run({R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Récolte supprimée"));
  // The cycle still carries the end date this harvest gave it, so deleting the harvest puts it
  // back in progress and clears the date.
  EXPECT_EQ(cycle("c2")->str("statut"), "En cours");
  EXPECT_EQ(cycle("c2")->str("dateFin"), "");
  app.run({R"({"click":"+ Nouvelle récolte"})"});
  // The placeholder, CUL-0001 and the reopened CUL-0002.
  EXPECT_EQ(options("Culture récoltée").size(), 3u) << "the reopened cycle is offered again";
  app.run({R"({"click":"Annuler"})"});

  // Ended again elsewhere with another date: deleting the harvest leaves it ended.
  addHarvest(R"({"Type de récolte":"Dernière récolte","Culture récoltée":"CUL-0002 · Oignon violet · 200 m²"})",
             R"({"Quantité récoltée":"1","Date de récolte":"2026-03-18"})");
  Json cycles = stored(keys::cultures);
  // Copied, because cycle() hands out a pointer into a list that its next call replaces.
  Json c2 = *cycle("c2");
  c2.set("dateFin", "2026-03-19");
  // Index 1 is the place of CUL-0002 in kCycles, so the seed order matters here.
  cycles.setItem(1, c2);
  ASSERT_TRUE(app.store().writeCollection(keys::cultures, cycles));
  // The second harvest also carries the code REC-0001, the first having been deleted.
  screen = app.run({R"({"open":"Récoltes"})", R"({"click":"Supprimer","row":"REC-0001"})",
                    R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Récolte supprimée"));
  EXPECT_EQ(cycle("c2")->str("statut"), "Terminée");
  // The harvest is dated 18 March but the cycle now ends on the 19th. The end no longer matches
  // this harvest, so the deletion must not undo it.
  EXPECT_EQ(cycle("c2")->str("dateFin"), "2026-03-19");
}

TEST_F(Harvests, PostingCreatesATraceableArticleAndLocksTheHarvest) {
  // The second argument uses the delimiter j because the label "Prix unitaire (FCFA)" contains a
  // closing parenthesis followed by a quote, which would end an ordinary raw string. Crates are
  // not a weight, so the row further down shows no yield per m².
  addHarvest(R"({"Culture récoltée":"CUL-0001 · Tomate saison sèche · 100 m²","Unité":"caisses"})",
             R"j({"Quantité récoltée":"120","Prix unitaire (FCFA)":"2500"})j");
  std::string screen = app.run({R"({"click":"+ Entrer en stock"})"});
  EXPECT_TRUE(shows(R"("tooltip":"Créer un article de stock traçable")"));
  // The question arrives as an effect of the reply, not as a dialog on the screen, and a confirm
  // command answers it.
  EXPECT_EQ(app.lastReply()["effects"][0].str("text"),
            "Entrer 120 caisses de REC-0001 dans un nouvel article de stock ? Cette opération est irréversible.");
  app.run({R"({"confirm":false})"});
  // Declining must leave the store as it was, without even an empty stock list.
  EXPECT_FALSE(app.store().has(keys::stocks));
  screen = app.run({R"({"click":"+ Entrer en stock"})", R"({"confirm":true})"});
  EXPECT_TRUE(hasLine(screen, "✓ Entrée en stock STK-0001 enregistrée"));
  EXPECT_NE(screen.find("| 120 caisses | 2\u202F500 FCFA | ✓ STK-0001 | [Modifier] (désactivé) · [Supprimer] (désactivé)"),
            std::string::npos);

  const std::string id = idOf("REC-0001");
  // The row's buttons are disabled by now, so the actions are sent directly to prove that the lock
  // also holds behind them.
  screen = raw("edit", id);
  EXPECT_TRUE(hasLine(screen, "✕ Récolte entrée en stock : modification bloquée pour préserver la traçabilité"));
  EXPECT_FALSE(hasLine(screen, "Modifier la récolte"));
  // The delete action only raises the question; the refusal is checked on confirmDelete, the step
  // that would remove the record.
  raw("delete", id);
  screen = raw("confirmDelete", id);
  EXPECT_TRUE(hasLine(screen, "✕ Suppression refusée : récolte liée à une entrée en stock"));
  EXPECT_EQ(stored(keys::production).size(), 1u);
  // A harvest is posted at most once: a second attempt is refused after its confirmation and must
  // not add another article.
  raw("post", id);
  screen = app.run({R"({"confirm":true})"});
  EXPECT_TRUE(hasLine(screen, "✕ Entrée en stock déjà enregistrée"));

  screen = app.run({R"({"open":"Stocks"})"});
  // The article carries its origin in its own text: the harvest code, the cycle code, the quality
  // and the farm.
  EXPECT_TRUE(hasLine(screen, "STK-0001 | 📦 · Tomate · Issu de la récolte REC-0001 (CUL-0001) · 1er choix — Jardin de Kollo | "
                              "Production | 120 caisses | Magasin / chambre fraîche | Disponible | [Mouvement] · [Modifier] · [Supprimer]"));
  // The initial movement goes from 0 to 120, the whole harvest.
  EXPECT_TRUE(hasLine(screen, "20/03/2026 12:00:00 | STK-0001 · Tomate | Entrée | 120 caisses | 0 | 120 | Récolte REC-0001 — entrée initiale"));

  // Sorting rejects are counted but never posted, whatever the screen offered.
  screen = addHarvest(R"({"Type de récolte":"Hors culture","Qualité":"Écart de tri"})", R"({"Quantité récoltée":"30"})");
  // The row says the harvest cannot be sold in the place where the posting button would be.
  EXPECT_NE(screen.find("🗑️ · Tomate · Écart de tri | Aïcha Issa | Jardin de Kollo | 20/03/2026 | 30 kg | — | Non commercialisable"),
            std::string::npos);
  raw("post", idOf("REC-0002"));
  screen = app.run({R"({"confirm":true})"});
  EXPECT_TRUE(hasLine(screen, "✕ Entrée refusée : un écart de tri ne va pas en stock commercialisable"));
  // Still the single article from REC-0001, so the refused reject has added none.
  EXPECT_EQ(stored(keys::stocks).size(), 1u);
}

TEST_F(Harvests, JournalThatCannotBeReplayedIsToldAtStartAndBlocksPostings) {
  ASSERT_TRUE(app.store().writeText(keys::production, R"([
    {"maraicherId":"g1","exploitationId":"f1","produit":"Tomate","cultureId":"c1","typeRecolte":"Récolte","qualite":"1er choix",
     "dateProduction":"2026-03-19","quantite":50,"unite":"kg","prixUnitaire":300,"observations":"","id":"h2","code":"REC-0002"},
    {"maraicherId":"g1","exploitationId":"f1","produit":"Tomate","cultureId":"c1","typeRecolte":"Récolte","qualite":"1er choix",
     "dateProduction":"2026-03-18","quantite":40,"unite":"kg","prixUnitaire":300,"observations":"","id":"h1","code":"REC-0001"}])"));
  // The posting names article a9 while the journal holds article a1, so its parts contradict each
  // other and the start reports the journal as invalid. It points to harvest h1, which is
  // REC-0001.
  const char* journal = R"({"posting":{"productionId":"h1","stockId":"a9","movementId":"m1"},"stock":{"id":"a1"},"movement":{"id":"m1"}})";
  ASSERT_TRUE(app.store().writeText(keys::productionJournal, journal));

  // Only asks for the current screen. The journal was stored before this first command, so the
  // notice comes from the start and not from something the user did.
  std::string screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen, "✕ Entrée en stock inachevée, reprise impossible : Journal de production invalide. Les "
                              "entrées en stock restent bloquées ; le reste de l’application reste utilisable."));
  screen = app.run({R"({"open":"Récoltes"})"});
  // The same text without the cross stays on the harvest page, so the reason remains visible after
  // the notice of the start.
  EXPECT_TRUE(hasLine(screen, "Entrée en stock inachevée, reprise impossible : Journal de production invalide. Les "
                              "entrées en stock restent bloquées ; le reste de l’application reste utilisable."));
  // REC-0001 is shown as pending, with both buttons disabled, because the journal names it.
  EXPECT_NE(screen.find("| Entrée en attente | [Modifier] (désactivé) · [Supprimer] (désactivé)"), std::string::npos);

  // The harvest it names stays as it is; another cannot be posted; the rest goes on.
  EXPECT_TRUE(hasLine(raw("edit", "h1"),
                      "✕ Entrée en stock en attente de reprise : redémarrez NORVEL Maraîchage avant de modifier cette récolte"));
  raw("delete", "h1");
  EXPECT_TRUE(hasLine(raw("confirmDelete", "h1"),
                      "✕ Suppression refusée : entrée en stock en attente de reprise, redémarrez NORVEL Maraîchage"));
  // REC-0002 keeps its posting button, and the refusal comes once the question is accepted. Going
  // ahead would need the journal that still holds the unfinished posting.
  app.run({R"({"click":"+ Entrer en stock","row":"REC-0002"})"});
  screen = app.run({R"({"confirm":true})"});
  EXPECT_TRUE(hasLine(screen, "✕ Opération précédente en attente : redémarrez NORVEL Maraîchage"));
  // Only postings wait for the journal; an ordinary edit of another harvest goes through.
  screen = app.run({R"({"click":"Modifier","row":"REC-0002"})", R"({"fill":{"Quantité récoltée":"55"}})",
                    R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Récolte modifiée"));
  // Compared as text: the journal must survive untouched, since it is the only trace of what the
  // unfinished posting meant to write.
  EXPECT_EQ(*app.store().readText(keys::productionJournal), journal);
  EXPECT_FALSE(app.store().has(keys::stocks));
  EXPECT_EQ(stored(keys::production).size(), 2u);
}

TEST_F(Harvests, PostingCutByARefusedWriteIsFinishedAtTheNextStart) {
  addHarvest(R"({"Culture récoltée":"CUL-0001 · Tomate saison sèche · 100 m²"})", R"({"Quantité récoltée":"40"})");
  // Makes writes to the movements list fail. The key is spelled out because the command is JSON
  // text, so it has to stay equal to keys::mouvements.
  app.run({R"({"storeFault":{"key":"norvel-mar-stock-mouvements-v1"}})", R"({"click":"+ Entrer en stock"})"});
  std::string screen = app.run({R"({"confirm":true})"});
  // The user is told not to try again, because the journal already holds this posting and the next
  // start will complete it.
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement incomplet : ne recommencez pas, redémarrez pour reprise"));
  EXPECT_TRUE(hasLine(screen, "Une entrée en stock est inachevée : redémarrez NORVEL Maraîchage pour la terminer. Les "
                              "entrées en stock restent bloquées d’ici là."));
  EXPECT_NE(screen.find("| Entrée en attente | [Modifier] (désactivé)"), std::string::npos);
  // The interrupted posting leaves no article behind, which is why the row says pending and shows
  // no stock code yet.
  EXPECT_FALSE(app.store().has(keys::stocks));

  // The fault does not outlive the restart, so the replay can write all its lists this time.
  app.restart();
  screen = app.run({R"({"open":"Récoltes"})"});
  EXPECT_NE(screen.find("| ✓ STK-0001 |"), std::string::npos);
  EXPECT_EQ(screen.find("inachevée"), std::string::npos);
  EXPECT_FALSE(app.store().has(keys::productionJournal));
  // One entry in each list: the replay completed the posting without doubling any part of it.
  for (auto key : {keys::stocks, keys::mouvements, keys::productionEntrees}) EXPECT_EQ(stored(key).size(), 1u) << key;
}

TEST_F(Harvests, OlderRecordsFiguresSearchAndRefusedWrites) {
  // REC-0002 lacks its type and quality. REC-0001 also lacks a cycle and holds its quantity as the
  // text "500". The bare 42 is not a record at all, and the page has to open in spite of it.
  ASSERT_TRUE(app.store().writeText(keys::production, R"([
    {"maraicherId":"g1","exploitationId":"f1","produit":"Tomate","cultureId":"c1","dateProduction":"2026-02-10",
     "quantite":2,"unite":"tonnes","prixUnitaire":250000,"observations":"","id":"h2","code":"REC-0002"},
    {"maraicherId":"g2","exploitationId":"f2","produit":"Gombo","dateProduction":"2026-02-01","quantite":"500",
     "unite":"kg","prixUnitaire":0,"observations":"Ancienne saisie","id":"h1","code":"REC-0001"},
    42])"));
  std::string screen = app.run({R"({"open":"Récoltes"})"});
  // 2 tonnes are 2000 kg, so 20 kg/m² on the 100 m² of CUL-0001, and 2500 kg in all with the 500
  // of REC-0001. The value is 2 × 250000, as the other harvest has a price of 0, shown as a dash.
  // The count of 2 leaves out the unreadable entry.
  for (const char* line :
       {"REC-0002 | 🧺 · Tomate · Sans observation | Aïcha Issa | Jardin de Kollo · CUL-0001 · Tomate saison sèche | "
        "10/02/2026 | 2 tonnes · 20 kg/m² | 250\u202F000 FCFA | [+ Entrer en stock] | [Modifier] · [Supprimer]",
        "REC-0001 | 🧺 · Gombo · Ancienne saisie | Moussa Hama | Périmètre de Say | 01/02/2026 | 500 kg | — | "
        "[+ Entrer en stock] | [Modifier] · [Supprimer]",
        "2", "0 culture(s) terminée(s) par récolte", "2\u202F500 kg", "2\u202F500 kg commercialisables", "0 %",
        "0 kg non commercialisables", "500\u202F000 FCFA", "2 légume(s) · 2 tonnes · 500 kg"})
    EXPECT_TRUE(hasLine(screen, line)) << line;

  // The harvest itself holds only ids. Finding it by the grower's first name, and the other one by
  // the name of its cycle, shows that the search covers the linked records too.
  screen = app.run({R"({"fill":{"Rechercher":"moussa"}})"});
  EXPECT_NE(screen.find("REC-0001 |"), std::string::npos);
  EXPECT_EQ(screen.find("REC-0002 |"), std::string::npos);
  screen = app.run({R"({"fill":{"Rechercher":"saison sèche"}})"});
  EXPECT_NE(screen.find("REC-0002 |"), std::string::npos);
  screen = app.run({R"({"fill":{"Rechercher":"pastèque"}})"});
  EXPECT_TRUE(hasLine(screen, "Aucun résultat"));
  EXPECT_TRUE(hasLine(screen, "Modifiez votre recherche."));
  // Clears the search, so that the row clicked next is on the screen again.
  app.run({R"({"click":"Réinitialiser"})"});

  // The edit form reads what an older record lacks; saving writes it.
  screen = app.run({R"({"click":"Modifier","row":"REC-0001"})"});
  EXPECT_TRUE(hasLine(screen, "Modifier la récolte"));
  // With neither a type nor a cycle in the record, the form reads it as a harvest outside any
  // cycle and therefore hides the cycle field.
  EXPECT_TRUE(hasLine(screen, "Type de récolte: Hors culture"));
  EXPECT_TRUE(hasLine(screen, "Qualité: 1er choix"));
  EXPECT_EQ(screen.find("Culture récoltée"), std::string::npos);
  screen = app.run({R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✓ Récolte modifiée"));
  // The edited record keeps its place at index 1. Saving turned the text "500" into a number and
  // wrote the type and quality that were missing, although no field was changed by hand.
  const Json edited = stored(keys::production)[1];
  EXPECT_EQ(edited.str("typeRecolte"), "Hors culture");
  EXPECT_EQ(edited.str("qualite"), "1er choix");
  EXPECT_EQ(edited["quantite"], Json(500));
  EXPECT_EQ(stored(keys::production)[2], Json(42)) << "an unreadable entry is kept";

  // Refused writes: a new harvest keeps its form, an edit closes, a deletion keeps its question.
  app.run({R"({"storeFault":{"key":"norvel-mar-recoltes-v1"}})"});
  // The fault on the harvest list stays in force for the three attempts that follow. This harvest
  // has no cycle, so the harvest list is the write that fails.
  screen = addHarvest(R"({"Type de récolte":"Hors culture"})", R"({"Quantité récoltée":"5"})");
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  EXPECT_TRUE(hasLine(screen, "Nouvelle récolte"));
  app.run({R"({"click":"Annuler"})"});
  screen = app.run({R"({"click":"Modifier","row":"REC-0001"})", R"({"click":"Enregistrer les modifications"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  // The edit form is closed even though its write was refused, unlike the form of a new harvest,
  // which stays open with what was typed.
  EXPECT_FALSE(hasLine(screen, "Modifier la récolte"));
  screen = app.run({R"({"click":"Supprimer","row":"REC-0001"})", R"({"click":"Supprimer définitivement"})"});
  EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible"));
  EXPECT_TRUE(hasLine(screen, "Supprimer cette production ?"));
  // The two records and the 42: the refused creation added nothing and the refused deletion
  // removed nothing.
  EXPECT_EQ(stored(keys::production).size(), 3u);
}

}  // namespace
}  // namespace norvel
