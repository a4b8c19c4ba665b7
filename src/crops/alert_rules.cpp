/*
 * Works out alerts from lists of JSON records for a given day, then turns them into one final
 * list. A run indexes the crop cycles, lets the rule methods append pieces that carry their rule
 * and the position of the record behind them, and sorts the pieces by rule. assemble then folds
 * neighbouring items of a rule into one alert and orders the result by priority, so it needs its
 * input in rule order. Dates are compared as text, which works when text order is time order. The
 * lookup maps hold views into the records, so the sources must outlive the run.
 */
#include "crops/alert_rules.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/catalogs.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "crops/crop_cycles.h"
#include "crops/plots.h"

namespace norvel::alerts::rules {

namespace {

using numbers::numberOrZero;

// Statuses are matched exactly, accents and case included; another spelling makes the record
// invisible to the rules that ask for this one.
constexpr std::string_view kDone = "Réalisé";
constexpr std::string_view kInProgress = "En cours";

// A signal opens an alert in rule 1 and a treatment of the same cycle can close it; a type in
// neither list does neither.
bool isSignal(std::string_view type) { return type == "Ravageur observé" || type == "Maladie observée"; }
bool isTreatment(std::string_view type) { return type == "Traitement phytosanitaire" || type == "Traitement biologique"; }

// Records are walked as stored; anything that is not an object is no record.
template <class F>
void eachRecord(const Json& list, F&& f) {
  // The index passed on counts the skipped entries too, so it stays the position in the stored
  // list and can serve as a piece's driver.
  const auto items = list.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].isObject()) f(i, items[i]);
}

// The limit cuts the names but not the count in the title: with 12 items and a limit of 10, ten
// names are joined while the summary still says 12.
std::string joined(const std::vector<const Piece*>& items, std::size_t limit = SIZE_MAX) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i) out += " · ";
    out += items[i]->alert.titre;
  }
  return out;
}

// What every rule needs: today and the dates around it, day counts, and the
// crop cycles by id.
class Context {
 public:
  // Keys are views and values are pointers into the cultures list, so nothing is copied, but the
  // records must stay alive and unchanged as long as this object.
  Context(const Sources& s, std::string_view today, const TimeContext& time) : today_(today), time_(time) {
    eachRecord(s.cultures, [&](std::size_t, const Json& c) {
      if (c["id"].isString()) cycles_.emplace(c.str("id"), &c);  // the first of a repeated id wins
    });
  }

  const std::string& today() const { return today_; }
  // A negative count goes back in time: shifted(-14) is the day two weeks ago, ready for text
  // comparison with a record's date.
  std::string shifted(double days) const { return dates::addDays(time_, today_, days); }
  // Days from date to today; 0 when the date is malformed.
  long long daysSince(std::string_view date) const { return dates::dayDifference(time_, date, today_).value_or(0); }
  // An id that matches no cycle hands cropLabel a null record, so the fallback wording is decided
  // there and not in each rule.
  std::string label(std::string_view cycleId) const {
    const auto found = cycles_.find(cycleId);
    return catalogs::cropLabel(found == cycles_.end() ? nullptr : found->second);
  }
  const TimeContext& time() const { return time_; }

 private:
  // The day is copied, but the time context is held by reference and must outlive this object.
  std::string today_;
  const TimeContext& time_;
  std::unordered_map<std::string_view, const Json*> cycles_;
};

std::string date(std::string_view d) { return dates::displayDate(d); }

// The latest text of a field per value of another field, in one pass.
std::unordered_map<std::string_view, std::string_view> latestBy(const Json& list, std::string_view key,
                                                                std::string_view field) {
  // Records lacking the key field share one entry instead of being dropped. The map views the
  // list's text, so it must not outlive the list.
  std::unordered_map<std::string_view, std::string_view> latest;
  eachRecord(list, [&](std::size_t, const Json& r) {
    const std::string_view value = r.str(field);
    auto [it, fresh] = latest.emplace(r.str(key), value);
    // The lists are not assumed to be in date order, so the greatest text is kept and not the last
    // one met.
    if (!fresh && value > it->second) it->second = value;
  });
  return latest;
}

