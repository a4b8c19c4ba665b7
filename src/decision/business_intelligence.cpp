/*
 * Computes the dashboard's figures straight from the stored registers. The table in biSources()
 * fixes an order, and a register's position in it is the index of its count, its unreadable flag
 * and its rows in computeBi(). One loop there reads and counts the registers, then separate passes
 * over seven of them derive the statuses, sums and mean yield. The operational results are finally
 * paired by position with the labels of biIndicatorRows().
 */
#include "decision/business_intelligence.h"

#include "core/french.h"
#include "core/numbers.h"
#include "decision/readings.h"

namespace norvel::decision {

const std::array<BiSource, kBiSourceCount>& biSources() {
  static constexpr std::string_view prod = "Production maraîchère", ops = "Opérations", org = "Organisation";
  static const std::array<BiSource, kBiSourceCount> sources = {{
      {"Maraîchers", "norvel-mar-maraichers-v1", prod},
      {"Exploitations maraîchères", "norvel-mar-exploitations-v1", prod},
      {"Parcelles & planches", "norvel-mar-parcelles-v1", prod},
      {"Cultures", "norvel-mar-cultures-v1", prod},
      {"Semences", "norvel-mar-semences-v1", prod},
      {"Pépinière", "norvel-mar-pepiniere-v1", prod},
      {"Protection des cultures", "norvel-mar-protection-v1", prod},
      {"Suivi des cultures", "norvel-mar-observations-v1", prod},
      {"Irrigation", "norvel-mar-irrigation-v1", prod},
      {"Récoltes", "norvel-mar-recoltes-v1", ops},
      {"Fertilisation", "norvel-mar-fertilisations-v1", ops},
      {"Stocks", "norvel-mar-stocks-v1", ops},
      {"Équipements", "norvel-mar-equipements-v1", org},
      {"Ressources humaines", "norvel-mar-rh-v1", org},
      {"Formations", "norvel-mar-formations-v1", org},
      {"Qualité", "norvel-mar-qualite-v1", ops},
      {"Logistique", "norvel-mar-logistique-v1", ops},
      {"Transformation", "norvel-mar-transformation-v1", ops},
  }};
  return sources;
}

const std::array<BiIndicator, kBiIndicatorCount>& biIndicatorRows() {
  static constexpr std::array<BiIndicator, kBiIndicatorCount> rows = {{
      {"Traitements planifiés", 0, "Protection des cultures"},
      {"Semis en pépinière", 0, "Pépinière"},
      {"Plants perdus enregistrés", 0, "Protection des cultures"},
      {"Livraisons planifiées", 0, "Logistique"},
      {"Livraisons en cours", 0, "Logistique"},
      {"Transformations en cours", 0, "Transformation"},
      {"Contrôles non conformes", 0, "Qualité"},
      {"Contrôles à vérifier", 0, "Qualité"},
  }};
  return rows;
}

// An unknown domain gives an empty list. The entries of a domain need not be adjacent:
// "Opérations" gives 9, 10, 11, 15, 16 and 17.
std::vector<std::size_t> biSourcesOf(std::string_view domain) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kBiSourceCount; ++i)
    if (domain == "Toutes" || biSources()[i].domain == domain) out.push_back(i);
  return out;
}

namespace {

// Positions in the biSources() table, counted from 0. Inserting or moving a register there means
// changing these values too, or a pass would read another register's rows.
enum Source : std::size_t {
  kCultures = 3, kPepiniere = 5, kProtection = 6, kRecoltes = 9, kQualite = 15, kLogistique = 16, kTransformation = 17
};

bool is(const Json& row, std::string_view field, std::string_view value) { return textOf(row[field]) == value; }

}  // namespace

