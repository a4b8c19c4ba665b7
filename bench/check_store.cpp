// norvel-bench-check --data-dir DIR --size S|L [--seed N]
//
// Checks a store written by norvel-bench-generate: every expected key holds
// exactly what the generator builds for that size and seed (so the output is
// deterministic), and the records hang together: ids, codes and instants are
// well formed, lists are newest first, references resolve, and every stock
// balance is the end of its chain of movements.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "bench/generator.h"
#include "core/data_dir.h"
#include "core/record_store.h"
#include "core/store_keys.h"

namespace {

using norvel::Json;
namespace keys = norvel::keys;

// Collects the outcome of the checks. Failures are counted under the rule's text, so places that
// pass the same text, such as "code d'article recopié" for postings, movements and sales, share
// one count.
class Report {
 public:
  // The first three failures of a rule print their detail and later ones are only counted, so one
  // broken rule cannot flood the output. A rule seen for the first time starts at zero through
  // operator[].
  void fail(const std::string& rule, const std::string& detail) {
    auto& n = failures_[rule];
    if (n++ < 3) std::fprintf(stderr, "ÉCHEC %s : %s\n", rule.c_str(), detail.c_str());
  }
  // The caller builds detail before the call even when the check passes, so costly texts here slow
  // down every record of a large store.
  void expect(bool ok, const std::string& rule, const std::string& detail) {
    ++checks_;
    if (!ok) fail(rule, detail);
  }
  // Totals come out sorted by rule text because the map is ordered. The result is the exit status:
  // 0 when no rule failed, 1 otherwise; main keeps 2 for bad usage or a store that does not open.
  int finish() const {
    for (const auto& [rule, n] : failures_) std::fprintf(stderr, "%-44s %zu échec(s)\n", rule.c_str(), n);
    std::printf("%zu vérifications, %zu règle(s) en échec\n", checks_, failures_.size());
    return failures_.empty() ? 0 : 1;
  }

