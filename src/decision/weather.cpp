/*
 * Builds the targets of the forecast and place-search requests, checks stored or received data,
 * and turns a forecast into French text. Missing and non-finite numbers pass through one shared
 * check, so they end as a neutral label, a dash or no risk. Nothing here keeps state or does input
 * and output. The target of a forecast expects a place that has already been found usable.
 */
#include "decision/weather.h"

#include <cmath>

#include "core/french.h"

namespace norvel::weather {

namespace {

// Tests type and finiteness together, so callers only have to look at whether the optional holds a
// value.
std::optional<double> finite(const Json& v) {
  if (!v.isNumber() || !std::isfinite(v.asNumber())) return std::nullopt;
  return v.asNumber();
}

// Highest (or lowest) finite element of a daily array; nothing when none.
std::optional<double> extreme(const Json& values, bool highest) {
  std::optional<double> best;
  for (const Json& v : values.items()) {
    const auto n = finite(v);
    if (!n) continue;
    // An empty best means nothing was found yet, so the first finite element is taken whatever its
    // sign. For the lowest of null, 12, 9 the null is skipped, then best goes from 12 to 9.
    if (!best || (highest ? *n > *best : *n < *best)) best = n;
  }
  return best;
}

// JSON numbers are written with a decimal point, which the query needs, unlike the French text
// made for display.
std::string numberText(const Json& v) { return Json(v.asNumber()).stringify(); }

}  // namespace

Json defaultPlace() {
  return Json::object({{"name", "Niamey"},
                       {"country", "Niger"},
                       {"latitude", 13.5116},
                       {"longitude", 2.1254},
                       {"timezone", "Africa/Niamey"}});
}

bool usablePlace(const Json& place) {
  return place.isObject() && finite(place["latitude"]) && finite(place["longitude"]);
}

bool usableCache(const Json& cache) { return cache.isObject() && cache["meteo"].isObject(); }

std::string percentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned because isalnum and the table index both need non-negative values.
  // Each UTF-8 byte is encoded alone: "é" is C3 A9 and becomes "%C3%A9".
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string forecastTarget(const Json& place) {
  // The variable names asked for here are the keys that cropRisks and the page read back, so
  // change them together. The commas between them are encoded too.
  return "/v1/forecast?latitude=" + percentEncode(numberText(place["latitude"])) +
         "&longitude=" + percentEncode(numberText(place["longitude"])) + "&current=" +
         percentEncode("temperature_2m,relative_humidity_2m,precipitation,wind_speed_10m,weather_code") +
         "&daily=" +
         percentEncode("temperature_2m_max,temperature_2m_min,precipitation_sum,precipitation_probability_max,"
                       "wind_speed_10m_max,weather_code") +
         "&timezone=auto&forecast_days=7";
}

std::string searchTarget(std::string_view text) {
  return "/v1/search?name=" + percentEncode(french::trim(text)) + "&count=8&language=fr&format=json";
}

std::string label(const Json& code) {
  const auto c = finite(code);
  if (!c) return "Conditions variables";
  // Zero is tested before the range up to 3, which would otherwise take it. Codes between the
  // ranges, such as 50 or 90, fall through to the last line.
  if (*c == 0) return "Ciel dégagé";
  if (*c <= 3) return "Partiellement nuageux";
  if (*c == 45 || *c == 48) return "Brouillard";
  if (*c >= 51 && *c <= 67) return "Pluie ou bruine";
  if (*c >= 71 && *c <= 77) return "Neige";
  if (*c >= 80 && *c <= 82) return "Averses";
  if (*c >= 95) return "Orage";
  return "Conditions variables";
}

std::string measure(const Json& value, std::string_view unit) {
  const auto n = finite(value);
  if (!n) return "—";
  // The unit brings its own leading space, as in " mm", since nothing is inserted between it and
  // the number.
  return french::number(*n, 1) + std::string(unit);
}

std::vector<std::string> cropRisks(const Json& forecast) {
  std::vector<std::string> risks;
  const Json& daily = forecast["daily"];
  if (!daily.isObject() || !daily["time"].isArray() || daily["time"].empty()) return risks;
  // Each rule looks at the extreme of the whole period, so one day is enough: maxima of 38, 41 and
  // 39 give 41 and the heat text. The series are independent, and one without finite values only
  // silences its own rule. The limits themselves count as reached.
  const auto tmax = extreme(daily["temperature_2m_max"], true);
  const auto tmin = extreme(daily["temperature_2m_min"], false);
  const auto pmax = extreme(daily["precipitation_sum"], true);
  const auto vmax = extreme(daily["wind_speed_10m_max"], true);
  if (tmax && *tmax >= 40)
    risks.push_back("Chaleur élevée prévue (jusqu'à " + measure(Json(*tmax), " °C") +
                    ") : forte évaporation et coulure des fleurs (tomate, poivron) : arroser tôt le matin et en fin "
                    "de journée, pailler le sol, ombrer les pépinières et récolter aux heures fraîches.");
  if (tmin && *tmin <= 10)
    risks.push_back("Nuits fraîches prévues (jusqu'à " + measure(Json(*tmin), " °C") +
                    ") : croissance ralentie des légumes-fruits et des cucurbitacées ; protéger les jeunes plants "
                    "et retarder les semis sensibles au froid.");
  if (pmax && *pmax >= 30)
    risks.push_back("Fortes précipitations possibles (jusqu'à " + measure(Json(*pmax), " mm/jour") +
                    ") : suspendre l'irrigation, dégager les rigoles de drainage, surveiller les maladies "
                    "fongiques (mildiou, alternariose) les jours suivants.");
  if (vmax && *vmax >= 50)
    risks.push_back("Vent fort possible (jusqu'à " + measure(Json(*vmax), " km/h") +
                    ") : tuteurer et attacher les plants hauts, sécuriser serres, ombrières et filets "
                    "anti-insectes, protéger les stocks d'intrants.");
  return risks;
}

std::string placeTitle(const Json& place) {
  std::string s(place.str("name"));
  // The separator is added with the part it introduces, so a place without region or country shows
  // no stray punctuation.
  if (place["admin1"].isString() && !place.str("admin1").empty()) s += " · " + std::string(place.str("admin1"));
  if (place["country"].isString() && !place.str("country").empty()) s += ", " + std::string(place.str("country"));
  return s;
}

std::string resultLabel(const Json& place) {
  std::string s(place.str("name"));
  if (place["admin1"].isString() && !place.str("admin1").empty()) s += " · " + std::string(place.str("admin1"));
  if (place["country"].isString() && !place.str("country").empty())
    s += " (" + std::string(place.str("country")) + ")";
  return s;
}

// Filtering here means that a result the user picks can be stored as it is and will pass
// usablePlace when read again.
Json usableResults(const Json& response) {
  Json out = Json::array();
  for (const Json& r : response["results"].items())
    if (usablePlace(r)) out.push_back(r);
  return out;
}

std::string forecastProblem(long status, const Json* body) {
  // The status is tested before the body, so an error page is reported by its HTTP code and not as
  // an incomplete answer.
  if (status < 200 || status > 299) return "Service météo indisponible (HTTP " + std::to_string(status) + ").";
  // Only the list of days is required, because it sets the number of table rows; the other series
  // are not checked here.
  if (!body || !body->isObject() || !(*body)["daily"]["time"].isArray()) return "Réponse météo incomplète.";
  return {};
}

}  // namespace norvel::weather
