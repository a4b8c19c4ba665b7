/*
 * Applies one random mutation at a time to a JSON list of records. change() draws the kind of
 * mutation and edited() alters the fields of one record; both take their draws from the same
 * generator, so a seed and a sequence of calls replay the same run. The new list is built in a
 * copy and assigned back at the end.
 */
#include "support/random_changes.h"

#include "core/dates.h"

namespace norvel::testing {

Json RandomChanges::edited(Json record, const std::string& today) {
  switch (pick(8)) {
    case 0: {
      const char* statuses[] = {"En cours", "Réalisé", "Planifié", "Terminée", "Disponible", "Prévue",
                                "En pépinière", "Actif"};
      record.set("statut", statuses[pick(8)]);
      break;
    }
    case 1:
      record.set("date", dates::addDays(time_, today, -static_cast<double>(pick(60))));
      record.set("dateProduction", dates::addDays(time_, today, -static_cast<double>(pick(400))));
      break;
    case 2:
      // The guard matters: pick(0) would wrap its upper bound n - 1 to the largest size_t.
      if (!cycles_.empty()) record.set("cultureId", cycles_[pick(cycles_.size())]["id"]);
      break;
    case 3:
      if (!plots_.empty()) record.set("parcelleId", plots_[pick(plots_.size())]["id"]);
      break;
    case 4:
      // Adding 0.5 gives 0.5 to 49.5: a fraction, and never zero.
      record.set("quantite", static_cast<double>(pick(50)) + 0.5);
      record.set("plantsPerdus", static_cast<double>(pick(40)));
      record.set("darJours", static_cast<double>(pick(20)));
      record.set("statut", "Réalisé");
      record.set("date", dates::addDays(time_, today, -static_cast<double>(pick(10))));
      break;
    case 5:
      // From 10 days before today to 9 days after, so due, current and coming dates all occur.
      record.set("prochainPassage", dates::addDays(time_, today, static_cast<double>(pick(20)) - 10));
      record.set("dateRecoltePrevue", dates::addDays(time_, today, static_cast<double>(pick(40)) - 20));
      break;
    case 6:
      record.set("nom", "Modifié " + std::to_string(pick(1000)));
      record.set("type", pick(2) ? "Recette" : "Dépense");
      record.set("montant", static_cast<double>(pick(100000)));
      break;
    default:
      if (!sales_.empty()) record.set("venteId", sales_[pick(sales_.size())]["id"]);
      record.set("montant", static_cast<double>(pick(100000)));
      break;
  }
  return record;
}

void RandomChanges::change(Json& list, const std::string& today, int step) {
  Json next = list.isArray() ? list : Json::array();
  const std::size_t n = next.size();
  // With records present, 0-4 edits one, 5-7 inserts an altered copy, 8 removes one and 9 inserts
  // a null. An empty list goes straight to the null.
  const std::size_t op = pick(10);
  if (n > 0 && op < 5) {
    const std::size_t i = pick(n);
    next.setItem(i, edited(next[i], today));
  } else if (n > 0 && op < 8) {
    Json copy = edited(next[pick(n)], today);
    copy.set("id", "nouveau-" + std::to_string(step));
    // pick(n + 1) can also give n, the place after the last record.
    const std::size_t where = op == 5 ? 0 : op == 6 ? n : pick(n + 1);
    next.insert(where, copy);
  } else if (n > 0 && op < 9) {
    next.erase(pick(n));
  } else {
    next.insert(pick(n + 1), Json());
  }
  list = next;
}

}  // namespace norvel::testing
