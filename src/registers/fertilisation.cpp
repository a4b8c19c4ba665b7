/*
 * Works out what fertiliser applications mean for crops and stock, and prepares a new one without
 * storing it. overview() walks the applications once and fills two maps, from which autonomy()
 * answers by article and of() by cycle; dose() then spreads a cycle's kilograms over its surface.
 * apply() checks a typed request, asks the stock module for the outgoing movement and returns the
 * records and the new list for its caller to write.
 */
#include "registers/fertilisation.h"

#include <cmath>

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"

namespace norvel::fertilisation {

bool isInput(const Json& article) { return article.isObject() && article.str("categorie") == kInput; }

// An input without a usable quantity counts as unavailable, just like one at 0.
bool isAvailable(const Json& article) {
  const auto q = stock::finiteNumber(article, "quantite");
  return isInput(article) && q && *q > 0;
}

std::string recentSince(const TimeContext& time) { return dates::addDays(time, dates::utcDate(time), -kRecentDays); }

Overview overview(const Json& applications, std::string_view since) {
  Overview o;
  for (const Json& a : applications.items()) {
    const std::string_view date = a.str("date");
    const double kg = numbers::kgEquivalent(a["quantite"], a.str("unite"));
    // Dates compare as text, which follows the calendar as long as they are written year first;
    // the day given by since is included.
    const bool recent = a["date"].isString() && date >= since;
    if (recent) {
      o.recentKg += kg;
      ++o.recentCount;
      // Summed in the article's own unit, because autonomy() divides the stock quantity by it;
      // recentKg takes the kilogram equivalent so that different articles can be added up.
      if (a["stockId"].isString()) o.recentUse[std::string(a.str("stockId"))] += numbers::numberOrZero(a["quantite"]);
    }
    // Comes after the recent figures, so an application without a cycle still counts in the pace
    // of use.
    if (!a["cultureId"].isString()) continue;
    CycleTotals& t = o.byCycle[std::string(a.str("cultureId"))];
    ++t.count;
    t.kg += kg;
    if (date > t.latest) t.latest = std::string(date);
  }
  return o;
}

// With 60 kg used over the 30 days the pace is 2 kg a day, so 45 kg left gives 22.5, rounded down
// to 22 days.
std::optional<long long> Overview::autonomy(const Json& article) const {
  const auto used = recentUse.find(std::string(article.str("id")));
  if (used == recentUse.end()) return std::nullopt;
  const double daily = used->second / kRecentDays;
  if (!(daily > 0)) return std::nullopt;
  const double days = std::floor(numbers::numberOrZero(article["quantite"]) / daily);
  // A very small pace can make the division overflow, and casting an infinite value to an integer
  // is undefined.
  if (!std::isfinite(days)) return std::nullopt;
  return static_cast<long long>(days);
}

const CycleTotals& Overview::of(std::string_view cycleId) const {
  // One shared empty value lets a cycle without applications be returned by reference too.
  static const CycleTotals none;
  const auto found = byCycle.find(std::string(cycleId));
  return found == byCycle.end() ? none : found->second;
}

std::optional<double> dose(double kg, const Json& cycle) {
  const double surface = numbers::numberOrZero(cycle["surface"]);
  if (!(surface > 0)) return std::nullopt;
  return kg / surface;
}

std::string doseHint(const Json* cycle, const Json* article, std::string_view typedQuantity) {
  if (!cycle || !article) return {};
  const std::string_view unit = article->str("unite");
  if (unit != "kg" && unit != "tonnes") return {};
  const double kg = numbers::kgEquivalent(Json(numbers::typedNumberOrZero(typedQuantity)), unit);
  const double surface = numbers::numberOrZero((*cycle)["surface"]);
  // 5 kg on 200 m² reads as 0.025 kg/m² and 25 g/m²; a quantity or surface of 0 gives no hint.
  if (!(kg > 0) || !(surface > 0)) return {};
  return "Dose : " + french::number(kg / surface, 3) + " kg/m² (" + french::number(kg * 1000 / surface, 0) +
         " g/m²) sur " + french::number(surface, 0) + " m².";
}

Applied apply(const Request& r, const Json& cycles, const Json& stocks, const Json& mouvements,
              const Json& fertilisations, std::string_view utcDate, const stock::Stamp& stamp) {
  Applied out;
  const Json* article = records::findById(stocks, r.stockId);
  const Json* cycle = records::findById(cycles, r.cultureId);
  const auto q = numbers::parseTypedNumber(r.quantite);
  const auto balance = article ? stock::finiteNumber(*article, "quantite") : std::nullopt;
  // A quantity equal to the balance passes and empties the article. These checks come before any
  // dereference of article, cycle or the numbers below.
  if (!article || !isInput(*article) || !cycle || cycle->str("statut") != "En cours" || !q || *q <= 0 || !balance ||
      *q > *balance) {
    out.refusal = kRefused;
    return out;
  }
  // Today and the cycle's starting day are both accepted.
  if (r.date.empty() || r.date > utcDate || r.date < cycle->str("dateMiseEnPlace")) {
    out.refusal = kBadDate;
    return out;
  }
  const std::string code = nextCode(fertilisations);
  const std::string motif = "Apport " + std::string(cycle->str("code")) + " · " + std::string(cycle->str("nom"));
  out.change = stock::move(stocks, mouvements, r.stockId, {.type = stock::kSortie, .quantity = *q, .motif = motif},
                           stamp);
  if (!out.change.ok()) {
    out.refusal = kRefused;
    return out;
  }
  // The article's code and product are copied in, so the list of applications can be shown without
  // looking the article up; movementId ties the record to its stock movement.
  out.application = Json::object({{"id", stamp.newId()},
                                   {"code", code},
                                   {"date", r.date},
                                   {"cultureId", cycle->str("id")},
                                   {"stockId", article->str("id")},
                                   {"stockCode", article->str("code")},
                                   {"intrant", article->str("produit")},
                                   {"quantite", *q + 0.0},
                                   {"unite", article->str("unite")},
                                   {"movementId", out.change.movement.str("id")},
                                   {"observations", french::trim(r.observations)},
                                   {"createdAt", stamp.now}});
  out.fertilisations = records::withFirst(fertilisations, out.application);
  return out;
}

std::string nextCode(const Json& applications) {
  return codes::nextCode(applications, "FER", codes::CodeNumber::EndDigits);
}

}  // namespace norvel::fertilisation
