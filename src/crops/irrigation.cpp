/*
 * Turns a list of plots and a list of waterings into one balance row per active plot, and checks
 * and words a new watering. addWatering and addToWindow take waterings one at a time, so a caller
 * can let overview make the single pass, or keep the sums itself and hand them to overviewFrom,
 * which works out need, age, coverage and state and sorts the rows. The latest watering and the
 * history share one order, that of earlier. Rows, sums and histories hold pointers to the JSON
 * records they were made from, so those records must outlive them and stay in place.
 */
#include "crops/irrigation.h"

#include <algorithm>
#include <unordered_map>

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"

namespace norvel::irrigation {

namespace {

// "{date} {heure}" of a before that of b, as texts, without making them:
// the order of a plot's waterings.
bool earlier(const Json& a, const Json& b) {
  const std::string_view ad = a.str("date"), ah = a.str("heure"), bd = b.str("date"), bh = b.str("heure");
  const std::size_t an = ad.size() + 1 + ah.size(), bn = bd.size() + 1 + bh.size();
  // Reads character i of the joined text: with a ten-character date, index 10 is the space and
  // index 11 the first character of the hour.
  const auto at = [](std::string_view d, std::string_view h, std::size_t i) {
    return i < d.size() ? d[i] : i == d.size() ? ' ' : h[i - d.size() - 1];
  };
  for (std::size_t i = 0; i < an && i < bn; ++i) {
    // Compared as unsigned bytes, as std::string does, so a byte above 127 sorts after ASCII.
    const auto x = static_cast<unsigned char>(at(ad, ah, i)), y = static_cast<unsigned char>(at(bd, bh, i));
    if (x != y) return x < y;
  }
  // When one text begins the other, the shorter comes first. Equal texts give false, which the
  // sorts require and which lets addWatering keep the first of equals.
  return an < bn;
}

// The sort key of overviewFrom, lowest first; a state not named here, such as kNoCrop, goes last.
int rank(std::string_view state) {
  if (state == kToWater) return 0;
  if (state == kDeficit) return 1;
  if (state == kGood) return 2;
  if (state == kRainFed) return 3;
  return 4;
}

}  // namespace

// Steps back kDays - 1 days because today is one of the seven: the 10th gives the 4th.
std::string windowStart(std::string_view today, const TimeContext& time) {
  return dates::addDays(time, today, -(kDays - 1));
}

double cultivated(const Json& plot, const std::vector<const Json*>& plotCycles) {
  return std::max(0.0, numbers::numberOrZero(plot["surface"]) - plots::freeSurface(plot, plotCycles));
}

std::string_view stateOf(std::string_view irrigationSystem, double cultivated, std::optional<long long> age,
                         std::optional<double> coverage) {
  // Tested first, so a rain-fed plot is neither to water nor in deficit, whatever its other
  // figures.
  if (irrigationSystem == kRainFed) return kRainFed;
  if (cultivated == 0) return kNoCrop;
  // A cultivated plot without any watering counts as dry. Two days since the last one still pass,
  // three do not.
  if (!age || *age > kMaxDryDays) return kToWater;
  // Exactly 60 % is not a deficit, and a missing coverage is not one either.
  if (coverage && *coverage < kDeficitBelow) return kDeficit;
  return kGood;
}

void addWatering(PlotWaterings& plot, const Json& w, std::string_view since) {
  ++plot.count;
  if (!plot.last || earlier(*plot.last, w)) plot.last = &w;
  // Dates written YYYY-MM-DD sort as text in calendar order, so a plain comparison finds the
  // window. A watering before it still counts in count and can still be last.
  if (w["date"].isString() && w.str("date") >= since) plot.given += numbers::numberOrZero(w["volume"]);
}

void addToWindow(WindowTotals& totals, const Json& w, std::string_view since) {
  if (w["date"].isString() && w.str("date") >= since) {
    totals.volume += numbers::numberOrZero(w["volume"]);
    ++totals.count;
  }
}

Overview overview(const Json& plotList, const plots::CyclesByPlot& cycles, const Json& waterings,
                  std::string_view today, const TimeContext& time) {
  const std::string since = windowStart(today, time);
  // One pass over the waterings for every plot.
  std::unordered_map<std::string_view, PlotWaterings> byPlot;
  WindowTotals window;
  for (const Json& w : waterings.items()) {
    // Done before the plot is looked at: a watering without a text plot id, or of an inactive
    // plot, is in the window's totals though no row shows it.
    addToWindow(window, w, since);
    if (w["parcelleId"].isString()) addWatering(byPlot[w.str("parcelleId")], w, since);
  }
  return overviewFrom(
      plotList, cycles,
      [&](std::string_view id) -> const PlotWaterings* {
        const auto found = byPlot.find(id);
        return found == byPlot.end() ? nullptr : &found->second;
      },
      window, today, time);
}

Overview overviewFrom(const Json& plotList, const plots::CyclesByPlot& cycles,
                      const std::function<const PlotWaterings*(std::string_view)>& byPlot, const WindowTotals& window,
                      std::string_view today, const TimeContext& time, const std::vector<double>* cultivatedSurfaces) {
  Overview out;
  out.volume = window.volume;
  out.count = window.count;
  const auto items = plotList.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& p = items[i];
    if (p.str("statut") != "Actif") continue;
    PlotRow row;
    row.plot = &p;
    const std::string_view id = p.str("id");
    // The given surfaces are indexed by place in the whole plot list, so inactive plots need an
    // entry too, although the loop skips them.
    row.cultivated = cultivatedSurfaces ? (*cultivatedSurfaces)[i] : cultivated(p, cycles.of(id));
    if (const PlotWaterings* s = byPlot(id)) {
      row.last = s->last;
      row.waterings = s->count;
      row.given = s->given;
    }
    row.need = row.cultivated * plots::kDailyWaterPerM2 * kDays;
    if (row.last) row.age = dates::dayDifference(time, row.last->str("date"), today).value_or(0);
    // Without a need the coverage stays empty instead of dividing by zero; 1050 L given for 3500 L
    // needed make 30.
    if (row.need > 0) row.coverage = row.given / row.need * 100;
    row.state = stateOf(p.str("irrigation"), row.cultivated, row.age, row.coverage);
    if (row.state == kToWater) ++out.toWater;
    if (row.state == kDeficit) ++out.deficit;
    out.rows.push_back(row);
  }
  // Stable, so plots in the same state keep the order of the plot list.
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const PlotRow& a, const PlotRow& b) { return rank(a.state) < rank(b.state); });
  return out;
}