// One object serves one run: the rule methods append to out_, and run hands that vector over at
// the end. Each method walks its list in stored order, which the stable sort by rule then
// preserves.
class Rules {
 public:
  Rules(const Sources& s, const Context& ctx, RuleMask mask) : s_(s), ctx_(ctx), mask_(mask) {}

  std::vector<Piece> run() {
    // The four protection rules share the maps built in a single pass, so one call covers them,
    // and the method tests the mask again for each rule.
    if (wants(kSignals) || wants(kLosses) || wants(kPasses) || wants(kPlanned)) protection();
    if (wants(kPreHarvest) || wants(kFollowUp)) {
      // The grouping of records by cycle is built once for both rules, and not at all when the
      // mask asks for neither.
      const crops::CycleRecords records(s_.protection, s_.observations, s_.production);
      if (wants(kPreHarvest)) preHarvest(records);
      if (wants(kFollowUp)) followUp(records);
    }
    if (wants(kNursery)) nursery();
    if (wants(kWatering)) watering();
    if (wants(kSeeds)) seeds();
    if (wants(kStock)) stock();
    if (wants(kFertilisation)) fertilisation();
    if (wants(kUnpaid)) unpaid();
    if (wants(kMaintenance)) maintenance();
    if (wants(kBackup)) backup();
    // Rules ran in order, but the protection rules interleave: put each rule's pieces together.
    std::stable_sort(out_.begin(), out_.end(), [](const Piece& a, const Piece& b) { return a.rule < b.rule; });
    return std::move(out_);
  }

 private:
  bool wants(Rule r) const { return (mask_ & bit(r)) != 0; }

  // Several pieces of one record and rule get sub 0, 1, 2 in turn, as when a cycle has a late
  // harvest, weak vigour and a visit due. Only the last piece is looked at, so a rule must emit a
  // record's pieces back to back; otherwise two would share the same rule, driver and sub.
  void add(Rule rule, std::size_t driver, std::string id, std::string_view priorite, std::string_view domaine,
           std::string_view module, std::string titre, std::string detail) {
    if (!wants(rule)) return;
    const int sub = !out_.empty() && out_.back().rule == rule && out_.back().driver == driver ? out_.back().sub + 1 : 0;
    out_.push_back({rule, driver, sub, false,
                    Alert{std::move(id), std::string(priorite), std::string(domaine), std::move(titre),
                          std::move(detail), std::string(module)}});
  }
  // Makes one line of a summary alert, with the text in titre and the other fields empty. The sub
  // is fixed at 0, so a rule using this may emit one item per record at most; there is no mask
  // test, as run calls those rules only when wanted.
  void item(Rule rule, std::size_t driver, std::string text) {
    Piece p{rule, driver, 0, true, {}};
    p.alert.titre = std::move(text);
    out_.push_back(std::move(p));
  }

  // Each pair keeps the position in the whole cultures list, not among the cycles found, because
  // the rules pass it on as the driver.
  std::vector<std::pair<std::size_t, const Json*>> cyclesInProgress() const {
    std::vector<std::pair<std::size_t, const Json*>> out;
    eachRecord(s_.cultures, [&](std::size_t i, const Json& c) {
      if (c.str("statut") == kInProgress && c["id"].isString()) out.emplace_back(i, &c);
    });
    return out;
  }

