// Weather for one place: the forecast and place-search requests, the labels
// and the crop risks drawn from a forecast. Pure functions; the page and the
// HTTP client live beside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel::weather {

inline constexpr std::string_view kPlaceKey = "norvel-mar-meteo-ville-v1";
inline constexpr std::string_view kCacheKey = "norvel-mar-meteo-cache-v1";

// Niamey, used whenever no usable place is stored; never written.
Json defaultPlace();
// A stored place is usable only with finite latitude and longitude.
bool usablePlace(const Json& place);
// A stored cache is usable only when it holds a forecast object.
bool usableCache(const Json& cache);

// Percent-encodes a query value (everything but unreserved characters).
std::string percentEncode(std::string_view value);
// Path and query of the forecast request for a place.
std::string forecastTarget(const Json& place);
// Path and query of the place search for a text (trimmed here).
std::string searchTarget(std::string_view text);

// French label of a weather code; null or missing gives "Conditions variables".
std::string label(const Json& code);
// A measured value with its unit suffix, or "—" when not a finite number.
std::string measure(const Json& value, std::string_view unit);
// The crop risk texts of a forecast, in rule order.
std::vector<std::string> cropRisks(const Json& forecast);

// The place as shown: name · admin1, country.
std::string placeTitle(const Json& place);
// A search result's button face: name · admin1 (country).
std::string resultLabel(const Json& place);
// The results that carry finite coordinates, in the service's order.
Json usableResults(const Json& response);

// What a forecast response must hold to be kept: empty when acceptable,
// else the failure text.
std::string forecastProblem(long status, const Json* body);

}  // namespace norvel::weather
