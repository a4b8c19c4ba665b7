/*
 * Turns the registers into national figures that can be filtered by territory, sector and species.
 * loadNational reads the store once and keeps compact records with folded keys, each cycle and
 * harvest being anchored to a farm or a grower. computeNational and the choice lists then work on
 * that data alone, so a change of filter needs no new reading. Filter values are folded like the
 * stored names, so comparisons are between keys while the text as typed is kept for display.
 * Territory and species are tested separately, since the figures per region ignore the territory
 * filter.
 */
#include "decision/national.h"

#include <algorithm>
#include <unordered_map>

#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "core/text_map.h"
#include "decision/readings.h"

namespace norvel::decision {

// An empty species list means that the sector does not restrict species, not that it matches none.
// The first entry is the fallback of sectorOf(), so it has to stay the unrestricted one.
const std::vector<Sector>& sectors() {
  static const std::vector<Sector> all = {
      {"toutes", "🥬", "Toutes filières", "Production maraîchère consolidée", {}},
      {"fruits", "🍅", "Légumes-fruits", "Tomate, piment, aubergine, gombo, cucurbitacées…",
       {"Tomate", "Piment", "Poivron", "Aubergine", "Gombo", "Pastèque", "Concombre", "Courgette", "Haricot vert"}},
      {"bulbes", "🧅", "Bulbes & racines", "Oignon, carotte, pomme de terre", {"Oignon", "Carotte", "Pomme de terre"}},
      {"feuilles", "🥗", "Légumes-feuilles", "Chou, laitue, amarante, moringa…",
       {"Chou", "Laitue", "Amarante", "Moringa", "Autre"}},
      {"transformation", "🏭", "Transformation", "Séchage, conserves, purées", {}},
  };
  return all;
}

// An unknown or empty id gives the first sector, which lets every species through.
const Sector& sectorOf(std::string_view id) {
  for (const Sector& s : sectors())
    if (s.id == id) return s;
  return sectors().front();
}

// Only the label is unified, no quantity is converted: "t" and "tonne" both become "tonnes", while
// a unit not listed here keeps its typed spelling without the outer spaces.
std::string unitLabel(std::string_view unit) {
  const std::string key = french::fold(unit);
  if (key == "t" || key == "tonne" || key == "tonnes") return "tonnes";
  if (key == "sac" || key == "sacs") return "sacs";
  if (key == "kg") return "kg";
  const std::string_view typed = french::trim(unit);
  return typed.empty() ? "unité non renseignée" : std::string(typed);
}

namespace {

// A missing or unreadable number counts as 0; negative ones pass through, so callers limit them
// where needed.
double numberOf(const Json& v) { return quantity(v).value_or(0); }

// Registers repeat the same few place and species names: each distinct text is folded once.
class Folder {
 public:
  const std::string& operator()(std::string_view text) {
    auto it = memo_.find(text);
    if (it == memo_.end()) it = memo_.emplace(std::string(text), french::fold(text)).first;
    return it->second;
  }

