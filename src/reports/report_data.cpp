/*
 * Turns the lists of records in Sources into what the reports page shows and exports. totalsOf
 * runs first and gathers the shared figures; cardOf and build then take those Totals with the same
 * Sources, so all three must be given matching data. build picks the date field of the report,
 * filters and maps the records into rows, then adds the summary. Small helpers read fields
 * leniently, and Index resolves links between registers by id. Look-ups keep pointers and text
 * views into the lists, so the Sources must stay alive and unchanged during a call.
 */
#include "reports/report_data.h"

#include <unordered_map>
#include <unordered_set>

#include "core/french.h"
#include "core/numbers.h"
#include "crops/crop_cycles.h"
#include "crops/plots.h"

namespace norvel::reports {

namespace {

using Row = std::vector<Json>;

// A stored value as the table writes it: numbers and texts as they are,
// anything else empty.
Json raw(const Json& record, std::string_view field) {
  // The value keeps its type, so a number stays a number in the table; a list or an object gives
  // an empty cell.
  const Json& v = record[field];
  if (v.isString() || v.isNumber() || v.isBool()) return v;
  return Json();
}
// Text form for cells that join several fields. A number is written as in JSON, without French
// formatting, and a missing field gives an empty text, which callers test to drop a part.
std::string rawText(const Json& record, std::string_view field) {
  const Json& v = record[field];
  if (v.isString()) return std::string(v.asString());
  if (v.isNumber()) return v.stringify();
  if (v.isBool()) return v.asBool() ? "true" : "false";
  return {};
}
double num(const Json& record, std::string_view field) { return numbers::numberOrZero(record[field]); }
std::string fr(double v) { return french::number(v, 3); }
std::string whole(double v) { return french::number(v, 0); }
// Counts go into the table as numbers rather than text; the cast matches the numeric type Json
// holds.
Json count(std::size_t n) { return Json(static_cast<double>(n)); }

// Records of a collection (anything else in the list is left out).
template <class F>
void each(const Json& list, F&& f) {
  // Every walk over a register goes through here or through eachIn, so counts, sums and rows agree
  // on what a record is.
  for (const Json& r : list.items())
    if (r.isObject()) f(r);
}
// Counts by walking instead of taking the list's size, so that an entry that is not an object is
// not counted when the table would not list it.
std::size_t countOf(const Json& list) {
  std::size_t n = 0;
  each(list, [&](const Json&) { ++n; });
  return n;
}

// id → record, for the look-ups of the cells.
class Index {
 public:
  // Keys are views into the records and values point at them: the list must outlive the index.
  // emplace keeps the first record met, so if two share an id, the one nearer the front of the
  // list wins. Records without a text id are not indexed.
  explicit Index(const Json& list) {
    each(list, [&](const Json& r) {
      if (r["id"].isString()) byId_.emplace(r.str("id"), &r);
    });
  }
  // Gives null both for a link that is not a text and for an id no record carries; the name
  // helpers below turn that null into a placeholder.
  const Json* find(const Json& id) const {
    if (!id.isString()) return nullptr;
    auto it = byId_.find(id.asString());
    return it == byId_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const Json*> byId_;
};

// A null record means the link leads nowhere, and the cell then says so instead of staying blank.
// farmName does the same, while cropCode and plotName use a dash.
std::string growerName(const Json* g) {
  return g ? rawText(*g, "prenom") + " " + rawText(*g, "nom") : std::string("Non rattaché");
}
Json farmName(const Json* f) { return f ? raw(*f, "nom") : Json("Non rattaché"); }
Json cropCode(const Json* c) { return c ? raw(*c, "code") : Json("—"); }
Json plotName(const Json* p) { return p ? raw(*p, "nom") : Json("—"); }

// "Tomate" with variety "Roma" gives "Tomate · Roma"; without a variety the separator is left out
// too.
std::string withVariety(const Json& r) {
  std::string s = rawText(r, "espece");
  const std::string variety = rawText(r, "variete");
  if (!variety.empty()) s += " · " + variety;
  return s;
}

// Sums per key in the order each key first appears.
class OrderedSums {
 public:
  // at_ holds each key's position in sums_, not a pointer, because the vector may move its
  // elements as it grows. Adding Tomate 100, Oignon 50, Tomate 20 leaves Tomate at position 0 with
  // 120 and Oignon at position 1 with 50.
  void add(const std::string& key, double v) {
    // emplace changes nothing when the key is already there and returns its old position; only a
    // fresh key gets a new entry, placed at the size read just before.
    auto [it, fresh] = at_.emplace(key, sums_.size());
    if (fresh) sums_.push_back({key, 0});
    sums_[it->second].second = numbers::addQuantity(sums_[it->second].second, v);
  }
  template <class F>
  std::string joined(F&& form, std::string_view none) const {
    // Distinguishes no key at all from sums of zero: a key whose total is 0 is still written.
    if (sums_.empty()) return std::string(none);
    std::string out;
    for (const auto& [k, v] : sums_) {
      if (!out.empty()) out += " · ";
      out += form(k, v);
    }
    return out;
  }