std::vector<const Json*> historyOf(const Json& waterings, std::string_view plotId) {
  std::vector<const Json*> out;
  for (const Json& w : waterings.items())
    if (w["parcelleId"].isString() && w.str("parcelleId") == plotId) out.push_back(&w);
  // The swapped arguments put the newest first. Equals stay in list order, so the front is the
  // same watering that addWatering keeps as last.
  std::stable_sort(out.begin(), out.end(), [](const Json* a, const Json* b) { return earlier(*b, *a); });
  return out;
}

std::vector<crops::CurvePoint> dailyPoints(const std::vector<const Json*>& history) {
  std::vector<crops::CurvePoint> points;
  std::unordered_map<std::string_view, std::size_t> byDate;
  for (const Json* w : history) {
    const std::string_view date = w->str("date");
    // The map holds each date's place in points: the first sight of a date adds a point at 0, and
    // the others add to it, so 40 L and 60 L on one day make one point of 100. Points keep the
    // order in which their dates first appear.
    const auto [at, added] = byDate.emplace(date, points.size());
    if (added) points.push_back({std::string(date), std::string(date), 0});
    points[at->second].value += numbers::numberOrZero((*w)["volume"]);
  }
  return points;
}

bool isTime(std::string_view t) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The length is tested first so that the indexes stay inside the text. The fixed width also
  // makes text order the order of the hours, which earlier relies on.
  return t.size() == 5 && digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]);
}

std::string refusal(const Typed& typed, const Json* plot, std::string_view today) {
  // The first check that fails gives the message. IrrigationPage::save counts on an empty result
  // meaning that the plot is set and that the volume parses to more than 0.
  if (!plot) return "Choisissez une parcelle.";
  if (typed.date.empty() || typed.date > today) return "La date d’arrosage ne peut pas être dans le futur.";
  if (!isTime(typed.heure)) return "Heure invalide.";
  const auto volume = numbers::parseTypedNumber(typed.volume);
  if (!volume || *volume <= 0) return "Indiquez le volume d’eau apporté (litres).";
  // An empty duration is none, as the form's field reads it.
  const auto duration = french::trim(typed.duree).empty() ? std::optional<double>(0)
                                                          : numbers::parseTypedNumber(typed.duree);
  if (!duration || *duration < 0) return "Durée invalide.";
  return {};
}

std::string nextCode(const Json& waterings) { return codes::nextCode(waterings, "ARR", codes::CodeNumber::EndDigits); }

std::string savedNotice(std::string_view code, double volume, double cultivated) {
  std::string text = "Arrosage " + std::string(code) + " enregistré · " + french::number(volume, 0) + " L";
  // A plot without crops gets the litres alone, which also avoids a division by zero.
  if (cultivated > 0) text += " soit " + french::number(volume / cultivated, 1) + " L/m² cultivé";
  return text + ".";
}

}  // namespace norvel::irrigation