 private:
  TextMap<std::string> memo_;
};

// The separators keep different splits apart: "ab" with "c" and "a" with "bc" give two keys. All
// parts must already be folded, as both the filling of farmPlaces and its lookups do.
std::string placeKey(std::string_view region, std::string_view commune, std::string_view departement) {
  std::string k(region);
  k += '\x1f';
  k += commune;
  k += '\x1f';
  k += departement;
  return k;
}

// Gives the region's position in kRegions, or -1 for a name not in that list. The folded names are
// made on the first call and reused; they keep the order of kRegions, since the result indexes the
// figures per region.
int regionIndexOf(std::string_view key) {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (auto r : kRegions) k.push_back(french::fold(r));
    return k;
  }();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return static_cast<int>(i);
  return -1;
}

// Keeps each name twice: as typed, for the choice lists, and folded, for comparisons.
NationalData::Place placeOf(const Json& r, Folder& fold) {
  NationalData::Place p;
  p.region = std::string(trimmedText(r["region"]));
  p.departement = std::string(trimmedText(r["departement"]));
  p.commune = std::string(trimmedText(r["commune"]));
  p.regionKey = fold(p.region);
  p.departementKey = fold(p.departement);
  p.communeKey = fold(p.commune);
  p.regionIndex = regionIndexOf(p.regionKey);
  return p;
}

// Folded filter values, made once per computation.
struct Keys {
  std::string region, departement, commune, species;
  std::vector<std::string> sectorSpecies;
  bool sectorHasList = false;
};

Keys keysOf(const NationalFilters& f) {
  Keys k{french::fold(f.region), french::fold(f.departement), french::fold(f.commune), french::fold(f.species), {}, false};
  const Sector& s = sectorOf(f.sector);
  // Recorded apart from the folded list so that a sector without species is read as open to all
  // and not as matching nothing.
  k.sectorHasList = !s.species.empty();
  for (auto name : s.species) k.sectorSpecies.push_back(french::fold(name));
  return k;
}

bool inSector(const Keys& k, std::string_view speciesKey) {
  return !k.sectorHasList ||
         std::find(k.sectorSpecies.begin(), k.sectorSpecies.end(), speciesKey) != k.sectorSpecies.end();
}

// Both conditions must hold: a species chosen outside the chosen sector gives no result.
bool speciesPasses(const Keys& k, std::string_view speciesKey) {
  return inSector(k, speciesKey) && (k.species.empty() || k.species == speciesKey);
}

// A grower carries no department of its own: it takes the one of a farm of
// the same region and commune.
bool departementMatches(const NationalData& d, const NationalData::Place& p, std::string_view key, bool grower) {
  // A grower without a department passes for any department that has a farm in the same region and
  // commune. If farms there name two departments, the grower is found under either one.
  if (p.departementKey == key) return true;
  return grower && p.departementKey.empty() && d.farmPlaces.count(placeKey(p.regionKey, p.communeKey, key)) > 0;
}

// Each filter that is set must match, and an empty one is passed over. The grower flag only
// matters for the department.
bool territoryPasses(const NationalData& d, const Keys& k, const NationalData::Place& p, bool grower) {
  if (!k.region.empty() && p.regionKey != k.region) return false;
  if (!k.departement.empty() && !departementMatches(d, p, k.departement, grower)) return false;
  if (!k.commune.empty() && p.communeKey != k.commune) return false;
  return true;
}

// Gives null for a record tied to neither a farm nor a grower; callers must test for it.
const NationalData::Place* placeOf(const NationalData& d, const NationalData::Anchor& a) {
  switch (a.kind) {
    case NationalData::Anchor::Farm: return &d.farms[a.index];
    case NationalData::Anchor::Grower: return &d.growers[a.index];
    default: return nullptr;
  }
}

bool anchorPasses(const NationalData& d, const Keys& k, const NationalData::Anchor& a) {
  const NationalData::Place* p = placeOf(d, a);
  // A record without a place counts in the unfiltered totals but drops out as soon as any
  // territory filter is set, since nothing shows where it belongs.
  if (!p) return k.region.empty() && k.departement.empty() && k.commune.empty();
  return territoryPasses(d, k, *p, a.kind == NationalData::Anchor::Grower);
}

}  // namespace