 private:
  std::unordered_map<std::string, std::size_t> at_;
  std::vector<std::pair<std::string, double>> sums_;
};

// Records of a collection that lie in the period by their date field.
template <class F>
void eachIn(const Json& list, const period::Period& period, std::string_view dateField, F&& f) {
  each(list, [&](const Json& r) {
    if (period.contains(r.str(dateField))) f(r);
  });
}
// Uses the same filter as the rows of a dated report, so a "Total" line matches the number of rows
// under it.
std::size_t countIn(const Json& list, const period::Period& period, std::string_view dateField) {
  std::size_t n = 0;
  eachIn(list, period, dateField, [&](const Json&) { ++n; });
  return n;
}

// The match is exact, accents and capitals included; any other status leaves the crop out of the
// ongoing figures.
bool isOngoing(const Json& c) { return c.str("statut") == "En cours" && c["statut"].isString(); }

}  // namespace

// One pass per register, most of them independent. Crops, plots, farms and stock are summed whole;
// harvests, treatments and finance entries pass through the period filter. Passing kept avoids
// gathering the cycles' records a second time.
Totals totalsOf(const Sources& s, const TimeContext& time, const crops::CycleRecords* kept) {
  Totals t;
  const std::string year = s.today.substr(0, 4);
  const period::Period& within = s.period;
  // With kept given, this stays an empty object and its lists are not read. It is a named local
  // because records may refer to it until the end of the function.
  const crops::CycleRecords gathered =
      kept ? crops::CycleRecords() : crops::CycleRecords(s.protection, s.observations, s.production);
  const crops::CycleRecords& records = kept ? *kept : gathered;
  OrderedSums bySpecies;
  // No period applies here: a crop that is ongoing counts whatever its planting date.
  each(s.cultures, [&](const Json& c) {
    if (!isOngoing(c)) return;
    ++t.ongoing;
    t.surfaceInCrops = numbers::addQuantity(t.surfaceInCrops, num(c, "surface"));
    t.expectedKg = numbers::addQuantity(t.expectedKg, records.indicators(c, s.today, time).kgAttendus);
    // The species text is the key as stored, so two spellings of one vegetable appear as two
    // entries.
    bySpecies.add(rawText(c, "espece"), num(c, "surface"));
  });
  t.splitByVegetable =
      bySpecies.joined([](const std::string& k, double v) { return k + " : " + whole(v) + " m²"; }, "aucune");

  OrderedSums byUnit;
  // With the whole history chosen, only harvests dated this year add to the kilograms, while value
  // and quantities per unit take them all. For a today in 2026, a harvest of 2025-12-30 adds to
  // the value but not to harvestedKgOfYear. With a chosen period, the three cover the same dated
  // harvests.
  eachIn(s.production, within, "dateProduction", [&](const Json& h) {
    if (h["dateProduction"].isString() && (!within.whole || h.str("dateProduction").starts_with(year)))
      t.harvestedKgOfYear = numbers::addQuantity(t.harvestedKgOfYear, numbers::kgEquivalent(h["quantite"], h.str("unite")));
    // Products are added unrounded and rounded once after the loop. Two harvests of 1.5 at 333
    // make 999; rounded one by one they would make 1 000.
    t.harvestValue = numbers::addQuantity(t.harvestValue, num(h, "quantite") * num(h, "prixUnitaire"));
    byUnit.add(rawText(h, "unite"), num(h, "quantite"));
  });
  // An amount computed from prices: whole FCFA, halves up, as the pages show it.
  t.harvestValue = numbers::roundAmount(t.harvestValue);
  // Each unit keeps its own sum, since quantities in different units cannot be added together;
  // only harvestedKgOfYear converts to kilograms.
  t.quantitiesByUnit =
      byUnit.joined([](const std::string& k, double v) { return french::number(v) + " " + k; }, "0");

  // Only treatments marked "Réalisé" count as losses; the rows of the protection report list the
  // other statuses too. The year rule is the one used for harvests.
  eachIn(s.protection, within, "date", [&](const Json& p) {
    if (p.str("statut") == "Réalisé" && p["date"].isString() && (!within.whole || p.str("date").starts_with(year)))
      t.plantsLostOfYear = numbers::addQuantity(t.plantsLostOfYear, num(p, "plantsPerdus"));
  });
  each(s.parcelles, [&](const Json& p) {
    if (p.str("statut") != "Actif") return;
    ++t.activePlots;
    t.activePlotsSurface = numbers::addQuantity(t.activePlotsSurface, num(p, "surface"));
  });
  each(s.exploitations, [&](const Json& f) { t.farmArea = numbers::addQuantity(t.farmArea, num(f, "superficie")); });

  // A product held on several stock lines counts once. The names are views into s.stocks, so the
  // set costs no copies, and empty names are skipped.
  std::unordered_set<std::string_view> products;
  each(s.stocks, [&](const Json& a) {
    if (a["produit"].isString() && !a.str("produit").empty()) products.insert(a.str("produit"));
    // A threshold of zero, or one that reads as zero, means no alert is wanted. Reaching the
    // threshold is enough: with a threshold of 10, a quantity of 10 raises the alert and 11 does
    // not.
    const double threshold = num(a, "seuilAlerte");
    if (threshold > 0 && num(a, "quantite") <= threshold) ++t.stockAlerts;
  });
  t.productsInStock = products.size();

  // An entry of any other type adds to neither sum, so it does not move the balance, though the
  // finance report still lists it.
  eachIn(s.finances, within, "dateOperation", [&](const Json& f) {
    if (f.str("type") == "Recette") t.receipts = numbers::addQuantity(t.receipts, num(f, "montant"));
    if (f.str("type") == "Dépense") t.expenses = numbers::addQuantity(t.expenses, num(f, "montant"));
  });
  t.balance = numbers::subtractQuantity(t.receipts, t.expenses);
  // The figures of "this year" follow a chosen period instead.
  t.year = within.whole ? year : "sur la période";
  return t;
}

// Built once and shared by reference. kindOf searches this list, so a new kind left out of it
// could not be found by its id; kReportCount, idOf, cardOf and build must follow as well.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {Kind::General,    Kind::Growers,    Kind::Farms,    Kind::Plots,
                                        Kind::Crops,      Kind::Protection, Kind::Seeds,    Kind::Nursery,
                                        Kind::Monitoring, Kind::Irrigation, Kind::Harvests, Kind::Stocks,
                                        Kind::Sales,      Kind::Purchases,  Kind::Finances};
  return all;
}