 private:
  std::map<std::string, std::size_t> failures_;
  std::size_t checks_ = 0;
};

// Uppercase hexadecimal is refused, so an id has a single spelling and can be compared as text.
bool hexLower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The length test comes first because the fixed positions below depend on it. Position 14 holds
// the version digit, 4; position 19 holds the variant, whose two top bits are 10, hence 8, 9, a or
// b.
bool isUuid4(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (!hexLower(s[i])) {
      return false;
    }
  }
  return s[14] == '4' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

bool matches(std::string_view s, std::string_view pattern) {  // 9 = a digit
  if (s.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (pattern[i] == '9' ? !digit(s[i]) : s[i] != pattern[i]) return false;
  return true;
}
// Checks the shape only, without consulting a calendar: month 13 has the right form.
bool isDate(std::string_view s) { return matches(s, "9999-99-99"); }
// Fixed width, zero padding and a constant Z make text order the same as time order; the createdAt
// comparisons in main rely on it.
bool isInstant(std::string_view s) { return matches(s, "9999-99-99T99:99:99.999Z"); }

// The number of a code "PREFIX-NNNN" (at least four digits); -1 when malformed.
long codeNumber(std::string_view code, std::string_view prefix) {
  // The 5 is the dash plus four digits. With "MAR", "MAR-0012" has 8 characters and gives 12,
  // while "MAR-012" has 7 and gives -1.
  if (code.size() < prefix.size() + 5 || code.substr(0, prefix.size()) != prefix || code[prefix.size()] != '-') return -1;
  long n = 0;
  for (char c : code.substr(prefix.size() + 1)) {
    if (!digit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

using Index = std::unordered_map<std::string, const Json*>;

// The index points into the list's records, so the list must outlive it and stay unchanged. When
// two records share a value, the first is kept.
Index byId(const Json& list, std::string_view field = "id") {
  Index index;
  for (const Json& r : list.items()) index.emplace(std::string(r.str(field)), &r);
  return index;
}

// Returns null for an unknown id, which refers turns into a failure.
const Json* lookup(const Index& index, std::string_view id) {
  const auto it = index.find(std::string(id));
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

// Works in two stages: the stored texts are compared with a fresh generation, then the stored
// records are checked against each other. A failed check does not stop the run, so one launch
// reports them all.
int main(int argc, char** argv) {
  using namespace norvel;
  std::optional<bench::Size> size;
  std::string dir;
  std::uint64_t seed = bench::kDefaultSeed;
  // Options are read as name and value pairs; an unknown name is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--size") size = bench::parseSize(argv[i + 1]);
    else if (arg == "--data-dir") dir = argv[i + 1];
    else if (arg == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  if (!size || dir.empty()) {
    std::fprintf(stderr, "usage : norvel-bench-check --data-dir DOSSIER --size S|L [--seed N]\n");
    return 2;
  }
  std::string error;
  auto store = RecordStore::open(dir + "/" + kStoreFileName, &error);
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  Report report;

  // The stored texts are exactly what the generator builds: same keys, same bytes.
  const std::vector<bench::Collection> expected = bench::generateCollections(*size, seed);
  // Each expected key is crossed off this set, so what is left after the loop is a key the
  // generator does not build.
  std::set<std::string> stored;
  for (auto& k : store->listKeys()) stored.insert(k);
  std::size_t records = 0;
  for (const auto& c : expected) {
    report.expect(stored.erase(c.key) == 1, "clé présente", c.key);
    const auto text = store->readText(c.key);
    // The comparison is on text, not on parsed values: a difference in spacing fails even if the
    // JSON means the same. A missing key fails here too instead of being dereferenced.
    report.expect(text && *text == c.value.stringify(), "texte identique à une nouvelle génération", c.key);
    report.expect(!c.list || (c.value.isArray() && !c.value.empty()), "collection non vide", c.key);
    records += c.records();
  }
  report.expect(stored.empty(), "aucune clé inattendue", stored.empty() ? "" : *stored.begin());
  const bool small = *size == bench::Size::S;
  // Both bounds are inclusive: for S, 8000 records pass and 7999 fail.
  report.expect(small ? (records >= 8000 && records <= 14000) : (records >= 500000 && records <= 720000), "nombre de fiches",
                std::to_string(records));

  // The checks below use what the store returns, not the expected collections. These lists live
  // until the end of main, and the indexes, pointers and string views taken from them depend on
  // that.
  auto read = [&](std::string_view key) { return store->readList(key); };
  const Json growers = read(keys::maraichers), farms = read(keys::exploitations), plots = read(keys::parcelles),
             cycles = read(keys::cultures), seeds = read(keys::semences), protection = read(keys::protection),
             nursery = read(keys::pepiniere), observations = read(keys::observations), waterings = read(keys::irrigation),
             applications = read(keys::fertilisations), harvests = read(keys::production), postings = read(keys::productionEntrees),
             stocks = read(keys::stocks), movements = read(keys::mouvements), finances = read(keys::finances),
             sales = read(keys::ventes), clients = read(keys::clients), payments = read(keys::encaissements),
             purchases = read(keys::achats), equipment = read(keys::equipements), maintenances = read(keys::maintenances),
             staff = read(keys::personnel), attendance = read(keys::presences);

  // Identity, codes and order of the registers that number their records.
  const std::pair<const Json*, std::string_view> numbered[] = {
      {&growers, "MAR"},   {&farms, "EXP"},        {&plots, "PAR"},       {&cycles, "CUL"},    {&seeds, "SEM"},
      {&protection, "PRO"}, {&nursery, "PEP"},     {&observations, "OBS"}, {&waterings, "ARR"}, {&applications, "FER"},
      {&harvests, "REC"},  {&stocks, "STK"},       {&finances, "FIN"},    {&sales, "VTE"},     {&clients, "CLI"},
      {&payments, "REC"},  {&purchases, "ACH"}};
  // Ids and numbering are tracked afresh for each list, so harvests and payments can share the
  // prefix REC and each count from 1.
  for (const auto& [list, prefix] : numbered) {
    std::set<std::string_view> ids;
    // 0 means that no record has been seen yet, so the first code can be any positive number.
    long previous = 0;
    std::string_view previousAt;
    const std::string where(prefix);
    for (const Json& r : list->items()) {
      const auto id = r.str("id");
      // A malformed id is not inserted; insert reports false for one already seen in this list.
      report.expect(isUuid4(id) && ids.insert(id).second, "id UUID v4 unique", where + " " + std::string(id));
      const long n = codeNumber(r.str("code"), prefix);
      // Codes 3, 2, 1 pass; in 3, 1 the second fails because 2 was due. A malformed code gives -1,
      // which also fails the record after it, since no valid number follows -1.
      report.expect(n > 0 && (previous == 0 || n == previous - 1), "codes consécutifs, le plus récent d'abord",
                    where + " " + std::string(r.str("code")));
      previous = n;
      const auto at = r.str("createdAt");
      // Equal instants are accepted, as several records may be created in the same millisecond.
      report.expect(isInstant(at) && (previousAt.empty() || at <= previousAt), "createdAt ISO, ordre décroissant",
                    where + " " + std::string(r.str("code")));
      previousAt = at;
    }
    // Together with the consecutive rule, this makes a list of n records run from n down to 1. An
    // empty list leaves 0 and fails.
    report.expect(previous == 1, "la numérotation commence à 1", where);
  }

  const Index growerIds = byId(growers), farmIds = byId(farms), plotIds = byId(plots), cycleIds = byId(cycles),
              seedIds = byId(seeds), nurseryIds = byId(nursery), harvestIds = byId(harvests), stockIds = byId(stocks),
              movementIds = byId(movements), saleIds = byId(sales), financeIds = byId(finances);
  // Records the failure itself and returns the target, or null. Callers compare further fields
  // only on a target, so a broken link is not reported again as a wrong copy. Optional excuses an
  // empty id only; any other must resolve.
  auto refers = [&](const Index& index, const Json& r, std::string_view field, bool optional, const std::string& rule) -> const Json* {
    const auto id = r.str(field);
    if (optional && id.empty()) return nullptr;
    const Json* target = lookup(index, id);
    report.expect(target != nullptr, rule, std::string(field) + " " + std::string(id));
    return target;
  };

  for (const Json& f : farms.items()) refers(growerIds, f, "maraicherId", false, "exploitation → maraîcher");
  for (const Json& p : plots.items()) refers(farmIds, p, "exploitationId", false, "parcelle → exploitation");
  for (const Json& c : cycles.items()) {
    if (const Json* plot = refers(plotIds, c, "parcelleId", false, "culture → parcelle"))
      report.expect(plot->str("exploitationId") == c.str("exploitationId"), "culture et parcelle de la même exploitation", std::string(c.str("code")));
    refers(seedIds, c, "semenceId", true, "culture → semence");
    // Once the field is present it must resolve, even if empty. The batch must also name this
    // cycle in return, so two cycles cannot claim the same batch.
    if (c.has("pepiniereId"))
      if (const Json* batch = refers(nurseryIds, c, "pepiniereId", false, "culture → pépinière"))
        report.expect(batch->str("cultureId") == c.str("id"), "pépinière repiquée → sa culture", std::string(c.str("code")));
  }
  for (const Json& h : harvests.items()) {
    refers(growerIds, h, "maraicherId", false, "récolte → maraîcher");
    if (const Json* farm = refers(farmIds, h, "exploitationId", false, "récolte → exploitation"))
      report.expect(farm->str("maraicherId") == h.str("maraicherId"), "exploitation de la récolte tenue par son maraîcher", std::string(h.str("code")));
    if (const Json* cycle = refers(cycleIds, h, "cultureId", true, "récolte → culture")) {
      // Dates compare as text, and a harvest on the very day of planting is accepted.
      report.expect(cycle->str("exploitationId") == h.str("exploitationId") && cycle->str("dateMiseEnPlace") <= h.str("dateProduction"),
                    "récolte dans sa culture, après la mise en place", std::string(h.str("code")));
      if (h.str("typeRecolte") == "Dernière récolte")
        report.expect(cycle->str("statut") == "Terminée" && cycle->str("dateFin") == h.str("dateProduction"),
                      "la dernière récolte termine la culture", std::string(h.str("code")));
    }
    report.expect(isDate(h.str("dateProduction")) && h.num("quantite") > 0, "date et quantité de récolte", std::string(h.str("code")));
  }
  for (const Json& p : postings.items()) {
    refers(harvestIds, p, "productionId", false, "entrée en stock → récolte");
    if (const Json* a = refers(stockIds, p, "stockId", false, "entrée en stock → article"))
      report.expect(a->str("code") == p.str("stockCode"), "code d'article recopié", std::string(p.str("stockCode")));
    refers(movementIds, p, "movementId", false, "entrée en stock → mouvement");
  }

  // Each article's movements, oldest first, chain from 0 to its balance.
  std::unordered_map<std::string, std::vector<const Json*>> perArticle;
  // The store lists movements newest first, so they are walked backwards. Testing before
  // decrementing suits the unsigned index: size 3 visits 2, 1, 0, and an empty list is not
  // entered.
  for (std::size_t i = movements.size(); i-- > 0;) {
    const Json& m = movements[i];
    if (const Json* a = refers(stockIds, m, "stockId", false, "mouvement → article"))
      report.expect(a->str("code") == m.str("stockCode"), "code d'article recopié", std::string(m.str("stockCode")));
    // Movements are not in the numbered table above, so their id and instant are checked here.
    report.expect(isUuid4(m.str("id")) && isInstant(m.str("createdAt")) && !m.str("motif").empty(), "mouvement bien formé", std::string(m.str("id")));
    perArticle[std::string(m.str("stockId"))].push_back(&m);
  }
  for (const Json& a : stocks.items()) {
    double balance = 0;
    std::string_view at;
    // An article without movements gets an empty chain, so its quantity must be 0.
    for (const Json* m : perArticle[std::string(a.str("id"))]) {
      // Equality is exact, with no rounding margin: avant must be the very number left by the
      // previous apres. Movements 0 to 50, then 50 to 30, leave a balance of 30.
      report.expect(m->num("avant") == balance && m->num("apres") >= 0 && m->str("createdAt") >= at, "chaîne avant/après des mouvements",
                    std::string(a.str("code")));
      // The chain resumes from the recorded apres even after a mismatch, so one break is reported
      // once and not for every later movement.
      balance = m->num("apres");
      at = m->str("createdAt");
    }
    report.expect(a.num("quantite") == balance, "solde de l'article = dernier mouvement", std::string(a.str("code")));
  }

  // Sums payments per sale; the sales loop reads these sums, so it must come after all payments
  // are added.
  std::unordered_map<std::string, double> paid;
  for (const Json& p : payments.items()) {
    if (const Json* s = refers(saleIds, p, "venteId", false, "encaissement → vente"))
      report.expect(s->str("code") == p.str("venteCode"), "code de vente recopié", std::string(p.str("code")));
    if (const Json* f = refers(financeIds, p, "financeId", false, "encaissement → opération"))
      report.expect(f->str("code") == p.str("financeCode") && f->num("montant") == p.num("montant"), "recette de l'encaissement",
                    std::string(p.str("code")));
    paid[std::string(p.str("venteId"))] += p.num("montant");
  }
  for (const Json& s : sales.items()) {
    // A standing-crop sale is tied to a cycle; every other sale must name a stock article.
    if (s.str("nature") == "Vente sur pied")
      refers(cycleIds, s, "cultureId", false, "vente sur pied → culture");
    else if (const Json* a = refers(stockIds, s, "stockId", false, "vente → article"))
      report.expect(a->str("code") == s.str("stockCode"), "code d'article recopié", std::string(s.str("code")));
    if (s.has("fiscal")) report.expect(s["fiscal"].num("ttc") == s.num("total"), "total = TTC", std::string(s.str("code")));
    // Payments of 400 and 600 on a total of 1000 pass, since full payment is allowed. A sale with
    // no payment reads as 0.
    report.expect(paid[std::string(s.str("id"))] <= s.num("total"), "encaissé ≤ total", std::string(s.str("code")));
  }
  // The expense is required and must carry the same amount; the article, movement and seed links
  // may be empty.
  for (const Json& p : purchases.items()) {
    if (const Json* f = refers(financeIds, p, "financeId", false, "achat → dépense"))
      report.expect(f->str("code") == p.str("financeCode") && f->num("montant") == p.num("montant"), "dépense de l'achat",
                    std::string(p.str("code")));
    refers(stockIds, p, "stockId", true, "achat → article");
    refers(movementIds, p, "movementId", true, "achat → mouvement");
    refers(seedIds, p, "semenceId", true, "achat → semence");
  }
  for (const Json& a : applications.items()) {
    refers(cycleIds, a, "cultureId", false, "apport → culture");
    refers(stockIds, a, "stockId", false, "apport → article");
    refers(movementIds, a, "movementId", false, "apport → mouvement");
  }
  for (const Json& p : protection.items()) {
    refers(cycleIds, p, "cultureId", false, "intervention → culture");
    refers(financeIds, p, "financeId", true, "intervention → dépense");
  }
  for (const Json& o : observations.items()) refers(cycleIds, o, "cultureId", false, "observation → culture");
  for (const Json& r : waterings.items()) refers(plotIds, r, "parcelleId", false, "arrosage → parcelle");
  for (const Json& b : nursery.items()) refers(cycleIds, b, "cultureId", true, "pépinière → culture");

  // Equipment and staff are referred to by code and by matricule, not by id, so their indexes use
  // those fields.
  const Index equipmentCodes = byId(equipment, "code"), staffIds = byId(staff, "matricule");
  for (const Json& m : maintenances.items()) refers(equipmentCodes, m, "equipementCode", false, "maintenance → équipement");
  // The key is the pair, so one person may appear on many days and many people on one day.
  std::set<std::pair<std::string_view, std::string_view>> days;
  for (const Json& a : attendance.items()) {
    refers(staffIds, a, "matricule", false, "présence → personnel");
    report.expect(days.emplace(a.str("matricule"), a.str("date")).second, "une présence par personne et par jour",
                  std::string(a.str("matricule")) + " " + std::string(a.str("date")));
  }

  // This count comes from the generated collections, not from the store, and is printed even when
  // checks failed.
  std::printf("%zu fiches dans %zu clés\n", records, expected.size());
  return report.finish();
}
