/*
 * Checks how a crop protection form is accepted or refused, and how an accepted record becomes an
 * expense. A base form made of strings is altered case by case and passed to protection::check
 * with a crop cycle, a count of plants in place and a fixed day. An empty refusal means
 * acceptance, and the returned fields, once given a code, feed protection::expenseOf.
 */
#include <gtest/gtest.h>

#include "crops/protection.h"

namespace norvel {
namespace {

Json form(std::initializer_list<std::pair<std::string_view, std::string_view>> changes) {
  Json f = Json::object({{"date", "2026-03-10"}, {"type", "Traitement phytosanitaire"}, {"cultureId", "c1"},
                         {"plantsPerdus", "0"}, {"motif", ""}, {"produit", ""}, {"dose", ""}, {"mode", "Pulvérisation"},
                         {"intervenant", ""}, {"cout", "0"}, {"darJours", "0"}, {"prochainPassage", ""},
                         {"statut", "Réalisé"}, {"observations", ""}});
  // Changes go over the base values, so a case spells out just what differs; numbers stay text
  // here, as check is the one to convert them.
  for (const auto& [k, v] : changes) f.set(k, v);
  return f;
}

// Several cases break two rules at once to pin their order: 1201 lost plants on a planned record
// reports the excess over 1200, not the planned loss.
TEST(ProtectionChecks, TheFirstBrokenRuleIsTheOneReported) {
  const Json cycle = Json::object({{"id", "c1"}, {"dateMiseEnPlace", "2026-01-10"}, {"nombrePlants", 1200}});
  struct Case {
    Json form;
    double inPlace;
    const char* refusal;
  };
  for (const Case& c : {
           Case{form({{"date", ""}}), 1200, "Date obligatoire."},
           Case{form({{"date", "2026-03-11"}, {"cultureId", ""}}), 1200,
                "Une intervention réalisée ne peut pas être datée dans le futur : choisissez « Planifié »."},
           Case{form({{"date", "2026-01-09"}, {"plantsPerdus", "-1"}}), 1200, "Date antérieure à la mise en place de la culture."},
           Case{form({{"plantsPerdus", "2.5"}}), 1200, "Nombre de plants perdus invalide (entier positif)."},
           // Text that is no number counts 0.
           Case{form({{"type", "Pertes de plants"}, {"plantsPerdus", "beaucoup"}}), 1200, "Indiquez le nombre de plants perdus."},
           Case{form({{"plantsPerdus", "1201"}, {"statut", "Planifié"}}), 1200,
                "Pertes supérieures aux plants en place (1\u202F200 plants)."},
           Case{form({{"plantsPerdus", "3"}, {"statut", "Planifié"}, {"cout", "-1"}}), 1200,
                "Une perte se constate : elle ne peut pas être planifiée."},
           // A hidden field keeps its value, and is checked.
           Case{form({{"type", "Visite technique"}, {"darJours", "abc"}}), 1200, "Coût et délai avant récolte doivent être positifs."},
           Case{form({{"cout", "-5"}}), 1200, "Coût et délai avant récolte doivent être positifs."},
           Case{form({{"prochainPassage", "2026-03-10"}}), 1200, "Le prochain passage doit suivre l’intervention."},
           Case{form({{"plantsPerdus", "1200"}, {"prochainPassage", "2026-03-11"}}), 1200, ""},
       }) {
    // The form is printed on failure because the cases have no names.
    EXPECT_EQ(protection::check(c.form, &cycle, c.inPlace, "2026-03-10").refusal, c.refusal) << c.form.stringify();
  }
  // The form still names c1, yet a null cycle is refused as if no crop had been chosen.
  EXPECT_EQ(protection::check(form({}), nullptr, 0, "2026-03-10").refusal, "Choisissez la culture concernée.");
}

// The reason, product and worker lose their outer spaces while the dose keeps them, and an empty
// loss count is stored as the number 0. Comparing the serialized text also pins the field order.
TEST(ProtectionChecks, AcceptedFieldsAreTrimmedAndNumbersStoredAsNumbers) {
  const Json cycle = Json::object({{"id", "c1"}, {"dateMiseEnPlace", "2026-01-10"}});
  const auto checked = protection::check(
      form({{"motif", " Thrips "}, {"produit", " Neem "}, {"intervenant", " Awa "}, {"dose", " 5 ml "}, {"cout", "2500"},
            {"darJours", "7"}, {"plantsPerdus", ""}}),
      &cycle, 10, "2026-03-10");
  ASSERT_EQ(checked.refusal, "");
  EXPECT_EQ(checked.fields.stringify(),
            R"j({"date":"2026-03-10","type":"Traitement phytosanitaire","cultureId":"c1","plantsPerdus":0,"motif":"Thrips",)j"
            R"j("produit":"Neem","dose":" 5 ml ","mode":"Pulvérisation","intervenant":"Awa","cout":2500,"darJours":7,)j"
            R"j("prochainPassage":"","statut":"Réalisé","observations":""})j");
  // The expense of such a record.
  Json record = checked.fields;
  // The checked fields carry no code, so it must be set before expenseOf, which puts it in the
  // label and the origin.
  record.set("code", "PRO-0042");
  const auto op = protection::expenseOf(record);
  EXPECT_EQ(op.libelle, "Traitement phytosanitaire PRO-0042 · Thrips");
  EXPECT_EQ(op.observations, "Écriture créée par le module Protection des cultures (Awa)");
  EXPECT_EQ(op.origine, "Protection PRO-0042");
  // Expense amounts are whole: 1200.5 gives 1201.
  record.set("cout", 1200.5);
  EXPECT_EQ(protection::expenseOf(record).montant, 1201);
}

}  // namespace
}  // namespace norvel
