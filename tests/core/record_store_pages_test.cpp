// What a page's save does to stored values it did not show or could not read.
#include <gtest/gtest.h>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// Drives the application through scripted screen actions over a grower list whose stored text was
// set by hand, then checks what a save leaves in the store. Each test writes raw text, restarts
// the application, adds a grower through the form with addGrower and reads the store back. The
// directory is declared before the scenario because the scenario is built from its path.
class PageSaves : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  std::string addGrower() {
    return app.run({R"({"open":"Maraîchers"})", R"({"click":"+ Ajouter un maraîcher"})",
                    R"({"fill":{"Prénom":"Aïcha","Nom":"Issa"}})", R"({"click":"Créer le maraîcher"})"});
  }
};

TEST_F(PageSaves, ASaveOverADamagedRegisterIsRefusedAndTheStoredTextStays) {
  for (const char* damaged : {R"([{"id":"a","nom":)", "{}", "42"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(app.store().writeText(keys::maraichers, damaged));
    app.restart();
    const std::string screen = addGrower();
    EXPECT_TRUE(hasLine(screen, "✕ Enregistrement impossible : espace local indisponible")) << screen;
    EXPECT_TRUE(hasLine(screen, "Prénom: Aïcha")) << "the form stays open with the typing kept";
    EXPECT_EQ(*app.store().readText(keys::maraichers), damaged);
  }
}

TEST_F(PageSaves, ASaveKeepsTheElementsThePageDidNotShowInTheirPlaces) {
  ASSERT_TRUE(app.store().writeText(
      keys::maraichers, R"([null,{"id":"m1","prenom":"Moussa","nom":"Hama","code":"MAR-0001"},{"nom":"sans id"},{"id":7}])"));
  app.restart();
  EXPECT_TRUE(hasLine(addGrower(), "✓ Maraîcher enregistré"));
  const Json stored = app.store().readList(keys::maraichers);
  ASSERT_EQ(stored.size(), 5u);
  // The new grower goes in front, so the four stored elements move from places 0 to 3 to places 1
  // to 4, in the same order.
  EXPECT_EQ(stored[0].str("prenom"), "Aïcha");
  EXPECT_TRUE(stored[1].isNull());
  EXPECT_EQ(stored[2].str("id"), "m1");
  EXPECT_EQ(stored[3].stringify(), R"({"nom":"sans id"})");
  EXPECT_EQ(stored[4].stringify(), R"({"id":7})");
}

}  // namespace
}  // namespace norvel