  // Rules 1 to 4: untreated signals, plant losses, next passes, planned treatments.
  void protection() {
    // These bounds are included in their windows: a record dated exactly 14 days ago is still
    // looked at by rule 1.
    const std::string since14 = ctx_.shifted(-14), since7 = ctx_.shifted(-7), in7 = ctx_.shifted(7);
    const std::string& today = ctx_.today();

    // One pass: the latest done treatment per cycle, the losses of the last
    // seven days per cycle, the latest done record per type and cycle.
    std::unordered_map<std::string_view, std::string_view> latestTreatment;
    std::unordered_map<std::string_view, double> lost;
    // Type and cycle together form the key, so a later pass of one type does not hide a pending
    // pass of another type on the same cycle.
    struct TypeCycle {
      std::string_view type, cycle;
      bool operator==(const TypeCycle&) const = default;
    };
    struct Hash {
      // Equality decides the match; the factor 31 merely makes the hash depend on which text is
      // the type and which the cycle.
      std::size_t operator()(const TypeCycle& k) const {
        return std::hash<std::string_view>()(k.type) * 31 + std::hash<std::string_view>()(k.cycle);
      }
    };
    std::unordered_map<TypeCycle, std::string_view, Hash> latestOfType;
    eachRecord(s_.protection, [&](std::size_t, const Json& p) {
      // Only done records feed the three maps, so a treatment that is merely planned neither
      // closes a signal nor replaces an earlier pass.
      if (p.str("statut") != kDone) return;
      const std::string_view type = p.str("type"), cycle = p.str("cultureId"), d = p.str("date");
      if (isTreatment(type)) {
        auto [it, fresh] = latestTreatment.emplace(cycle, d);
        if (!fresh && d > it->second) it->second = d;
      }
      // Losses are added whatever the type of the done record. An empty date sorts before since7
      // and adds nothing.
      if (d >= since7) lost[cycle] += numberOrZero(p["plantsPerdus"]);
      auto [it, fresh] = latestOfType.emplace(TypeCycle{type, cycle}, d);
      if (!fresh && d > it->second) it->second = d;
    });

    // 1. Untreated signals.
    if (wants(kSignals))
      eachRecord(s_.protection, [&](std::size_t i, const Json& p) {
        if (p.str("statut") != kDone || !isSignal(p.str("type"))) return;
        const std::string_view d = p.str("date");
        if (d < since14) return;
        const auto treated = latestTreatment.find(p.str("cultureId"));
        // A treatment on the day of the signal closes it, hence >=. For a signal of the 10th, a
        // treatment of the 10th or 12th counts and one of the 9th does not.
        if (treated != latestTreatment.end() && treated->second >= d) return;
        const std::string_view motif = p.str("motif");
        // The alert starts as Attention and becomes Urgent once the signal is three days old.
        add(kSignals, i, "signal-" + std::string(p.str("id")), ctx_.daysSince(d) >= 3 ? kUrgent : kAttention,
            "Protection", "protection",
            std::string(p.str("type")) + " non traité : " + std::string(motif.empty() ? "à identifier" : motif),
            ctx_.label(p.str("cultureId")) + " · signalé le " + date(d));
      });

    // 2. Plant losses of the last seven days.
    if (wants(kLosses))
      for (const auto& [i, c] : cyclesInProgress()) {
        const auto found = lost.find(c->str("id"));
        if (found == lost.end() || found->second == 0) continue;
        // The floor of 1 avoids dividing by zero when the plant count is missing or 0. With 200
        // plants, 30 lost give 15 % and Attention, while 50 lost give 25 % and Urgent.
        const double rate = found->second / std::max(1.0, numberOrZero((*c)["nombrePlants"])) * 100;
        // Written as a negation so that a rate that is not a number is skipped as well.
        if (!(rate >= 10)) continue;
        const std::string label = catalogs::cropLabel(c);
        add(kLosses, i, "pertes-" + std::string(c->str("id")), rate >= 25 ? kUrgent : kAttention, "Protection",
            "protection", (rate >= 25 ? "Pertes de plants graves : " : "Pertes de plants élevées : ") + label,
            french::number(found->second, 3) + " plant(s) perdu(s) en 7 jours (" + french::number(rate, 1) + " %)");
      }

    // 3. Next passes still pending.
    if (wants(kPasses))
      eachRecord(s_.protection, [&](std::size_t i, const Json& p) {
        const std::string_view next = p.str("prochainPassage");
        if (p.str("statut") != kDone || next.empty()) return;
        const std::string_view type = p.str("type"), cycle = p.str("cultureId");
        // at() finds its key because the first pass stored one for each done record, and this line
        // is reached by done records only. Loosening the status test above without changing that
        // pass would make it throw.
        if (latestOfType.at(TypeCycle{type, cycle}) > p.str("date")) return;  // a later pass was recorded
        std::string_view what = p.str("motif");
        // The most telling text wins: the reason, else the product, else the type.
        if (what.empty()) what = p.str("produit");
        if (what.empty()) what = type;
        const std::string head = ctx_.label(cycle) + " · " + std::string(what);
        const std::string lowered = french::lower(type);
        // A pass due today is not late yet and falls in the second branch, as does one due in
        // exactly seven days; beyond that nothing is emitted.
        if (next < today)
          add(kPasses, i, "passage-" + std::string(p.str("id")), kUrgent, "Protection", "protection",
              "Passage " + lowered + " en retard", head + " · prévu le " + date(next));
        else if (next <= in7)
          add(kPasses, i, "passage-" + std::string(p.str("id")), kAttention, "Protection", "protection",
              "Passage " + lowered + " à venir", head + " · le " + date(next));
      });

    // 4. Planned treatments.
    if (wants(kPlanned))
      eachRecord(s_.protection, [&](std::size_t i, const Json& p) {
        const std::string_view d = p.str("date");
        if (p.str("statut") != "Planifié" || d > in7) return;
        // A treatment planned for today still counts as planned; it is late from tomorrow on.
        const bool late = d < today;
        add(kPlanned, i, "plan-" + std::string(p.str("id")), late ? kAttention : kInformation, "Protection",
            "protection", std::string(p.str("type")) + (late ? " planifié non réalisé" : " planifié"),
            ctx_.label(p.str("cultureId")) + " · " + date(d));
      });
  }

