// Register families of the fields: structure, growers and farms, plots,
// clients, seed lots, crop cycles with the nursery, crop protection,
// monitoring, irrigation and harvests.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "bench/generator_world.h"
#include "core/catalogs.h"

namespace norvel::bench::gen {

using namespace std::string_view_literals;

namespace {

// When a register's record was created: most at the start of the period
// (the cooperative enters what it already has), the others as they come.
Ms registration(World& w, Rng& rng, double initialShare, Day notBefore) {
  // With initialShare 0.7, about seven records in ten fall on days 0 to 44 of the period. The rest
  // spread from the start up to 30 days before the end: over 365 days, that is days 0 to 334. The
  // max keeps the range non-empty for a very short period.
  Day day;
  if (rng.chance(initialShare))
    day = w.start + static_cast<Day>(rng.below(45));
  else
    day = w.start + static_cast<Day>(rng.below(static_cast<std::uint64_t>(std::max(1, w.plan.days - 30))));
  // A day that is too early is raised to notBefore and not drawn again, so records can gather on
  // that day. The time of day is added afterwards, and the result is capped at the present
  // instant.
  day = std::max(day, notBefore);
  return std::min(w.stamp(rng, day), w.now);
}

std::string_view crop(int index) { return catalogs::crops()[static_cast<std::size_t>(index)]; }

// Coordinates are stored as text with five decimals, about one metre of latitude, so 13.5 becomes
// 13.50000. Plots without a position use an empty string in the same field.
std::string coordinate(double value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.5f", value);
  return buf;
}

// Crops picked several times over weeks, and how many passes a cycle gives.
double basePasses(std::string_view c) {
  // The values are averages, hence the fractions: makeHarvests scales them and draws a whole
  // number of passes around the result. The keys view string literals, which live as long as the
  // program, so the static map can hold them.
  static const std::map<std::string_view, double> passes = {
      {"Tomate", 7},      {"Oignon", 1.3},  {"Chou", 2},        {"Laitue", 1.5},         {"Piment", 7},
      {"Poivron", 6},     {"Aubergine", 7}, {"Gombo", 8},       {"Carotte", 1.3},        {"Pomme de terre", 1.2},
      {"Pastèque", 2},    {"Concombre", 5}, {"Courgette", 5},   {"Haricot vert", 4},     {"Amarante", 3},
      {"Moringa", 6},     {"Autre", 2}};
  const auto it = passes.find(c);
  // A crop absent from the table counts as two passes, which also places it below the threshold of
  // pickedOverWeeks.
  return it == passes.end() ? 2 : it->second;
}

// With the threshold at 3, Amarante counts as picked over weeks and Pastèque, at 2, does not.
// makeCropCycles uses the answer to choose between a harvest window of 25 to 60 days and one of 0
// to 10.
bool pickedOverWeeks(std::string_view c) { return basePasses(c) >= 3; }

// The cold season runs from October to February across the turn of the year, which is why its test
// joins two ranges with "or". March to May is the hot season, and June to September falls through
// to the rains.
std::string season(Day day) {
  const int m = monthOf(day);
  if (m >= 10 || m <= 2) return "saison froide";
  if (m <= 5) return "saison chaude";
  return "hivernage";
}

constexpr std::array kMainVegetables = {"Tomate"sv,         "Oignon"sv,         "Chou"sv,     "Laitue"sv,
                                        "Piment / poivron"sv, "Aubergine"sv,    "Gombo"sv,    "Carotte"sv,
                                        "Pomme de terre"sv, "Légumes-feuilles"sv, "Cucurbitacées (pastèque, concombre)"sv,
                                        "Plusieurs légumes"sv, "Autre"sv};
// Entry i is the weight of kMainVegetables[i], so the two arrays must change together. The weights
// add up to 100 and can be read as percentages: 24 for Oignon is about one grower in four.
constexpr std::array<double, 13> kMainVegetableWeights = {22, 24, 8, 5, 6, 3, 4, 3, 4, 4, 3, 12, 2};

}  // namespace

// ---------------------------------------------------------------- structure and fiscal settings

void makeStructure(World& w) {
  // Each family asks for a random stream under its own name. Within a stream the sequence of draws
  // decides the data: one draw more or less changes what follows it for the same seed.
  Rng rng = w.rng("structure");
  const bool large = w.size == Size::L;
  w.structure = Json::object({{"nom", large ? "Union des coopératives maraîchères du fleuve" : "Coopérative maraîchère de Kollo"},
                              {"type", "Coopérative"},
                              {"region", "Tillabéri"},
                              {"commune", "Kollo"},
                              {"responsable", "Hadiza Moussa"}});
  // The rates are percentages. The ids of these two taxes are the only random values in this step;
  // the names and rates are the same for each seed.
  Json taxes = Json::array();
  taxes.push_back(Json::object({{"id", uuid(rng)}, {"nom", "TVA"}, {"taux", 19}}));
  taxes.push_back(Json::object({{"id", uuid(rng)}, {"nom", "Taxe communale"}, {"taux", 1.5}}));
  w.fiscalite = Json::object({{"pays", "Niger"}, {"identifiantFiscal", "NIF 28457/R"}, {"taxes", taxes}});
}

// ---------------------------------------------------------------- growers and farms

void makeGrowersAndFarms(World& w) {
  Rng rng = w.rng("growers");
  const auto all = places();
  // A cooperative of Kollo: most members nearby; the large union spreads wider.
  std::vector<double> placeWeights(all.size(), w.size == Size::L ? 3.0 : 0.4);
  // Entries 0, 1 and 4 override the even base weight, so the list of places needs at least five
  // entries and its order matters. In size S, place 0 weighs 60 against 0.4 for an ordinary one;
  // in size L the gap narrows to 20 against 3.
  placeWeights[0] = w.size == Size::L ? 20 : 60;
  placeWeights[1] = w.size == Size::L ? 12 : 20;
  placeWeights[4] = w.size == Size::L ? 10 : 6;

  for (int i = 0; i < w.plan.growers; ++i) {
    Grower g;
    g.at = registration(w, rng, 0.7, w.start);
    g.id = uuid(rng);
    const bool woman = rng.chance(0.45);
    const std::string prenom(woman ? rng.pick(femaleFirstNames()) : rng.pick(maleFirstNames()));
    const std::string nom(rng.pick(familyNames()));
    g.name = prenom + " " + nom;
    const int place = static_cast<int>(rng.weighted(placeWeights));
    const Place& p = all[static_cast<std::size_t>(place)];
    // The elements of a braced list are evaluated from left to right, so draws made inside it
    // happen in field order. Moving a field that draws a value changes the generated data. A value
    // repeated in a pick array weighs more: Adulte fills two of the four age entries.
    g.json = Json::object({{"nom", nom},
                           {"prenom", prenom},
                           {"sexe", woman ? "Femme" : "Homme"},
                           {"categorieAge", rng.pick(std::array{""sv, "Jeune"sv, "Adulte"sv, "Adulte"sv})},
                           {"telephone", rng.chance(0.85) ? phoneNumber(rng) : std::string()},
                           {"region", p.region},
                           {"commune", p.commune},
                           {"village", rng.pick(p.villages)},
                           {"especePrincipale", kMainVegetables[rng.weighted(kMainVegetableWeights)]},
                           {"statut", rng.chance(0.93) ? "Actif" : "Inactif"},
                           {"id", g.id},
                           {"code", ""},
                           {"createdAt", isoInstant(g.at)}});
    g.place = place;
    w.growers.push_back(std::move(g));
  }

  // Each list of choices here is followed by its weights in the same order, and each set of
  // weights adds up to 100. The names are compared further down to word the farm's name, so a
  // changed spelling must be changed there too.
  constexpr std::array kTypes = {"Individuelle"sv, "Familiale"sv, "Coopérative"sv, "Entreprise"sv, "Autre"sv};
  constexpr std::array<double, 5> kTypeWeights = {50, 30, 12, 3, 5};
  constexpr std::array kSystems = {"Plein champ"sv,          "Sous abri (serre, tunnel)"sv, "Périmètre irrigué collectif"sv,
                                   "Jardin familial"sv,      "Maraîchage urbain"sv,        "Agroécologique / biologique"sv};
  constexpr std::array<double, 6> kSystemWeights = {40, 3, 25, 15, 10, 7};
  constexpr std::array kWater = {"Puits"sv, "Forage"sv, "Fleuve / mare"sv, "Barrage / retenue"sv, "Réseau d'eau"sv, "Pluie"sv};
  constexpr std::array<double, 6> kWaterWeights = {40, 25, 20, 8, 5, 2};
  constexpr std::array kOrientations = {"Légumes frais"sv, "Légumes-feuilles"sv,   "Oignon"sv,   "Tomate"sv,  "Pomme de terre"sv,
                                        "Pépinière (plants)"sv, "Semences"sv, "Mixte"sv, "Autre"sv};
  constexpr std::array<double, 9> kOrientationWeights = {35, 6, 15, 12, 4, 3, 1, 22, 2};

  // Counts how often each base name has been given, so that farms can be told apart by name.
  std::map<std::string, int> names;
  for (int i = 0; i < w.plan.farms; ++i) {
    // Every grower has a farm; the others go to growers who work several sites.
    const int grower = i < w.plan.growers ? i : static_cast<int>(rng.below(static_cast<std::uint64_t>(w.plan.growers)));
    // The farm copies the grower's id and may take its place and village, so the growers must be
    // complete. With 10 growers and 13 farms, farms 0 to 9 go to growers 0 to 9 and the last three
    // to growers drawn at random.
    const Grower& g = w.growers[static_cast<std::size_t>(grower)];
    Farm f;
    f.grower = grower;
    // A first farm is entered 5 to 45 minutes after its grower, as if in the same sitting. Further
    // farms get a registration day of their own, at the earliest the day after the grower's.
    f.at = i < w.plan.growers ? g.at + 5 * kMsPerMinute + static_cast<Ms>(rng.below(40 * kMsPerMinute))
                              : registration(w, rng, 0.3, dayOf(g.at) + 1);
    // The cap keeps a farm out of the future when its grower was entered at the very end of the
    // period.
    f.at = std::min(f.at, w.now - kMsPerMinute);
    f.place = rng.chance(0.9) ? g.place : static_cast<int>(rng.weighted(placeWeights));
    const Place& p = all[static_cast<std::size_t>(f.place)];
    // The grower's village is taken only if the farm lies in the same place; otherwise the village
    // would not belong to the commune written beside it. Even then one farm in five draws from the
    // place's list, which may give the same village again.
    f.village = std::string(rng.chance(0.8) && f.place == g.place ? g.json.str("village") : rng.pick(p.villages));
    f.id = uuid(rng);
    const std::string_view type = kTypes[rng.weighted(kTypeWeights)];
    std::string nom;
    if (type == "Coopérative")
      nom = "Périmètre maraîcher de " + f.village;
    else if (type == "Familiale")
      nom = "Jardin familial " + std::string(g.json.str("nom"));
    else if (type == "Entreprise")
      nom = "Ferme " + std::string(g.json.str("nom")) + " & Fils";
    else if (rng.chance(0.5))
      nom = "Jardin de " + g.name;
    else
      nom = "Site maraîcher de " + f.village;
    // The first farm with a name keeps it bare and later ones are numbered from 2: a second "Ferme
    // Moussa & Fils" becomes "Ferme Moussa & Fils 2". The count is kept under the base name, so a
    // third gets 3.
    if (const int n = ++names[nom]; n > 1) nom += " " + std::to_string(n);
    f.nom = nom;
    // The surface stays 0 and the code blank until fillCodes runs, since the surface depends on
    // plots that do not exist yet.
    f.json = Json::object({{"nom", nom},
                           {"maraicherId", g.id},
                           {"type", type},
                           {"systeme", kSystems[rng.weighted(kSystemWeights)]},
                           {"sourceEau", kWater[rng.weighted(kWaterWeights)]},
                           {"region", p.region},
                           {"departement", p.departement},
                           {"commune", p.commune},
                           {"village", f.village},
                           {"superficie", 0},
                           {"orientation", kOrientations[rng.weighted(kOrientationWeights)]},
                           {"statut", rng.chance(0.95) ? "Actif" : "Inactif"},
                           {"id", f.id},
                           {"code", ""},
                           {"createdAt", isoInstant(f.at)}});
    w.farms.push_back(std::move(f));
  }
}

// ---------------------------------------------------------------- plots

void makePlots(World& w) {
  Rng rng = w.rng("plots");
  const auto types = catalogs::plotTypes();  // Planche, plein champ, serre, ombrière, pépinière, verger
  // These weights follow the order of catalogs::plotTypes(), and the switch below relies on the
  // same order. They apply only after each farm has received its first plot.
  constexpr std::array<double, 6> kTypeWeights = {45, 33, 3, 4, 9, 6};
  const auto systems = catalogs::irrigationSystems();  // goutte, aspersion, arrosoir, raie, pluvial
  // One row for each plot type and one column for each irrigation system, both in catalogue order.
  // A greenhouse, row 2, gets drip in 80 cases out of 100 and sprinklers in 20; a 0 rules the
  // pairing out, such as rain-fed beds.
  const std::array<std::array<double, 5>, 6> kIrrigationWeights = {{
      {25, 10, 50, 15, 0}, {20, 15, 10, 45, 10}, {80, 20, 0, 0, 0}, {40, 0, 60, 0, 0}, {0, 10, 90, 0, 0}, {40, 0, 0, 40, 20}}};
  constexpr std::array kNotes = {""sv, ""sv, ""sv, "Sol sablo-argileux, clôture en grillage"sv, "Proche du puits"sv,
                                 "Haie vive d'euphorbe contre la divagation"sv, "Sol sableux, brise-vent au nord"sv,
                                 "Bas-fond inondable en hivernage"sv};
  // Numbers the plots of one type within one farm, so names start again from the beginning in each
  // farm.
  std::map<std::pair<int, int>, int> perFarmType;
  for (int i = 0; i < w.plan.plots; ++i) {
    // As with farms and growers, the first plots go one to each farm so that none is left without
    // land, and the remaining ones are spread at random.
    const int farm = i < w.plan.farms ? i : static_cast<int>(rng.below(static_cast<std::uint64_t>(w.plan.farms)));
    const Farm& f = w.farms[static_cast<std::size_t>(farm)];
    // The first plot of a farm is a field; nurseries and orchards come later.
    const int type = i < w.plan.farms ? static_cast<int>(rng.below(2)) : static_cast<int>(rng.weighted(kTypeWeights));
    const int n = ++perFarmType[{farm, type}];
    std::string nom;
    int beds = 1;
    double surface = 0;
    switch (type) {
      case 0:
        // The second set of beds on a farm is "Planches B". After 26 sets the letter starts again
        // at A.
        nom = "Planches " + std::string(1, static_cast<char>('A' + (n - 1) % 26));
        beds = rng.range(4, 20);
        // Each bed counts for 10 m², so 4 to 20 beds give 40 to 200 m². makeCropCycles relies on
        // this when it rounds the planted surface of such a plot to whole tens.
        surface = beds * 10.0;
        break;
      case 1:
        nom = "Parcelle " + std::to_string(n);
        // Open fields and orchards are not divided into beds and store 0. Their surface is drawn
        // directly and rounded to 50 m².
        beds = 0;
        surface = roundTo(rng.uniform(200, 5000), 50);
        break;
      case 2:
        nom = "Serre " + std::to_string(n);
        beds = rng.range(4, 10);
        surface = roundTo(rng.uniform(100, 400), 10);
        break;
      case 3:
        nom = "Ombrière " + std::to_string(n);
        beds = rng.range(2, 8);
        surface = roundTo(rng.uniform(50, 300), 10);
        break;
      case 4:
        nom = n == 1 ? "Pépinière" : "Pépinière " + std::to_string(n);
        beds = rng.range(1, 4);
        surface = roundTo(rng.uniform(20, 100), 5);
        break;
      default:
        nom = n == 1 ? "Verger" : "Verger " + std::to_string(n);
        beds = 0;
        surface = roundTo(rng.uniform(500, 3000), 50);
    }
    Plot p;
    p.farm = farm;
    // A first plot follows its farm by 10 to 70 minutes. For the others, registration only
    // guarantees the farm's day and could land at an earlier hour of it, which the next line
    // corrects.
    p.at = i < w.plan.farms ? f.at + 10 * kMsPerMinute + static_cast<Ms>(rng.below(kMsPerHour))
                            : registration(w, rng, 0.5, dayOf(f.at));
    // The inner max puts the plot at least a minute after its farm, and the outer min then holds
    // it in the past. The min is applied last, so it wins when the two disagree.
    p.at = std::min(std::max(p.at, f.at + kMsPerMinute), w.now - kMsPerMinute);
    p.id = uuid(rng);
    p.surface = surface;
    p.type = types[static_cast<std::size_t>(type)];
    p.irrigation = systems[rng.weighted(kIrrigationWeights[static_cast<std::size_t>(type)])];
    const Place& place = places()[static_cast<std::size_t>(f.place)];
    // Drawn once for both coordinates, so a plot has a latitude and a longitude or neither. The
    // shift of up to 0.08 degrees moves it by at most about 9 km in latitude from the centre of
    // its place.
    const bool located = rng.chance(0.6);
    const std::string createdAt = isoInstant(p.at);
    p.json = Json::object({{"nom", nom},
                           {"type", p.type},
                           {"exploitationId", f.id},
                           {"surface", surface},
                           {"nbPlanches", beds},
                           {"irrigation", p.irrigation},
                           {"reposMinJours", rng.pick(std::array{7, 7, 7, 14, 21})},
                           {"region", place.region},
                           {"commune", place.commune},
                           {"village", f.village},
                           {"latitude", located ? coordinate(place.lat + rng.uniform(-0.08, 0.08)) : std::string()},
                           {"longitude", located ? coordinate(place.lon + rng.uniform(-0.08, 0.08)) : std::string()},
                           {"statut", rng.chance(0.97) ? "Actif" : "Inactif"},
                           {"observations", rng.pick(kNotes)},
                           {"id", p.id},
                           {"code", ""},
                           {"createdAt", createdAt},
                           {"updatedAt", createdAt}});
    w.plots.push_back(std::move(p));
  }
}

// ---------------------------------------------------------------- clients

void makeClients(World& w) {
  Rng rng = w.rng("clients");
  constexpr std::array kMarkets = {"Marché de Katako"sv, "Petit marché"sv, "Marché de Wadata"sv, "Marché de Kollo"sv,
                                   "Marché de Say"sv, "Marché de Dosso"sv, "Marché de Harobanda"sv};
  constexpr std::array kBusinesses = {"Restaurant Le Pilier"sv,  "Hôtel Gaweye"sv,      "Supermarché Score"sv,
                                      "Restaurant La Cascade"sv, "Hôtel Terminus"sv,    "Cantine du lycée Issa Korombé"sv,
                                      "Supermarché Haddad"sv,    "Restaurant Le Toit"sv, "Traiteur Sahel Saveurs"sv,
                                      "Hôpital national de Niamey"sv, "Camp des sapeurs-pompiers"sv, "ONG Karkara"sv};
  constexpr std::array kNotes = {""sv, ""sv, ""sv, "Revendeuse de légumes"sv, "Paie à la fin du mois"sv,
                                 "Commande chaque semaine"sv, "Grossiste, vient avec son camion"sv};
  std::set<std::string> taken;  // names are unique without regard to case; ours differ in spelling already
  for (int i = 0; i < w.plan.clients; ++i) {
    std::string nom;
    const double r = rng.uniform();
    // One draw splits the clients: 55% private persons, 25% wholesalers, 10% businesses and 10%
    // school canteens. The business list is short, so repeated names are expected there and are
    // numbered below.
    if (r < 0.55) {
      nom = personName(rng);
    } else if (r < 0.8) {
      nom = "Grossiste " + std::string(rng.pick(familyNames())) + " (" + std::string(rng.pick(kMarkets)) + ")";
    } else if (r < 0.9) {
      nom = std::string(rng.pick(kBusinesses));
    } else {
      const Place& p = rng.pick(places());
      nom = "Cantine scolaire de " + std::string(rng.pick(p.villages));
    }
    // insert both tests the name and reserves it, so the loop ends at the first free one. The
    // number restarts from 2 for each client and climbs past those already taken.
    for (int n = 2; !taken.insert(nom).second; ++n) {
      // Cuts off the number added on the previous turn, so a third "Petit" becomes "Petit n°3" and
      // not "Petit n°2 n°3". On the first turn there is usually nothing to cut and the whole name
      // is kept.
      const std::string base = nom.substr(0, nom.rfind(" n°") == std::string::npos ? nom.size() : nom.rfind(" n°"));
      nom = base + " n°" + std::to_string(n);
    }
    Client c;
    c.at = registration(w, rng, 0.3, w.start);
    c.nom = nom;
    std::string adresse;
    if (rng.chance(0.7)) {
      const Place& p = rng.pick(places());
      adresse = rng.chance(0.5) ? std::string(rng.pick(kMarkets)) + ", Niamey" : "Quartier " + std::string(rng.pick(p.villages)) + ", " + std::string(p.commune);
    }
    // The name was settled above, so the stored record and c.nom agree. Sales copy the client's
    // name into their texts, which makes that agreement matter.
    c.json = Json::object({{"id", uuid(rng)},
                           {"code", ""},
                           {"nom", nom},
                           {"telephone", rng.chance(0.8) ? phoneNumber(rng) : std::string()},
                           {"adresse", adresse},
                           {"observations", rng.pick(kNotes)},
                           {"createdAt", isoInstant(c.at)}});
    w.clients.push_back(std::move(c));
  }
  // Sales look for the clients known at their time: keep them in creation order.
  std::stable_sort(w.clients.begin(), w.clients.end(), [](const Client& a, const Client& b) { return a.at < b.at; });
}

// ---------------------------------------------------------------- seed lots

namespace {

constexpr std::array kSeedSuppliers = {"Agrimex Niger"sv, "Tropicasem"sv, "Technisem"sv, "Semencier de Kollo"sv,
                                       "Agro-dealer de Katako"sv, "Coopérative (production propre)"sv, "Sahel Semences"sv};

struct SeedUnit {
  std::string_view unit;
  double lo, hi, step, price;  // quantity range and FCFA per unit
};

// The unit, the range and the price belong together: Oignon seed costs 28000 per kg or 30 per
// gram, nearly the same by weight. Change the unit of a line and its three ranges and its price
// must follow. Lots entered by hand use everything but the price.
SeedUnit seedUnit(Rng& rng, std::string_view c) {
  if (c == "Pomme de terre") return {"tubercules (kg)", 100, 800, 50, 650};
  if (c == "Oignon" || c == "Carotte" || c == "Amarante") return rng.chance(0.6) ? SeedUnit{"kg", 1, 8, 0.5, 28000} : SeedUnit{"g", 100, 1000, 50, 30};
  if (c == "Haricot vert" || c == "Gombo" || c == "Pastèque") return {"kg", 2, 25, 1, 6000};
  if (c == "Moringa") return {"graines", 500, 5000, 100, 3};
  return rng.chance(0.7) ? SeedUnit{"g", 50, 500, 10, 45} : SeedUnit{"sachets", 2, 30, 1, 1800};
}

}  // namespace

void makeSeedLots(World& w) {
  Rng rng = w.rng("seeds");
  constexpr std::array kNotes = {""sv, ""sv, ""sv, "Conservé au frais"sv, "Sachet entamé"sv, "Lot recommandé par le conseiller"sv};
  // Lots entered by hand.
  for (int i = 0; i < w.plan.seedLots; ++i) {
    SeedLot lot;
    lot.crop = pickCrop(rng);
    const std::string_view c = crop(lot.crop);
    // The purchase may fall on any day of the period, and the moment of entry is then derived from
    // it. This purchase day, not the entry, decides later which cycles could have used the lot.
    lot.bought = w.start + static_cast<Day>(rng.below(static_cast<std::uint64_t>(w.plan.days)));
    lot.at = w.entered(rng, lot.bought, 0.2);
    lot.id = uuid(rng);
    const auto varieties = catalogs::varieties(c);
    const SeedUnit u = seedUnit(rng, c);
    // Only a lot more than 300 days old can be spent, and 70% of those are. The draw sits behind
    // the && and so is not made for recent lots.
    const bool old = lot.bought < w.today - 300;
    const bool spent = old && rng.chance(0.7);
    // A spent lot was last changed 60 to 200 days after its purchase, or now if that comes sooner.
    // An available lot keeps its creation instant, and the record below takes the later of the
    // two, so that an update does not precede the creation.
    const Ms updated = spent ? std::min(w.stamp(rng, lot.bought + rng.range(60, 200)), w.now) : lot.at;
    // Builds a lot number from the two-digit year of purchase and four digits: a lot bought in
    // 2024 with the draw 42 reads L24-0042. It is drawn even when the record then leaves the
    // number blank.
    char numero[24];
    std::snprintf(numero, sizeof numero, "L%02d-%04d", yearOf(lot.bought) % 100, rng.range(1, 9999));
    lot.json = Json::object({{"espece", c},
                             {"variete", varieties.empty() ? ""sv : rng.pick(varieties)},
                             {"fournisseur", rng.pick(kSeedSuppliers)},
                             {"numeroLot", rng.chance(0.8) ? std::string(numero) : std::string()},
                             {"quantite", roundTo(rng.uniform(u.lo, u.hi), u.step)},
                             {"unite", u.unit},
                             {"dateAchat", dateText(lot.bought)},
                             {"datePeremption", rng.chance(0.9) ? dateText(lot.bought + rng.range(300, 720)) : std::string()},
                             {"tauxGermination", rng.range(70, 98)},
                             {"statut", spent ? "Épuisé" : "Disponible"},
                             {"observations", rng.pick(kNotes)},
                             {"id", lot.id},
                             {"code", ""},
                             {"createdAt", isoInstant(lot.at)},
                             {"updatedAt", isoInstant(std::max(updated, lot.at))}});
    w.seedLots.push_back(std::move(lot));
  }
  // Lots bought through the purchases page.
  for (int i = 0; i < w.plan.seedPurchases; ++i) {
    const int cropIndex = pickCrop(rng);
    const std::string_view c = crop(cropIndex);
    const Day day = w.start + static_cast<Day>(rng.below(static_cast<std::uint64_t>(w.plan.days)));
    const SeedUnit u = seedUnit(rng, c);
    const auto varieties = catalogs::varieties(c);
    World::PurchaseOrder order;
    // The order carries the whole purchase to World::addPurchase. Its instant is the moment of
    // entry, derived from the drawn day.
    order.at = w.entered(rng, day, 0.1);
    order.nature = "Semences";
    order.fournisseur = std::string(rng.pick(kSeedSuppliers));
    order.quantity = roundTo(rng.uniform(u.lo, u.hi), u.step);
    order.unite = std::string(u.unit);
    // The quantity times the unit price, varied from -15% to +20% and rounded to 25 FCFA: 4 kg at
    // 28000 with a factor of 1.0 makes 112000. The floor of 25 keeps a tiny order from costing
    // nothing.
    order.amount = std::max(25.0, roundTo(order.quantity * u.price * rng.uniform(0.85, 1.2), 25));
    order.modePaiement = rng.pick(std::array{"Espèces"sv, "Espèces"sv, "Mobile Money"sv, "Virement"sv});
    order.crop = cropIndex;
    char numero[24];
    std::snprintf(numero, sizeof numero, "L%02d-%04d", yearOf(day) % 100, rng.range(1, 9999));
    // The lot is dated from the entry of the order, so that the seed record and the purchase show
    // the same day even when the entry came after the drawn day.
    const Day bought = dayOf(order.at);
    // Supplier, quantity and unit are copied from the order so that the two records cannot
    // disagree. Unlike a lot entered by hand, this one has no id, code, status or instants at this
    // stage.
    order.seedLot = Json::object({{"espece", c},
                                 {"variete", varieties.empty() ? ""sv : rng.pick(varieties)},
                                 {"fournisseur", order.fournisseur},
                                 {"numeroLot", rng.chance(0.7) ? std::string(numero) : std::string()},
                                 {"quantite", order.quantity},
                                 {"unite", order.unite},
                                 {"dateAchat", dateText(bought)},
                                 {"datePeremption", rng.chance(0.85) ? dateText(bought + rng.range(300, 720)) : std::string()},
                                 {"tauxGermination", rng.range(75, 95)}});
    order.observations = rng.chance(0.2) ? "Facture conservée au bureau" : "";
    w.addPurchase(rng, std::move(order));
  }
}

// ---------------------------------------------------------------- crop cycles and nursery

void makeCropCycles(World& w) {
  Rng rng = w.rng("cycles");
  const auto crops = catalogs::crops();
  // Seed lots of each crop by purchase date, to find the one a cycle used.
  std::vector<std::vector<int>> lotsByCrop(crops.size());
  // Groups lot indexes by crop. Indexes, not pointers, are kept here and in the cycles, so a
  // reference stays good if the vector grows and moves its elements.
  for (std::size_t i = 0; i < w.seedLots.size(); ++i) lotsByCrop[static_cast<std::size_t>(w.seedLots[i].crop)].push_back(static_cast<int>(i));
  for (auto& lots : lotsByCrop)
    std::sort(lots.begin(), lots.end(), [&](int a, int b) { return w.seedLots[static_cast<std::size_t>(a)].bought < w.seedLots[static_cast<std::size_t>(b)].bought; });
  // Gives the index of a seed lot that a cycle sown on that day could have used, or -1 when there
  // is none. It draws from this function's stream, so the number of calls affects the data too.
  auto lotFor = [&](int cropIndex, Day day) -> int {
    const auto& lots = lotsByCrop[static_cast<std::size_t>(cropIndex)];
    // Finds the first lot bought after the day, so the lots before it were bought on that day or
    // earlier. The binary search relies on the sort by purchase day just above.
    auto it = std::upper_bound(lots.begin(), lots.end(), day, [&](Day d, int lot) { return d < w.seedLots[static_cast<std::size_t>(lot)].bought; });
    const auto known = static_cast<std::size_t>(it - lots.begin());
    // A quarter of the cycles name no lot even when one was at hand. With no known lot the test
    // stops early and no draw is made.
    if (known == 0 || !rng.chance(0.75)) return -1;
    // Picks among the three latest purchases: with 5 known lots the index is 4, 3 or 2, and with a
    // single one it can only be 0.
    return lots[known - 1 - rng.below(std::min<std::size_t>(known, 3))];
  };
  constexpr std::array kLossReasons = {"attaque de chenilles"sv, "flétrissement bactérien"sv, "inondation"sv,
                                       "stress hydrique, puits tari"sv, "divagation des animaux"sv, "coup de chaleur"sv};
  constexpr std::array kNotes = {""sv, ""sv, ""sv, ""sv, "Paillage à la plantation"sv, "Filet anti-insectes posé"sv,
                                 "Fumure de fond au compost"sv, "Variété conseillée par le technicien"sv};
  constexpr std::array kContainers = {"Plaques alvéolées"sv, "Plaques alvéolées"sv, "Planche de pépinière"sv, "Sachets / pots"sv};

  const int slots = w.plan.cyclesPerPlot;
  // The period is cut into equal slots with at most one crop in each, which keeps the crops of a
  // plot in sequence. With 365 days and 3 slots, a slot lasts about 121.7 days.
  const double slotLength = static_cast<double>(w.plan.days) / slots;
  for (std::size_t pi = 0; pi < w.plots.size(); ++pi) {
    const Plot& plot = w.plots[pi];
    // Nursery plots hold seedlings and not crops, and an inactive plot is not planted, so neither
    // gets any cycle.
    if (plot.type == "Pépinière" || plot.json.str("statut") != "Actif") continue;
    const Farm& farm = w.farms[static_cast<std::size_t>(plot.farm)];
    const Day plotDay = dayOf(plot.at);
    for (int s = 0; s < slots; ++s) {
      const Day slotStart = w.start + static_cast<Day>(s * slotLength);
      const Day slotEnd = w.start + static_cast<Day>((s + 1) * slotLength);
      // Planting falls in the first 30% of the slot, so that the crop has time to ripen within it.
      // A plot entered later pushes the planting to the day after its registration.
      const Day planted = std::max(slotStart + static_cast<Day>(rng.below(static_cast<std::uint64_t>(slotLength * 0.3))), plotDay + 1);
      // The slot is left empty if planting lies in the future or if 20 days or fewer remain, as
      // happens when the plot was registered late in the slot.
      if (planted > w.today || planted >= slotEnd - 20) continue;
      Cycle c;
      c.plot = static_cast<int>(pi);
      c.farm = plot.farm;
      // Orchards grow only Moringa. The literal is its position in catalogs::crops(), so a change
      // in the order of that catalogue must be carried over here.
      c.crop = plot.type == "Verger" ? 15 /* Moringa */ : pickCrop(rng);
      const std::string_view species = crops[static_cast<std::size_t>(c.crop)];
      const catalogs::CropProfile& profile = catalogs::cropProfile(species);
      c.planted = planted;
      c.firstHarvest = planted + profile.cycleDays;
      const int window = pickedOverWeeks(species) ? rng.range(25, 60) : rng.range(0, 10);
      Day end = c.firstHarvest + window;
      // Pulls the end back to 7 to 15 days before the slot closes, to free the ground, but not
      // before the first harvest. With planting on day 10, a cycle of 80 days, a window of 45 and
      // a slot ending on day 120, the first harvest is day 90 and day 135 is cut to 110 for a gap
      // of 10. makeHarvests relies on the end not preceding the first harvest.
      end = std::min(end, std::max(c.firstHarvest, slotEnd - rng.range(7, 15)));
      if (end > w.today) {
        c.outcome = Outcome::Growing;
      } else {
        const double r = rng.uniform();
        // Only a crop whose end has been reached gets a final outcome: 6% are lost, 5% are sold
        // standing and 89% are harvested. The two lines below then move the end, since those crops
        // leave the field without a normal harvest.
        c.outcome = r < 0.06 ? Outcome::Lost : r < 0.11 ? Outcome::SoldStanding : Outcome::Harvested;
        // A loss falls between 10 days after planting and the day of the first harvest. That day
        // has already passed, so the loss cannot lie in the future.
        if (c.outcome == Outcome::Lost) end = planted + rng.range(10, profile.cycleDays);
        // A standing sale takes place up to 10 days before the first harvest would have begun, but
        // not within 20 days of planting.
        if (c.outcome == Outcome::SoldStanding) end = std::max(planted + 20, c.firstHarvest - rng.range(0, 10));
      }
      c.end = end;
      // On beds the surface is a multiple of 10 m², that is, of whole beds. A plot of 120 m² with
      // a draw of 0.55 gives 66, rounded to 70, and the floor of one step keeps a small plot from
      // rounding to nothing.
      const double step = plot.type == "Planche" ? 10 : 5;
      c.surface = std::max(step, roundTo(plot.surface * rng.uniform(0.4, 1.0), step));
      c.plants = static_cast<int>(jsRound(c.surface * profile.plantsPerM2));
      // The yield of a normal season. makeHarvests applies the variation of the season to it and
      // shares the result among the passes.
      c.expectedKg = c.surface * profile.yieldKgPerM2;
      c.id = uuid(rng);
      c.at = w.stamp(rng, planted);

      // A crop with nursery days is transplanted. This mode stays even when no nursery batch is
      // recorded below, as for plants raised elsewhere.
      const std::string_view mode = profile.nurseryDays > 0 ? "Repiquage"sv
                                    : (species == "Pomme de terre" || species == "Moringa") ? "Plantation (tubercules, boutures)"sv
                                                                                             : "Semis direct"sv;
      const Day sown = planted - profile.nurseryDays - rng.range(-3, 3);
      // A batch can only be recorded if it was sown after both the start of the period and the
      // farm's registration; otherwise it would predate the farm it refers to. The draw is made
      // for transplanted crops alone.
      const bool fromNursery = mode == "Repiquage" && rng.chance(w.plan.nurseryShare) && sown > std::max(w.start, dayOf(farm.at));
      // The seed had to be there when it was put in the soil, which is the sowing day for a
      // nursery batch and the planting day otherwise.
      const int lot = lotFor(c.crop, fromNursery ? sown : planted);
      const auto varieties = catalogs::varieties(species);
      // The variety is copied from the lot so that the cycle and its seed agree. Without a lot it
      // comes from the catalogue, or stays blank in one case out of five or when the crop has no
      // varieties.
      c.variety = lot >= 0 ? std::string(w.seedLots[static_cast<std::size_t>(lot)].json.str("variete"))
                           : (varieties.empty() || rng.chance(0.2) ? std::string() : std::string(rng.pick(varieties)));
      const std::string semenceId = lot >= 0 ? w.seedLots[static_cast<std::size_t>(lot)].id : std::string();
      std::string statut = "En cours", dateFin, observations(rng.pick(kNotes));
      if (c.outcome == Outcome::Lost) {
        statut = "Perdue";
        dateFin = dateText(end);
        // The cause of the loss follows the note already drawn, with a separator only if there is
        // one: "Fin : inondation" alone, or "Paillage à la plantation · Fin : inondation".
        observations += (observations.empty() ? "" : " · ") + std::string("Fin : ") + std::string(rng.pick(kLossReasons));
      } else if (c.outcome != Outcome::Growing) {
        statut = "Terminée";
        dateFin = dateText(end);
      }
      // Harvests and standing sales stamp the end themselves; a loss is entered on its day.
      const Ms updated = c.outcome == Outcome::Lost ? std::max(c.at, w.stamp(rng, end)) : c.at;
      const std::string responsable = rng.chance(0.5) ? std::string() : w.growers[static_cast<std::size_t>(farm.grower)].name;

      if (fromNursery) {
        Nursery n;
        // The cycle is appended at the end of this turn, so the current size is the index it will
        // get. Nothing may be added to w.cycles in between.
        n.cycle = static_cast<int>(w.cycles.size());
        n.at = w.stamp(rng, sown);
        // Works back from the plants needed to the seeds sown, with 60 to 80% of seeds giving a
        // usable plant: 300 plants at 0.75 need 400 seeds.
        const int seeds = static_cast<int>(std::ceil(c.plants / rng.uniform(0.6, 0.8)));
        // Of 400 seeds at 0.85, 340 come up, more than the 300 transplanted. The max guards the
        // low end, where dropping the fraction could leave one plant fewer than were moved to the
        // plot.
        const int up = std::max(c.plants, static_cast<int>(seeds * rng.uniform(0.8, 0.95)));
        const std::string nurseryId = uuid(rng);
        n.json = Json::object({{"espece", species},
                               {"variete", c.variety},
                               {"semenceId", semenceId},
                               {"exploitationId", farm.id},
                               {"contenant", rng.pick(kContainers)},
                               {"dateSemis", dateText(sown)},
                               {"grainesSemees", seeds},
                               {"dateRepiquagePrevue", dateText(sown + profile.nurseryDays)},
                               {"observations", ""},
                               {"id", nurseryId},
                               {"code", ""},
                               {"dateLevee", dateText(sown + rng.range(5, 9))},
                               {"plantsLeves", up},
                               {"plantsRepiques", c.plants},
                               {"statut", "Repiquée"},
                               {"cultureId", c.id},
                               {"createdAt", isoInstant(n.at)}});
        // The link from cycle to batch is set just before the batch is appended, for the same
        // reason as n.cycle. fillCodes follows it to quote the batch in the cycle's texts.
        c.nursery = static_cast<int>(w.nursery.size());
        w.nursery.push_back(std::move(n));
        // A name typed at the transplant, or the default one (filled with the batch's code).
        c.nom = rng.chance(0.7) ? std::string(species) + " " + season(planted) : std::string();
        c.json = Json::object({{"id", c.id},
                               {"code", ""},
                               {"nom", c.nom},
                               {"espece", species},
                               {"variete", c.variety},
                               {"mode", "Repiquage"},
                               {"exploitationId", farm.id},
                               {"parcelleId", plot.id},
                               {"dateMiseEnPlace", dateText(planted)},
                               {"surface", c.surface},
                               {"nombrePlants", c.plants},
                               {"rendementObjectif", profile.yieldKgPerM2},
                               {"dateRecoltePrevue", dateText(c.firstHarvest)},
                               {"statut", statut},
                               {"dateFin", dateFin},
                               {"pepiniereId", nurseryId},
                               {"semenceId", semenceId},
                               {"responsable", ""},
                               {"observations", ""},
                               {"createdAt", isoInstant(c.at)},
                               {"updatedAt", isoInstant(updated)}});
      } else {
        // Without a batch there is no code to quote, so a name is given at once. Three in ten also
        // carry the plot's name.
        c.nom = std::string(species) + " " + season(planted);
        if (rng.chance(0.3)) c.nom += " · " + std::string(plot.json.str("nom"));
        c.json = Json::object({{"nom", c.nom},
                               {"espece", species},
                               {"variete", c.variety},
                               {"mode", mode},
                               {"exploitationId", farm.id},
                               {"parcelleId", plot.id},
                               {"dateMiseEnPlace", dateText(planted)},
                               {"surface", c.surface},
                               {"nombrePlants", c.plants},
                               {"rendementObjectif", profile.yieldKgPerM2},
                               {"dateRecoltePrevue", dateText(c.firstHarvest)},
                               {"semenceId", semenceId},
                               {"responsable", responsable},
                               {"observations", observations},
                               {"statut", statut},
                               {"dateFin", dateFin},
                               {"id", c.id},
                               {"code", ""},
                               {"createdAt", isoInstant(c.at)},
                               {"updatedAt", isoInstant(updated)}});
      }
      w.cycles.push_back(std::move(c));
    }
  }

  // Batches that are still in the nursery, or that failed.
  for (int i = 0; i < w.plan.looseNurseryBatches; ++i) {
    const Farm& farm = w.farms[rng.below(w.farms.size())];
    // The loop below draws again until the crop is one that is raised in a nursery. It ends only
    // because pickCrop can return such a crop.
    int cropIndex = pickCrop(rng);
    while (catalogs::cropProfile(crops[static_cast<std::size_t>(cropIndex)]).nurseryDays == 0) cropIndex = pickCrop(rng);
    const std::string_view species = crops[static_cast<std::size_t>(cropIndex)];
    const int nurseryDays = catalogs::cropProfile(species).nurseryDays;
    const bool growing = rng.chance(0.6);
    // A growing batch was sown at most nurseryDays - 1 days ago, so its planned transplant is
    // tomorrow at the earliest. A failed one may date from any time after the farm was registered.
    const Day sown = growing ? w.today - rng.range(0, nurseryDays - 1)
                             : std::max(dayOf(farm.at) + 1, w.start + static_cast<Day>(rng.below(static_cast<std::uint64_t>(w.plan.days - 30))));
    // A farm registered today pushes the sowing of a failed batch to tomorrow; such a batch is
    // dropped, so slightly fewer than planned may come out.
    if (sown > w.today) continue;
    const int lot = lotFor(cropIndex, sown);
    const auto varieties = catalogs::varieties(species);
    const int seeds = rng.range(2, 20) * 50;
    // Emergence is dated 5 to 7 days after sowing, so waiting for 7 full days keeps that date from
    // lying in the future.
    const bool emerged = w.today - sown >= 7;
    // Between 75 and 95% of the seeds come up in a growing batch and 5 to 30% in a failed one.
    // Before emergence the count is 0 for both.
    const int up = emerged ? static_cast<int>(seeds * (growing ? rng.uniform(0.75, 0.95) : rng.uniform(0.05, 0.3))) : 0;
    Nursery n;
    n.at = w.stamp(rng, sown);
    n.json = Json::object({{"espece", species},
                           {"variete", lot >= 0 ? std::string(w.seedLots[static_cast<std::size_t>(lot)].json.str("variete"))
                                                : (varieties.empty() ? std::string() : std::string(rng.pick(varieties)))},
                           {"semenceId", lot >= 0 ? w.seedLots[static_cast<std::size_t>(lot)].id : std::string()},
                           {"exploitationId", farm.id},
                           {"contenant", rng.pick(kContainers)},
                           {"dateSemis", dateText(sown)},
                           {"grainesSemees", seeds},
                           {"dateRepiquagePrevue", dateText(sown + nurseryDays)},
                           {"observations", growing ? "" : "Fonte des semis, plaques à désinfecter"},
                           {"id", uuid(rng)},
                           {"code", ""},
                           {"dateLevee", emerged ? dateText(sown + rng.range(5, 7)) : std::string()},
                           {"plantsLeves", up},
                           {"plantsRepiques", 0},
                           {"statut", growing ? "En pépinière" : "Échec"},
                           {"cultureId", ""},
                           {"createdAt", isoInstant(n.at)}});
    w.nursery.push_back(std::move(n));
  }
}

// ---------------------------------------------------------------- crop protection

void makeProtection(World& w) {
  Rng rng = w.rng("protection");
  constexpr std::array kTypes = {"Ravageur observé"sv,      "Maladie observée"sv,     "Pertes de plants"sv, "Traitement phytosanitaire"sv,
                                 "Traitement biologique"sv, "Désherbage"sv,           "Visite technique"sv};
  constexpr std::array<double, 7> kTypeWeights = {24, 10, 9, 20, 12, 16, 9};
  constexpr std::array kPests = {"Mineuse de la tomate (Tuta absoluta)"sv, "Aleurodes (mouches blanches)"sv, "Pucerons"sv,
                                 "Chenilles (Helicoverpa, noctuelles)"sv,  "Teigne du chou (Plutella)"sv,    "Thrips"sv,
                                 "Acariens"sv, "Nématodes à galles"sv, "Mouches des fruits"sv};
  constexpr std::array kDiseases = {"Mildiou"sv, "Alternariose"sv, "Oïdium"sv, "Fusariose"sv, "Flétrissement bactérien"sv,
                                    "Virus (enroulement jaune, mosaïque)"sv};
  constexpr std::array kLosses = {"Fonte des semis"sv, "Stress hydrique"sv, "Coup de chaleur"sv, "Animaux en divagation"sv, "Oiseaux"sv};
  constexpr std::array kChemicals = {"Lambda-cyhalothrine 2,5 EC"sv, "Emamectine benzoate 19,2 EC"sv, "Mancozèbe 80 WP"sv,
                                     "Abamectine 18 EC"sv, "Acétamipride 20 SP"sv};
  constexpr std::array kOrganics = {"Huile de neem"sv, "Extrait de piment et d'ail"sv, "Bacillus thuringiensis"sv, "Savon noir"sv};
  constexpr std::array kDoses = {"1 l/ha"sv, "2,5 g/l"sv, "50 ml / 15 l"sv, "30 ml par pulvérisateur"sv, "5 ml/l"sv};
  constexpr std::array kAgents = {"Brigadier phytosanitaire"sv, "Conseiller agricole"sv, "Équipe de la coopérative"sv, ""sv};

  for (std::size_t ci = 0; ci < w.cycles.size(); ++ci) {
    // Not const, because the interventions added below leave their waiting times on the cycle.
    Cycle& c = w.cycles[ci];
    const Day last = std::min(c.end, w.today);
    // The part of the cycle that has already passed, from 0 to 1. A crop on day 40 of 80 gets 0.5
    // and so about half the usual number of interventions, while a finished one gets 1. The max
    // avoids a division by zero when planting and end fall on the same day.
    const double share = std::clamp(static_cast<double>(last - c.planted) / std::max<Day>(1, c.end - c.planted), 0.0, 1.0);
    const int n = rng.around(w.plan.protectionPerCycle * share);
    const Grower& grower = w.growers[static_cast<std::size_t>(w.farms[static_cast<std::size_t>(c.farm)].grower)];
    // Adds one intervention along with its expense, if any. The date and the instant are copies,
    // because a treatment may be moved below. Planned passes come in with done set to false, and
    // so have no expense and leave no waiting time on the cycle.
    auto add = [&](std::string_view type, Day date, bool done, Ms at) {
      const bool chemical = type == "Traitement phytosanitaire";
      const bool treatment = chemical || type == "Traitement biologique";
      std::string motif, produit, dose;
      int dar = 0, lost = 0;
      double cost = 0;
      // Seven treatments in ten target a pest, and the others fall through to the next test and
      // target a disease. A technical visit matches none of these tests and keeps an empty reason.
      if (type == "Ravageur observé" || (treatment && rng.chance(0.7)))
        motif = rng.pick(kPests);
      else if (type == "Maladie observée" || treatment)
        motif = rng.pick(kDiseases);
      else if (type == "Pertes de plants")
        motif = rng.pick(kLosses);
      else if (type == "Désherbage")
        motif = "Mauvaises herbes";
      if (treatment) {
        produit = chemical ? rng.pick(kChemicals) : rng.pick(kOrganics);
        dose = rng.pick(kDoses);
        // Repeated entries act as weights: 7 days comes up twice in five for chemicals, and half
        // of the biological products have no waiting time.
        dar = chemical ? rng.pick(std::array{3, 7, 7, 14, 21}) : rng.pick(std::array{0, 0, 1, 3});
        cost = chemical ? roundTo(rng.uniform(2000, 15000), 250) : roundTo(rng.uniform(500, 5000), 250);
      } else if (type == "Désherbage") {
        cost = roundTo(rng.uniform(2000, 12000), 500);
      } else if (type == "Visite technique" && rng.chance(0.2)) {
        cost = roundTo(rng.uniform(1000, 5000), 500);
      }
      // Between 1 and 6% of the plants, but at least one, since a report of losses with a count of
      // 0 would make no sense.
      if (type == "Pertes de plants") lost = std::max(1, static_cast<int>(c.plants * rng.uniform(0.01, 0.06)));
      // A treatment's waiting time normally ends before the picking starts,
      // and never runs over the day a crop is sold standing.
      if (dar > 0 && done) {
        // In one case out of ten the overlap is left in place, which is what lets makeHarvests
        // produce harvests flagged for a running waiting time.
        if (date + dar >= c.firstHarvest && rng.chance(0.9)) {
          // The last day on which a treatment still clears the first harvest: with harvest on day
          // 80 and a wait of 14, it is day 65, and the wait ends on day 79. It lies before the
          // original date, so the new draw cannot reach into the future. If not even 5 days after
          // planting fit, the wait is dropped instead.
          const Day latest = c.firstHarvest - dar - 1;
          if (latest >= c.planted + 5)
            date = c.planted + 5 + static_cast<Day>(rng.below(static_cast<std::uint64_t>(latest - c.planted - 4)));
          else
            dar = 0;
          at = w.entered(rng, date, 0.1);
        }
        // Shortens the wait so that it ends the day before the sale: treated on day 70 and sold on
        // day 80, a wait of 14 becomes 9. The floor of 0 covers a treatment on the day of the sale
        // itself.
        if (c.outcome == Outcome::SoldStanding && date + dar >= c.end) dar = static_cast<int>(std::max<Day>(0, c.end - date - 1));
      }
      const std::string mode = treatment ? (produit == "Bacillus thuringiensis" || rng.chance(0.9) ? "Pulvérisation" : "Poudrage")
                               : type == "Désherbage" ? "Lutte manuelle"
                                                      : "Autre";
      const std::string agent = rng.chance(0.4) ? grower.name : std::string(rng.pick(kAgents));
      Protection p;
      p.cycle = static_cast<int>(ci);
      p.at = at;
      std::string financeId;
      // Some costs are left without a treasury entry. financeId then stays empty, and the
      // intervention still shows its cost.
      if (done && cost > 0 && rng.chance(0.85)) {
        // The expense is written first, then the intervention.
        financeId = uuid(rng);
        const std::string_view category = treatment ? "Produits phytosanitaires"sv : type == "Désherbage" ? "Main-d’œuvre"sv : "Services"sv;
        // The size of w.protection is the index this intervention will have once it is appended
        // below. fillCodes uses it to fill in the label and the origin, which are left blank here.
        // The instant is 3 ms earlier, which keeps the expense ahead of the intervention.
        p.finance = w.addFinance(at - 3, FinanceFrom::Protection, static_cast<int>(w.protection.size()),
                                 Json::object({{"type", "Dépense"},
                                               {"dateOperation", dateText(date)},
                                               {"libelle", ""},
                                               {"categorie", category},
                                               {"montant", jsRound(cost)},
                                               {"modePaiement", "Espèces"},
                                               {"observations", "Écriture créée par le module Protection des cultures (" +
                                                                    (agent.empty() ? std::string("intervenant non précisé") : agent) + ")"},
                                               {"origine", ""},
                                               {"id", financeId},
                                               {"code", ""},
                                               {"createdAt", isoInstant(at - 3)}}));
      }
      const bool nextPass = treatment && done && rng.chance(0.4);
      p.json = Json::object({{"date", dateText(date)},
                             {"type", type},
                             {"cultureId", c.id},
                             {"plantsPerdus", lost},
                             {"motif", motif},
                             {"produit", produit},
                             {"dose", dose},
                             {"mode", mode},
                             {"intervenant", agent},
                             {"cout", cost},
                             {"darJours", dar},
                             {"prochainPassage", nextPass ? dateText(date + rng.range(7, 14)) : std::string()},
                             {"statut", done ? "Réalisé" : "Planifié"},
                             {"observations", rng.chance(0.15) ? "Foyer localisé en bordure de parcelle" : ""},
                             {"financeId", financeId},
                             {"id", uuid(rng)},
                             {"code", ""},
                             {"createdAt", isoInstant(at)}});
      // Keeps the end day and the index of the treatment, so this has to run before the append
      // changes the size. makeHarvests counts the end day itself as still within the wait.
      if (done && dar > 0) c.dar.emplace_back(date + dar, static_cast<int>(w.protection.size()));
      w.protection.push_back(std::move(p));
    };
    const Day from = c.planted + 5;
    for (int k = 0; k < n; ++k) {
      // Dates run from the fifth day after planting to the last day reached, both included. A crop
      // too young or too short for that range gets the planting day, or its last day if that is
      // earlier.
      const Day date = last > from ? from + static_cast<Day>(rng.below(static_cast<std::uint64_t>(last - from + 1))) : std::min(last, c.planted);
      add(kTypes[rng.weighted(kTypeWeights)], date, true, w.entered(rng, date, 0.15));
    }
    // Passes planned for the coming days.
    if (c.outcome == Outcome::Growing && rng.chance(0.25)) {
      // The date lies 1 to 14 days ahead while the entry was made today or in the last 3 days, as
      // a plan is written down before it is carried out.
      const Day date = w.today + rng.range(1, 14);
      add(rng.chance(0.7) ? "Traitement biologique"sv : "Visite technique"sv, date, false, w.stamp(rng, w.today - rng.range(0, 3)));
    }
  }
}

// ---------------------------------------------------------------- monitoring

void makeMonitoring(World& w) {
  Rng rng = w.rng("monitoring");
  const auto stages = catalogs::growthStages();
  constexpr std::array kNotes = {"Bonne reprise après repiquage"sv, "Quelques attaques de chenilles"sv, "Jaunissement des feuilles basses"sv,
                                 "Floraison abondante"sv, "Manque d'eau en fin de semaine"sv, "Premiers fruits noués"sv,
                                 "Désherbage nécessaire"sv, "Plants vigoureux"sv};
  for (const Cycle& c : w.cycles) {
    const Day last = std::min(c.end, w.today);
    const Day first = c.planted + 3;
    // The first visit comes three days after planting, so a crop that is younger, or that ended
    // sooner, has none.
    if (last < first) continue;
    const double share = std::clamp(static_cast<double>(last - c.planted) / std::max<Day>(1, c.end - c.planted), 0.0, 1.0);
    // The cap at the number of available days is essential: the loop below collects distinct days
    // in a set and would not end if asked for more than exist.
    const int n = std::min<int>(rng.around(w.plan.observationsPerCycle * share), static_cast<int>(last - first + 1));
    std::set<Day> days;
    while (static_cast<int>(days.size()) < n) days.insert(first + static_cast<Day>(rng.below(static_cast<std::uint64_t>(last - first + 1))));
    const double yield = catalogs::cropProfile(catalogs::crops()[static_cast<std::size_t>(c.crop)]).yieldKgPerM2;
    for (Day d : days) {
      // Progress towards the first harvest. With planting on day 0 and the first harvest on day
      // 80, day 16 gives 0.2 and stage 1, day 44 gives stage 2, day 60 stage 3 and day 80 stage 4.
      // Stage 5 is kept for the last two days and the end of a harvested crop, and is tested first
      // because f is usually at least 1 by then.
      const double f = static_cast<double>(d - c.planted) / std::max<Day>(1, c.firstHarvest - c.planted);
      const std::size_t stage = d >= c.end - 2 && c.outcome == Outcome::Harvested ? 5
                                : f >= 1 ? 4 : f >= 0.75 ? 3 : f >= 0.55 ? 2 : f >= 0.2 ? 1 : 0;
      Rec r;
      r.at = w.entered(rng, d, 0.1);
      // A lost crop scores a vigour of 1 to 3 and others 2 to 5, mostly 4. Four visits in ten give
      // no yield estimate and store 0; the others round it to one decimal.
      r.json = Json::object({{"id", uuid(rng)},
                             {"code", ""},
                             {"cultureId", c.id},
                             {"date", dateText(d)},
                             {"stade", stages[stage]},
                             {"vigueur", c.outcome == Outcome::Lost ? rng.range(1, 3) : rng.pick(std::array{2, 3, 3, 4, 4, 4, 5})},
                             {"rendementEstime", rng.chance(0.4) ? 0.0 : jsRound(yield * rng.uniform(0.6, 1.3) * 10) / 10},
                             {"observations", rng.chance(0.4) ? rng.pick(kNotes) : ""sv},
                             {"createdAt", isoInstant(r.at)}});
      w.observations.push_back(std::move(r));
    }
  }
}

// ---------------------------------------------------------------- irrigation

void makeIrrigation(World& w) {
  Rng rng = w.rng("irrigation");
  const auto systems = catalogs::irrigationSystems();
  constexpr std::array kHours = {"06:00"sv, "06:30"sv, "07:00"sv, "07:00"sv, "07:30"sv, "17:00"sv, "17:30"sv, "18:00"sv};
  constexpr std::array kNotes = {"Panne de motopompe, arrosage à l'arrosoir"sv, "Forte chaleur, deuxième arrosage"sv,
                                 "Nappe basse au puits"sv, "Vent de sable"sv};
  for (const Cycle& c : w.cycles) {
    const Plot& plot = w.plots[static_cast<std::size_t>(c.plot)];
    const Day last = std::min(c.end, w.today);
    if (last < c.planted) continue;
    const double share = std::clamp(static_cast<double>(last - c.planted) / std::max<Day>(1, c.end - c.planted), 0.0, 1.0);
    // Scaled by the elapsed part of the cycle, as for the interventions, so that a young crop does
    // not already show a full season of watering.
    double mean = w.plan.wateringsPerCycle * share;
    // A rain-fed plot gets a quarter of the usual number.
    if (plot.irrigation == "Pluvial") mean /= 4;
    const int n = rng.around(mean);
    for (int k = 0; k < n; ++k) {
      // Unlike monitoring visits, waterings may share a day, so the count needs no cap.
      const Day d = c.planted + static_cast<Day>(rng.below(static_cast<std::uint64_t>(last - c.planted + 1)));
      // A rain-fed plot is only watered by hand in a dry spell.
      const std::string_view mode = plot.irrigation == "Pluvial" ? "Arrosoir / seau"sv : rng.chance(0.9) ? plot.irrigation : rng.pick(systems.first(4));
      // The range of durations depends on the mode: furrows take up to 180 minutes and sprinklers
      // at most 60. A mode without a range keeps 0.
      int minutes = 0;
      if (mode == "Goutte-à-goutte") minutes = rng.range(30, 120);
      else if (mode == "Aspersion") minutes = rng.range(20, 60);
      else if (mode == "Arrosoir / seau") minutes = rng.range(15, 90);
      else if (mode == "Raie (gravitaire)") minutes = rng.range(30, 180);
      Rec r;
      r.at = w.entered(rng, d, 0.1);
      // The volume is about 5 per m², varied by 40% either way, rounded to 10 and at least 10: a
      // crop of 60 m² with a factor of 1.0 gets 300.
      r.json = Json::object({{"id", uuid(rng)},
                             {"code", ""},
                             {"parcelleId", plot.id},
                             {"date", dateText(d)},
                             {"heure", rng.pick(kHours)},
                             {"volume", std::max(10.0, roundTo(c.surface * 5 * rng.uniform(0.6, 1.4), 10))},
                             {"duree", minutes},
                             {"mode", mode},
                             {"observations", rng.chance(0.1) ? rng.pick(kNotes) : ""sv},
                             {"createdAt", isoInstant(r.at)}});
      w.waterings.push_back(std::move(r));
    }
  }
}

// ---------------------------------------------------------------- harvests

namespace {

// A sales unit and its weight. The 0 for kg is not used as a divisor, because addHarvest handles
// kg and tonnes by name before it divides by kgPerUnit.
struct UnitChoice {
  std::string_view unit;
  double kgPerUnit;  // 0 for kg
};

// Large pickings over 3000 kg are counted in tonnes half the time, whatever the crop. Otherwise
// one draw is compared with the crop's own share of kg, so a Tomate with 0.7 is counted in crates
// of 25 kg.
UnitChoice harvestUnit(Rng& rng, std::string_view c, double kg) {
  if (kg > 3000 && rng.chance(0.5)) return {"tonnes", 1000};
  const double r = rng.uniform();
  if (c == "Tomate") return r < 0.6 ? UnitChoice{"kg", 0} : UnitChoice{"caisses", 25};
  if (c == "Oignon" || c == "Pomme de terre") return r < 0.5 ? UnitChoice{"kg", 0} : UnitChoice{"sacs", 50};
  if (c == "Carotte") return r < 0.7 ? UnitChoice{"kg", 0} : UnitChoice{"sacs", 40};
  if (c == "Chou") return r < 0.6 ? UnitChoice{"kg", 0} : UnitChoice{"unités", 1.5};
  if (c == "Laitue") return r < 0.3 ? UnitChoice{"kg", 0} : r < 0.7 ? UnitChoice{"bottes", 0.4} : UnitChoice{"unités", 0.3};
  if (c == "Amarante" || c == "Moringa") return r < 0.3 ? UnitChoice{"kg", 0} : UnitChoice{"bottes", 0.5};
  if (c == "Pastèque") return r < 0.4 ? UnitChoice{"kg", 0} : UnitChoice{"unités", 4};
  if (c == "Piment" || c == "Poivron" || c == "Aubergine" || c == "Gombo") return r < 0.8 ? UnitChoice{"kg", 0} : UnitChoice{"caisses", 20};
  return {"kg", 0};
}

}  // namespace

void makeHarvests(World& w) {
  Rng rng = w.rng("harvests");
  constexpr std::array kNotes = {"2e passage de cueillette"sv, "Fruits tachés écartés"sv, "Vendu au marché de Katako"sv,
                                 "Récolte du matin"sv, "Calibre moyen"sv};
  const auto crops = catalogs::crops();
  // Appends one harvest and returns its index. An index stays good when the vector grows, where a
  // reference to the element might not. A cycle of -1 means a harvest outside any cycle.
  auto addHarvest = [&](int cycle, int farm, std::string produit, std::string_view type, Day date, double kg, std::string_view cropName) {
    const Farm& f = w.farms[static_cast<std::size_t>(farm)];
    Harvest h;
    h.cycle = cycle;
    h.farm = farm;
    h.date = date;
    h.at = w.entered(rng, date, 0.15);
    h.id = uuid(rng);
    const double q = rng.uniform();
    // One harvest in ten is sorting rejects, a quarter is second choice and the rest first choice.
    const std::string_view quality = q < 0.1 ? "Écart de tri"sv : q < 0.35 ? "2e choix"sv : "1er choix"sv;
    h.sortingReject = quality == "Écart de tri";
    // Rejects are a small part of a pass, so the weight drops to 30%. This comes before the choice
    // of unit, which depends on the weight.
    if (h.sortingReject) kg *= 0.3;
    const UnitChoice u = harvestUnit(rng, cropName, kg);
    double quantity;
    // The price starts per kg and is converted to the unit chosen, so quantity times price keeps
    // about the same value in any unit.
    double price = pricePerKg(cropName) * rng.uniform(0.75, 1.35);
    if (u.unit == "kg") {
      quantity = std::max(0.5, roundTo(kg, 0.5));
      price = roundTo(price, 5);
    } else if (u.unit == "tonnes") {
      quantity = std::max(0.01, roundTo(kg / 1000, 0.01));
      price = roundTo(price * 1000, 1000);
    } else {
      // Counted units are whole and at least one: 210 kg in crates of 25 gives 8.4, so 8 crates. A
      // price of 300 per kg becomes 7500 per crate.
      quantity = std::max(1.0, jsRound(kg / u.kgPerUnit));
      price = roundTo(price * u.kgPerUnit, 25);
    }
    // Half of the rejects have no price and the others sell at 30% of the normal one. This follows
    // the conversion, so the cut applies to the price per unit.
    if (h.sortingReject) price = rng.chance(0.5) ? 0 : roundTo(price * 0.3, 5);
    h.quantity = quantity;
    h.unit = std::string(u.unit);
    h.produit = std::move(produit);
    // Flagged as the harvests page does it: by a treatment made on or before
    // the harvest whose interval still runs that day.
    if (cycle >= 0)
      for (const auto& [darEnd, treatment] : w.cycles[static_cast<std::size_t>(cycle)].dar)
        if (darEnd >= date && w.protection[static_cast<std::size_t>(treatment)].json.str("date") <= dateText(date))
          h.flagged = true;
    h.json = Json::object({{"maraicherId", w.growers[static_cast<std::size_t>(f.grower)].id},
                           {"exploitationId", f.id},
                           {"produit", h.produit},
                           {"cultureId", cycle >= 0 ? w.cycles[static_cast<std::size_t>(cycle)].id : std::string()},
                           {"typeRecolte", type},
                           {"qualite", quality},
                           {"dateProduction", dateText(date)},
                           {"quantite", quantity},
                           {"unite", u.unit},
                           {"prixUnitaire", price},
                           {"observations", rng.chance(0.2) ? rng.pick(kNotes) : ""sv},
                           {"id", h.id},
                           {"code", ""},
                           {"createdAt", isoInstant(h.at)}});
    w.harvests.push_back(std::move(h));
    return static_cast<int>(w.harvests.size()) - 1;
  };

  std::size_t fromCycles = 0;
  for (std::size_t ci = 0; ci < w.cycles.size(); ++ci) {
    Cycle& c = w.cycles[ci];
    // Lost crops and those sold standing leave nothing to pick. Growing ones are kept, since they
    // may already be past their first harvest.
    if (c.outcome != Outcome::Harvested && c.outcome != Outcome::Growing) continue;
    if (c.firstHarvest > w.today) continue;
    const std::string_view species = crops[static_cast<std::size_t>(c.crop)];
    const Day window = c.end - c.firstHarvest;
    // At most one pass for each day of the window, both ends included, so that passes do not fall
    // on the same day. A window of 0 days gives exactly one pass.
    const int n = static_cast<int>(std::clamp<Day>(rng.around(basePasses(species) * w.plan.harvestScale), 1, window + 1));
    // The season brings in 55 to 115% of the expected yield, and the weights below divide this
    // total among the passes.
    const double totalKg = c.expectedKg * rng.uniform(0.55, 1.15);
    std::vector<double> weights(static_cast<std::size_t>(n));
    double sum = 0;
    // The sine makes the middle passes the heaviest. With 3 passes and a factor of 1 the weights
    // are 1.5, 2 and 1.5, so the shares are 30, 40 and 30%. The 1 keeps the first and last passes
    // from being almost empty.
    for (int i = 0; i < n; ++i) sum += weights[static_cast<std::size_t>(i)] = 1 + std::sin(3.14159 * (i + 0.5) / n) * rng.uniform(0.6, 1.4);
    for (int i = 0; i < n; ++i) {
      // Passes are spread evenly and the last one lands exactly on the end of the cycle: a window
      // of 30 days and 7 passes gives one every 5 days. A single pass goes to the end day, which
      // also avoids dividing by zero.
      const Day date = n == 1 ? c.end : c.firstHarvest + window * i / (n - 1);
      // A growing crop stops at today. The weights of the passes still to come remain in the sum,
      // so only the part picked so far is counted.
      if (date > w.today) break;
      const bool last = i == n - 1 && c.outcome == Outcome::Harvested;
      std::string produit(species);
      if (rng.chance(0.1)) produit += " (frais)";
      const int h = addHarvest(static_cast<int>(ci), c.farm, std::move(produit), last ? "Dernière récolte"sv : "Récolte"sv, date,
                               totalKg * weights[static_cast<std::size_t>(i)] / sum, species);
      ++fromCycles;
      // The last pass ends the cycle: its update is the harvest's moment.
      if (last) c.json.set("updatedAt", isoInstant(w.harvests[static_cast<std::size_t>(h)].at));
    }
  }

  // Harvests outside any cycle (a few rows of moringa leaves, okra by the well…).
  const auto outside = static_cast<int>(fromCycles * w.plan.outsideHarvestShare / (1 - w.plan.outsideHarvestShare));
  // The count comes from share / (1 - share), so that the share refers to all harvests and not
  // just to those of cycles: for 900 harvests and a share of 0.1 it gives 100, which is a tenth of
  // 1000.
  for (int i = 0; i < outside; ++i) {
    const int farm = static_cast<int>(rng.below(w.farms.size()));
    // Harvests start the day after the farm was registered. A farm registered today has no such
    // day yet and is passed over, so the count can end up slightly lower.
    const Day from = dayOf(w.farms[static_cast<std::size_t>(farm)].at) + 1;
    if (from > w.today) continue;
    const Day date = from + static_cast<Day>(rng.below(static_cast<std::uint64_t>(w.today - from + 1)));
    const std::string_view species = crops[static_cast<std::size_t>(pickCrop(rng))];
    std::string produit(species);
    if (rng.chance(0.3)) produit += rng.chance(0.5) ? " (séché)" : " (plants)";
    // With no cycle the culture reference is empty and no waiting time is checked. The species is
    // passed apart from the product name, because the unit and the price are looked up by the
    // plain crop name, without "(séché)" or "(plants)".
    addHarvest(-1, farm, std::move(produit), "Hors culture", date, rng.uniform(5, 150), species);
  }
}

}  // namespace norvel::bench::gen