// Growers and farms are read first because cycles and harvests are anchored to them, and cycles
// come before harvests because a harvest can take its species from its cycle.
NationalData loadNational(RecordStore& store) {
  NationalData d;
  Folder fold;
  // The keys are views into the rows read below, which stay unchanged until the function ends.
  // References to the labels remain valid when more units are added.
  std::unordered_map<std::string_view, std::string> units;  // unit labels by unit as stored
  auto unitOf = [&units](std::string_view unit) -> const std::string& {
    auto it = units.find(unit);
    if (it == units.end()) it = units.emplace(unit, unitLabel(unit)).first;
    return it->second;
  };
  auto rows = [&](std::string_view key) {
    ReadRowsResult r = store.readRows(key);
    // A list that cannot be read counts as empty, so the other figures are still produced.
    return r.error ? Json::array() : std::move(r.rows);
  };
  const Json growers = rows(keys::maraichers), farms = rows(keys::exploitations), harvests = rows(keys::production),
             stocks = rows(keys::stocks);
  const Json cycles = store.readCollection(keys::cultures);
  d.lots = rows(keys::transformation).size();

  std::unordered_map<std::string_view, std::size_t> growerById, farmById, cycleById;
  for (const Json& g : growers.items()) {
    // The size is taken before the record is added, so it is that record's position. With a
    // repeated id, links go to the first record, but each one is still stored and counted.
    growerById.try_emplace(textOf(g["id"]), d.growers.size());
    d.growers.push_back(placeOf(g, fold));
  }
  for (const Json& f : farms.items()) {
    farmById.try_emplace(textOf(f["id"]), d.farms.size());
    d.farms.push_back(placeOf(f, fold));
    const NationalData::Place& p = d.farms.back();
    // Runs parallel to d.farms: both get one entry per farm, so the same index serves for the two.
    // A negative area counts as 0.
    d.farmArea.push_back(std::max(0.0, numberOf(f["superficie"])));
    // Remembers which departments have a farm in each commune; this is what lets a record without
    // a department be found by one.
    d.farmPlaces.insert(placeKey(p.regionKey, p.communeKey, p.departementKey));
  }
  // The farm comes first, and the grower is used only when the farm's id is empty or unknown. With
  // neither, the anchor is returned as it was made, without a link.
  auto anchorOf = [&](const Json& r) {
    NationalData::Anchor a;
    const std::string_view farm = trimmedText(r["exploitationId"]);
    if (auto it = farmById.find(farm); !farm.empty() && it != farmById.end())
      return NationalData::Anchor{NationalData::Anchor::Farm, it->second};
    const std::string_view grower = textOf(r["maraicherId"]);
    if (auto it = growerById.find(grower); !grower.empty() && it != growerById.end())
      return NationalData::Anchor{NationalData::Anchor::Grower, it->second};
    return a;
  };
  for (const Json& c : cycles.items()) {
    NationalData::Cycle cy;
    cy.running = textOf(c["statut"]) == "En cours";
    cy.espece = std::string(trimmedText(c["espece"]));
    cy.especeKey = fold(cy.espece);
    const double s = numberOf(c["surface"]);
    cy.surface = s > 0 ? s : 0;
    cy.anchor = anchorOf(c);
    // Also taken before the push, so that harvests can find their cycle by position.
    cycleById.try_emplace(c.str("id"), d.cycles.size());
    d.cycles.push_back(std::move(cy));
  }
  for (const Json& h : harvests.items()) {
    NationalData::Harvest hv;
    hv.anchor = anchorOf(h);
    // The linked cycle's species wins over the product name: a harvest named "Tomate cerise" on a
    // "Tomate" cycle is filtered as tomate. Without a known cycle, the folded product name serves
    // as the species.
    if (auto it = cycleById.find(textOf(h["cultureId"])); h["cultureId"].isString() && it != cycleById.end())
      hv.speciesKey = d.cycles[it->second].especeKey;
    else
      hv.speciesKey = fold(trimmedText(h["produit"]));
    std::string_view produit = trimmedText(h["produit"]);
    if (produit.empty()) produit = "Produit non renseigné";
    // The unit is part of the label, and computeNational sums by label, so kilos and tonnes of one
    // product stay on separate lines.
    hv.label = std::string(produit) + " · " + unitOf(textOf(h["unite"]));
    hv.quantity = std::max(0.0, numberOf(h["quantite"]));
    d.harvests.push_back(std::move(hv));
  }
  d.stockLines = stocks.size();
  for (const Json& s : stocks.items()) {
    const double q = numberOf(s["quantite"]), threshold = numberOf(s["seuilAlerte"]);
    // Without a threshold there is no alert. Otherwise reaching it is enough: 5 left with a
    // threshold of 5 alerts, 6 does not.
    if (threshold <= 0 || q > threshold) continue;
    std::string_view produit = trimmedText(s["produit"]);
    if (produit.empty()) produit = "Produit non renseigné";
    const std::string& unit = unitOf(textOf(s["unite"]));
    d.alerts.push_back("⚠️ " + std::string(produit) + " — " + french::number(q, 2) + " " + unit +
                       " · Seuil : " + french::number(threshold, 2) + " " + unit);
  }
  return d;
}

