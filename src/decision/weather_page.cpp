/*
 * Shows one place's forecast, lets the user search for another, and keeps the last stored forecast
 * so it can be displayed without network. Opening the page loads the stored place and forecast,
 * then starts a request; its reply updates the store and the shared state, which rendering only
 * reads. Network work runs in the background on copied inputs, and numbered requests decide whose
 * reply may end the waiting state. Choosing a search result saves the place first, then requests
 * its forecast.
 */
#include "decision/weather_page.h"

#include "core/dates.h"
#include "core/french.h"
#include "core/clock.h"
#include "core/utf.h"
#include "decision/weather.h"
#include "decision/weather_http.h"
#include "view/ui.h"

namespace norvel::weather {

// What the page shows and a late reply may also change. The completion callbacks hold the shared
// pointer, so this state outlives a page closed before they run.
struct PageState {
  Json place;
  Json cache;  // null when there is none
  std::string searchText;
  Json results = Json::array();
  long forecastRequest = 0;  // the latest; only it clears the running flag
  bool forecastRunning = false;
  long searchRequest = 0;
  bool searchRunning = false;
  // Cleared when a request starts and left empty when its forecast was fetched and stored. Any
  // text here makes render show the warning banner and mark the figures as cached.
  std::string forecastError;
  std::string searchMessage;
};

namespace {

constexpr std::string_view kId = "meteo-alertes";

// Joins the page's id and a verb: act("refresh") gives "meteo-alertes.refresh". handle compares
// the verb alone.
std::string act(std::string_view verb) { return std::string(kId) + "." + std::string(verb); }

// Falls back to the default place when nothing is stored or the record fails usablePlace, so the
// first request has a place to ask for.
Json storedPlace(RecordStore& store) {
  const auto v = store.readValue(kPlaceKey);
  return v && usablePlace(*v) ? *v : defaultPlace();
}

// A missing or unusable record becomes a null Json, which render takes as no forecast to show.
Json storedCache(RecordStore& store) {
  const auto v = store.readValue(kCacheKey);
  return v && usableCache(*v) ? *v : Json();
}

// Compares the coordinates exactly and ignores the names: latitudes 13.5 and 13.51 are different
// places, however close.
bool samePlace(const Json& a, const Json& b) {
  return a["latitude"] == b["latitude"] && a["longitude"] == b["longitude"];
}

}  // namespace

WeatherPage::WeatherPage(AppContext& app) : app_(app), state_(std::make_shared<PageState>()) {}

void WeatherPage::start(const Json&) {
  // Both records are loaded before refresh, which copies the place into its request. The cached
  // forecast can then be shown while the new one is awaited.
  state_->place = storedPlace(app_.store());
  state_->cache = storedCache(app_.store());
  refresh();
}

// Starts a request without waiting for an earlier one. If request 1 is still running when a new
// city starts request 2, reply 1 is still stored on arrival but leaves the running flag and the
// error to request 2.
void WeatherPage::refresh() {
  auto state = state_;
  const long id = ++state->forecastRequest;
  state->forecastRunning = true;
  state->forecastError.clear();
  // Copied because another city may be chosen before the reply comes, and the stored record must
  // name the place that was asked for.
  const Json place = state->place;
  const std::string host = serviceHosts().forecast;
  AppContext& app = app_;
  app_.runInBackground(
      [host, place] {
        // The result holds either "error" or "meteo"; the callback below tells them apart by
        // whether "error" is empty.
        const HttpReply r = get(host, forecastTarget(place));
        if (!r.transportOk)
          return Json::object({{"error", r.error.empty() ? "Connexion météo impossible." : r.error}});
        const auto body = Json::parse(r.body);
        // A body that does not parse is passed as null. forecastProblem has to name a problem for
        // it, since *body is read as soon as none is named.
        const std::string problem = forecastProblem(r.status, body ? &*body : nullptr);
        if (!problem.empty()) return Json::object({{"error", problem}});
        return Json::object({{"meteo", *body}});
      },
      [state, id, place, &app](const Json& result) {
        std::string error(result.str("error"));
        if (error.empty()) {
          // The place is stored beside its forecast so render can tell when the figures belong to
          // another city. When the write fails, the state keeps its previous forecast and the user
          // gets an error.
          Json record = Json::object({{"ville", place}, {"meteo", result["meteo"]}, {"date", isoInstant(app.time().nowMs())}});
          // Written even when the page was left meanwhile.
          if (app.store().writeValue(kCacheKey, record)) state->cache = std::move(record);
          else error = "Enregistrement des prévisions impossible : stockage local indisponible.";
        }
        // An overtaken reply stops here, so it cannot enable the refresh button again or show its
        // error while a newer request runs.
        if (id != state->forecastRequest) return;
        state->forecastRunning = false;
        state->forecastError = error;
      });
}

void WeatherPage::search() {
  auto state = state_;
  const std::string text(french::trim(state->searchText));
  // Counted in UTF-16 units after trimming: " a " counts 1 and is turned down, "Ay" counts 2 and
  // passes. Results of an earlier search stay on screen when the text is too short.
  if (utf::utf16Length(text) < 2) {
    state->searchMessage = "Saisissez au moins deux caractères.";
    return;
  }
  const long id = ++state->searchRequest;
  state->searchRunning = true;
  state->searchMessage.clear();
  // Emptied at once, so no city of the previous search can be chosen while this one runs.
  state->results = Json::array();
  const std::string host = serviceHosts().geocoding;
  app_.runInBackground(
      [host, text] {
        const HttpReply r = get(host, searchTarget(text));
        // A transport failure, a status outside 200 to 299 and unreadable JSON all leave body
        // empty. A 404 with a valid JSON body therefore counts as failed too, and one message
        // serves all these cases.
        const auto body = r.transportOk && r.status >= 200 && r.status <= 299 ? Json::parse(r.body) : std::nullopt;
        if (!body || !body->isObject()) return Json::object({{"failed", true}});
        return Json::object({{"results", usableResults(*body)}});
      },
      [state, id](const Json& result) {
        if (id != state->searchRequest) return;
        state->searchRunning = false;
        if (result["failed"].asBool()) {
          state->searchMessage = "Recherche impossible hors connexion. Réessayez lorsque le réseau est disponible.";
          return;
        }
        state->results = result["results"];
        if (state->results.empty()) state->searchMessage = "Aucune ville trouvée.";
      });
}

void WeatherPage::handle(std::string_view verb, const Event& e) {
  if (verb == "sort") {
    reg::pressHeading(sorts_, e);
  } else if (verb == "refresh") {
    // A press during a running request is dropped. Choosing a city skips this test, because its
    // request must replace the one for the former place.
    if (!state_->forecastRunning) refresh();
  } else if (verb == "input") {
    state_->searchText = std::string(e.value());
  } else if (verb == "search") {
    // The values sent with the form, when they include the field, replace the text kept from
    // earlier "input" events.
    if (e.values.has("recherche")) state_->searchText = std::string(e.values.str("recherche"));
    if (!state_->searchRunning) search();
  } else if (verb == "choose") {
    const auto i = static_cast<std::size_t>(e.args.num("index"));
    // The index refers to the list as it was drawn; if the list has since been emptied or
    // shortened, an index past its end is ignored.
    if (i >= state_->results.size()) return;
    // A copy, because the list it comes from is emptied below.
    const Json chosen = state_->results[i];
    // Saved before the state changes: if the store refuses, the former place and the result
    // buttons remain, and the user can try again.
    if (!app_.store().writeValue(kPlaceKey, chosen)) {
      app_.refusal("Enregistrement de la ville impossible : stockage local indisponible.");
      return;
    }
    state_->place = chosen;
    state_->results = Json::array();
    state_->searchText.clear();
    refresh();
  }
}

// Builds the whole page from the state without changing it. A null cache replaces the figures,
// table and alerts with a single notice, while the place and search panel is shown either way.
Json WeatherPage::render() {
  const PageState& s = *state_;
  const TimeContext& time = app_.time();
  ui::Children placePanel;
  placePanel.push_back(ui::text(placeTitle(s.place), "strong"));
  placePanel.push_back(ui::text("Coordonnées : " + french::number(s.place.num("latitude"), 1) + "°, " +
                                french::number(s.place.num("longitude"), 1) + "°",
                                "muted"));
  placePanel.push_back(ui::button(s.forecastRunning ? "Actualisation…" : "↻ Actualiser la météo", act("refresh"),
                                  Json(), {.style = "primary", .disabled = s.forecastRunning}));
  ui::FieldSpec field;
  field.name = "recherche";
  field.label = "Rechercher une ville";
  field.labelHidden = true;
  field.kind = "search";
  field.value = s.searchText;
  field.action = act("input");
  field.placeholder = "Rechercher une ville ou commune…";
  // The form and its button carry the same action, so submitting the field and pressing the button
  // both reach the "search" branch of handle.
  Json form = ui::form({ui::field(field), ui::button(s.searchRunning ? "Recherche…" : "Rechercher", act("search"),
                                                      Json(), {.style = "secondary", .disabled = s.searchRunning})},
                       act("search"));
  placePanel.push_back(std::move(form));
  if (!s.searchMessage.empty()) placePanel.push_back(ui::text(s.searchMessage, "hint"));
  if (!s.results.empty()) {
    ui::Children buttons;
    // Each button carries its position in results, which handle reads back as "index"; the order
    // must be the same in both.
    for (std::size_t i = 0; i < s.results.size(); ++i)
      buttons.push_back(ui::button(resultLabel(s.results[i]), act("choose"), Json::object({{"index", static_cast<double>(i)}}),
                                   {.style = "secondary"}));
    placePanel.push_back(ui::row(std::move(buttons), "s"));
  }
  const bool hasCache = !s.cache.isNull();
  if (!s.forecastError.empty())
    placePanel.push_back(ui::banner("Connexion indisponible : " + s.forecastError + " " +
                                        (hasCache ? "Dernières données enregistrées affichées ci-dessous."
                                                  : "Aucune prévision en cache."),
                                    "warning"));
  if (hasCache) {
    std::string line = "Dernière mise à jour : " + dates::displayTimestamp(time, s.cache.str("date"), true);
    if (!s.forecastError.empty()) line += " · DONNÉES EN CACHE";
    const Json& cached = s.cache["ville"];
    // True after a new city is chosen until its forecast is stored, or for as long as that fails.
    // The line then names both the city of the figures and the chosen one.
    if (!samePlace(cached, s.place))
      line += " · Attention : données conservées pour " + std::string(cached.str("name")) + ", et non " +
              std::string(s.place.str("name"));
    placePanel.push_back(ui::text(line, "muted"));
  }

  ui::Children page;
  page.push_back(ui::header("MÉTÉO MARAÎCHÈRE", "Météo et risques pour les cultures",
                            "Prévisions indicatives sur 7 jours · Open-Meteo · Consultation en ligne et cache hors "
                            "connexion"));
  page.push_back(ui::section({}, {}, std::move(placePanel), "Ville", "panel"));
  if (hasCache) {
    const Json& meteo = s.cache["meteo"];
    const Json& current = meteo["current"];
    page.push_back(ui::grid({ui::figure("Température", measure(current["temperature_2m"], " °C")),
                             ui::figure("Humidité", measure(current["relative_humidity_2m"], " %")),
                             ui::figure("Précipitations", measure(current["precipitation"], " mm")),
                             ui::figure("Vent", measure(current["wind_speed_10m"], " km/h"))},
                            "Conditions mesurées", 4));
    std::string now = label(current["weather_code"]);
    if (current["time"].isString()) {
      std::string t(current.str("time"));
      // Turns the ISO separator into words: "2025-03-04T14:00" becomes "2025-03-04 à 14:00". Text
      // without a "T" is shown as it is.
      if (const auto p = t.find('T'); p != std::string::npos) t.replace(p, 1, " à ");
      now += " · Observation : " + t;
    }
    page.push_back(ui::section({}, "Conditions actuelles", {ui::text(now)}, {}, "panel"));
    const Json& daily = meteo["daily"];
    ui::Children rows;
    // The daily data is stored by measure, one array each, so a day is the same index in every
    // array: row 2 takes element 2 of the dates, of the minimums and so on.
    const auto day = [&](std::string_view key, std::size_t i) -> const Json& { return daily[key][i]; };
    // The dates decide how many rows there are. An entry that is not a string still gets its row,
    // with a dash for the date.
    for (std::size_t i = 0; i < daily["time"].size(); ++i) {
      const Json& d = day("time", i);
      const std::string date = d.isString() ? dates::displayDate(d.asString()) : "—";
      rows.push_back(ui::tableRow(std::to_string(i), {date, label(day("weather_code", i)),
                                                      measure(day("temperature_2m_min", i), " °C"),
                                                      measure(day("temperature_2m_max", i), " °C"),
                                                      measure(day("precipitation_sum", i), " mm"),
                                                      measure(day("precipitation_probability_max", i), " %"),
                                                      measure(day("wind_speed_10m_max", i), " km/h")}));
    }
    const std::string windowAction = act("window"), sortAction = act("sort");
    page.push_back(ui::section(
        {}, "Prévisions sur 7 jours",
        {reg::sortedTable(sorts_,
                          {"previsions", "Prévisions sur 7 jours",
                           {{"Date", ""}, {"Conditions", ""}, {"Min.", "end"}, {"Max.", "end"}, {"Pluie", "end"},
                            {"Prob. pluie", "end"}, {"Vent max.", "end"}},
                           windowAction, sortAction},
                          std::move(rows))},
        {}, "panel"));
    ui::Children risks;
    // Worked out from the cached forecast, so the alerts are also available without network and
    // always match the table above.
    const auto texts = cropRisks(meteo);
    if (texts.empty()) risks.push_back(ui::text("Aucun seuil indicatif dépassé dans les prévisions disponibles."));
    for (const auto& t : texts) risks.push_back(ui::text("• " + t, "warning"));
    // These limits are only text here; the tests themselves are in cropRisks, so a change to one
    // must be repeated in the other.
    risks.push_back(ui::text("Seuils indicatifs : chaleur ≥ 40 °C, froid ≤ 2 °C, pluie ≥ 30 mm/jour, vent ≥ 50 km/h. "
                             "Ces alertes ne remplacent pas les bulletins officiels ni les conseils des services de "
                             "l’agriculture et de la protection des végétaux.",
                             "small"));
    page.push_back(ui::section({}, "Alertes maraîchères indicatives", std::move(risks), {}, "panel"));
  } else {
    page.push_back(ui::section({}, {},
                               {ui::text("Aucune donnée météo disponible. Connectez-vous à Internet et cliquez sur "
                                         "« Actualiser la météo ».")},
                               {}, "panel"));
  }
  page.push_back(ui::text("Source : Open-Meteo. Les prévisions sont susceptibles de changer. Module en lecture seule "
                          "pour les données maraîchères ; seules la ville choisie et les dernières prévisions sont "
                          "conservées localement.",
                          "small"));
  return ui::stack(std::move(page));
}

}  // namespace norvel::weather
