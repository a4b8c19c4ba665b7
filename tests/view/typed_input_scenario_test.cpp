#include <gtest/gtest.h>

#include <string>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

std::string fill(std::string_view label, std::string_view value) {
  return R"({"fill":{")" + std::string(label) + R"(":")" + std::string(value) + "\"}}";
}

// What a person could type, and no more: a one-line field takes 200
// characters, and a value beyond any field's limit never reaches a page.
TEST(TypedInput, TextsAreCappedAtWhatAPersonTypes) {
  testing::TempDir dir;
  Scenario app{dir.path(), "2026-03-10"};
  app.run({R"({"open":"Maraîchers"})", R"({"click":"+ Ajouter un maraîcher"})", fill("Prénom", "Aïcha")});
  std::string screen = app.run({fill("Nom", std::string(201, 'e')), R"({"click":"Créer le maraîcher"})"});
  EXPECT_TRUE(hasLine(screen, "Veuillez raccourcir ce texte à 200 caractères maximum (il comporte actuellement 201 "
                              "caractères)."))
      << screen;
  EXPECT_FALSE(app.store().has(keys::maraichers));

  // An eight-megabyte name is refused as it arrives: the field keeps what it had.
  screen = app.run({fill("Nom", std::string(8'000'000, 'x'))});
  EXPECT_TRUE(hasLine(screen, "✕ Saisie refusée. Veuillez raccourcir ce texte à 5\u202f000 caractères maximum (il "
                              "comporte actuellement 8\u202f000\u202f000 caractères)."))
      << screen.substr(0, 2000);
  EXPECT_EQ(screen.find("xxxxxxxx"), std::string::npos);
  EXPECT_FALSE(app.store().has(keys::maraichers));

  // Characters, not bytes: 200 accented letters fit.
  screen = app.run({fill("Nom", [] {
                      std::string s;
                      for (int i = 0; i < 200; ++i) s += "é";
                      return s;
                    }()),
                    R"({"click":"Créer le maraîcher"})"});
  ASSERT_EQ(app.store().readList(keys::maraichers).size(), 1u) << screen;
}

// A date field takes days that exist, in the years of this trade.
TEST(TypedInput, ImpossibleYearsAreRefusedOnDateFields) {
  testing::TempDir dir;
  Scenario app{dir.path(), "2026-03-10"};
  std::string screen = app.run({R"({"open":"Finances"})", R"({"click":"+ Nouvelle opération"})",
                                R"j({"fill":{"Libellé":"Achat de fumier","Montant (FCFA)":"5000"}})j"});
  for (const char* date : {"0000-03-10", "2026-02-30", "2101-01-01"}) {
    screen = app.run({fill("Date", date), R"({"click":"Créer l’opération"})"});
    EXPECT_TRUE(hasLine(screen, "Veuillez saisir une date valide (année entre 1900 et 2100).")) << date << "\n" << screen;
    EXPECT_FALSE(app.store().has(keys::finances)) << date;
  }
  screen = app.run({fill("Date", "2026-03-09"), R"({"click":"Créer l’opération"})"});
  EXPECT_EQ(app.store().readList(keys::finances).size(), 1u) << screen;
}

}  // namespace
}  // namespace norvel