// These ids do double duty: kindOf reads them back and build makes the CSV name from them, so
// changing one changes both.
std::string idOf(Kind kind) {
  switch (kind) {
    case Kind::General: return "rapport-general";
    case Kind::Growers: return "maraichers";
    case Kind::Farms: return "exploitations";
    case Kind::Plots: return "parcelles";
    case Kind::Crops: return "cultures";
    case Kind::Protection: return "protection";
    case Kind::Seeds: return "semences";
    case Kind::Nursery: return "pepiniere";
    case Kind::Monitoring: return "suivi";
    case Kind::Irrigation: return "irrigation";
    case Kind::Harvests: return "recoltes";
    case Kind::Stocks: return "stocks";
    case Kind::Sales: return "ventes";
    case Kind::Purchases: return "achats";
    case Kind::Finances: return "finances";
  }
  // Reached only by a value outside the enum; the switch has no default, which lets a compiler
  // warn when a kind is added without an id.
  return "rapport-general";
}

// On an unknown id it returns false and leaves kind as it was, so the caller must check the result
// before using it.
bool kindOf(std::string_view id, Kind& kind) {
  for (Kind k : kinds())
    if (idOf(k) == id) {
      kind = k;
      return true;
    }
  return false;
}

// Counts made by n take the full registers whatever the period, while figures read from t follow
// the rules of totalsOf, such as the balance, which covers the chosen period.
Card cardOf(Kind kind, const Sources& s, const Totals& t) {
  auto n = [](const Json& list) { return french::number(static_cast<double>(countOf(list)), 0); };
  switch (kind) {
    case Kind::General: return {"📊", "Rapport général", "Synthèse des principaux indicateurs du maraîchage."};
    case Kind::Growers: return {"🧑🏾", "Maraîchers", n(s.maraichers) + " fiche(s) enregistrée(s)."};
    case Kind::Farms:
      return {"🏡", "Exploitations maraîchères", n(s.exploitations) + " exploitation(s), " + fr(t.farmArea) + " ha."};
    case Kind::Plots:
      return {"🟫", "Parcelles & planches",
              n(s.parcelles) + " parcelle(s), " + whole(t.activePlotsSurface) + " m² actifs."};
    case Kind::Crops:
      return {"🥬", "Cultures", french::number(static_cast<double>(t.ongoing), 0) + " culture(s) en cours sur " + n(s.cultures) + "."};
    case Kind::Protection: return {"🛡️", "Protection des cultures", n(s.protection) + " intervention(s)."};
    case Kind::Seeds: return {"🌰", "Semences", n(s.semences) + " lot(s) de semences."};
    case Kind::Nursery: return {"🌱", "Pépinière", n(s.pepiniere) + " semis enregistré(s)."};
    case Kind::Monitoring: return {"🔍", "Suivi des cultures", n(s.observations) + " observation(s)."};
    case Kind::Irrigation: return {"💧", "Irrigation", n(s.irrigation) + " arrosage(s)."};
    case Kind::Harvests: return {"🧺", "Récoltes", n(s.production) + " récolte(s)."};
    case Kind::Stocks:
      return {"📦", "Stocks", n(s.stocks) + " ligne(s), " + french::number(static_cast<double>(t.stockAlerts), 0) + " alerte(s)."};
    case Kind::Sales: return {"🛒", "Ventes", n(s.ventes) + " vente(s)."};
    case Kind::Purchases: return {"🧾", "Achats", n(s.achats) + " achat(s)."};
    case Kind::Finances: return {"💰", "Finances", "Solde : " + fr(t.balance) + " FCFA."};
  }
  return {};
}

