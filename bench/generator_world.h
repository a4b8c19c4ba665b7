// Internals of the data generator: the seeded random source, calendar and id
// helpers, and the world every register family adds its records to.
//
// Records are built in three steps. Each family creates its records with
// their creation instant and every field that does not depend on a business
// code (codes are given in creation order, and several families add records
// to the same collection, e.g. finances or stock movements). Then every
// collection is numbered by creation instant. Finally the codes, and the
// texts that quote other records' codes, are filled in, and the lists are laid
// out newest first (or in insertion order for the registers that append).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/generator.h"
#include "core/json.h"

namespace norvel::bench::gen {

using Day = std::int64_t;  // days since 1970-01-01
using Ms = std::int64_t;   // milliseconds since 1970-01-01T00:00:00Z

inline constexpr Ms kMsPerDay = 86'400'000;
inline constexpr Ms kMsPerHour = 3'600'000;
inline constexpr Ms kMsPerMinute = 60'000;

// ---------------------------------------------------------------- randomness

// xoshiro256**: fast, and the same sequence on every platform (the standard
// distributions are not, so none is used).
class Rng {
 public:
  // One independent stream per register family: extending one family does
  // not change the records of the others.
  Rng(std::uint64_t seed, std::string_view stream);

  std::uint64_t next();
  std::uint64_t below(std::uint64_t n);  // [0, n)
  int range(int lo, int hi);             // [lo, hi]
  double uniform();                      // [0, 1)
  double uniform(double lo, double hi);
  bool chance(double p) { return uniform() < p; }
  // A count whose mean is `mean`: its floor, plus one with the fractional chance.
  int around(double mean);

  template <class C>
  const auto& pick(const C& c) {
    return c[static_cast<std::size_t>(below(std::size(c)))];
  }
  std::size_t weighted(std::span<const double> weights);

