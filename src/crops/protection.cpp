/*
 * Works out what a list of interventions means for the page and writes a new one. overviewOf goes
 * over the records twice and returns positions and pointers into the caller's data, not copies.
 * For a save, plantsInPlace gives the limit that check applies, and the fields from check go to
 * create, which adds the identity, builds the expense with expenseOf and hands both writes to the
 * store together. Nothing is kept between calls but the fixed lists of choices. Dates are compared
 * as text throughout, which holds only while they are written year first with fixed widths.
 */
#include "crops/protection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::protection {

// These texts are also the values held in the records and compared literally by isSignal,
// isTreatment and categoryOf, so rewording one means changing it there and in existing records
// too. LatestByType has one slot per entry, so its size must follow this list.
const std::vector<std::string_view>& types() {
  static const std::vector<std::string_view> list = {"Ravageur observé",          "Maladie observée",
                                                     "Pertes de plants",          "Traitement phytosanitaire",
                                                     "Traitement biologique",     "Désherbage",
                                                     "Visite technique"};
  return list;
}

const std::vector<std::string_view>& modes() {
  static const std::vector<std::string_view> list = {"Pulvérisation",      "Poudrage",       "Arrosage au pied",
                                                     "Piège / phéromone", "Lutte manuelle", "Autre"};
  return list;
}

const std::vector<std::string>& motifSuggestions() {
  static const std::vector<std::string> list = {"Mineuse de la tomate (Tuta absoluta)",
                                                "Aleurodes (mouches blanches)",
                                                "Pucerons",
                                                "Chenilles (Helicoverpa, noctuelles)",
                                                "Teigne du chou (Plutella)",
                                                "Thrips",
                                                "Acariens",
                                                "Nématodes à galles",
                                                "Mouches des fruits",
                                                "Mildiou",
                                                "Alternariose",
                                                "Oïdium",
                                                "Fusariose",
                                                "Flétrissement bactérien",
                                                "Virus (enroulement jaune, mosaïque)",
                                                "Fonte des semis",
                                                "Stress hydrique",
                                                "Coup de chaleur",
                                                "Animaux en divagation",
                                                "Oiseaux",
                                                "Mauvaises herbes"};
  return list;
}

bool isSignal(std::string_view t) { return t == "Ravageur observé" || t == "Maladie observée"; }
bool isTreatment(std::string_view t) { return t == "Traitement phytosanitaire" || t == "Traitement biologique"; }
// Weeding takes a product without being a treatment: it gets the product fields in the form, but
// does not answer a signal in overviewOf.
bool takesProduct(std::string_view t) { return isTreatment(t) || t == "Désherbage"; }

std::string_view categoryOf(std::string_view t) {
  if (isTreatment(t)) return "Produits phytosanitaires";
  if (t == "Désherbage") return "Main-d’œuvre";
  return "Services";
}

std::string_view pillStyle(std::string_view t) {
  if (isSignal(t)) return "warning";
  if (t == kLosses) return "urgent";
  if (isTreatment(t)) return "active";
  return "info";
}

namespace {

bool done(const Json& r) { return r.str("statut") == kDone; }

// The place of a type in the list (its count for an unknown one).
std::size_t typeIndex(std::string_view type) {
  const auto& all = types();
  return static_cast<std::size_t>(std::find(all.begin(), all.end(), type) - all.begin());
}

// The latest done record's date per known type, for one cycle.
using LatestByType = std::array<std::string_view, 7>;

}  // namespace