  // 5. Cycles in their pre-harvest interval.
  void preHarvest(const crops::CycleRecords& records) {
    for (const auto& [i, c] : cyclesInProgress()) {
      // An empty text means no interval is running today, so the cycle gives no item.
      const std::string end = records.preHarvestEnd(c->str("id"), ctx_.today(), ctx_.time());
      if (!end.empty()) item(kPreHarvest, i, catalogs::cropLabel(c) + " → " + date(end));
    }
  }

  // 6. Harvest due or late, weak vigour, field visit due.
  void followUp(const crops::CycleRecords& records) {
    // Gathered before the loop, so that each cycle costs one lookup and not a walk through the
    // observations.
    const auto lastVisit = latestBy(s_.observations, "cultureId", "date");
    for (const auto& [i, c] : cyclesInProgress()) {
      const std::string id(c->str("id"));
      const std::string label = catalogs::cropLabel(c);
      const crops::Indicators ind = records.indicators(*c, ctx_.today(), ctx_.time());
      // One recorded harvest silences both messages. Otherwise -8 days is late, -7 to 7 is near,
      // and 8 or more gives nothing.
      if (ind.joursAvantRecolte && ind.nbRecoltes == 0) {
        const std::string due = date(c->str("dateRecoltePrevue"));
        if (*ind.joursAvantRecolte < -7)
          add(kFollowUp, i, "rec-" + id, kAttention, "Récoltes", "production", "Récolte en retard : " + label,
              "prévue le " + due + ", aucune récolte enregistrée");
        else if (*ind.joursAvantRecolte <= 7)
          add(kFollowUp, i, "rec-" + id, kInformation, "Récoltes", "production", "Récolte proche : " + label,
              "prévue le " + due + " · environ " + french::number(ind.kgAttendus, 0) + " kg attendus");
      }
      if (ind.vigueur && *ind.vigueur <= 2)
        add(kFollowUp, i, "vig-" + id, kAttention, "Suivi", "observations", "Vigueur faible : " + label,
            french::number(*ind.vigueur) + "/5 au dernier tour de champ · vérifier eau, fumure et ravageurs");
      const auto visited = lastVisit.find(c->str("id"));
      // A cycle never observed counts from its planting date, so a new crop gets its first
      // reminder on day 15. A malformed date counts as 0 days and gives none.
      const std::string_view last = visited != lastVisit.end() ? visited->second : c->str("dateMiseEnPlace");
      if (ctx_.daysSince(last) > 14)
        add(kFollowUp, i, "obs-" + id, kInformation, "Suivi", "observations", "Tour de champ à faire",
            label + " : aucune observation depuis le " + date(last));
    }
  }

