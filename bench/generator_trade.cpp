// Register families of the trade: harvest postings into stock, sales (from
// stock and standing crops), fertiliser applications with their stock,
// crop-protection products, supplies, purchases, payments and manual
// treasury operations.
//
// Every stock movement is made through World::addMovement in the time order
// of its article, so `avant`/`apres` chain and no balance goes below zero.
#include <algorithm>

#include "bench/generator_world.h"
#include "core/catalogs.h"

namespace norvel::bench::gen {

using namespace std::string_view_literals;

namespace {

// A quantity as it is typed for a unit: whole units, half kilos, or tonnes
// to the ten kilos.
double roundQuantity(double q, std::string_view unit) {
  // Steps differ by unit. Anything not sold by kg, litre or tonne is rounded down to whole pieces,
  // so 1.9 sacks count as 1 and a small share can come to 0. Callers have to handle that zero.
  if (unit == "kg" || unit == "litres") return roundTo(q, 0.5);
  if (unit == "tonnes") return roundTo(q, 0.01);
  return std::floor(q);
}

// What a part of `available` comes to once rounded, never above it.
double portion(double available, double share, std::string_view unit) {
  // A share that rounds to nothing, or rounds up past the stock, turns into the whole stock. With
  // 3 sacks and a share of 0.3, 0.9 floors to 0 and all 3 go. The result is therefore positive
  // whenever `available` is positive.
  const double q = roundQuantity(available * share, unit);
  if (q <= 0 || q > available) return available;
  return q;
}

// The step follows the size of the unit: 1000 for a tonne, 5 for a kilo and 25 for other units.
double roundPrice(double price, std::string_view unit) {
  if (unit == "tonnes") return roundTo(price, 1000);
  if (unit == "kg") return roundTo(price, 5);
  return roundTo(price, 25);
}

// The name on a sale: a client of the register known at that time, mostly.
std::string clientAt(World& w, Rng& rng, Ms at) {
  // The search needs `w.clients` sorted by `at`. It finds the first client registered strictly
  // after the sale, so the distance from the start is the number already known. With clients at
  // 10, 20 and 30 and a sale at 20, `known` is 2.
  const auto it = std::upper_bound(w.clients.begin(), w.clients.end(), at, [](Ms t, const Client& c) { return t < c.at; });
  const auto known = static_cast<std::uint64_t>(it - w.clients.begin());
  // When someone is known, about 80 % of sales name a registered client. The rest split evenly
  // between a generic label and a fresh personal name that is not added to the register. With no
  // known client, the first draw is skipped altogether.
  if (known > 0 && rng.chance(0.8)) return w.clients[rng.below(known)].nom;
  if (rng.chance(0.5)) return std::string(rng.pick(std::array{"Client de passage"sv, "Revendeuse du marché"sv, "Vente au bord du champ"sv}));
  return personName(rng);
}

// The tax breakdown chosen for a sale, and the amount due.
struct Taxed {
  Json fiscal;  // null for sales recorded before breakdowns were kept
  double total = 0;
};

// Takes the amount before tax and returns what the customer owes, together with the breakdown
// stored on the sale. Callers must use `total` for the sale, since `ht` is only the base.
Taxed taxes(World& w, Rng& rng, double ht, Ms at) {
  Taxed t;
  // Only the large size has sales without a breakdown, and only in the first quarter of the
  // period: with 400 days, the first 100. There, 60 % of the sales keep `fiscal` null and owe
  // exactly `ht`.
  const bool older = w.size == Size::L && dayOf(at) < w.start + w.plan.days / 4;
  if (older && rng.chance(0.6)) {
    t.total = ht;
    return t;
  }
  const double r = rng.uniform();
  Json list = Json::array();
  double sum = 0;
  const auto settings = w.fiscalite["taxes"].items();
  // About 70 % of sales carry no tax, 25 % the first configured tax and 5 % the first two. The
  // loop also stops at the end of the settings, so a shorter list simply yields fewer taxes.
  const std::size_t chosen = r < 0.7 ? 0 : r < 0.95 ? 1 : 2;
  for (std::size_t i = 0; i < chosen && i < settings.size(); ++i) {
    const double rate = settings[i].num("taux");
    // Each tax is computed on `ht`, not on top of the previous one, and rounded by itself. The
    // total is then the exact sum of the amounts listed. For example, 12345 at 19 % gives 2345.55,
    // recorded as 2346.
    const double amount = jsRound(ht * rate / 100);
    sum += amount;
    list.push_back(Json::object({{"nom", settings[i]["nom"]}, {"taux", rate}, {"montant", amount}}));
  }
  t.total = ht + sum;
  // A sale with no tax chosen still gets this object, with an empty list and `ttc` equal to `ht`.
  // Only the early return leaves it null, which keeps untaxed sales distinct from unrecorded ones.
  t.fiscal = Json::object({{"pays", w.fiscalite["pays"]},
                           {"identifiantFiscal", w.fiscalite["identifiantFiscal"]},
                           {"ht", ht},
                           {"taxes", list},
                           {"ttc", t.total}});
  return t;
}

std::string_view saleMode(Rng& rng) {
  // Weights and modes are matched by position, so a change to one array needs the same change in
  // the other.
  constexpr std::array<double, 4> weights = {45, 25, 5, 25};
  constexpr std::array modes = {"Espèces"sv, "Mobile Money"sv, "Virement"sv, "À crédit"sv};
  return modes[rng.weighted(weights)];
}

std::string_view payMode(Rng& rng) {
  constexpr std::array<double, 4> weights = {60, 30, 8, 2};
  constexpr std::array modes = {"Espèces"sv, "Mobile Money"sv, "Virement"sv, "Autre"sv};
  return modes[rng.weighted(weights)];
}

// Some time after `from`, during working hours.
Ms later(Rng& rng, Ms from, Ms minGap, Ms maxGap) {
  // The gap is drawn from `minGap` up to but not including `maxGap`, and only then fitted to
  // working hours. `maxGap` must be the larger of the two, because the difference is cast to an
  // unsigned range.
  return workingHours(rng, from + minGap + static_cast<Ms>(rng.below(static_cast<std::uint64_t>(maxGap - minGap))));
}

}  // namespace

// ---------------------------------------------------------------- harvest postings

void makeStockPostings(World& w) {
  // Each harvest taken into stock gets an article of its own, an entry movement and a posting that
  // ties the three together. Harvests of the same produce are not merged, so an article's stock
  // can be traced to one harvest.
  Rng rng = w.rng("postings");
  for (std::size_t hi = 0; hi < w.harvests.size(); ++hi) {
    const Harvest& h = w.harvests[hi];
    // The random draw comes last, so it is spent only on harvests that are eligible. Changing one
    // of the earlier conditions shifts the draws for the harvests that follow.
    if (h.sortingReject || h.flagged || h.quantity <= 0 || !rng.chance(w.plan.postingShare)) continue;
    const Ms at = later(rng, h.at, 10 * kMsPerMinute, 30 * kMsPerHour);
    // This skips the one harvest instead of ending the loop, since a later entry in the list may
    // still have a posting time that has passed.
    if (at > w.now) continue;
    const std::string stockId = uuid(rng);
    // The article starts with a quantity of 0, and the harvested amount arrives through the entry
    // movement below. Writing it here as well would count it twice.
    const int a = w.addArticle(at, Category::Production, h.produit, h.unit,
                               Json::object({{"produit", h.produit},
                                             {"categorie", "Production"},
                                             {"quantite", 0},
                                             {"unite", h.unit},
                                             {"emplacement", "Magasin / chambre fraîche"},
                                             {"seuilAlerte", 0},
                                             {"observations", ""},
                                             {"id", stockId},
                                             {"code", ""},
                                             {"createdAt", isoInstant(at)}}));
    const double price = h.json.num("prixUnitaire");
    // The harvest's own price wins when it is positive. This price is the base that
    // `makeProductSales` varies for each sale.
    w.articles[static_cast<std::size_t>(a)].price = price > 0 ? price : roundPrice(pricePerKg(h.produit), h.unit);
    // The movement must exist before the posting is built, because the posting's JSON quotes the
    // movement's id.
    const int mv = w.addMovement(rng, a, at, "Entrée", h.quantity, MotifFrom::Harvest, static_cast<int>(hi));
    Posting p;
    p.at = at;
    p.harvest = static_cast<int>(hi);
    p.article = a;
    p.json = Json::object({{"productionId", h.id},
                           {"productionCode", ""},
                           {"stockId", stockId},
                           {"stockCode", ""},
                           {"movementId", w.movements[static_cast<std::size_t>(mv)].json["id"]},
                           {"quantity", h.quantity},
                           {"unite", h.unit},
                           {"createdAt", isoInstant(at)}});
    // The posting is not in the vector yet, so the current size is the index it will receive. This
    // line has to stay before the push.
    w.articles[static_cast<std::size_t>(a)].posting = static_cast<int>(w.postings.size());
    w.postings.push_back(std::move(p));
  }
}

// ---------------------------------------------------------------- sales from stock

void makeProductSales(World& w) {
  // Sells down each production article and then adds the store keeper's hand-made entries. It
  // relies on the articles that `makeStockPostings` adds, so it has to run after it.
  Rng rng = w.rng("sales");
  constexpr std::array kExits = {"Pertes (pourriture)"sv, "Don aux membres de la coopérative"sv, "Consommation familiale"sv,
                                 "Écart après tri"sv, "Échantillon pour contrôle qualité"sv};
  constexpr std::array kCounts = {"Inventaire du magasin"sv, "Correction après pesée"sv};
  const std::size_t count = w.articles.size();
  for (std::size_t ai = 0; ai < count; ++ai) {
    if (w.articles[ai].category != Category::Production) continue;
    // Never more than four sales for an article, whatever the plan's average produces.
    const int sales = std::min(4, rng.around(w.plan.salesPerArticle));
    // Starting from the article's last recorded time keeps the new movements after the harvest
    // entry. The same `t` is carried through the sales and on into the manual moves.
    Ms t = w.articles[ai].lastAt;
    for (int k = 0; k < sales; ++k) {
      Article& a = w.articles[ai];
      t = later(rng, t, kMsPerHour, 6 * kMsPerDay);
      // Later times are built on this one, so passing the present ends the series for the article,
      // as does an empty stock.
      if (t > w.now || a.balance <= 0) break;
      // Early sales take 20 to 60 % of what is left, and the last one clears the stock half of the
      // time. From 100 kg, shares of 0.5, 0.4 and 1.0 sell 50, 20 and 30 kg. Shares apply to the
      // current balance, not to the harvest.
      const double share = k == sales - 1 ? (rng.chance(0.5) ? 1.0 : rng.uniform(0.3, 0.9)) : rng.uniform(0.2, 0.6);
      const double q = portion(a.balance, share, a.unit);
      // The selling price lies between the article's price and 35 % above it, and is rounded
      // afterwards. The amount before tax uses this rounded price, so it agrees with the price
      // shown on the sale.
      const double price = roundPrice(a.price * rng.uniform(1.0, 1.35), a.unit);
      const Taxed taxed = taxes(w, rng, jsRound(q * price), t);
      Sale s;
      s.at = t;
      s.id = uuid(rng);
      s.client = clientAt(w, rng, t);
      s.produit = a.produit;
      s.article = static_cast<int>(ai);
      s.total = taxed.total;
      s.json = Json::object({{"id", s.id},
                             {"code", ""},
                             {"date", dateText(dayOf(t))},
                             {"client", s.client},
                             {"nature", "Produit"},
                             {"stockId", a.id},
                             {"stockCode", ""},
                             {"produit", a.produit},
                             {"quantite", q},
                             {"unite", a.unit},
                             {"prixUnitaire", price},
                             {"total", taxed.total},
                             {"paiement", saleMode(rng)},
                             {"createdAt", isoInstant(t)}});
      // The key is added only when there is a breakdown, so sales without one lack it entirely
      // instead of holding a null.
      if (!taxed.fiscal.isNull()) s.json.set("fiscal", taxed.fiscal);
      // The index is read before the push and the sale stored before the movement, so the
      // reference handed to `addMovement` points to a sale that exists.
      const int sale = static_cast<int>(w.sales.size());
      w.sales.push_back(std::move(s));
      const int mv = w.addMovement(rng, static_cast<int>(ai), t, "Sortie", q, MotifFrom::Sale, sale);
      // `s` has been moved from by now, so the client's name is read back from the stored sale.
      w.movements[static_cast<std::size_t>(mv)].client = w.sales.back().client;
    }
    // What the store keeper records by hand afterwards.
    const int moves = rng.around(w.plan.manualMovesPerArticle);
    // These moves continue from the time and balance the sales left behind, and they stop on the
    // same two conditions.
    for (int k = 0; k < moves; ++k) {
      const Article& a = w.articles[ai];
      t = later(rng, t, kMsPerHour, 10 * kMsPerDay);
      if (t > w.now || a.balance <= 0) break;
      if (rng.chance(0.6)) {
        const double q = portion(a.balance, rng.uniform(0.1, 1.0), a.unit);
        w.addMovement(rng, static_cast<int>(ai), t, "Sortie", q, MotifFrom::Text, -1, std::string(rng.pick(kExits)));
      } else {
        // An adjustment passes the quantity counted, not the difference. With 40 kg on the books
        // and a factor of 0.85, the movement carries 34. For units counted in whole pieces, a
        // small stock can be counted as 0.
        const double counted = roundQuantity(a.balance * rng.uniform(0.7, 1.0), a.unit);
        w.addMovement(rng, static_cast<int>(ai), t, "Ajustement", std::max(0.0, counted), MotifFrom::Text, -1, std::string(rng.pick(kCounts)));
      }
    }
  }
}

// ---------------------------------------------------------------- standing-crop sales

void makeStandingSales(World& w) {
  // Sells the whole crop of a cycle while it is still in the field. Nothing enters the store, so
  // the sale refers to a cycle, has no article and makes no stock movement.
  Rng rng = w.rng("standing");
  for (std::size_t ci = 0; ci < w.cycles.size(); ++ci) {
    Cycle& c = w.cycles[ci];
    if (c.outcome != Outcome::SoldStanding) continue;
    const std::string_view species = catalogs::crops()[static_cast<std::size_t>(c.crop)];
    const Ms t = w.stamp(rng, c.end);
    // The price is the expected harvest at 50 to 85 % of its value by weight, to the nearest
    // thousand and at least 5000. For instance, 400 kg at 300 with a factor of 0.6 gives 72000.
    // This is the amount before tax.
    const double agreed = std::max(5000.0, roundTo(c.expectedKg * pricePerKg(species) * rng.uniform(0.5, 0.85), 1000));
    const Taxed taxed = taxes(w, rng, agreed, t);
    std::string produit = std::string(species) + " sur pied";
    if (!c.variety.empty()) produit += " (" + c.variety + ")";
    Sale s;
    s.at = t;
    s.id = uuid(rng);
    s.client = clientAt(w, rng, t);
    s.produit = produit;
    s.cycle = static_cast<int>(ci);
    s.total = taxed.total;
    // The quantity sold is the area, so the unit price is per square metre: 72000 over 240 m²
    // gives 300. The divisor is held at 1 or more, which avoids dividing by a zero area. That
    // price comes from the amount before tax, while `total` includes tax.
    s.json = Json::object({{"id", s.id},
                           {"code", ""},
                           {"date", dateText(dayOf(t))},
                           {"client", s.client},
                           {"nature", "Vente sur pied"},
                           {"stockId", ""},
                           {"stockCode", ""},
                           {"produit", produit},
                           {"quantite", c.surface},
                           {"unite", "m²"},
                           {"cultureId", c.id},
                           {"prixUnitaire", jsRound(agreed / std::max(1.0, c.surface))},
                           {"total", taxed.total},
                           {"paiement", saleMode(rng)},
                           {"createdAt", isoInstant(t)}});
    if (!taxed.fiscal.isNull()) s.json.set("fiscal", taxed.fiscal);
    w.sales.push_back(std::move(s));
    // The sale also counts as a change to the cycle, so the cycle's own record takes the time of
    // the sale.
    c.json.set("updatedAt", isoInstant(t));
  }
}

// ---------------------------------------------------------------- fertilisation

namespace {

// The dose is in kilos per square metre, whereas stock and price are per unit. `kgPerUnit` links
// the two, and a new row needs all three to agree.
struct Fertiliser {
  std::string_view name, unit;
  double dosePerM2;  // kg
  double kgPerUnit;
  double price;  // FCFA per unit
  // Sorts the product into one of the two lists that `makeFertilisation` picks from. Each list
  // needs at least one product, since picks are made from both.
  bool topDressing;
  std::string_view supplier;
};

// A product's position here is also its index in `slots` and in `Pending::fert`.
constexpr std::array kFertilisers = {
    Fertiliser{"Fumier de parc", "tonnes", 2.0, 1000, 15000, false, "Éleveurs du village"},
    Fertiliser{"Compost", "kg", 1.5, 1, 40, false, "Compostière de la coopérative"},
    Fertiliser{"NPK 15-15-15", "sacs", 0.03, 50, 22000, false, "Centrale d'approvisionnement (CAIMA)"},
    Fertiliser{"DAP 18-46-0", "kg", 0.02, 1, 480, false, "Agro-dealer de Katako"},
    Fertiliser{"Urée 46 %", "kg", 0.015, 1, 400, true, "Centrale d'approvisionnement (CAIMA)"},
    Fertiliser{"Fiente de volaille", "sacs", 0.4, 25, 2500, false, "Ferme avicole de Saga"},
    Fertiliser{"Sulfate de potassium", "kg", 0.01, 1, 650, true, "Agrimex Niger"},
};

// Store 0 is the main one. The others walk through the places using the first village of each,
// then start again with the second. With three places, store 4 is back at the first place and
// takes its second village.
std::string storeName(int store) {
  if (store == 0) return "Magasin principal";
  const auto all = places();
  const Place& p = all[static_cast<std::size_t>(store - 1) % all.size()];
  return "Magasin de " + std::string(p.villages[static_cast<std::size_t>(store - 1) / all.size() % p.villages.size()]);
}

// Enough for a season: whole sacks, fifty kilos, half tonnes.
double purchaseQuantity(double q, std::string_view unit) {
  // Rounding can bring the figure down, 215 kg becoming 200. The caller asks for several times the
  // dose, so the purchase still covers what is missing.
  if (unit == "kg") return std::max(50.0, roundTo(q, 50));
  if (unit == "tonnes") return std::max(0.5, roundTo(q, 0.5));
  if (unit == "litres") return std::max(1.0, roundTo(q, 1));
  // Sacks are rounded up, because part of a sack cannot be bought.
  return std::max(1.0, std::ceil(q));
}

}  // namespace

// Works in three passes. It first decides which store keeps which fertiliser, then collects the
// applications of all cycles, and finally replays them in time order, buying whenever stock runs
// short. Collecting first is needed because several cycles draw on the same article and their
// dates interleave.
void makeFertilisation(World& w) {
  Rng rng = w.rng("fertilisation");
  // At least one store is assumed even if the plan says none, since farms are assigned by a
  // remainder on this number.
  const int stores = std::max(1, w.plan.fertiliserStores);
  struct Slot {
    // `exists` says that the store keeps this fertiliser, `manual` that its article was opened by
    // hand with an initial stock.
    bool exists = false, manual = false;
    // Index into `w.articles`, or -1 until the article has been created.
    int article = -1;
  };
  std::vector<std::vector<Slot>> slots(kFertilisers.size(), std::vector<Slot>(static_cast<std::size_t>(stores)));
  for (std::size_t f = 0; f < kFertilisers.size(); ++f) {
    const Fertiliser& fert = kFertilisers[f];
    for (int s = 0; s < stores; ++s) {
      Slot& slot = slots[f][static_cast<std::size_t>(s)];
      // Store 0 keeps every fertiliser, and applications fall back on it when their own store
      // lacks the product. The other stores keep each one with a 75 % chance.
      slot.exists = s == 0 || rng.chance(0.75);
      slot.manual = slot.exists && rng.chance(0.4);
      if (!slot.manual) continue;
      // Entered by hand on the first day with what the store held (cycles
      // are planted from the next day on).
      const Ms at = w.stamp(rng, w.start);
      // Opening stock by unit: 10 to 40 sacks, 2 to 10 tonnes, or 100 to 1000 kg in steps of 50.
      const double initial = fert.unit == "sacs" ? rng.range(10, 40) : fert.unit == "tonnes" ? rng.range(2, 10) : rng.range(2, 20) * 50.0;
      slot.article = w.addArticle(at, Category::Intrant, std::string(fert.name), std::string(fert.unit),
                                  Json::object({{"produit", fert.name},
                                                {"categorie", "Intrant"},
                                                {"quantite", 0},
                                                {"unite", fert.unit},
                                                {"emplacement", storeName(s)},
                                                {"seuilAlerte", fert.unit == "sacs" ? 2.0 : fert.unit == "kg" ? 100.0 : 0.0},
                                                {"observations", ""},
                                                {"id", uuid(rng)},
                                                {"code", ""},
                                                {"createdAt", isoInstant(at)}}));
      w.articles[static_cast<std::size_t>(slot.article)].price = fert.price;
      w.addMovement(rng, slot.article, at, "Entrée", initial, MotifFrom::Text, -1, "Stock initial");
    }
  }

  // The applications each cycle receives: a base dressing near planting, then top dressings.
  struct Pending {
    // `at` is when the application is recorded and orders the replay, while `day` is the date
    // written on it.
    Ms at;
    Day day;
    int cycle;
    std::size_t fert;
    int store;
    // Already converted to the fertiliser's stock unit, not in kilos.
    double quantity;
  };
  std::vector<Pending> pending;
  std::vector<std::size_t> base, top;
  for (std::size_t f = 0; f < kFertilisers.size(); ++f) (kFertilisers[f].topDressing ? top : base).push_back(f);
  for (std::size_t ci = 0; ci < w.cycles.size(); ++ci) {
    const Cycle& c = w.cycles[ci];
    // Applications stop at the end of the cycle or today, whichever comes first. A cycle planted
    // after that day gets none.
    const Day last = std::min(c.end, w.today);
    if (last < c.planted) continue;
    const int n = rng.around(w.plan.fertilisationsPerCycle);
    for (int k = 0; k < n; ++k) {
      // The first application is always a base dressing. Later ones are top dressings 70 % of the
      // time and otherwise another base product.
      const std::size_t f = k == 0 ? rng.pick(base) : (rng.chance(0.7) ? rng.pick(top) : rng.pick(base));
      const Day day = k == 0 ? c.planted + rng.range(0, 3) : c.planted + rng.range(15, 45);
      // Later applications draw their days independently, so the next one may still fall in time.
      // That is why this skips one and does not end the loop.
      if (day > last) continue;
      int store = c.farm % stores;
      // Store 0 has every product, so after this line the slot is known to exist.
      if (!slots[f][static_cast<std::size_t>(store)].exists) store = 0;
      const Fertiliser& fert = kFertilisers[f];
      // Area times dose gives kilos, which are then divided into stock units. For 2000 m² of NPK
      // at 0.03 kg with a factor of 1, that is 60 kg, or 1.2 sacks, raised to 2 on the next line.
      // The minimum for each unit there prevents an application of zero.
      double q = c.surface * fert.dosePerM2 * rng.uniform(0.7, 1.3) / fert.kgPerUnit;
      q = fert.unit == "sacs" ? std::max(1.0, std::ceil(q)) : fert.unit == "tonnes" ? std::max(0.1, roundTo(q, 0.1)) : std::max(0.5, roundTo(q, 0.5));
      pending.push_back({w.entered(rng, day, 0.1), day, static_cast<int>(ci), f, store, q});
    }
  }
  // Cycles were visited one after another, but movements on a shared article must go in by time.
  // The stable sort keeps records with equal times in the order they were collected.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.at < b.at; });

  constexpr std::array kNotes = {""sv, ""sv, ""sv, "Apport de fond avant repiquage"sv, "Apport en couverture"sv,
                                 "Enfoui au pied des plants"sv};
  for (const Pending& p : pending) {
    const Fertiliser& fert = kFertilisers[p.fert];
    // Taken by reference so that an article created by the first purchase is found again by later
    // applications.
    Slot& slot = slots[p.fert][static_cast<std::size_t>(p.store)];
    const double have = slot.article >= 0 ? w.articles[static_cast<std::size_t>(slot.article)].balance : 0;
    if (have < p.quantity) {
      // Bought a few days before it is needed: what is missing plus a season's stock.
      const Ms earliest = slot.article >= 0 ? w.articles[static_cast<std::size_t>(slot.article)].lastAt + kMsPerMinute
                                            : startOf(w.start) + 6 * kMsPerHour;
      // The purchase falls from one hour to about five days before the application, but not before
      // the article's last movement. An article that does not exist yet can start at six in the
      // morning of the first day.
      Ms at = std::max(earliest, workingHours(rng, p.at - kMsPerHour - static_cast<Ms>(rng.below(5 * kMsPerDay))));
      // Fitting to working hours can push the purchase past the application it serves. When there
      // is room, it then goes halfway: between 08:00 and 10:00, at 09:00.
      if (at >= p.at) at = earliest < p.at ? earliest + (p.at - earliest) / 2 : p.at - 1;
      bool created = false;
      // A fertiliser that was not entered by hand gets its article with its first purchase. Until
      // then `slot.article` is -1 and the balance counts as 0.
      if (slot.article < 0) {
        slot.article = w.addArticle(at, Category::Intrant, std::string(fert.name), std::string(fert.unit),
                                    Json::object({{"produit", fert.name},
                                                  {"categorie", "Intrant"},
                                                  {"quantite", 0},
                                                  {"unite", fert.unit},
                                                  {"emplacement", "Magasin à intrants"},
                                                  {"seuilAlerte", 0},
                                                  {"observations", ""},
                                                  {"id", uuid(rng)},
                                                  {"code", ""},
                                                  {"createdAt", isoInstant(at)}}));
        w.articles[static_cast<std::size_t>(slot.article)].price = fert.price;
        created = true;
      }
      World::PurchaseOrder order;
      order.at = at;
      order.nature = "Engrais et amendements";
      order.fournisseur = std::string(fert.supplier);
      // Buys the shortfall plus 6 to 14 further doses, so the following applications can usually
      // draw on the same stock. With a dose of 20 kg, 5 in store and a factor of 10, it is 15 plus
      // 200, rounded to 200 kg.
      order.quantity = purchaseQuantity(p.quantity - have + p.quantity * rng.uniform(6, 14), fert.unit);
      order.amount = std::max(25.0, roundTo(order.quantity * fert.price * rng.uniform(0.9, 1.15), 25));
      order.modePaiement = std::string(payMode(rng));
      // No entry movement is posted in this function for a purchase. The order names the article
      // instead, which ties the goods bought to their stock.
      order.article = slot.article;
      if (rng.chance(0.2)) order.libelle = "Réapprovisionnement " + std::string(fert.name);
      const int purchase = w.addPurchase(rng, std::move(order));
      // Only an article opened by this purchase is marked as created by it. Those entered by hand
      // are not linked to one.
      if (created) w.articles[static_cast<std::size_t>(slot.article)].createdBy = purchase;
    }
    // Both references are taken after the purchase branch, because adding an article can move the
    // elements of the list and would leave an earlier reference dangling.
    const Article& a = w.articles[static_cast<std::size_t>(slot.article)];
    const Cycle& c = w.cycles[static_cast<std::size_t>(p.cycle)];
    // The stock goes out before the application is built, since the application quotes the
    // movement's id.
    const int mv = w.addMovement(rng, slot.article, p.at, "Sortie", p.quantity, MotifFrom::Cycle, p.cycle);
    Application app;
    app.at = p.at;
    app.article = slot.article;
    app.json = Json::object({{"id", uuid(rng)},
                             {"code", ""},
                             {"date", dateText(p.day)},
                             {"cultureId", c.id},
                             {"stockId", a.id},
                             {"stockCode", ""},
                             {"intrant", a.produit},
                             {"quantite", p.quantity},
                             {"unite", a.unit},
                             {"movementId", w.movements[static_cast<std::size_t>(mv)].json["id"]},
                             {"observations", rng.pick(kNotes)},
                             {"createdAt", isoInstant(p.at)}});
    w.applications.push_back(std::move(app));
  }
}

// ---------------------------------------------------------------- crop-protection products

void makeCropProtectionStock(World& w) {
  // For each store and product, repeats a purchase followed by a few withdrawals until the present
  // is reached. A single time `t` runs through the whole sequence, which keeps the movements of an
  // article in order.
  Rng rng = w.rng("phyto");
  struct Product {
    std::string_view name, unit;
    double price;
  };
  constexpr std::array kProducts = {
      Product{"Lambda-cyhalothrine 2,5 EC", "litres", 9000}, Product{"Emamectine benzoate 19,2 EC", "litres", 18000},
      Product{"Mancozèbe 80 WP", "kg", 6500},                Product{"Abamectine 18 EC", "litres", 12000},
      Product{"Huile de neem", "litres", 4000},              Product{"Acétamipride 20 SP", "kg", 15000},
      Product{"Bacillus thuringiensis", "kg", 14000},        Product{"Savon noir", "kg", 1500}};
  constexpr std::array kSuppliers = {"Agro-dealer de Katako"sv, "Agrimex Niger"sv, "Boutique d'intrants de Kollo"sv, "Saphyto Niger"sv};
  constexpr std::array kUses = {"Traitement des cultures"sv, "Sortie pour pulvérisation"sv, "Remis à l'équipe phytosanitaire"sv};
  for (int store = 0; store < w.plan.phytoStores; ++store) {
    for (const Product& product : kProducts) {
      // The first store holds the full range, the others about 80 % of it.
      if (store > 0 && !rng.chance(0.8)) continue;
      // Kept outside the loop so that the first purchase creates the article and later ones
      // restock it.
      int article = -1;
      Ms t = w.stamp(rng, w.start + rng.range(0, 120));
      while (t < w.now) {
        // Between 1 and 10 units in steps of a half.
        const double q = std::max(1.0, roundTo(rng.uniform(1, 10), 0.5));
        bool created = false;
        if (article < 0) {
          article = w.addArticle(t, Category::Phytosanitaire, std::string(product.name), std::string(product.unit),
                                 Json::object({{"produit", product.name},
                                               {"categorie", "Phytosanitaire"},
                                               {"quantite", 0},
                                               {"unite", product.unit},
                                               {"emplacement", "Armoire phytosanitaire fermée"},
                                               {"seuilAlerte", rng.chance(0.5) ? 1 : 0},
                                               {"observations", ""},
                                               {"id", uuid(rng)},
                                               {"code", ""},
                                               {"createdAt", isoInstant(t)}}));
          w.articles[static_cast<std::size_t>(article)].price = product.price;
          created = true;
        }
        World::PurchaseOrder order;
        order.at = t;
        order.nature = "Produits phytosanitaires";
        order.fournisseur = std::string(rng.pick(kSuppliers));
        order.quantity = q;
        order.amount = std::max(25.0, roundTo(q * product.price * rng.uniform(0.9, 1.15), 25));
        order.modePaiement = std::string(payMode(rng));
        order.article = article;
        const int purchase = w.addPurchase(rng, std::move(order));
        if (created) w.articles[static_cast<std::size_t>(article)].createdBy = purchase;
        const int uses = rng.range(2, 5);
        for (int u = 0; u < uses; ++u) {
          t = later(rng, t, 7 * kMsPerDay, 30 * kMsPerDay);
          const double balance = w.articles[static_cast<std::size_t>(article)].balance;
          // Leaves on reaching the present or an empty stock. In the first case `t` is already
          // past the end, so the outer loop finishes too; in the second, the next purchase
          // follows.
          if (t >= w.now || balance <= 0) break;
          // Each withdrawal is 15 to 40 % of this purchase, at least 0.5 and never more than the
          // balance. After buying 6, a factor of 0.25 takes 1.5. Whatever is unused stays in stock
          // when the next purchase arrives.
          const double take = std::min(balance, std::max(0.5, roundTo(q * rng.uniform(0.15, 0.4), 0.5)));
          w.addMovement(rng, article, t, "Sortie", take, MotifFrom::Text, -1, std::string(rng.pick(kUses)));
        }
        // Three to twenty days pass before restocking.
        t = later(rng, t, 3 * kMsPerDay, 20 * kMsPerDay);
      }
    }
  }
}

// ---------------------------------------------------------------- supplies

void makeSupplies(World& w) {
  // Gives each supply an opening stock and then a random run of withdrawals, receipts and counts.
  // Receipts here are plain entries with a text reason and create no purchase.
  Rng rng = w.rng("supplies");
  struct Supply {
    std::string_view name, unit;
    // Range of the opening stock. Half of `lo` also serves as the alert threshold.
    int lo, hi;
  };
  constexpr std::array kSupplies = {Supply{"Caisses plastiques", "unités", 50, 300},  Supply{"Sacs en jute", "unités", 100, 500},
                                    Supply{"Ficelle de palissage", "kg", 5, 40},     Supply{"Filet anti-insectes", "unités", 5, 30},
                                    Supply{"Gasoil motopompe", "litres", 50, 400},   Supply{"Sachets de pépinière", "unités", 500, 5000},
                                    Supply{"Emballages pour tomate séchée", "unités", 200, 1000}};
  // The main store is listed twice so that it is drawn twice as often as each other place.
  constexpr std::array kPlaces = {"Magasin principal"sv, "Hangar"sv, "Magasin principal"sv, "Local de la pompe"sv};
  for (int i = 0; i < w.plan.supplyArticles; ++i) {
    // When the plan asks for more articles than there are kinds, the list starts over. The eighth
    // article is again the first kind, as a separate article with its own stock.
    const Supply& s = kSupplies[static_cast<std::size_t>(i) % kSupplies.size()];
    const Ms at = w.stamp(rng, w.start + rng.range(0, 60));
    const double initial = rng.range(s.lo, s.hi);
    const int a = w.addArticle(at, Category::Autre, std::string(s.name), std::string(s.unit),
                               Json::object({{"produit", s.name},
                                             {"categorie", "Autre"},
                                             {"quantite", 0},
                                             {"unite", s.unit},
                                             {"emplacement", rng.pick(kPlaces)},
                                             {"seuilAlerte", jsRound(s.lo / 2.0)},
                                             {"observations", ""},
                                             {"id", uuid(rng)},
                                             {"code", ""},
                                             {"createdAt", isoInstant(at)}}));
    w.addMovement(rng, a, at, "Entrée", initial, MotifFrom::Text, -1, "Stock initial");
    // About one movement for every 60 days of the period, so around 3 for 180 days.
    const int moves = rng.around(w.plan.days / 60.0);
    Ms t = at;
    for (int k = 0; k < moves; ++k) {
      t = later(rng, t, kMsPerDay, 90 * kMsPerDay);
      if (t >= w.now) break;
      const double balance = w.articles[static_cast<std::size_t>(a)].balance;
      const double r = rng.uniform();
      // With stock available, the odds are 60 % out, 25 % in and 15 % count. When the balance is
      // 0, low draws fall through to the next branch, so an empty article is restocked 85 % of the
      // time.
      if (r < 0.6 && balance > 0) {
        w.addMovement(rng, a, t, "Sortie", portion(balance, rng.uniform(0.05, 0.3), s.unit), MotifFrom::Text, -1,
                      std::string(rng.pick(std::array{"Consommation"sv, "Distribution aux membres"sv, "Utilisé au séchage"sv})));
      } else if (r < 0.85) {
        // Receipts are sized on the opening stock, not on the current balance, so an empty article
        // still receives a useful amount. The minimum is 1.
        w.addMovement(rng, a, t, "Entrée", std::max(1.0, roundQuantity(initial * rng.uniform(0.2, 0.8), s.unit)), MotifFrom::Text, -1,
                      std::string(rng.pick(std::array{"Réception"sv, "Don du projet"sv})));
      } else {
        // As with the store articles, the quantity passed is the amount counted, here 85 to 100 %
        // of the balance.
        w.addMovement(rng, a, t, "Ajustement", roundQuantity(balance * rng.uniform(0.85, 1.0), s.unit), MotifFrom::Text, -1, "Inventaire");
      }
    }
  }
}

// ---------------------------------------------------------------- equipment and other purchases

void makeOtherPurchases(World& w) {
  // Records purchases that do not pass through the store: the order is given no article and no
  // quantity, only a label and an amount.
  Rng rng = w.rng("purchases");
  struct Item {
    std::string_view label;
    // Price range in FCFA for the item as labelled, such as a whole lot or roll.
    double lo, hi;
  };
  constexpr std::array kEquipment = {Item{"Arrosoirs (lot de 10)", 25000, 40000},       Item{"Tuyau PE 50 m", 15000, 30000},
                                     Item{"Pulvérisateur à dos 16 L", 20000, 35000},     Item{"Grillage pour clôture (rouleau)", 30000, 60000},
                                     Item{"Kit goutte-à-goutte 500 m²", 150000, 350000}, Item{"Pièces de motopompe", 10000, 60000},
                                     Item{"Brouette", 25000, 40000},                     Item{"Houes et râteaux", 8000, 25000},
                                     Item{"Balance 100 kg", 45000, 80000}};
  constexpr std::array kOther = {Item{"Carburant motopompe", 5000, 40000},          Item{"Sacs d'emballage", 5000, 20000},
                                 Item{"Caisses plastiques (lot de 20)", 40000, 70000}, Item{"Frais de transport des intrants", 5000, 25000},
                                 Item{"Cadenas pour le magasin", 3000, 8000}};
  constexpr std::array kSuppliers = {"Quincaillerie du marché"sv, "Établissements Dan Baba"sv, "Agrimex Niger"sv,
                                     "Station-service de Kollo"sv, "Atelier de soudure de Kollo"sv};
  auto buy = [&](std::string_view nature, const Item& item) {
    World::PurchaseOrder order;
    // Days are drawn evenly over the period, so purchases are not created in date order. The plan
    // needs at least one day for this draw.
    order.at = w.entered(rng, w.start + static_cast<Day>(rng.below(static_cast<std::uint64_t>(w.plan.days))), 0.1);
    order.nature = std::string(nature);
    order.fournisseur = std::string(rng.pick(kSuppliers));
    order.libelle = std::string(item.label);
    order.amount = roundTo(rng.uniform(item.lo, item.hi), 250);
    order.modePaiement = std::string(payMode(rng));
    order.observations = rng.chance(0.25) ? "Reçu agrafé au cahier de caisse" : "";
    w.addPurchase(rng, std::move(order));
  };
  for (int i = 0; i < w.plan.equipmentPurchases; ++i) buy("Matériel", rng.pick(kEquipment));
  for (int i = 0; i < w.plan.otherPurchases; ++i) buy("Autre", rng.pick(kOther));
}

// ---------------------------------------------------------------- payments

void makePayments(World& w) {
  // Walks all sales and settles most of them in one to three instalments. Each instalment produces
  // a treasury entry and a payment that refer to each other. It has to run after both sales
  // functions, or their sales would stay unpaid.
  Rng rng = w.rng("payments");
  for (std::size_t si = 0; si < w.sales.size(); ++si) {
    const Sale& s = w.sales[si];
    if (s.total <= 0) continue;
    const std::string_view announced = s.json.str("paiement");
    const bool credit = announced == "À crédit";
    double unpaid = credit ? 0.3 : 0.06;
    // Sales on credit stay unpaid 30 % of the time and others 6 %. Those from the last 30 days get
    // 20 points more, giving 50 % and 26 %, because recent sales have had less time to be settled.
    if (dayOf(s.at) > w.today - 30) unpaid += 0.2;
    if (rng.chance(unpaid)) continue;
    const double r = rng.uniform();
    // One instalment for 70 % of sales, two for 22 % and three for 8 %.
    const int instalments = r < 0.7 ? 1 : r < 0.92 ? 2 : 3;
    // Marks the 12 % of paid sales whose last instalment leaves something owing.
    const bool partial = rng.chance(0.12);
    double remaining = s.total;
    Ms t = s.at;
    // Stops once less than one franc is left, so no instalment is made for a rounding remainder.
    for (int k = 0; k < instalments && remaining >= 1; ++k) {
      // Sales not on credit are mostly paid within two hours. Other payments wait from one day up
      // to 15, or up to 45 on credit. Every instalment counts from the one before.
      if (k == 0 && !credit && rng.chance(0.7))
        t = later(rng, t, 5 * kMsPerMinute, 2 * kMsPerHour);
      else
        t = later(rng, t, kMsPerDay, (credit ? 45 : 15) * kMsPerDay);
      // Instalments due after the present are not recorded, which leaves the sale partly paid.
      if (t > w.now) break;
      const bool lastOne = k == instalments - 1;
      // Every instalment but the last takes 30 to 70 % of what remains, and the last takes the
      // rest. Of 10000, a first factor of 0.4 pays 4000 and leaves 6000. If the sale is marked
      // partial, a last factor of 0.5 pays 3000 and 3000 stays due.
      double amount = lastOne ? remaining : std::max(1.0, jsRound(remaining * rng.uniform(0.3, 0.7)));
      if (lastOne && partial) amount = std::max(1.0, jsRound(remaining * rng.uniform(0.3, 0.8)));
      // Keeps the sum of the payments from exceeding the sale's total.
      amount = std::min(amount, remaining);
      remaining -= amount;
      // The date typed is usually the day of the confirmation, sometimes a day or two before.
      Day date = dayOf(t);
      // The earlier date is held at the day of the sale, so no payment is dated before it. Only
      // the typed date changes, and `createdAt` keeps the real time.
      if (rng.chance(0.1)) date = std::max(dayOf(s.at), date - rng.range(1, 2));
      // Credit is not a means of payment, so each instalment of a credit sale draws a real one.
      // Other sales keep the mode announced.
      const std::string_view mode = credit ? payMode(rng) : announced;
      // Drawn ahead of both records because the treasury entry takes it as its id and the payment
      // quotes it.
      const std::string financeId = uuid(rng);
      std::string lower;
      // Only the letters A to Z are lowered. Other bytes are copied as they are, which leaves
      // accented letters intact for the searches below.
      for (char ch : s.produit) lower.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
      std::string_view category = "Vente de légumes";
      // The order matters. A standing-crop sale is settled by its nature before the product name
      // is looked at, and processed goods are tested before plants. A name that matches none of
      // these counts as vegetables.
      if (s.json.str("nature") == "Vente sur pied")
        category = "Vente sur pied";
      else if (lower.find("séché") != std::string::npos || lower.find("transformé") != std::string::npos ||
               lower.find("purée") != std::string::npos || lower.find("conserve") != std::string::npos)
        category = "Vente de produits transformés";
      else if (lower.find("plant") != std::string::npos)
        category = "Vente de plants";
      // The payment is pushed further down, so the current size is the index it will have. Nothing
      // may add a payment between this call and that push.
      const int fin = w.addFinance(t, FinanceFrom::Payment, static_cast<int>(w.payments.size()),
                                   Json::object({{"id", financeId},
                                                 {"code", ""},
                                                 {"type", "Recette"},
                                                 {"dateOperation", dateText(date)},
                                                 {"libelle", ""},
                                                 {"categorie", category},
                                                 {"montant", amount},
                                                 {"modePaiement", mode},
                                                 {"observations", ""},
                                                 {"createdAt", isoInstant(t)},
                                                 {"origine", ""}}));
      Payment p;
      p.at = t;
      p.sale = static_cast<int>(si);
      p.finance = fin;
      p.json = Json::object({{"id", uuid(rng)},
                             {"code", ""},
                             {"venteId", s.id},
                             {"venteCode", ""},
                             {"montant", amount},
                             {"mode", mode},
                             {"date", dateText(date)},
                             {"createdAt", isoInstant(t)},
                             {"financeId", financeId},
                             {"financeCode", ""}});
      w.payments.push_back(std::move(p));
    }
  }
}

// ---------------------------------------------------------------- manual treasury operations

void makeManualFinances(World& w) {
  // Draws treasury entries that belong to no sale or purchase. The kind is chosen by weight, and
  // it fixes the direction, the category and the range of the amount.
  Rng rng = w.rng("finances");
  struct Kind {
    bool income;
    std::string_view category, label;
    double lo, hi;
    // Relative weight, so the column need not add up to 100. At 0.5, the project grant is the
    // rarest kind.
    double weight;
  };
  constexpr std::array kKinds = {
      Kind{false, "Main-d’œuvre", "Salaire du gardien du périmètre", 15000, 30000, 8},
      Kind{false, "Main-d’œuvre", "Paiement des ouvriers — repiquage", 5000, 40000, 10},
      Kind{false, "Main-d’œuvre", "Paiement des ouvriers — récolte", 5000, 50000, 10},
      Kind{false, "Eau et pompage", "Carburant de la motopompe", 3000, 25000, 14},
      Kind{false, "Eau et pompage", "Redevance d'eau du périmètre", 2000, 10000, 5},
      Kind{false, "Transport", "Transport des légumes au marché de Katako", 5000, 35000, 9},
      Kind{false, "Transport", "Location de tricycle", 3000, 10000, 5},
      Kind{false, "Matériel", "Réparation de la motopompe", 5000, 60000, 4},
      Kind{false, "Location de terre", "Location de parcelle — saison sèche", 25000, 150000, 2},
      Kind{false, "Services", "Frais de réunion du bureau", 2000, 15000, 3},
      Kind{false, "Services", "Crédit téléphonique du magasinier", 1000, 5000, 3},
      Kind{false, "Semences et plants", "Achat de plants de moringa", 2000, 15000, 2},
      Kind{false, "Engrais et amendements", "Achat de fumier au village", 5000, 30000, 3},
      Kind{false, "Autre", "Frais bancaires", 500, 3000, 2},
      Kind{true, "Autre", "Cotisation des membres", 10000, 120000, 5},
      Kind{true, "Vente de plants", "Vente de plants de tomate en pépinière", 2500, 30000, 3},
      Kind{true, "Vente", "Vente de fanes et résidus de culture", 1000, 10000, 2},
      Kind{true, "Autre", "Subvention du projet d'appui", 250000, 2000000, 0.5},
      Kind{true, "Vente de légumes", "Vente au détail au bord du champ", 1000, 25000, 4},
      Kind{true, "Vente de produits transformés", "Vente de tomates séchées", 5000, 60000, 2},
      Kind{true, "Services", "Location de la motopompe", 2500, 10000, 2}};
  // Copied in table order so that the index drawn also selects the kind. The size comes from the
  // table, so a new row needs no change here.
  std::array<double, kKinds.size()> weights{};
  for (std::size_t i = 0; i < kKinds.size(); ++i) weights[i] = kKinds[i].weight;
  constexpr std::array kNotes = {""sv, ""sv, ""sv, ""sv, "Voir cahier de caisse"sv, "Payé par le trésorier"sv, "Reçu n° manuscrit"sv};
  for (int i = 0; i < w.plan.manualFinances; ++i) {
    const Kind& k = kKinds[rng.weighted(weights)];
    const Day day = w.start + static_cast<Day>(rng.below(static_cast<std::uint64_t>(w.plan.days)));
    const Ms at = w.entered(rng, day, 0.15);
    // Kinds that can reach 100000 are rounded to 5000 and the others to 250, so a draw of 1310
    // becomes 1250. The step is also the smallest amount allowed, which rules out an entry of
    // zero.
    const double step = k.hi >= 100000 ? 5000 : 250;
    // Manual entries have no source record, hence the index of -1.
    w.addFinance(at, FinanceFrom::Manual, -1,
                 Json::object({{"type", k.income ? "Recette" : "Dépense"},
                               {"dateOperation", dateText(day)},
                               {"libelle", k.label},
                               {"categorie", k.category},
                               {"montant", std::max(step, roundTo(rng.uniform(k.lo, k.hi), step))},
                               {"modePaiement", payMode(rng)},
                               {"observations", rng.pick(kNotes)},
                               {"id", uuid(rng)},
                               {"code", ""},
                               {"createdAt", isoInstant(at)}}));
  }
}

}  // namespace norvel::bench::gen