Overview overviewOf(const Json& records, const Json& cycles, std::string_view today, const TimeContext& time) {
  Overview o;
  // Both bounds are inclusive: with today on 15 June, signals and losses count from 8 June, and
  // next passes are listed up to 22 June.
  const std::string weekAgo = dates::addDays(time, today, -7);
  const std::string weekAhead = dates::addDays(time, today, 7);
  const auto items = records.items();
  // Latest done treatment per cycle; latest done record per type and cycle.
  std::unordered_map<std::string_view, std::string_view> treatedOn;
  std::unordered_map<std::string_view, LatestByType> latestOf;
  std::unordered_map<std::string, std::string_view> latestOfOther;  // types outside the list
  // Gives a writable slot, made empty on first use, so a pair with no done record reads as an
  // empty date, which sorts before any real one.
  const auto latest = [&](std::string_view type, std::string_view cycle) -> std::string_view& {
    const std::size_t t = typeIndex(type);
    if (t < types().size()) return latestOf[cycle][t];
    // The line break keeps type and cycle apart in the joined key, so "ab" with "c" does not meet
    // "a" with "bc".
    return latestOfOther[std::string(type) + '\n' + std::string(cycle)];
  };
  std::unordered_map<std::string_view, double> lostOf;
  // The latest dates must be complete before the second pass judges a record against them, since
  // the records need not be in date order.
  for (const Json& r : items) {
    if (!done(r)) continue;
    const std::string_view cycle = r.str("cultureId"), date = r.str("date");
    o.doneCost += numbers::numberOrZero(r["cout"]);
    if (isTreatment(r.str("type"))) {
      auto& t = treatedOn[cycle];
      if (date > t) t = date;
    }
    auto& l = latest(r.str("type"), cycle);
    if (date > l) l = date;
    if (date >= weekAgo) lostOf[cycle] += numbers::numberOrZero(r["plantsPerdus"]);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& r = items[i];
    if (!done(r)) {
      // Records are noted by position, so planned and passes hold only for this same list in this
      // same order. A status that is neither done nor planned is left out of both.
      if (r.str("statut") == kPlanned) o.planned.push_back(i);
      continue;
    }
    const std::string_view date = r.str("date");
    if (isSignal(r.str("type")) && date >= weekAgo) {
      const auto t = treatedOn.find(r.str("cultureId"));
      // A treatment on the day of the signal answers it: for a signal of 10 June, a treatment of
      // 10 June or later clears it, one of 9 June does not.
      if (t == treatedOn.end() || t->second < date) ++o.signalsToTreat;
    }
    const std::string_view next = r.str("prochainPassage");
    if (next.empty() || next > weekAhead) continue;
    // A later done record of the same type and cycle stands for the pass. A treatment of 1 June
    // due again on 10 June drops out once another is done on 8 June, even before the due date.
    if (latest(r.str("type"), r.str("cultureId")) > date) continue;
    const bool late = next < today;
    o.passes.push_back({i, late});
    if (late) ++o.late;
  }
  std::stable_sort(o.passes.begin(), o.passes.end(), [&](const Pass& a, const Pass& b) {
    return items[a.index].str("prochainPassage") < items[b.index].str("prochainPassage");
  });
  std::stable_sort(o.planned.begin(), o.planned.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].str("date") < items[b].str("date"); });
  for (const Json& c : cycles.items()) {
    if (c.str("statut") != "En cours") continue;
    const auto l = lostOf.find(c.str("id"));
    if (l == lostOf.end() || !(l->second > 0)) continue;
    const double planted = numbers::numberOrZero(c["nombrePlants"]);
    // The floor of 1 avoids dividing by zero: 30 lost of 200 gives 15 %, and 30 lost with no plant
    // count gives 3000 %. The entry points at the cycle itself, so the cycles must outlive the
    // overview.
    o.losses.push_back({&c, l->second, l->second / std::max(1.0, planted) * 100});
  }
  std::stable_sort(o.losses.begin(), o.losses.end(), [](const Losses& a, const Losses& b) { return a.rate > b.rate; });
  return o;
}

// Takes the total losses from the indicators, then removes the edited record's share only if it is
// done and was on this cycle. With 200 planted and 50 lost, 20 of them by the edited record, 170
// are in place. When the edit moves the record to another cycle, that cycle's losses stay whole.
double plantsInPlace(const Json& cycle, const crops::CycleRecords& records, const Json* edited, std::string_view today,
                     const TimeContext& time) {
  const crops::Indicators ind = records.indicators(cycle, today, time);
  double lost = ind.plantsPerdus;
  if (edited && done(*edited) && edited->str("cultureId") == cycle.str("id"))
    lost -= numbers::numberOrZero((*edited)["plantsPerdus"]);
  return std::max(0.0, std::max(0.0, numbers::numberOrZero(cycle["nombrePlants"])) - lost);
}