  // 7. Nursery batches to transplant.
  void nursery() {
    // The day tolerance sits here: a batch five days overdue is still announced as to be prepared,
    // and six days overdue makes it late.
    const std::string late = ctx_.shifted(-5), soon = ctx_.shifted(3);
    eachRecord(s_.pepiniere, [&](std::size_t i, const Json& b) {
      if (b.str("statut") != "En pépinière") return;
      const std::string_view planned = b.str("dateRepiquagePrevue");
      const std::string head = std::string(b.str("code")) + " · " + std::string(b.str("espece")) + " · prévu le " +
                               date(planned);
      if (planned < late)
        add(kNursery, i, "rep-" + std::string(b.str("id")), kAttention, "Pépinière", "pepiniere",
            "Repiquage en retard", head + " : les plants s’étiolent");
      else if (planned <= soon)
        add(kNursery, i, "rep-" + std::string(b.str("id")), kInformation, "Pépinière", "pepiniere",
            "Repiquage à préparer", head);
    });
  }

  // 8. Cultivated plots not watered.
  void watering() {
    const plots::CyclesByPlot byPlot(s_.cultures);
    const auto lastWatering = latestBy(s_.irrigation, "parcelleId", "date");
    eachRecord(s_.parcelles, [&](std::size_t i, const Json& p) {
      if (p.str("statut") != "Actif" || p.str("irrigation") == "Pluvial") return;
      const auto& cycles = byPlot.of(p.str("id"));
      // The area in use is what remains once the free area is taken off: 500 with 120 free leaves
      // 380. A plot with nothing growing gives 0 and needs no water.
      const double occupied = numberOrZero(p["surface"]) - plots::freeSurface(p, cycles);
      if (!(occupied > 0)) return;
      const auto found = lastWatering.find(p.str("id"));
      // An empty gap means that no watering was ever recorded, which must stay distinct from a gap
      // of 0 days.
      std::optional<long long> gap;
      if (found != lastWatering.end()) gap = ctx_.daysSince(found->second);
      // Gaps up to 2 days are silent, 3 and 4 give Attention, 5 or more Urgent. A plot without a
      // recorded watering gets Attention.
      if (gap && *gap <= 2) return;
      add(kWatering, i, "arr-" + std::string(p.str("id")), gap && *gap > 4 ? kUrgent : kAttention, "Irrigation",
          "irrigation", "Parcelle à arroser : " + std::string(p.str("nom")),
          gap ? "dernier arrosage le " + date(found->second) + " (" + std::to_string(*gap) + " j)"
              : std::string("aucun arrosage enregistré"));
    });
  }

  // 9. Expired seed lots still available.
  void seeds() {
    eachRecord(s_.semences, [&](std::size_t i, const Json& l) {
      const std::string_view expiry = l.str("datePeremption");
      // The empty test is needed because an empty text sorts before today and would pass for
      // expired. A lot expiring today is not listed.
      if (l.str("statut") != "Disponible" || expiry.empty() || !(expiry < ctx_.today())) return;
      std::string text = std::string(l.str("code")) + " · " + std::string(l.str("espece"));
      if (const std::string_view variety = l.str("variete"); !variety.empty()) text += " " + std::string(variety);
      item(kSeeds, i, std::move(text));
    });
  }