BiFigures computeBi(RecordStore& store) {
  BiFigures f;
  std::array<Json, kBiSourceCount> rows;
  for (std::size_t i = 0; i < kBiSourceCount; ++i) {
    ReadRowsResult r = store.readRows(biSources()[i].key);
    f.unreadable[i] = r.error;
    // An unreadable register becomes an empty array, so it counts 0 and the later passes need no
    // test for it; the flag alone tells it apart from an empty one.
    rows[i] = r.error ? Json::array() : std::move(r.rows);
    f.counts[i] = rows[i].size();
    f.total += f.counts[i];
    if (f.counts[i] > 0) ++f.withData;
  }
  // Any status other than "En cours" goes to cyclesOther, so the two figures add up to the
  // register's count.
  for (const Json& c : rows[kCultures].items()) (is(c, "statut", "En cours") ? f.cyclesRunning : f.cyclesOther)++;
  for (const Json& h : rows[kRecoltes].items()) {
    const auto q = quantity(h["quantite"]);
    // A row without a readable quantity is left out; the others are converted by their own unit
    // before being added.
    if (q) f.harvestedKg = numbers::addQuantity(f.harvestedKg, numbers::kgEquivalent(Json(*q), textOf(h["unite"])));
  }
  std::size_t plannedTreatments = 0, nurseryBatches = 0, plannedDeliveries = 0, underwayDeliveries = 0, underwayLots = 0,
              nonCompliant = 0, toCheck = 0;
  double lostPlants = 0;
  for (const Json& p : rows[kProtection].items()) {
    if (is(p, "statut", "Planifié")) ++plannedTreatments;
    lostPlants = numbers::addQuantity(lostPlants, quantity(p["plantsPerdus"]).value_or(0));
  }
  for (const Json& n : rows[kPepiniere].items())
    if (is(n, "statut", "En pépinière")) ++nurseryBatches;
  for (const Json& d : rows[kLogistique].items()) {
    ++f.deliveriesTotal;
    if (is(d, "statut", "Livrée")) ++f.deliveriesDone;
    if (is(d, "statut", "Planifiée")) ++plannedDeliveries;
    if (is(d, "statut", "En cours")) ++underwayDeliveries;
  }
  double yieldSum = 0;
  for (const Json& lot : rows[kTransformation].items()) {
    ++f.lotsTotal;
    if (is(lot, "statut", "Terminée")) ++f.lotsDone;
    if (is(lot, "statut", "En cours")) ++underwayLots;
    const auto in = quantity(lot["quantiteEntree"]), out = quantity(lot["quantiteSortie"]);
    // A zero input would divide by zero, while an output of 0 is kept as a yield of 0 %. Each lot
    // weighs the same whatever its size: 100 to 10 and 10 to 5 give 10 % and 50 %, so the mean is
    // 30 %, not the 13.6 % of the summed quantities.
    if (in && out && *in > 0 && *out >= 0 && !trimmedText(lot["unite"]).empty()) {
      ++f.measurableLots;
      yieldSum += *out / *in * 100;
    }
  }
  if (f.measurableLots > 0) f.meanYield = yieldSum / static_cast<double>(f.measurableLots);
  for (const Json& q : rows[kQualite].items()) {
    if (is(q, "resultat", "Non conforme")) ++nonCompliant;
    if (is(q, "resultat", "À vérifier")) ++toCheck;
  }
  auto count = [](std::size_t n) { return static_cast<double>(n); };
  // Must keep the order of biIndicatorRows(): the two are joined by index alone, so moving an
  // entry in one of them would put a figure under the wrong label.
  const double values[kBiIndicatorCount] = {count(plannedTreatments), count(nurseryBatches), lostPlants,
                                            count(plannedDeliveries),  count(underwayDeliveries), count(underwayLots),
                                            count(nonCompliant),       count(toCheck)};
  for (std::size_t i = 0; i < kBiIndicatorCount; ++i) {
    f.indicators.push_back(biIndicatorRows()[i]);
    f.indicators.back().value = values[i];
  }
  return f;
}

}  // namespace norvel::decision