Checked check(const Json& form, const Json* cycle, double inPlace, std::string_view today) {
  Checked c;
  const std::string_view date = form.str("date"), statut = form.str("statut"), type = form.str("type");
  // An empty field counts 0; text that is no number is refused below.
  const auto number = [&](std::string_view f) -> std::optional<double> {
    const std::string_view v = french::trim(form.str(f));
    if (v.empty()) return 0.0;
    return numbers::parseTypedNumber(v);
  };
  // Fields are filled only after the last check, so a refused result carries its text and no
  // record fields.
  const auto refuse = [&](std::string text) {
    c.refusal = std::move(text);
    return c;
  };
  if (date.empty()) return refuse("Date obligatoire.");
  if (statut == kDone && date > today)
    return refuse("Une intervention réalisée ne peut pas être datée dans le futur : choisissez « Planifié ».");
  if (!cycle) return refuse("Choisissez la culture concernée.");
  if (date < cycle->str("dateMiseEnPlace")) return refuse("Date antérieure à la mise en place de la culture.");
  const double lost = number("plantsPerdus").value_or(0);
  // floor differs from the value for 2.5 and for not-a-number, but not for infinity, which needs
  // its own test.
  if (lost < 0 || std::floor(lost) != lost || !std::isfinite(lost))
    return refuse("Nombre de plants perdus invalide (entier positif).");
  if (type == kLosses && lost < 1) return refuse("Indiquez le nombre de plants perdus.");
  // Losing the last plant is allowed: with 170 in place, 170 passes and 171 is refused.
  if (lost > 0 && lost > inPlace)
    return refuse("Pertes supérieures aux plants en place (" + french::number(inPlace, 0) + " plants).");
  if (statut == kPlanned && lost > 0) return refuse("Une perte se constate : elle ne peut pas être planifiée.");
  const auto cost = number("cout"), days = number("darJours");
  if (!cost || !days || !std::isfinite(*cost) || !std::isfinite(*days) || *cost < 0 || *days < 0)
    return refuse("Coût et délai avant récolte doivent être positifs.");
  const std::string_view next = form.str("prochainPassage");
  if (!next.empty() && next <= date) return refuse("Le prochain passage doit suivre l’intervention.");

  // Only kFields are copied, so other form values, such as the page's check box, do not reach the
  // record.
  c.fields = Json::object();
  for (auto f : kFields) {
    // Adding 0.0 turns a typed -0, which the checks let through, into plain 0; other values are
    // unchanged.
    if (f == "plantsPerdus") c.fields.set(f, lost + 0.0);
    else if (f == "cout") c.fields.set(f, *cost + 0.0);
    else if (f == "darJours") c.fields.set(f, *days + 0.0);
    else if (f == "motif" || f == "produit" || f == "intervenant") c.fields.set(f, french::trim(form.str(f)));
    else c.fields.set(f, form.str(f));
  }
  return c;
}

// Reads the record's code for the label and the origin, so the code must be set first. The amount
// is rounded the same way as in create's test, so what create posts is above zero.
finances::NewOperation expenseOf(const Json& r) {
  std::string label = std::string(r.str("type")) + " " + std::string(r.str("code"));
  if (!r.str("motif").empty()) label += " · " + std::string(r.str("motif"));
  const std::string_view who = r.str("intervenant");
  return {.type = std::string(finances::kDepense),
          .dateOperation = std::string(r.str("date")),
          .libelle = std::move(label),
          .categorie = std::string(categoryOf(r.str("type"))),
          .montant = numbers::roundAmount(numbers::numberOrZero(r["cout"])),
          .modePaiement = "Espèces",
          .observations = "Écriture créée par le module Protection des cultures (" +
                          (who.empty() ? std::string("intervenant non précisé") : std::string(who)) + ")",
          .origine = "Protection " + std::string(r.str("code"))};
}

Created create(RecordStore& store, const Json& records, const Json& fields, bool post, std::string_view now,
               const std::function<std::string()>& newId) {
  Created out;
  Json record = fields;
  // Set even when no expense follows: an empty financeId is what marks a record as not posted.
  record.set("financeId", "");
  record.set("id", newId());
  record.set("code", codes::nextCode(records, "PRO", codes::CodeNumber::EndDigits));
  record.set("createdAt", now);
  std::vector<KeyWrite> writes;
  // A cost that rounds to nothing posts nothing.
  const bool expense = post && record.str("statut") == kDone && numbers::roundAmount(numbers::numberOrZero(record["cout"])) > 0;
  if (expense) {
    const finances::Added added = finances::prepareOperation(store, expenseOf(record), now, newId);
    if (!added.ok()) {
      out.outcome = SaveOutcome::FinanceRefused;
      return out;
    }
    record.set("financeId", added.record["id"]);
    writes.push_back(finances::writeOf(added));
  }
  // The list is built after financeId is set; built earlier, it would hold a record with no link
  // to its expense.
  Json next = records::withFirst(records, record);
  writes.push_back({std::string(keys::protection), next, false});
  if (!store.groupedWrite(writes)) {
    // The expense goes first: unless the interventions themselves were
    // refused, the treasury write is what failed.
    out.outcome = expense && store.refusedKey() != keys::protection ? SaveOutcome::FinanceRefused
                                                                     : SaveOutcome::StoreRefused;
    return out;
  }
  // The caller's list is not touched: it must take out.records itself once the outcome is Saved.
  out.outcome = SaveOutcome::Saved;
  out.records = std::move(next);
  out.record = std::move(record);
  out.expense = expense;
  return out;
}

std::string createdText(const Json& r, bool expense) {
  std::string what = r.str("type") == kLosses
                         ? "Perte de " + french::number(numbers::numberOrZero(r["plantsPerdus"]), 0) + " plant(s)"
                         : std::string(r.str("type"));
  return what + " " + std::string(r.str("code")) + " enregistrée" +
         (expense ? " et dépense ajoutée dans Finances" : "") + ".";
}

}  // namespace norvel::protection