  // 10. Stock at its alert threshold.
  void stock() {
    eachRecord(s_.stocks, [&](std::size_t i, const Json& a) {
      const double threshold = numberOrZero(a["seuilAlerte"]), quantity = numberOrZero(a["quantite"]);
      // A missing or zero threshold turns the alert off. Reaching the threshold is enough: with a
      // threshold of 5, a quantity of 5 alerts and 5.5 does not.
      if (!(threshold > 0) || !(quantity <= threshold)) return;
      // Articles of this category are sent to the fertilisation module, the others to the stock
      // module.
      const bool input = a.str("categorie") == "Intrant";
      add(kStock, i, "stock-" + std::string(a.str("id")), kAttention, input ? "Fertilisation" : "Stocks",
          input ? "fertilisation" : "stocks", "Stock au seuil d’alerte",
          std::string(a.str("produit")) + " : " + french::number(quantity, 3) + " " + std::string(a.str("unite")) +
              " (seuil " + french::number(threshold, 3) + ")");
    });
  }

  // 11. Cycles without fertiliser for three weeks.
  void fertilisation() {
    std::unordered_set<std::string_view> fed;
    eachRecord(s_.fertilisations, [&](std::size_t, const Json& f) { fed.insert(f.str("cultureId")); });
    for (const auto& [i, c] : cyclesInProgress()) {
      // A cycle planted 20 days ago is left out and one planted 21 days ago can be listed. A
      // malformed planting date counts as 0 days, so it is left out too.
      if (ctx_.daysSince(c->str("dateMiseEnPlace")) < 21 || fed.count(c->str("id"))) continue;
      item(kFertilisation, i, catalogs::cropLabel(c));
    }
  }

  // 12. Invoices unpaid after 30 days.
  void unpaid() {
    // The comparison below is strict, so an invoice exactly 30 days old is not listed yet.
    const std::string before = ctx_.shifted(-30);
    std::unordered_map<std::string_view, double> paid;
    eachRecord(s_.encaissements, [&](std::size_t, const Json& p) {
      // A sale's first payment starts from 0, and later instalments add to the same entry.
      double& sum = paid[p.str("venteId")];
      sum = numbers::addQuantity(sum, numberOrZero(p["montant"]));
    });
    eachRecord(s_.ventes, [&](std::size_t i, const Json& v) {
      const std::string_view d = v.str("date");
      if (d.empty() || !(d < before)) return;
      const auto found = paid.find(v.str("id"));
      const double received = found == paid.end() ? 0 : found->second;
      // For a total of 100, payments of 40 and 60 settle the sale, while 40 and 50 leave it
      // listed. A sale with no total is never below it and drops out.
      if (!(received < numberOrZero(v["total"]))) return;
      item(kUnpaid, i, std::string(v.str("code")) + " · " + std::string(v.str("client")));
    });
  }

  // 13. Planned maintenance past its date.
  void maintenance() {
    eachRecord(s_.maintenances, [&](std::size_t i, const Json& m) {
      const std::string_view d = m.str("date");
      // Maintenance due today is not overdue. The empty test keeps undated entries out, since an
      // empty text sorts before today.
      if (m.str("statut") != "Prévue" || d.empty() || !(d < ctx_.today())) return;
      item(kMaintenance, i, std::string(m.str("code")) + " · " + std::string(m.str("description")));
    });
  }