// Goes through each list once and applies the filters. The counts by region for growers and farms
// are taken outside the territory test, so choosing a region does not empty the others.
NationalFigures computeNational(const NationalData& d, const NationalFilters& filters) {
  NationalFigures f;
  const Keys k = keysOf(filters);
  for (const auto& g : d.growers) {
    if (territoryPasses(d, k, g, true)) ++f.growers;
    if (g.regionIndex >= 0) ++f.regions[g.regionIndex].growers;
  }
  for (std::size_t i = 0; i < d.farms.size(); ++i) {
    const auto& p = d.farms[i];
    if (territoryPasses(d, k, p, false)) {
      ++f.farms;
      f.siteSurface = numbers::addQuantity(f.siteSurface, d.farmArea[i]);
    }
    if (p.regionIndex >= 0) ++f.regions[p.regionIndex].farms;
  }
  // Maps a name to its position in f.bySpecies. The views point into d or into literals, both of
  // which outlive this function.
  std::unordered_map<std::string_view, std::size_t> speciesIndex;
  for (const auto& c : d.cycles) {
    // Only running cycles of the chosen sector and species count, also for the regions' surface.
    if (!c.running || !speciesPasses(k, c.especeKey)) continue;
    // Done before the territory test, so each region keeps its cultivated surface whichever place
    // is selected.
    if (const auto* p = placeOf(d, c.anchor); p && p->regionIndex >= 0)
      f.regions[p->regionIndex].surface = numbers::addQuantity(f.regions[p->regionIndex].surface, c.surface);
    if (!anchorPasses(d, k, c.anchor)) continue;
    ++f.cycles;
    f.cultivated = numbers::addQuantity(f.cultivated, c.surface);
    const std::string_view name = c.espece.empty() ? std::string_view("Espèce non renseignée") : c.espece;
    auto [it, added] = speciesIndex.try_emplace(name, f.bySpecies.size());
    if (added) f.bySpecies.emplace_back(std::string(name), 0.0);
    f.bySpecies[it->second].second = numbers::addQuantity(f.bySpecies[it->second].second, c.surface);
  }
  // With no sector or species restriction each harvest would pass, so the test is skipped.
  const bool everySpecies = filters.sector == "toutes" && filters.species.empty();
  std::unordered_map<std::string_view, std::size_t> productIndex;
  for (const auto& h : d.harvests) {
    if (!anchorPasses(d, k, h.anchor)) continue;
    if (!everySpecies && !speciesPasses(k, h.speciesKey)) continue;
    // Counted before the product list is shortened, so this total includes harvests whose product
    // is not shown.
    ++f.harvests;
    auto [it, added] = productIndex.try_emplace(h.label, f.byProduct.size());
    if (added) f.byProduct.emplace_back(h.label, 0.0);
    f.byProduct[it->second].second = numbers::addQuantity(f.byProduct[it->second].second, h.quantity);
  }
  auto largestFirst = [](const auto& a, const auto& b) { return a.second > b.second; };
  std::stable_sort(f.byProduct.begin(), f.byProduct.end(), largestFirst);
  // Cut only after sorting, so the 12 largest remain; being stable, the sort keeps equal totals in
  // the order first met. The species list is left whole.
  if (f.byProduct.size() > 12) f.byProduct.resize(12);
  std::stable_sort(f.bySpecies.begin(), f.bySpecies.end(), largestFirst);
  return f;
}

// Takes pairs of shown name and folded key. Of several spellings with one key the first met is
// kept, and empty names are dropped. The result owns its strings, while the set only holds views
// of the caller's keys.
std::vector<std::string> choiceList(const std::vector<std::pair<std::string_view, std::string_view>>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (auto [n, key] : names) {
    if (n.empty()) continue;
    if (seen.insert(key).second) out.emplace_back(n);
  }
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return french::compare(a, b) < 0;
  });
  return out;
}

// An empty region offers the departments of all farms. Growers are not read here.
std::vector<std::string> departementChoices(const NationalData& d, std::string_view region) {
  const std::string key = french::fold(region);
  std::vector<std::pair<std::string_view, std::string_view>> names;
  for (const auto& p : d.farms)
    if (key.empty() || p.regionKey == key) names.emplace_back(p.departement, p.departementKey);
  return choiceList(names);
}

std::vector<std::string> communeChoices(const NationalData& d, std::string_view region, std::string_view departement) {
  const std::string regionKey = french::fold(region), depKey = french::fold(departement);
  std::vector<std::pair<std::string_view, std::string_view>> names;
  auto consider = [&](const NationalData::Place& p) {
    if (!regionKey.empty() && p.regionKey != regionKey) return;
    // Follows the idea of departementMatches, but for farms as well: a place without a department
    // is kept when some farm of its region and commune has the chosen one.
    if (!depKey.empty() && p.departementKey != depKey &&
        !(p.departementKey.empty() && d.farmPlaces.count(placeKey(p.regionKey, p.communeKey, depKey))))
      return;
    names.emplace_back(p.commune, p.communeKey);
  };
  // Farms come first, so their spelling of a commune is the one shown when a grower writes it
  // differently.
  for (const auto& p : d.farms) consider(p);
  for (const auto& p : d.growers) consider(p);
  return choiceList(names);
}

// Only the sector is set, so keysOf leaves the other keys empty. Finished cycles are included too,
// so a species may be offered although no running cycle has it.
std::vector<std::string> speciesChoices(const NationalData& d, std::string_view sector) {
  NationalFilters f;
  f.sector = std::string(sector);
  const Keys k = keysOf(f);
  std::vector<std::pair<std::string_view, std::string_view>> names;
  for (const auto& c : d.cycles)
    if (inSector(k, c.especeKey)) names.emplace_back(c.espece, c.especeKey);
  return choiceList(names);
}

}  // namespace norvel::decision
