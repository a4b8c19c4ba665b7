// The generator's entry points: runs the register families in dependency
// order, numbers the codes by creation instant, fills in the texts that quote
// codes, and writes the collections.
#include "bench/generator.h"

#include <chrono>
#include <map>

#include "bench/generator_world.h"
#include "core/record_store.h"
#include "core/store_keys.h"

namespace norvel::bench {

namespace gen {

// Numbers each family on its own, once all the records exist. Records refer to each other by
// vector index, not by number, so `no` is read through that index later. It must run before
// fillCodes, which turns these numbers into codes. A new family that carries a code needs a line
// here as well as in fillCodes and layOut.
void numberAll(World& w) {
  numberByTime(w.growers);
  numberByTime(w.farms);
  numberByTime(w.plots);
  numberByTime(w.seedLots);
  numberByTime(w.nursery);
  numberByTime(w.cycles);
  numberByTime(w.protection);
  numberByTime(w.observations);
  numberByTime(w.waterings);
  numberByTime(w.harvests);
  numberByTime(w.postings);
  numberByTime(w.articles);
  numberByTime(w.movements);
  numberByTime(w.applications);
  numberByTime(w.purchases);
  numberByTime(w.clients);
  numberByTime(w.sales);
  numberByTime(w.payments);
  numberByTime(w.finances);
}

namespace {

// Turns a stored index into the code of the record it points at: if the record at index 4 has `no`
// 12, the code is built from 12. The index must be valid, since a negative one would become a huge
// offset after the cast. Callers with an optional link test it for >= 0 first.
template <class T>
std::string codeOf(const std::vector<T>& v, int index, std::string_view prefix) {
  return code(prefix, v[static_cast<std::size_t>(index)].no);
}

// Writes the codes, and the texts that quote them, into each record's JSON. This is a separate
// pass because families quote each other in both directions, for instance purchases name their
// finance entry and finance entries name their purchase. Codes are rebuilt from `no` rather than
// read back from the JSON, so most loops could run in any order; the exception is the cycle names,
// which the movements quote.
void fillCodes(World& w) {
  for (auto& g : w.growers) g.json.set("code", code("MAR", g.no));

  // A farm's surface (ha) covers its plots (m²) with some room around them.
  std::vector<double> plotted(w.farms.size(), 0.0);
  for (const auto& p : w.plots) plotted[static_cast<std::size_t>(p.farm)] += p.surface;
  for (std::size_t i = 0; i < w.farms.size(); ++i) {
    w.farms[i].json.set("code", code("EXP", w.farms[i].no));
    // Divides by 10000 to go from m² to ha, then adds a quarter. Plots totalling 8000 m² give 0.8
    // ha, so the farm gets 1 ha. A farm without plots gets the 0.01 minimum instead of zero.
    w.farms[i].json.set("superficie", std::max(0.01, roundTo(plotted[i] / 10000 * 1.25, 0.01)));
  }
  for (auto& p : w.plots) p.json.set("code", code("PAR", p.no));
  for (auto& n : w.nursery) n.json.set("code", code("PEP", n.no));
  for (auto& c : w.cycles) {
    c.json.set("code", code("CUL", c.no));
    if (c.nursery >= 0) {
      const std::string batch = codeOf(w.nursery, c.nursery, "PEP");
      c.json.set("observations", "Repiquée depuis la pépinière " + batch);
      // A cycle still unnamed takes its species and nursery batch as its name. The name is stored
      // in the struct as well as in the JSON, because the movement loop below reads `c.nom`.
      if (c.nom.empty()) {
        c.nom = std::string(c.json.str("espece")) + " (" + batch + ")";
        c.json.set("nom", c.nom);
      }
    }
  }
  for (auto& s : w.seedLots) {
    s.json.set("code", code("SEM", s.no));
    // A negative link means there is none, here and in the other optional references; the existing
    // observations are then left alone.
    if (s.purchase >= 0) s.json.set("observations", "Acheté (" + codeOf(w.purchases, s.purchase, "ACH") + ")");
  }
  for (auto& p : w.protection) p.json.set("code", code("PRO", p.no));
  for (auto& o : w.observations) o.json.set("code", code("OBS", o.no));
  for (auto& r : w.waterings) r.json.set("code", code("ARR", r.no));
  for (auto& h : w.harvests) h.json.set("code", code("REC", h.no));

  for (auto& a : w.articles) {
    a.json.set("code", code("STK", a.no));
    a.json.set("quantite", a.balance);
    if (a.posting >= 0) {
      // Follows two links, from article to posting and from posting to harvest. The posting is
      // tested before `createdBy`, so an article having both is described by its harvest. The
      // cycle and quality parts are added only when the harvest has them.
      const Harvest& h = w.harvests[static_cast<std::size_t>(w.postings[static_cast<std::size_t>(a.posting)].harvest)];
      std::string text = "Issu de la récolte " + code("REC", h.no);
      if (h.cycle >= 0) text += " (" + codeOf(w.cycles, h.cycle, "CUL") + ")";
      if (const auto q = h.json.str("qualite"); !q.empty()) text += " · " + std::string(q);
      text += " — " + w.farmName(h.farm);
      a.json.set("observations", text);
    } else if (a.createdBy >= 0) {
      a.json.set("observations", "Créé par l'achat " + codeOf(w.purchases, a.createdBy, "ACH"));
    }
  }
  for (auto& p : w.postings) {
    p.json.set("productionCode", codeOf(w.harvests, p.harvest, "REC"));
    p.json.set("stockCode", codeOf(w.articles, p.article, "STK"));
  }
  for (auto& m : w.movements) {
    m.json.set("stockCode", codeOf(w.articles, m.article, "STK"));
    // `ref` is an index whose target family depends on `from`: harvests, sales, purchases or
    // cycles. With Text, `ref` isn't read and the motif stays as it was. A new source needs its
    // own case here.
    switch (m.from) {
      case MotifFrom::Text: break;
      case MotifFrom::Harvest: m.json.set("motif", "Récolte " + codeOf(w.harvests, m.ref, "REC") + " — entrée initiale"); break;
      case MotifFrom::Sale: m.json.set("motif", "Vente " + codeOf(w.sales, m.ref, "VTE") + " · " + m.client); break;
      case MotifFrom::Purchase: {
        const Purchase& p = w.purchases[static_cast<std::size_t>(m.ref)];
        m.json.set("motif", "Achat " + code("ACH", p.no) + " · " + std::string(p.json.str("fournisseur")));
        break;
      }
      case MotifFrom::Cycle: {
        const Cycle& c = w.cycles[static_cast<std::size_t>(m.ref)];
        m.json.set("motif", "Apport " + code("CUL", c.no) + " · " + c.nom);
        break;
      }
    }
  }
  for (auto& a : w.applications) {
    a.json.set("code", code("FER", a.no));
    a.json.set("stockCode", codeOf(w.articles, a.article, "STK"));
  }
  for (auto& p : w.purchases) {
    p.json.set("code", code("ACH", p.no));
    // There is no test for a missing link, so every purchase must already have its finance entry
    // when this runs. The same holds for the sale and finance entry of each payment below.
    p.json.set("financeCode", codeOf(w.finances, p.finance, "FIN"));
  }
  for (auto& c : w.clients) c.json.set("code", code("CLI", c.no));
  for (auto& s : w.sales) {
    s.json.set("code", code("VTE", s.no));
    if (s.article >= 0) s.json.set("stockCode", codeOf(w.articles, s.article, "STK"));
  }
  for (auto& p : w.payments) {
    // Payments use the same REC prefix as harvests but are numbered separately, so a REC code can
    // be resolved only by knowing which family it refers to.
    p.json.set("code", code("REC", p.no));
    p.json.set("venteCode", codeOf(w.sales, p.sale, "VTE"));
    p.json.set("financeCode", codeOf(w.finances, p.finance, "FIN"));
  }
  for (auto& f : w.finances) {
    f.json.set("code", code("FIN", f.no));
    // As with the movements, `from` decides which family `ref` indexes. Manual entries receive
    // only their code and keep their texts.
    switch (f.from) {
      case FinanceFrom::Manual: break;
      // The client's name isn't taken from the payment: it comes from the sale the payment
      // settles, one link further.
      case FinanceFrom::Payment: {
        const Payment& p = w.payments[static_cast<std::size_t>(f.ref)];
        const Sale& s = w.sales[static_cast<std::size_t>(p.sale)];
        const std::string receipt = code("REC", p.no), sale = code("VTE", s.no);
        f.json.set("libelle", "Encaissement " + receipt + " · " + sale + " · " + s.client);
        f.json.set("observations", "Versement confirmé " + receipt + " pour " + sale + " — écriture protégée");
        f.json.set("origine", "Encaissement " + receipt);
        break;
      }
      case FinanceFrom::Purchase: {
        const Purchase& p = w.purchases[static_cast<std::size_t>(f.ref)];
        const std::string purchase = code("ACH", p.no);
        f.json.set("libelle", "Achat " + purchase + " · " + std::string(p.json.str("libelle")) + " · " +
                                  std::string(p.json.str("fournisseur")));
        f.json.set("observations", "Écriture créée par l'achat " + purchase + " — écriture protégée");
        f.json.set("origine", "Achat " + purchase);
        break;
      }
      // Only the label and origin are set here; unlike the two cases above, the observations are
      // not touched. The reason is appended only when the intervention has one.
      case FinanceFrom::Protection: {
        const Protection& p = w.protection[static_cast<std::size_t>(f.ref)];
        const std::string intervention = code("PRO", p.no);
        std::string label = std::string(p.json.str("type")) + " " + intervention;
        if (const auto motif = p.json.str("motif"); !motif.empty()) label += " · " + std::string(motif);
        f.json.set("libelle", label);
        f.json.set("origine", "Protection " + intervention);
        break;
      }
    }
  }
}

}  // namespace

// Expects numbered records and fills in their codes first, so that the JSON gathered below already
// holds them. The order of the calls is also the order in which generate writes the collections
// and main prints them.
std::vector<Collection> layOut(World& w) {
  fillCodes(w);
  std::vector<Collection> out;
  // The flag marks a list. Structure and fiscalite bypass this helper because each is a single
  // object, which main labels "(objet)".
  auto list = [&](std::string_view key, Json value) { out.push_back({std::string(key), std::move(value), true}); };
  out.push_back({std::string(keys::structure), w.structure, false});
  list(keys::maraichers, newestFirst(w.growers));
  list(keys::exploitations, newestFirst(w.farms));
  list(keys::parcelles, newestFirst(w.plots));
  list(keys::cultures, newestFirst(w.cycles));
  list(keys::semences, newestFirst(w.seedLots));
  list(keys::protection, newestFirst(w.protection));
  list(keys::pepiniere, newestFirst(w.nursery));
  list(keys::observations, newestFirst(w.observations));
  list(keys::irrigation, newestFirst(w.waterings));
  list(keys::fertilisations, newestFirst(w.applications));
  list(keys::production, newestFirst(w.harvests));
  list(keys::productionEntrees, newestFirst(w.postings));
  list(keys::stocks, newestFirst(w.articles));
  list(keys::mouvements, newestFirst(w.movements));
  list(keys::finances, newestFirst(w.finances));
  list(keys::ventes, newestFirst(w.sales));
  list(keys::clients, newestFirst(w.clients));
  list(keys::encaissements, newestFirst(w.payments));
  out.push_back({std::string(keys::fiscalite), w.fiscalite, false});
  list(keys::achats, newestFirst(w.purchases));
  // From here on the collections are passed on as the make steps left them, with no numbering or
  // reordering by this code.
  list(keys::equipements, w.equipment);
  list(keys::maintenances, w.maintenances);
  list(keys::personnel, w.staff);
  list(keys::presences, w.attendance);
  list(keys::formations, w.trainings);
  list(keys::qualite, w.quality);
  list(keys::logistique, w.deliveries);
  list(keys::transformation, w.processing);
  return out;
}

}  // namespace gen

// Accepts either case and nothing else; main answers an empty result with the usage text.
std::optional<Size> parseSize(std::string_view text) {
  if (text == "S" || text == "s") return Size::S;
  if (text == "L" || text == "l") return Size::L;
  return std::nullopt;
}

std::string_view sizeName(Size size) { return size == Size::S ? "S" : "L"; }

// Passes one World through all the steps, each adding its records to it. The make steps run in
// dependency order, so a new one belongs after those whose records it refers to and before
// numberAll. Numbering has to wait until every record exists, and layOut needs the numbers.
std::vector<Collection> generateCollections(Size size, std::uint64_t seed, double scale) {
  gen::World w(size, seed, scale);
  gen::makeStructure(w);
  gen::makeGrowersAndFarms(w);
  gen::makePlots(w);
  gen::makeClients(w);
  gen::makeSeedLots(w);
  gen::makeCropCycles(w);
  gen::makeProtection(w);
  gen::makeMonitoring(w);
  gen::makeIrrigation(w);
  gen::makeHarvests(w);
  gen::makeStockPostings(w);
  gen::makeProductSales(w);
  gen::makeStandingSales(w);
  gen::makeFertilisation(w);
  gen::makeCropProtectionStock(w);
  gen::makeSupplies(w);
  gen::makeOtherPurchases(w);
  gen::makePayments(w);
  gen::makeManualFinances(w);
  gen::makeEquipment(w);
  gen::makeWorkforce(w);
  gen::makeTrainings(w);
  gen::makeQuality(w);
  gen::makeLogistics(w);
  gen::makeProcessing(w);
  gen::numberAll(w);
  return gen::layOut(w);
}

// Sums only the collections that were written, so after a failed write the totals cover those
// before it.
std::size_t GenerateResult::totalRecords() const {
  std::size_t n = 0;
  for (const auto& c : counts) n += c.records;
  return n;
}

std::size_t GenerateResult::totalBytes() const {
  std::size_t n = 0;
  for (const auto& c : counts) n += c.bytes;
  return n;
}

// `ok` is set only after the last write. A refused write returns at once with the key in `error`,
// leaving the earlier collections in the store and `writeMs` unset.
GenerateResult generate(RecordStore& store, Size size, std::uint64_t seed, double scale) {
  using Clock = std::chrono::steady_clock;
  GenerateResult result;
  const auto t0 = Clock::now();
  std::vector<Collection> collections = generateCollections(size, seed, scale);
  // Ends the build time and starts the write time. Serialising happens inside the loop below, so
  // it counts as writing.
  const auto t1 = Clock::now();
  result.buildMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
  for (const auto& c : collections) {
    const std::string text = c.value.stringify();
    if (!store.writeText(c.key, text)) {
      result.error = "Écriture refusée pour la clé " + c.key;
      return result;
    }
    // Recorded only after a successful write; the size is the byte length of the JSON text, not
    // its number of characters.
    result.counts.push_back({c.key, c.records(), text.size(), c.list});
  }
  result.writeMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
  result.ok = true;
  return result;
}

}  // namespace norvel::bench