  // 14. No recent backup of records that exist.
  void backup() {
    // With no records there is nothing to lose, so a fresh installation gets no reminder.
    if (!s_.hasRecords) return;
    std::optional<long long> age;
    // Only the first ten characters are read, which drops a time of day after the date; a shorter
    // text is taken whole.
    if (!s_.derniereSauvegarde.empty())
      age = ctx_.daysSince(std::string_view(s_.derniereSauvegarde).substr(0, 10));
    if (age && *age <= 7) return;
    // Up to 7 days nothing is said, 8 to 30 days give Information, and more than 30 days or no
    // backup at all gives Attention. No record drives this rule, so its driver is 0.
    add(kBackup, 0, "sauvegarde", !age || *age > 30 ? kAttention : kInformation, "Sauvegarde", "parametres",
        age ? "Dernière sauvegarde il y a " + std::to_string(*age) + " jours" : "Aucune sauvegarde des données",
        "Paramètres › Données et sauvegardes : sauvegardez, puis copiez le dossier « NORVEL Sauvegardes » sur une "
        "clé USB");
  }

  // Both references must outlive the object, which holds because it lives only within the free
  // function run.
  const Sources& s_;
  const Context& ctx_;
  RuleMask mask_;
  std::vector<Piece> out_;
};

}  // namespace

// The context is a local that outlives the temporary Rules object. The pieces own their texts, so
// they can be kept after the sources are gone.
std::vector<Piece> run(const Sources& sources, std::string_view today, const TimeContext& time, RuleMask mask) {
  const Context ctx(sources, today, time);
  return Rules(sources, ctx, mask).run();
}

// Each summary has a fixed id, as a rule gives one such alert however many items it has.
Alert summary(Rule rule, const std::vector<const Piece*>& items) {
  // Counts grouped as every other figure ("1 204 culture(s)…").
  const std::string n = french::number(static_cast<double>(items.size()), 0);
  switch (rule) {
    case kPreHarvest:
      return {"dar", std::string(kInformation), "Protection", n + " culture(s) en délai avant récolte", joined(items),
              "protection"};
    case kSeeds:
      return {"semences", std::string(kInformation), "Semences", n + " lot(s) de semences périmé(s)", joined(items),
              "semences"};
    case kFertilisation:
      return {"fumure", std::string(kInformation), "Fertilisation",
              n + " culture(s) sans apport enregistré depuis 3 semaines", joined(items, 10), "fertilisation"};
    case kUnpaid:
      return {"impayes", std::string(kAttention), "Ventes",
              n + " facture(s) non soldée(s) depuis plus de 30 jours", joined(items), "ventes-achats"};
    // A new rule that emits items needs a case of its own, or its items would be announced here as
    // maintenance.
    default:  // kMaintenance
      return {"maintenance", std::string(kInformation), "Équipements",
              n + " maintenance(s) prévue(s) dépassée(s)", joined(items), "equipements"};
  }
}

// Items of one rule must be neighbours in the input; split by another rule's pieces, they would
// give two summaries with the same id.
std::vector<Alert> assemble(const std::vector<const Piece*>& pieces) {
  std::vector<Alert> out;
  std::vector<const Piece*> items;
  auto flush = [&] {
    if (!items.empty()) out.push_back(summary(items.front()->rule, items));
    items.clear();
  };
  for (const Piece* p : pieces) {
    // Closing the group when the rule changes puts the summary at that rule's place, ahead of the
    // next rule's alerts.
    if (!items.empty() && items.front()->rule != p->rule) flush();
    if (p->item)
      items.push_back(p);
    else
      out.push_back(p->alert);
  }
  // The last group has no following piece to close it.
  flush();
  // Stability keeps rule order, and record order within a rule, among alerts of equal priority.
  std::stable_sort(out.begin(), out.end(), [](const Alert& a, const Alert& b) {
    auto rank = [](std::string_view p) { return p == kUrgent ? 0 : p == kAttention ? 1 : 2; };
    return rank(a.priorite) < rank(b.priorite);
  });
  return out;
}

}  // namespace norvel::alerts::rules