// An empty answer has two effects: build lists the whole register and periodLine stays silent. A
// new dated report needs its field here, or the period will not limit it.
std::string_view dateFieldOf(Kind kind) {
  switch (kind) {
    case Kind::Crops: return "dateMiseEnPlace";
    case Kind::Protection: case Kind::Monitoring: case Kind::Irrigation: case Kind::Sales: case Kind::Purchases:
      return "date";
    case Kind::Nursery: return "dateSemis";
    case Kind::Harvests: return "dateProduction";
    case Kind::Finances: return "dateOperation";
    case Kind::General: return "date";  // its sums of dated records follow the period
    // Growers, farms, plots, seeds and stocks end here.
    default: return {};
  }
}

std::string periodLine(Kind kind, const period::Period& period) {
  if (period.whole || dateFieldOf(kind).empty()) return {};
  return "Période : " + period.label;
}

// The shared parts come first: the filter, the row helper and the count. Then each case sets
// titles, headings and rows, and the period line and CSV name are added last. The cells of a row
// must stay in the order and number of the headings, as nothing here checks it.
Report build(Kind kind, const Sources& s, const Totals& t, const TimeContext& time) {
  Report r;
  // A report of dated records lists those of the period; others list all.
  const std::string_view dateField = dateFieldOf(kind);
  // An undated report is filtered with the whole history instead of the chosen period. within may
  // refer to this object, so it must live as long as the rows are built.
  const period::Period history = period::all();
  const period::Period& within = dateField.empty() ? history : s.period;
  // Rows keep the order of the register. rowOf runs at once for each kept record, so the indexes
  // it captures need only live until the call returns.
  auto rows = [&](const Json& list, auto&& rowOf) {
    eachIn(list, within, dateField, [&](const Json& rec) { r.rows.push_back(rowOf(rec)); });
  };
  // General, Crops, Harvests and Finances fall to the empty default because their summaries do not
  // use a count.
  const std::string total = [&] {
    switch (kind) {
      case Kind::Growers: return std::to_string(countOf(s.maraichers));
      case Kind::Farms: return std::to_string(countOf(s.exploitations));
      case Kind::Plots: return std::to_string(countOf(s.parcelles));
      case Kind::Protection: return std::to_string(countIn(s.protection, within, dateField));
      case Kind::Seeds: return std::to_string(countOf(s.semences));
      case Kind::Nursery: return std::to_string(countIn(s.pepiniere, within, dateField));
      case Kind::Monitoring: return std::to_string(countIn(s.observations, within, dateField));
      case Kind::Irrigation: return std::to_string(countIn(s.irrigation, within, dateField));
      case Kind::Stocks: return std::to_string(countOf(s.stocks));
      case Kind::Sales: return std::to_string(countIn(s.ventes, within, dateField));
      case Kind::Purchases: return std::to_string(countIn(s.achats, within, dateField));
      default: return std::string();
    }
  }();

  switch (kind) {
    case Kind::General: {
      r.pdfTitle = "Rapport général NORVEL Maraîchage";
      r.headings = {"Indicateur", "Valeur"};
      // The one table with fixed rows instead of one per record. t.year completes two labels:
      // "Légumes récoltés 2026" for the whole history, "Légumes récoltés sur la période"
      // otherwise.
      r.rows = {
          {Json("Maraîchers"), count(countOf(s.maraichers))},
          {Json("Exploitations maraîchères"), count(countOf(s.exploitations))},
          {Json("Parcelles actives"),
           Json(std::to_string(t.activePlots) + " (" + whole(t.activePlotsSurface) + " m²)")},
          {Json("Cultures en cours"), count(t.ongoing)},
          {Json("Surface en culture"), Json(whole(t.surfaceInCrops) + " m²")},
          {Json("Répartition par légume"), Json(t.splitByVegetable)},
          {Json("Récolte attendue (cultures en cours)"), Json(whole(t.expectedKg) + " kg")},
          {Json("Légumes récoltés " + t.year), Json(whole(t.harvestedKgOfYear) + " kg")},
          {Json("Plants perdus " + t.year), Json(fr(t.plantsLostOfYear))},
          {Json("Interventions de protection"), count(countIn(s.protection, within, "date"))},
          {Json("Valeur estimée des récoltes"), Json(fr(t.harvestValue) + " FCFA")},
          {Json("Produits en stock"), count(t.productsInStock)},
          {Json("Recettes"), Json(fr(t.receipts) + " FCFA")},
          {Json("Dépenses"), Json(fr(t.expenses) + " FCFA")},
          {Json("Solde"), Json(fr(t.balance) + " FCFA")},
      };
      r.summary = {"Structure : " + s.structureName};
      break;
    }
    case Kind::Growers:
      r.pdfTitle = "Rapport des maraîchers";
      r.headings = {"Code", "Nom", "Téléphone", "Région", "Commune", "Village", "Légume principal", "Statut"};
      rows(s.maraichers, [](const Json& g) -> Row {
        return {raw(g, "code"), Json(rawText(g, "prenom") + " " + rawText(g, "nom")), raw(g, "telephone"),
                raw(g, "region"), raw(g, "commune"), raw(g, "village"), raw(g, "especePrincipale"), raw(g, "statut")};
      });
      r.summary = {"Total : " + total};
      break;
    case Kind::Farms: {
      r.pdfTitle = "Rapport des exploitations maraîchères";
      r.headings = {"Code", "Exploitation", "Maraîcher", "Type / système", "Source d'eau",
                    "Localisation", "Surface (ha)", "Orientation", "Parcelles"};
      const Index growers(s.maraichers);
      // Plots are counted per farm in one pass beforehand, which avoids walking all plots again
      // for each farm. A farm absent from the map shows 0.
      std::unordered_map<std::string_view, std::size_t> plotsOf;
      each(s.parcelles, [&](const Json& p) {
        if (p["exploitationId"].isString()) ++plotsOf[p.str("exploitationId")];
      });
      rows(s.exploitations, [&](const Json& f) -> Row {
        // The location cell shows the commune, and the region only when the commune is empty.
        const std::string commune = rawText(f, "commune");
        std::size_t plots = 0;
        if (f["id"].isString())
          if (auto it = plotsOf.find(f.str("id")); it != plotsOf.end()) plots = it->second;
        return {raw(f, "code"), raw(f, "nom"), Json(growerName(growers.find(f["maraicherId"]))),
                Json(rawText(f, "type") + " · " + rawText(f, "systeme")), raw(f, "sourceEau"),
                commune.empty() ? raw(f, "region") : Json(commune), raw(f, "superficie"), raw(f, "orientation"),
                count(plots)};
      });
      r.summary = {"Total : " + total, "Surface : " + fr(t.farmArea) + " ha"};
      break;
    }
    case Kind::Plots: {
      r.pdfTitle = "Rapport des parcelles";
      r.headings = {"Code",          "Parcelle",  "Type",       "Exploitation",       "Surface (m²)",
                    "Planches",      "Irrigation", "Surface libre (m²)", "État"};
      const Index farms(s.exploitations);
      const plots::CyclesByPlot cycles(s.cultures);
      rows(s.parcelles, [&](const Json& p) -> Row {
        // Free surface and state are worked out from the same crops of this plot, grouped once
        // before the rows.
        const auto& of = cycles.of(p.str("id"));
        return {raw(p, "code"),
                raw(p, "nom"),
                raw(p, "type"),
                farmName(farms.find(p["exploitationId"])),
                raw(p, "surface"),
                raw(p, "nbPlanches"),
                raw(p, "irrigation"),
                Json(whole(plots::freeSurface(p, of))),
                Json(plots::availability(p, of, s.today, time).libelle)};
      });
      r.summary = {"Total : " + total};
      break;
    }
    case Kind::Crops: {
      r.pdfTitle = "Rapport des cultures";
      r.headings = {"Code",    "Culture",        "Espèce / variété", "Parcelle", "Mise en place", "Surface (m²)",
                    "Plants mis en place", "Plants vivants", "Reprise", "Récolté", "Rendement", "Statut"};
      const Index plotsById(s.parcelles);
      // Gathered once for the whole table, from the same three lists as in totalsOf, so that
      // indicators can be asked for each crop without another pass.
      const crops::CycleRecords records(s.protection, s.observations, s.production);
      rows(s.cultures, [&](const Json& c) -> Row {
        // reprise may hold no value; the cell is then blank, which keeps "not known" apart from a
        // real 0 %.
        const auto ind = records.indicators(c, s.today, time);
        return {raw(c, "code"),
                raw(c, "nom"),
                Json(withVariety(c)),
                plotName(plotsById.find(c["parcelleId"])),
                raw(c, "dateMiseEnPlace"),
                raw(c, "surface"),
                raw(c, "nombrePlants"),
                Json(ind.plantsVivants),
                ind.reprise ? Json(french::number(*ind.reprise, 1) + " %") : Json(""),
                Json(whole(ind.kgRecoltes) + " kg"),
                Json(french::number(ind.rendementReel, 2) + " kg/m²"),
                raw(c, "statut")};
      });
      // These figures cover ongoing crops only, so they need not equal the sum of the surface
      // column, which also lists crops with another status.
      r.summary = {"Surface en culture : " + whole(t.surfaceInCrops) + " m²",
                   "Récolte attendue : " + whole(t.expectedKg) + " kg", "Par légume : " + t.splitByVegetable};
      break;
    }
    case Kind::Protection: {
      r.pdfTitle = "Rapport de protection des cultures";
      r.headings = {"Code", "Date", "Type", "Culture", "Plants perdus", "Cause / motif", "Produit", "DAR (j)", "Coût"};
      const Index cycles(s.cultures);
      rows(s.protection, [&](const Json& p) -> Row {
        return {raw(p, "code"), raw(p, "date"), raw(p, "type"), cropCode(cycles.find(p["cultureId"])),
                raw(p, "plantsPerdus"), raw(p, "motif"), raw(p, "produit"), raw(p, "darJours"), raw(p, "cout")};
      });
      // For the whole history the rows span all years, but the plants lost are those of t.year,
      // which is why the label carries it.
      r.summary = {"Interventions : " + total, "Plants perdus " + t.year + " : " + fr(t.plantsLostOfYear)};
      break;
    }
    case Kind::Seeds:
      r.pdfTitle = "Rapport des semences";
      r.headings = {"Code", "Espèce", "Variété", "Fournisseur", "N° de lot", "Quantité", "Péremption", "Germination",
                    "Statut"};
      rows(s.semences, [](const Json& l) -> Row {
        const std::string rate = rawText(l, "tauxGermination");
        // A missing rate and a rate of zero both leave the cell blank; a rate of 85 shows "85 %".
        const bool noRate = rate.empty() || numbers::numberOrZero(l["tauxGermination"]) == 0;
        return {raw(l, "code"),
                raw(l, "espece"),
                raw(l, "variete"),
                raw(l, "fournisseur"),
                raw(l, "numeroLot"),
                Json(rawText(l, "quantite") + " " + rawText(l, "unite")),
                raw(l, "datePeremption"),
                noRate ? Json("") : Json(rate + " %"),
                raw(l, "statut")};
      });
      r.summary = {"Lots : " + total};
      break;
    case Kind::Nursery: {
      r.pdfTitle = "Rapport de pépinière";
      r.headings = {"Code", "Espèce / variété", "Contenant", "Semis", "Graines", "Plants levés", "Plants repiqués",
                    "Statut", "Culture créée"};
      const Index cycles(s.cultures);
      rows(s.pepiniere, [&](const Json& n) -> Row {
        // Blank means no crop was created from this sowing; a dash, from cropCode, means a crop is
        // named but its record is not found.
        const bool noCycle = rawText(n, "cultureId").empty();
        return {raw(n, "code"),         Json(withVariety(n)),        raw(n, "contenant"),
                raw(n, "dateSemis"),    raw(n, "grainesSemees"),     raw(n, "plantsLeves"),
                raw(n, "plantsRepiques"), raw(n, "statut"),
                noCycle ? Json("") : cropCode(cycles.find(n["cultureId"]))};
      });
      r.summary = {"Semis : " + total};
      break;
    }
    case Kind::Monitoring: {
      r.pdfTitle = "Rapport du suivi des cultures";
      r.headings = {"Code", "Culture", "Date", "Stade", "Vigueur", "Rendement estimé (kg/m²)"};
      const Index cycles(s.cultures);
      rows(s.observations, [&](const Json& o) -> Row {
        // An estimate of zero counts as not given and leaves the cell blank.
        const double estimate = num(o, "rendementEstime");
        return {raw(o, "code"), cropCode(cycles.find(o["cultureId"])), raw(o, "date"), raw(o, "stade"),
                Json(rawText(o, "vigueur") + "/5"), estimate == 0 ? Json("") : Json(french::number(estimate, 2))};
      });
      r.summary = {"Observations : " + total};
      break;
    }
    case Kind::Irrigation: {
      r.pdfTitle = "Rapport d'irrigation";
      r.headings = {"Code", "Parcelle", "Date", "Volume (L)", "Durée (min)", "Mode"};
      const Index plotsById(s.parcelles);
      rows(s.irrigation, [&](const Json& w) -> Row {
        return {raw(w, "code"), plotName(plotsById.find(w["parcelleId"])),
                Json(rawText(w, "date") + " " + rawText(w, "heure")), raw(w, "volume"), raw(w, "duree"),
                raw(w, "mode")};
      });
      r.summary = {"Arrosages : " + total};
      break;
    }
    case Kind::Harvests: {
      r.pdfTitle = "Rapport des récoltes";
      r.headings = {"Code", "Légume", "Type", "Qualité", "Culture", "Exploitation", "Date", "Quantité",
                    "Prix unitaire"};
      const Index cycles(s.cultures);
      const Index farms(s.exploitations);
      rows(s.production, [&](const Json& h) -> Row {
        return {raw(h, "code"),
                raw(h, "produit"),
                raw(h, "typeRecolte"),
                raw(h, "qualite"),
                cropCode(cycles.find(h["cultureId"])),
                farmName(farms.find(h["exploitationId"])),
                raw(h, "dateProduction"),
                Json(rawText(h, "quantite") + " " + rawText(h, "unite")),
                Json(fr(num(h, "prixUnitaire")) + " FCFA")};
      });
      // The quantities stay split by unit, as in "120 kg · 30 botte"; only the value is a single
      // sum.
      r.summary = {"Quantités : " + t.quantitiesByUnit, "Valeur estimée : " + fr(t.harvestValue) + " FCFA"};
      break;
    }
    case Kind::Stocks:
      r.pdfTitle = "Rapport des stocks";
      r.headings = {"Code", "Produit", "Catégorie", "Quantité", "Unité", "Emplacement", "Seuil"};
      rows(s.stocks, [](const Json& a) -> Row {
        return {raw(a, "code"),  raw(a, "produit"),     raw(a, "categorie"),  raw(a, "quantite"),
                raw(a, "unite"), raw(a, "emplacement"), raw(a, "seuilAlerte")};
      });
      r.summary = {"Lignes : " + total, "Alertes : " + std::to_string(t.stockAlerts)};
      break;
    case Kind::Sales: {
      r.pdfTitle = "Rapport des ventes";
      r.headings = {"Facture", "Date", "Client", "Objet", "Quantité", "Total TTC (FCFA)", "Encaissé (FCFA)"};
      // Payments are summed per sale before the rows and without the period filter: a sale of the
      // period shows all it has received, even later. Payments of 30 000 and 20 000 for one sale
      // give 50 000.
      std::unordered_map<std::string_view, double> collected;
      each(s.encaissements, [&](const Json& p) {
        if (!p["venteId"].isString()) return;
        // The first payment of a sale creates its entry at 0, so the sum needs no special case.
        double& sum = collected[p.str("venteId")];
        sum = numbers::addQuantity(sum, num(p, "montant"));
      });
      rows(s.ventes, [&](const Json& v) -> Row {
        // Stays 0 for a sale without payments or without a text id.
        double got = 0;
        if (v["id"].isString())
          if (auto it = collected.find(v.str("id")); it != collected.end()) got = it->second;
        return {raw(v, "code"),
                raw(v, "date"),
                raw(v, "client"),
                raw(v, "produit"),
                Json(rawText(v, "quantite") + " " + rawText(v, "unite")),
                raw(v, "total"),
                Json(got)};
      });
      r.summary = {"Ventes : " + total};
      break;
    }
    case Kind::Purchases:
      r.pdfTitle = "Rapport des achats";
      r.headings = {"Code", "Date", "Fournisseur", "Nature", "Objet", "Montant (FCFA)", "Écriture"};
      rows(s.achats, [](const Json& a) -> Row {
        return {raw(a, "code"),    raw(a, "date"),    raw(a, "fournisseur"), raw(a, "nature"),
                raw(a, "libelle"), raw(a, "montant"), raw(a, "financeCode")};
      });
      r.summary = {"Achats : " + total};
      break;
    case Kind::Finances:
      r.pdfTitle = "Rapport financier";
      r.headings = {"Code", "Date", "Type", "Libellé", "Catégorie", "Montant", "Paiement"};
      // The amount is formatted as text with its currency, whereas the purchases table keeps the
      // raw number and puts the currency in the heading.
      rows(s.finances, [](const Json& f) -> Row {
        return {raw(f, "code"),      raw(f, "dateOperation"), raw(f, "type"), raw(f, "libelle"),
                raw(f, "categorie"), Json(fr(num(f, "montant")) + " FCFA"), raw(f, "modePaiement")};
      });
      r.summary = {"Recettes : " + fr(t.receipts) + " FCFA", "Dépenses : " + fr(t.expenses) + " FCFA",
                   "Solde : " + fr(t.balance) + " FCFA"};
      break;
  }
  // Done after the switch because each case assigns the summary afresh and would wipe a line added
  // earlier.
  if (const std::string line = periodLine(kind, s.period); !line.empty()) r.summary.insert(r.summary.begin(), line);
  // The harvest report, for example, gives "recoltes-maraichage.csv".
  r.csvName = idOf(kind) + "-maraichage.csv";
  return r;
}

}  // namespace norvel::reports
