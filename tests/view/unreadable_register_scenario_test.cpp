// A register whose stored value cannot be read (a truncated text, a stray
// control character) must never look empty: the page warns, offers no
// creation, and the stored text stays exactly as it was.
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// The text stops inside the string value of "nom", so the quote, the object and the array are
// never closed and no JSON parser can accept it.
constexpr std::string_view kDamaged = "[{\"id\":\"a1\",\"code\":\"X-0001\",\"nom\":\"Issa";
constexpr std::string_view kWarning = "Registre illisible sur cet ordinateur";
// The leading "✕ " belongs to the message shown after a refused event. The row test further down
// strips it to get the tooltip wording, so both checks follow this one constant.
constexpr std::string_view kRefusal = "✕ Registre illisible sur cet ordinateur : création et modification désactivées";

// All five fields have the same type, so the compiler won't notice two swapped values. The views
// own nothing: initialise them from literals or other text that lives as long as the test program.
struct Case {
  std::string_view module;  // label or id in the navigation
  std::string_view key;
  std::string_view create;  // the page's creation button, as the screen shows it
  std::string_view action;  // the event that button sends
  std::string_view emptyTitle;  // what the page says of a register that is only empty
};

class UnreadableRegister : public ::testing::TestWithParam<Case> {
 protected:
  // Must stay declared before app, which is built from its path. Members are destroyed in reverse
  // order, so app also goes first.
  testing::TempDir dir;
  Scenario app{dir.path()};
};

TEST_P(UnreadableRegister, WarnsInsteadOfLookingEmptyAndRefusesCreation) {
  const Case& c = GetParam();
  // The damage is written straight to the store, past the pages, and the restart comes before any
  // page is opened.
  ASSERT_TRUE(app.store().writeText(c.key, kDamaged));
  app.restart();

  // The label is pasted into the JSON unescaped, so a module name must not contain a quote or a
  // backslash.
  std::string screen = app.run({R"({"open":")" + std::string(c.module) + R"("})"});
  EXPECT_TRUE(hasLine(screen, kWarning)) << screen;
  // This check passes for any text missing from the screen, so an emptyTitle that no longer
  // matches the page's wording would go unnoticed. Change both together.
  EXPECT_FALSE(hasLine(screen, c.emptyTitle)) << "an unreadable register is not an empty one";
  EXPECT_TRUE(hasLine(screen, "[" + std::string(c.create) + "] (désactivé)")) << screen;

  // The button is disabled; an event sent anyway is refused the same way.
  screen = app.run({R"({"action":")" + std::string(c.action) + R"("})"});
  EXPECT_TRUE(hasLine(screen, kRefusal)) << screen;
  // The whole text is compared, so even a repaired or reformatted copy of the register would fail
  // here.
  EXPECT_EQ(*app.store().readText(c.key), kDamaged);
}

// Each entry runs the test above once, with its own directory and app. To cover another register,
// add a Case here.
INSTANTIATE_TEST_SUITE_P(
    Registers, UnreadableRegister,
    ::testing::Values(
        Case{"Maraîchers", keys::maraichers, "+ Ajouter un maraîcher", "maraichers.new", "Votre registre est vide"},
        Case{"Exploitations", keys::exploitations, "+ Ajouter une exploitation", "exploitations.new",
             "Aucune exploitation enregistrée"},
        Case{"parcelles", keys::parcelles, "+ Nouvelle parcelle", "parcelles.new", "Aucune parcelle enregistrée"},
        Case{"cultures", keys::cultures, "+ Nouvelle culture", "cultures.new", "Aucune culture enregistrée"},
        Case{"production", keys::production, "+ Nouvelle récolte", "production.new", "Aucune récolte enregistrée"},
        Case{"Stocks", keys::stocks, "+ Nouveau stock", "stocks.new", "Aucun stock enregistré"},
        Case{"Finances", keys::finances, "+ Nouvelle opération", "finances.new", "Aucune opération enregistrée"},
        Case{"ventes-achats", keys::ventes, "+ Vendre un produit", "ventes-achats.sell", "Aucune vente enregistrée"},
        Case{"protection", keys::protection, "+ Signaler un ravageur ou une maladie", "protection.new",
             "Aucune intervention enregistrée"},
        Case{"Semences", keys::semences, "+ Nouveau lot de semences", "semences.new", "Aucun lot de semences"},
        Case{"Pépinière", keys::pepiniere, "+ Nouveau semis", "pepiniere.new", "Aucun semis en pépinière"},
        Case{"Irrigation", keys::irrigation, "+ Nouvel arrosage", "irrigation.new", "Aucun arrosage"},
        Case{"observations", keys::observations, "+ Nouvelle observation", "observations.new", "Aucune observation"},
        Case{"fertilisation", keys::fertilisations, "+ Enregistrer un apport", "fertilisation.new",
             "Aucun apport enregistré."},
        Case{"Utilisateurs", keys::utilisateurs, "+ Nouvel utilisateur", "utilisateurs.new",
             "Aucun utilisateur à afficher. Utilisez « Nouvel utilisateur » pour créer la première fiche."}),
    [](const auto& info) {
      std::string name;
      // GoogleTest accepts only ASCII letters, digits and underscores in these names, and they
      // must be unique. Dots and hyphens are dropped, so "ventes-achats.sell" becomes
      // "ventesachatssell". The cast matters because std::isalnum is undefined for negative char
      // values.
      for (char ch : info.param.action)
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      return name;
    });