 private:
  std::uint64_t s_[4];
};

// A version-4 UUID, lower case, from the seeded stream.
std::string uuid(Rng& rng);

// ---------------------------------------------------------------- calendar

Day dayFromCivil(int y, int m, int d);
void civilFromDay(Day day, int& y, int& m, int& d);
std::string dateText(Day day);                // YYYY-MM-DD
std::string isoInstant(Ms ms);                // YYYY-MM-DDTHH:MM:SS.sssZ
inline Day dayOf(Ms ms) { return ms >= 0 ? ms / kMsPerDay : (ms - kMsPerDay + 1) / kMsPerDay; }
inline Ms startOf(Day day) { return day * kMsPerDay; }
// An instant during working hours (06:00–17:59 UTC, 07:00–18:59 in Niamey).
Ms workTime(Rng& rng, Day day);
// t itself when it falls in working hours, else early the next working morning.
Ms workingHours(Rng& rng, Ms t);
int monthOf(Day day);
int yearOf(Day day);

// ---------------------------------------------------------------- numbers and codes

// Math.round of the web for the values used here.
inline double jsRound(double x) { return std::floor(x + 0.5); }
// To a multiple of step; steps below 1 are decimal fractions (0.5, 0.1, 0.01),
// divided last so that the result prints as a short decimal.
inline double roundTo(double x, double step) {
  if (step >= 1) return jsRound(x / step) * step;
  const double inv = jsRound(1 / step);
  return jsRound(x * inv) / inv;
}
// prefix-NNNN, at least four digits.
std::string code(std::string_view prefix, int number);
// Number#toString of the web ("12.5", "3").
std::string num(double value);
// A French decimal as typed by hand ("12,5").
std::string frenchDecimal(double value, int decimals);

// ---------------------------------------------------------------- vocabularies

struct Place {
  std::string_view region;
  std::string_view departement;
  std::string_view commune;
  double lat;
  double lon;
  std::array<std::string_view, 5> villages;
};
std::span<const Place> places();

std::span<const std::string_view> maleFirstNames();
std::span<const std::string_view> femaleFirstNames();
std::span<const std::string_view> familyNames();

std::string personName(Rng& rng);  // "Prénom Nom"
std::string phoneNumber(Rng& rng);  // "96 12 34 56"

// The crops of the catalog with their share of the cycles.
int pickCrop(Rng& rng);  // index into catalogs::crops()
// Field price of a crop, FCFA per kg.
double pricePerKg(std::string_view crop);

// ---------------------------------------------------------------- the world

struct Plan {
  int days = 0;  // length of the period, ending today
  int growers = 0, farms = 0, plots = 0;
  int cyclesPerPlot = 0;
  double nurseryShare = 0;  // transplanted cycles raised in the nursery
  int looseNurseryBatches = 0;  // still in the nursery or failed
  int seedLots = 0, seedPurchases = 0;
  double protectionPerCycle = 0, observationsPerCycle = 0, wateringsPerCycle = 0;
  double harvestScale = 0;  // multiplies each crop's number of passes
  double outsideHarvestShare = 0;  // "Hors culture" harvests, share of all
  double postingShare = 0;  // of the harvests that may enter stock
  double salesPerArticle = 0;
  double manualMovesPerArticle = 0;
  double fertilisationsPerCycle = 0;
  int fertiliserStores = 0, phytoStores = 0, supplyArticles = 0;
  int clients = 0;
  int manualFinances = 0;
  int equipmentPurchases = 0, otherPurchases = 0;
  int equipment = 0, maintenances = 0, staff = 0, attendance = 0, trainings = 0, qualityChecks = 0,
      deliveries = 0, processingLots = 0;
};
// L's plan over scale times its history (the same growers, farms and plots).
Plan planFor(Size size, double scale = 1);

// What every numbered record carries while it is being built.
struct Rec {
  Ms at = 0;   // creation instant
  int no = 0;  // number of its code, from its rank in creation order
  Json json;
};

struct Grower : Rec {
  std::string id, name;  // name: "Prénom Nom"
  int place = 0;
};
struct Farm : Rec {
  std::string id, nom;
  int grower = 0;
  int place = 0;
  std::string village;
};
struct Plot : Rec {
  std::string id;
  int farm = 0;
  double surface = 0;
  std::string_view type, irrigation;
};
struct SeedLot : Rec {
  std::string id;
  int crop = 0;
  Day bought = 0;
  int purchase = -1;
};

enum class Outcome { Growing, Harvested, Lost, SoldStanding };

struct Cycle : Rec {
  std::string id, nom;
  int plot = 0, farm = 0, crop = 0;
  std::string variety;
  Day planted = 0, firstHarvest = 0, end = 0;  // end: last harvest, loss or sale (planned)
  Outcome outcome = Outcome::Growing;
  double surface = 0;
  int plants = 0;
  int nursery = -1;  // the batch it was transplanted from
  double expectedKg = 0;
  std::vector<std::pair<Day, int>> dar;  // pre-harvest interval end and the treatment
};
struct Nursery : Rec {
  int cycle = -1;
};
struct Protection : Rec {
  int cycle = 0;
  int finance = -1;
};
struct Harvest : Rec {
  std::string id, produit, unit;
  int cycle = -1, farm = 0;
  Day date = 0;
  double quantity = 0;
  bool sortingReject = false, flagged = false;
};

enum class Category { Production, Intrant, Phytosanitaire, Autre };

struct Article : Rec {
  std::string id, produit, unit;
  Category category = Category::Production;
  double balance = 0;
  double price = 0;  // selling price per unit (production) or buying price
  Ms lastAt = 0;     // instant of its latest movement
  int posting = -1;    // the harvest posting that created it
  int createdBy = -1;  // the purchase that created it
};

// Where a movement's reason comes from, when it quotes a code.
enum class MotifFrom { Text, Harvest, Sale, Purchase, Cycle };

struct Movement : Rec {
  int article = 0;
  MotifFrom from = MotifFrom::Text;
  int ref = -1;
  std::string client;  // for a sale's reason
};
struct Posting : Rec {
  int harvest = 0, article = 0;
};
struct Application : Rec {
  int article = 0;
};
struct Purchase : Rec {
  int finance = -1, article = -1, seedLot = -1;
};
struct Client : Rec {
  std::string nom;
};
struct Sale : Rec {
  std::string id, client, produit;
  int article = -1, cycle = -1;
  double total = 0;
};
struct Payment : Rec {
  int sale = 0, finance = 0;
};

enum class FinanceFrom { Manual, Payment, Purchase, Protection };

struct Finance : Rec {
  std::string id;
  FinanceFrom from = FinanceFrom::Manual;
  int ref = -1;
};

struct World {
  World(Size size, std::uint64_t seed, double scale = 1);

