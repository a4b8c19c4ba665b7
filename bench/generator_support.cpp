// Shared helpers of the generator: random source, calendar, codes,
// vocabularies, the plan of each size, and the builders several families use.
#include <cstdio>

#include "core/codes.h"
#include "bench/generator_world.h"
#include "core/catalogs.h"

namespace norvel::bench::gen {

using namespace std::string_view_literals;

// ---------------------------------------------------------------- randomness

namespace {

// Advances x by reference, so successive calls give successive outputs. The mixing steps are
// reversible, so two different values of x never give the same result.
std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// k must stay between 1 and 63, because k = 0 would shift by 64 bits, which is undefined. The
// callers use 7 and 45.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

// The same seed and stream name restart the same sequence. Asking World::rng twice for one name
// therefore repeats the draws, UUIDs included, instead of continuing them.
Rng::Rng(std::uint64_t seed, std::string_view stream) {
  // FNV-1a of the stream name, mixed with the seed.
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (char c : stream) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed. Without it an
    // accented stream name would hash differently from one platform to another.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ULL;
  }
  std::uint64_t x = seed ^ h;
  // The four words come from four different values of x, so at most one of them can be zero. That
  // matters because an all-zero state would make next() return zero for good.
  for (auto& s : s_) s = splitmix(x);
}

std::uint64_t Rng::next() {
  // The result is read from the state before it moves on. The order of the lines below counts too:
  // t needs the old s_[1], and each XOR works on words the previous ones have just changed.
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

std::uint64_t Rng::below(std::uint64_t n) {
  // For 0 or 1 no number is drawn, so the stream does not advance. pick() relies on this function
  // for its index and still reads element 0 of an empty container, so it must be given at least
  // one element.
  if (n <= 1) return 0;
  // Lemire's multiply-shift; the tiny bias is irrelevant here.
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
}

int Rng::range(int lo, int hi) {
  if (hi <= lo) return lo;
  // The + 1 makes hi reachable: range(0, 99) asks for below(100). A reversed or single-value
  // interval returns lo above without a draw.
  return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo) + 1));
}

// Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53 and
// never rounds up to 1. Hence chance(1) is always true and chance(0) always false.
double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Rng::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

int Rng::around(double mean) {
  // For a mean of 1.3 the floor is 1 and the count becomes 2 in 30% of the calls. A whole mean
  // still uses up one draw.
  const double f = std::floor(mean);
  return static_cast<int>(f) + (chance(mean - f) ? 1 : 0);
}

// The weights need not add up to 1 or 100, since the draw is scaled by their sum. With weights 20,
// 20, 10 and x = 45, the loop leaves 25, then 5, and 5 < 10 selects index 2. The span must not be
// empty.
std::size_t Rng::weighted(std::span<const double> weights) {
  double total = 0;
  for (double w : weights) total += w;
  double x = uniform() * total;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (x < weights[i]) return i;
    x -= weights[i];
  }
  // Reached only when rounding in the subtractions leaves x at or just above the last weight.
  return weights.size() - 1;
}

std::string uuid(Rng& rng) {
  std::uint8_t b[16];
  // Each UUID takes exactly two draws, hi first. The bytes are then cut from the most significant
  // end by shifts, so the text does not depend on the machine's byte order.
  const std::uint64_t hi = rng.next(), lo = rng.next();
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
    b[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
  }
  return codes::uuidV4FromBytes(b);
}

// ---------------------------------------------------------------- calendar

// Howard Hinnant's civil-date algorithms.
Day dayFromCivil(int y, int m, int d) {
  // The computation uses years that begin in March, so that a leap day falls at the very end of
  // its year. January and February therefore count with the year before.
  y -= m <= 2;
  // Division in C++ truncates towards zero; subtracting 399 first turns it into a floor for
  // negative years and keeps yoe within 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 and February month 11, and (153 * month + 2) / 5 is the number of days before
  // that month. For 27 June: (153 * 3 + 2) / 5 = 92, the days of March, April and May, and 92 + 27
  // - 1 = 118.
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Each 400-year era has 146097 days, and the last term makes 1970-01-01 day 0. For 2025-06-27: 5
  // * 146097 + 9249 - 719468 = 20266.
  return static_cast<Day>(era) * 146097 + static_cast<Day>(doe) - 719468;
}