// A row's own creation ("Arroser", "Observer") is off with its reason, like the page's buttons.
TEST(UnreadableRegisterRows, RowCreationsAreDisabledWithTheirReason) {
  testing::TempDir dir;
  Scenario app{dir.path()};
  // The plot and the crop stay readable and are linked by "p1", giving the pages rows to show.
  // Only the registers of waterings and observations are damaged.
  ASSERT_TRUE(app.store().writeText(
      keys::parcelles, R"([{"id":"p1","code":"PAR-0001","nom":"Planche A","statut":"Actif","irrigation":"Goutte-à-goutte",)"
                       R"("surface":100}])"));
  ASSERT_TRUE(app.store().writeText(
      keys::cultures, R"([{"id":"c1","code":"CUL-0001","nom":"Tomate","espece":"Tomate","statut":"En cours",)"
                      R"("parcelleId":"p1","dateMiseEnPlace":"2026-03-01","surface":50,"nombrePlants":100}])"));
  ASSERT_TRUE(app.store().writeText(keys::irrigation, kDamaged));
  ASSERT_TRUE(app.store().writeText(keys::observations, kDamaged));
  app.restart();
  // The first element needs its explicit std::pair so that the list's type can be deduced; the
  // second is then converted to it.
  for (auto [module, button] : {std::pair{"Irrigation", "Arroser"}, {"observations", "Observer"}}) {
    app.run({R"({"open":")" + std::string(module) + R"("})"});
    const Json* b = testing::findComponent(app.lastReply()["screen"], "text", button);
    ASSERT_NE(b, nullptr) << module;
    EXPECT_TRUE((*b)["disabled"].asBool()) << module;
    // "✕ " takes four bytes in UTF-8, three for the sign and one for the space, so the expected
    // tooltip starts at "Registre illisible".
    EXPECT_EQ((*b).str("tooltip"), kRefusal.substr(std::string_view("✕ ").size())) << module;
  }
}

// "+ Nouvel intrant" writes stock only: a damaged register of applications does not block it.
TEST(UnreadableRegisterRows, ANewInputNeedsOnlyAReadableStock) {
  testing::TempDir dir;
  Scenario app{dir.path()};
  ASSERT_TRUE(app.store().writeText(keys::fertilisations, kDamaged));
  app.restart();
  std::string screen = app.run({R"({"open":"fertilisation"})"});
  EXPECT_TRUE(hasLine(screen, "[+ Nouvel intrant]")) << screen;
  EXPECT_TRUE(hasLine(screen, "[+ Enregistrer un apport] (désactivé)"));
  screen = app.run({R"({"click":"+ Nouvel intrant"})"});
  EXPECT_FALSE(hasLine(screen, kRefusal)) << screen;

  // The register of applications is still damaged from the first half. Only the stock changes
  // here, so it alone accounts for the button going off.
  ASSERT_TRUE(app.store().writeText(keys::stocks, kDamaged));
  app.restart();
  screen = app.run({R"({"open":"fertilisation"})"});
  EXPECT_TRUE(hasLine(screen, "[+ Nouvel intrant] (désactivé)")) << screen;
  // The action is sent by its id because the button is now disabled, whereas the click above went
  // through an enabled one.
  screen = app.run({R"({"action":"fertilisation.newInput"})"});
  EXPECT_TRUE(hasLine(screen, kRefusal)) << screen;
}

TEST(UnreadableRegisterDashboard, FiguresOfAnUnreadableRegisterAreUnknownNotZero) {
  testing::TempDir dir;
  Scenario app{dir.path()};
  ASSERT_TRUE(app.store().writeText(keys::maraichers, kDamaged));
  // This array is complete, unlike kDamaged, but holds a raw control character where a value
  // belongs, which JSON forbids. The hex escape ends at the brace, since that is not a hex digit.
  ASSERT_TRUE(app.store().writeText(keys::finances, "[{\"id\":\"f1\",\"montant\":\x01}]"));
  app.restart();
  const std::string screen = app.run({R"({"screen":true})"});
  EXPECT_TRUE(hasLine(screen,
                      "Registres illisibles sur cet ordinateur : Maraîchers, Finances. Leurs indicateurs ne sont pas "
                      "calculés ; les données sont conservées telles quelles : restaurez une sauvegarde (Paramètres) "
                      "pour les retrouver."))
      << screen;
  EXPECT_TRUE(hasLine(screen, "registre illisible"));
  // Reading the damaged registers as empty lists would give a zero balance and the "none
  // registered" text, so both must be absent.
  EXPECT_FALSE(hasLine(screen, "0 FCFA")) << "the treasury is unknown, not empty";
  EXPECT_FALSE(hasLine(screen, "Aucun maraîcher enregistré"));
  // Registers that can be read keep their figures.
  EXPECT_TRUE(hasLine(screen, "Aucune récolte"));
}

}  // namespace
}  // namespace norvel