  Size size;
  std::uint64_t seed;
  Plan plan;
  Day today = 0, start = 0;
  Ms now = 0;

  Json structure, fiscalite;
  std::vector<Grower> growers;
  std::vector<Farm> farms;
  std::vector<Plot> plots;
  std::vector<SeedLot> seedLots;
  std::vector<Nursery> nursery;
  std::vector<Cycle> cycles;
  std::vector<Protection> protection;
  std::vector<Rec> observations, waterings;
  std::vector<Harvest> harvests;
  std::vector<Posting> postings;
  std::vector<Article> articles;
  std::vector<Movement> movements;
  std::vector<Application> applications;
  std::vector<Purchase> purchases;
  std::vector<Client> clients;
  std::vector<Sale> sales;
  std::vector<Payment> payments;
  std::vector<Finance> finances;
  // Registers without codes in creation order, already laid out.
  Json equipment, maintenances, staff, attendance, trainings, quality, deliveries, processing;

  Rng rng(std::string_view stream) const { return Rng(seed, stream); }
  // An instant during working hours of that day, never after now.
  Ms stamp(Rng& rng, Day day) const;
  // The same, sometimes a day or two later (entered after the fact).
  Ms entered(Rng& rng, Day day, double lateShare) const;

  // Shared builders used by several families.
  int addFinance(Ms at, FinanceFrom from, int ref, Json json);
  int addArticle(Ms at, Category category, std::string produit, std::string unit, Json json);
  // Moves an article's balance and records the movement (avant / apres).
  // For "Ajustement", quantity is the new balance.
  int addMovement(Rng& rng, int article, Ms at, std::string_view type, double quantity, MotifFrom from, int ref,
                  std::string motif = {});
  // A purchase with its expense in Finances, and its stock entry or seed lot.
  struct PurchaseOrder {
    Ms at = 0;
    std::string nature, fournisseur, libelle, unite, modePaiement, observations;
    double quantity = 0;
    double amount = 0;
    int article = -1;  // fertilisers and crop-protection products
    Json seedLot;      // seeds: the lot's fields after `code` (espece … tauxGermination)
    int crop = 0;
  };
  int addPurchase(Rng& rng, PurchaseOrder order);

  std::string farmName(int farm) const { return farms[static_cast<std::size_t>(farm)].nom; }
};

// Register families, in the order they run (each may use the ones before).
void makeStructure(World& w);
void makeGrowersAndFarms(World& w);
void makePlots(World& w);
void makeClients(World& w);
void makeSeedLots(World& w);
void makeCropCycles(World& w);   // with the nursery batches
void makeProtection(World& w);   // with their expenses
void makeMonitoring(World& w);
void makeIrrigation(World& w);
void makeHarvests(World& w);
void makeStockPostings(World& w);
void makeProductSales(World& w);  // with their stock exits and the manual movements
void makeStandingSales(World& w);
void makeFertilisation(World& w);  // with the fertiliser stock and its purchases
void makeCropProtectionStock(World& w);
void makeSupplies(World& w);
void makeOtherPurchases(World& w);
void makePayments(World& w);
void makeManualFinances(World& w);
void makeEquipment(World& w);
void makeWorkforce(World& w);
void makeTrainings(World& w);
void makeQuality(World& w);
void makeLogistics(World& w);
void makeProcessing(World& w);

// Gives every numbered collection its code numbers, by creation instant.
void numberAll(World& w);
// Fills in codes and the texts that quote codes; lays out the collections.
std::vector<Collection> layOut(World& w);

// Numbers v[i].no from 1 in order of v[i].at (ties keep their order).
template <class T>
void numberByTime(std::vector<T>& v) {
  std::vector<std::size_t> order(v.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a].at < v[b].at; });
  for (std::size_t rank = 0; rank < order.size(); ++rank) v[order[rank]].no = static_cast<int>(rank) + 1;
}

// The records newest first: the last created leads the list.
template <class T>
Json newestFirst(const std::vector<T>& v) {
  std::vector<const Json*> slots(v.size(), nullptr);
  for (const auto& r : v) slots[v.size() - static_cast<std::size_t>(r.no)] = &r.json;
  Json list = Json::array();
  list.reserve(v.size());
  for (const Json* j : slots) list.push_back(*j);
  return list;
}

}  // namespace norvel::bench::gen