// The inverse of dayFromCivil, with the same March-based years. Day 20266 becomes 739734, then era
// 5, day 9249 of the era, year 25 and day 118 of that year, which gives 2025-06-27.
void civilFromDay(Day z, int& y, int& m, int& d) {
  z += 719468;
  const Day era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take the leap days out before dividing by 365. Otherwise the last days of a
  // March-based year would be counted in the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February are handed back to the following calendar year, undoing the shift made at
  // the start of dayFromCivil.
  y = static_cast<int>(static_cast<Day>(yoe) + era * 400 + (m <= 2));
}

std::string dateText(Day day) {
  int y, m, d;
  civilFromDay(day, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string isoInstant(Ms ms) {
  const Day day = dayOf(ms);
  // dayOf rounds down even before 1970, so the remainder lies between 0 and one day less a
  // millisecond, and no field of the text can come out negative.
  const Ms in = ms - startOf(day);
  int y, m, d;
  civilFromDay(day, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, m, d, static_cast<int>(in / kMsPerHour),
                static_cast<int>(in / kMsPerMinute % 60), static_cast<int>(in / 1000 % 60), static_cast<int>(in % 1000));
  return buf;
}

Ms workTime(Rng& rng, Day day) {
  // The draw stops one millisecond short of twelve hours, so the latest instant is 17:59:59.999.
  return startOf(day) + 6 * kMsPerHour + static_cast<Ms>(rng.below(12 * kMsPerHour));
}

Ms workingHours(Rng& rng, Ms t) {
  const Ms inDay = t - startOf(dayOf(t));
  if (inDay >= 6 * kMsPerHour && inDay < 18 * kMsPerHour) return t;
  // An instant before 06:00 moves to the morning of the same day, and one from 18:00 on to the
  // next day. The result falls between 06:00 and 09:00 and is never earlier than t, but it is not
  // held below World::now.
  const Day next = inDay < 6 * kMsPerHour ? dayOf(t) : dayOf(t) + 1;
  return startOf(next) + 6 * kMsPerHour + static_cast<Ms>(rng.below(3 * kMsPerHour));
}

int monthOf(Day day) {
  int y, m, d;
  civilFromDay(day, y, m, d);
  return m;
}

int yearOf(Day day) {
  int y, m, d;
  civilFromDay(day, y, m, d);
  return y;
}

// ---------------------------------------------------------------- numbers and codes

std::string code(std::string_view prefix, int number) {
  char buf[24];
  // Pads to four digits but does not cut longer numbers: 7 gives 0007 and 12345 stays 12345. Past
  // 9999, sorting codes as text no longer follows their numbers.
  std::snprintf(buf, sizeof buf, "%04d", number);
  std::string out(prefix);
  out.push_back('-');
  out += buf;
  return out;
}

std::string num(double value) { return jsNumber(value); }

std::string frenchDecimal(double value, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string out = buf;
  // Trimming is limited to texts with a decimal part, or 100 would shrink to 1. With two decimals,
  // 12.5 goes from 12.50 to 12,5, and 3 goes from 3.00 through "3." to 3.
  if (decimals > 0) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  for (char& c : out)
    if (c == '.') c = ',';
  return out;
}

// ---------------------------------------------------------------- vocabularies

namespace {

// The array type fixes five villages per place; a shorter list would compile and leave empty names
// at its end.
constexpr std::array kPlaces = {
    Place{"Tillabéri", "Kollo", "Kollo", 13.31, 2.34, {"Kollo", "Bangoula", "Koutoukalé", "Sorey", "Hamdallaye"}},
    Place{"Tillabéri", "Kollo", "Karma", 13.64, 1.87, {"Karma", "Tondibia", "Kouré", "Youri", "Liboré"}},
    Place{"Tillabéri", "Say", "Say", 13.10, 2.37, {"Say", "Tamou", "Kirtachi", "Ouro Guéladjo", "Gueladio"}},
    Place{"Tillabéri", "Tillabéri", "Tillabéri", 14.21, 1.45, {"Tillabéri", "Sinder", "Kourteye", "Daïkaina", "Ayorou"}},
    Place{"Niamey", "Niamey", "Niamey IV", 13.51, 2.11, {"Saga", "Goudel", "Lamordé", "Tagabati", "Gamkalé"}},
    Place{"Dosso", "Dosso", "Dosso", 13.05, 3.19, {"Dosso", "Tessa", "Goubey", "Kiota", "Garankédey"}},
    Place{"Dosso", "Gaya", "Gaya", 11.88, 3.45, {"Gaya", "Tanda", "Bengou", "Yélou", "Tounouga"}},
    Place{"Tahoua", "Malbaza", "Galmi", 13.97, 5.68, {"Galmi", "Malbaza", "Doguérawa", "Alkama", "Dibissou"}},
    Place{"Tahoua", "Birni N'Konni", "Birni N'Konni", 13.79, 5.25, {"Konni", "Tsernaoua", "Alléla", "Bazaga", "Guidan Bado"}},
    Place{"Maradi", "Madarounfa", "Djirataoua", 13.40, 7.12, {"Djirataoua", "Madarounfa", "Safo", "Gabi", "Dan Issa"}},
    Place{"Zinder", "Mirriah", "Mirriah", 13.71, 9.15, {"Mirriah", "Kolléram", "Droum", "Gouna", "Zermou"}},
    Place{"Agadez", "Tchirozérine", "Tabelot", 17.57, 8.87, {"Tabelot", "Aouderas", "Timia", "Elméki", "Egandawel"}},
};

// The sv suffix makes these arrays of string_view. Plain literals would deduce const char* and no
// longer convert to the spans returned below. Names are picked by position, so adding or
// reordering entries changes the people generated for a given seed.
constexpr std::array kMale = {"Abdou"sv,   "Moussa"sv,   "Issoufou"sv, "Hamidou"sv,  "Salifou"sv, "Boubacar"sv, "Mahamadou"sv,
                              "Oumarou"sv, "Harouna"sv,  "Ibrahim"sv,  "Amadou"sv,   "Seydou"sv,  "Adamou"sv,   "Souley"sv,
                              "Garba"sv,   "Hassane"sv,  "Idrissa"sv,  "Yacouba"sv,  "Ousmane"sv, "Abdoulaye"sv, "Mamane"sv,
                              "Sani"sv,    "Illiassou"sv, "Djibo"sv,   "Issaka"sv,   "Zakari"sv};
constexpr std::array kFemale = {"Aïssa"sv,    "Fatouma"sv,   "Mariama"sv, "Hadiza"sv,  "Zeinabou"sv, "Rahila"sv,
                                "Hawa"sv,     "Ramatou"sv,   "Safiatou"sv, "Amina"sv,  "Balkissa"sv, "Fati"sv,
                                "Hamsatou"sv, "Rakia"sv,     "Salamatou"sv, "Habsatou"sv, "Haoua"sv,  "Zalika"sv,
                                "Nafissa"sv,  "Mariamou"sv,  "Adiza"sv,   "Kadidja"sv};
constexpr std::array kFamily = {"Issa"sv,     "Moussa"sv,  "Abdou"sv,   "Maïga"sv,    "Hamani"sv,   "Souley"sv,  "Garba"sv,
                                "Idrissa"sv,  "Mahamadou"sv, "Boubacar"sv, "Harouna"sv, "Oumarou"sv,  "Djibo"sv,   "Seyni"sv,
                                "Alzouma"sv,  "Hassane"sv, "Amadou"sv,  "Adamou"sv,   "Sidibé"sv,   "Tanimoune"sv, "Mamadou"sv,
                                "Yacouba"sv,  "Saïdou"sv,  "Sani"sv,    "Kimba"sv,    "Zakari"sv,   "Ibrahim"sv, "Dan Baba"sv,
                                "Mai Moussa"sv, "Soumana"sv, "Halidou"sv, "Noma"sv,   "Bako"sv,     "Tahirou"sv};

// Share of the crop cycles per crop, indexed like catalogs::crops().
constexpr std::array<double, 17> kCropWeights = {20, 20, 10, 8, 7, 4, 5, 5, 4, 4, 3, 3, 2, 2, 2, 1, 0.5};

// FCFA per kg at the field, indexed like catalogs::crops().
constexpr std::array<double, 17> kPricePerKg = {300, 250, 200, 400, 700, 600, 250, 400, 350,
                                                400, 150, 300, 350, 600, 300, 500, 300};

std::size_t cropIndex(std::string_view crop) {
  const auto all = catalogs::crops();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == crop) return i;
  // A name that is not in the catalog falls back to the last crop, so pricePerKg returns that
  // crop's price instead of failing.
  return all.size() - 1;
}

}  // namespace

// These spans point at constants that live as long as the program, so callers may keep them.
std::span<const Place> places() { return kPlaces; }
std::span<const std::string_view> maleFirstNames() { return kMale; }
std::span<const std::string_view> femaleFirstNames() { return kFemale; }
std::span<const std::string_view> familyNames() { return kFamily; }

std::string personName(Rng& rng) {
  // The list is chosen first with an even chance, so both lists get the same share although their
  // lengths differ. Names are not unique and cannot serve as keys.
  std::string out(rng.chance(0.5) ? rng.pick(kMale) : rng.pick(kFemale));
  out.push_back(' ');
  out += rng.pick(kFamily);
  return out;
}

std::string phoneNumber(Rng& rng) {
  char buf[24];
  // pick returns a reference into the temporary array, so the value has to be copied here before
  // the array is gone.
  const int lead = rng.pick(std::array{90, 91, 92, 93, 94, 96, 97, 98, 99});
  std::snprintf(buf, sizeof buf, "%02d %02d %02d %02d", lead, rng.range(0, 99), rng.range(0, 99), rng.range(0, 99));
  return buf;
}

// The index is a position in kCropWeights, used as one in catalogs::crops(). The catalog, the
// weights and the prices must keep the same length and order.
int pickCrop(Rng& rng) { return static_cast<int>(rng.weighted(kCropWeights)); }

double pricePerKg(std::string_view crop) { return kPricePerKg[cropIndex(crop)]; }

// ---------------------------------------------------------------- plans

Plan planFor(Size size, double scale) {
  Plan p;
  if (size == Size::S) {
    // The period includes today, so 365 days open it on 2024-06-28.
    p.days = 365;
    p.growers = 40, p.farms = 60, p.plots = 240;
    p.cyclesPerPlot = 2;
    p.nurseryShare = 0.35, p.looseNurseryBatches = 15;
    p.seedLots = 40, p.seedPurchases = 25;
    p.protectionPerCycle = 1.3, p.observationsPerCycle = 2.5, p.wateringsPerCycle = 4.5;
    p.harvestScale = 1.1, p.outsideHarvestShare = 0.04, p.postingShare = 0.3;
    p.salesPerArticle = 1.6, p.manualMovesPerArticle = 1.2, p.fertilisationsPerCycle = 0.85;
    p.fertiliserStores = 2, p.phytoStores = 1, p.supplyArticles = 4;
    p.clients = 40, p.manualFinances = 250;
    p.equipmentPurchases = 10, p.otherPurchases = 8;
    p.equipment = 20, p.maintenances = 50, p.staff = 15, p.attendance = 1000;
    p.trainings = 6, p.qualityChecks = 80, p.deliveries = 130, p.processingLots = 50;
  } else {
    // Five years that contain one leap day: 5 * 365 + 1, opening on 2020-06-28.
    p.days = 1826;
    p.growers = 400, p.farms = 700, p.plots = 3000;
    p.cyclesPerPlot = 8;
    p.nurseryShare = 0.35, p.looseNurseryBatches = 300;
    p.seedLots = 1500, p.seedPurchases = 1000;
    p.protectionPerCycle = 2.2, p.observationsPerCycle = 4.5, p.wateringsPerCycle = 7.5;
    p.harvestScale = 1.1, p.outsideHarvestShare = 0.04, p.postingShare = 0.3;
    p.salesPerArticle = 1.6, p.manualMovesPerArticle = 1.7, p.fertilisationsPerCycle = 1.4;
    p.fertiliserStores = 17, p.phytoStores = 5, p.supplyArticles = 20;
    p.clients = 1500, p.manualFinances = 14000;
    p.equipmentPurchases = 250, p.otherPurchases = 200;
    p.equipment = 300, p.maintenances = 3000, p.staff = 250, p.attendance = 60000;
    p.trainings = 200, p.qualityChecks = 5000, p.deliveries = 8000, p.processingLots = 3000;
    // The shares, the per-cycle and per-article rates, and the counts of stores, clients,
    // equipment and staff also keep their values here.
    if (scale != 1) {
      // What accumulates with the years follows the length of the history.
      auto scaled = [&](int& n) { n = std::max(1, static_cast<int>(n * scale + 0.5)); };
      // Each count is rounded to the nearest whole number and kept at 1 or more. At scale 0.25,
      // days go from 1826 to 457, cyclesPerPlot from 8 to 2 and equipmentPurchases from 250 to 63.
      // Days and cyclesPerPlot shrink together, so plots stay about as busy.
      for (int* n : {&p.days, &p.cyclesPerPlot, &p.looseNurseryBatches, &p.seedLots, &p.seedPurchases,
                     &p.manualFinances, &p.equipmentPurchases, &p.otherPurchases, &p.maintenances, &p.attendance,
                     &p.trainings, &p.qualityChecks, &p.deliveries, &p.processingLots})
        scaled(*n);
    }
  }
  return p;
}

// ---------------------------------------------------------------- the world

World::World(Size s, std::uint64_t sd, double scale) : size(s), seed(sd), plan(planFor(s, scale)) {
  // A fixed "today", so that the data never depend on the day of the run.
  today = dayFromCivil(2025, 6, 27);
  // Both ends of the period count, hence the + 1. It needs plan, which the initialiser list has
  // already filled.
  start = today - plan.days + 1;
  // 17:30 UTC, half an hour before working hours end, so workTime can return an instant of today
  // that is still to come.
  now = startOf(today) + 17 * kMsPerHour + 30 * kMsPerMinute;
}

Ms World::stamp(Rng& rng, Day day) const {
  Ms t = workTime(rng, day);
  // Reached for the last half hour of today and for later days. The replacement lies within the
  // four hours that end at 17:29 today, so a future day is pulled back to today.
  if (t > now) t = now - kMsPerMinute - static_cast<Ms>(rng.below(4 * kMsPerHour));
  return t;
}

Ms World::entered(Rng& rng, Day day, double lateShare) const {
  // The delay can push day past today; stamp then brings the instant back below now.
  if (rng.chance(lateShare)) day += rng.range(1, 2);
  return std::min(stamp(rng, day), now - static_cast<Ms>(rng.below(kMsPerHour)));
}

// Returns a position, not a reference, because finances keeps growing and would invalidate
// references. ref is read according to from: addPurchase passes a position in purchases.
int World::addFinance(Ms at, FinanceFrom from, int ref, Json json) {
  Finance f;
  f.at = at;
  f.from = from;
  f.ref = ref;
  // The id must be copied out before json is moved from on the next line.
  f.id = std::string(json.str("id"));
  f.json = std::move(json);
  finances.push_back(std::move(f));
  return static_cast<int>(finances.size()) - 1;
}

// The balance starts at zero, so any opening stock has to come in through addMovement. Price,
// posting and createdBy keep their defaults until the caller sets them through the returned
// position.
int World::addArticle(Ms at, Category category, std::string produit, std::string unit, Json json) {
  Article a;
  a.at = at;
  a.lastAt = at;
  a.category = category;
  a.id = std::string(json.str("id"));
  a.produit = std::move(produit);
  a.unit = std::move(unit);
  a.json = std::move(json);
  articles.push_back(std::move(a));
  return static_cast<int>(articles.size()) - 1;
}

// The balance follows the order of the calls, not the instants. The movements of one article must
// be added in time order, or avant and apres will not chain once the list is sorted by date.
int World::addMovement(Rng& rng, int article, Ms at, std::string_view type, double quantity, MotifFrom from, int ref,
                       std::string motif) {
  Article& a = articles[static_cast<std::size_t>(article)];
  const double before = a.balance;
  // From a balance of 10, a "Sortie" of 4 leaves 6 and one of 15 leaves 0. In the second case
  // quantite still records 15, so a caller that wants avant minus quantite to equal apres must not
  // ask for more than the balance.
  double after = before;
  if (type == "Entrée")
    after = before + quantity;
  else if (type == "Sortie")
    after = quantity >= before ? 0.0 : before - quantity;
  else
    after = quantity;
  // Only the working balance changes; the article's own json is not touched here.
  a.balance = after;
  a.lastAt = at;
  Movement m;
  m.at = at;
  m.article = article;
  m.from = from;
  m.ref = ref;
  // stockCode stays blank because the article has no number until numberAll has run.
  m.json = Json::object({{"id", uuid(rng)},
                         {"stockId", a.id},
                         {"stockCode", ""},
                         {"produit", a.produit},
                         {"type", type},
                         {"quantite", quantity},
                         {"avant", before},
                         {"apres", after},
                         {"motif", motif},
                         {"createdAt", isoInstant(at)}});
  movements.push_back(std::move(m));
  return static_cast<int>(movements.size()) - 1;
}

namespace {

// Only the expense uses this wording; the purchase keeps its own nature. The comparison is exact,
// accents included, and anything unlisted is filed under "Autre".
std::string_view financeCategory(std::string_view nature) {
  if (nature == "Semences") return "Semences et plants";
  if (nature == "Engrais et amendements") return "Engrais et amendements";
  if (nature == "Produits phytosanitaires") return "Produits phytosanitaires";
  if (nature == "Matériel") return "Matériel";
  return "Autre";
}

// Bytes outside A to Z are copied unchanged, so multi-byte UTF-8 letters stay whole, though an
// accented capital keeps its case.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

int World::addPurchase(Rng& rng, PurchaseOrder order) {
  // The position the purchase will take, fixed before it exists so that its movement, seed lot and
  // expense can point to it. Nothing before the final push_back may add another purchase.
  const int index = static_cast<int>(purchases.size());
  const Day day = dayOf(order.at);
  std::string stockId, movementId, seedId;
  // An article takes precedence over a seed lot. With neither, only the expense and the purchase
  // are written, and the stock and seed ids stay empty.
  if (order.article >= 0) {
    Article& a = articles[static_cast<std::size_t>(order.article)];
    // The article's unit replaces whatever the order carried, so the purchase and the stock agree.
    order.unite = a.unit;
    if (order.libelle.empty()) order.libelle = a.produit + " (" + num(order.quantity) + " " + a.unit + ")";
    stockId = a.id;
    const int mv = addMovement(rng, order.article, order.at, "Entrée", order.quantity, MotifFrom::Purchase, index);
    // addMovement returns a position, so the generated id is read back from the stored record.
    movementId = std::string(movements[static_cast<std::size_t>(mv)].json.str("id"));
  } else if (order.seedLot.isObject()) {
    SeedLot lot;
    lot.at = order.at;
    lot.crop = order.crop;
    lot.bought = day;
    lot.purchase = index;
    lot.id = uuid(rng);
    if (order.libelle.empty()) {
      order.libelle = "Semences de " + lowerAscii(order.seedLot.str("espece"));
      if (const auto v = order.seedLot.str("variete"); !v.empty()) order.libelle += " " + std::string(v);
      order.libelle += " (" + num(order.quantity) + " " + order.unite + ")";
    }
    // The caller's fields go between code and statut, which is why the record is built in steps
    // instead of as a single literal.
    Json j = Json::object({{"id", lot.id}, {"code", ""}});
    for (const auto& m : order.seedLot.members()) j.set(m.name(), m.value);
    j.set("statut", "Disponible");
    j.set("observations", "");
    j.set("createdAt", isoInstant(order.at));
    j.set("updatedAt", isoInstant(order.at));
    lot.json = std::move(j);
    // Copied before the lot is moved into the vector; a non-empty seedId also tells the code below
    // that a lot was created.
    seedId = lot.id;
    seedLots.push_back(std::move(lot));
  }

  // Drawn ahead of both records because the expense and the purchase each store it. The order of
  // the uuid calls decides which id each record gets for a given seed.
  const std::string financeId = uuid(rng);
  // The code, libelle and origine are left blank; FinanceFrom::Purchase and index keep the link
  // needed to find the purchase again.
  const int fin = addFinance(order.at, FinanceFrom::Purchase, index,
                             Json::object({{"id", financeId},
                                           {"code", ""},
                                           {"type", "Dépense"},
                                           {"dateOperation", dateText(day)},
                                           {"libelle", ""},
                                           {"categorie", financeCategory(order.nature)},
                                           {"montant", order.amount},
                                           {"modePaiement", order.modePaiement},
                                           {"observations", ""},
                                           {"createdAt", isoInstant(order.at)},
                                           {"origine", ""}}));
  Purchase p;
  p.at = order.at;
  p.finance = fin;
  p.article = order.article;
  // The lot pushed above is still the last one, since addFinance does not touch seedLots.
  p.seedLot = seedId.empty() ? -1 : static_cast<int>(seedLots.size()) - 1;
  p.json = Json::object({{"id", uuid(rng)},
                         {"code", ""},
                         {"date", dateText(day)},
                         {"fournisseur", order.fournisseur},
                         {"nature", order.nature},
                         {"libelle", order.libelle},
                         {"quantite", order.quantity},
                         {"unite", order.unite},
                         {"montant", order.amount},
                         {"modePaiement", order.modePaiement},
                         {"financeId", financeId},
                         {"financeCode", ""},
                         {"stockId", stockId},
                         {"movementId", movementId},
                         {"semenceId", seedId},
                         {"observations", order.observations},
                         {"createdAt", isoInstant(order.at)}});
  purchases.push_back(std::move(p));
  return index;
}

}  // namespace norvel::bench::gen
