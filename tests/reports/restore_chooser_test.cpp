// The desktop host answers "Restaurer une sauvegarde…" with the chosen file,
// or with why it could not be read: the page says so and keeps everything.
#include <gtest/gtest.h>

#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

TEST(RestoreChooser, AFileTheHostCouldNotReadIsExplainedAndNothingIsPending) {
  testing::TempDir data;
  testing::Scenario app(data.path());
  app.run({R"({"open":"Paramètres"})"});
  const std::string screen = app.run({Json::object({{"action", "parametres.fileChosen"},
                                                    {"args", Json::object({{"name", "gros.json"},
                                                                           {"error", "Fichier trop volumineux : 60 Mo au plus."}})}})
                                          .stringify()});
  EXPECT_TRUE(testing::hasLine(screen, "Fichier trop volumineux : 60 Mo au plus.")) << screen;
  EXPECT_FALSE(testing::hasLine(screen, "Restaurer cette sauvegarde ?"));
}

}  // namespace
}  // namespace norvel
