/*
 * Resolves the base addresses of the forecast and place-search services and sends GET requests to
 * them. An override stored by setServiceHosts() wins over the environment, which wins over the
 * public defaults; hostsMutex guards that override. get() joins host and target as they are, so
 * the target must arrive encoded.
 */
#include "decision/weather_http.h"

#include "core/http_client.h"

#include <cstdlib>
#include <mutex>

namespace norvel::weather {

namespace {

std::mutex hostsMutex;
ServiceHosts* hostsOverride = nullptr;

std::string fromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return v && *v ? std::string(v) : std::string(fallback);
}

std::string withoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

ServiceHosts serviceHosts() {
  std::lock_guard lock(hostsMutex);
  if (hostsOverride) return *hostsOverride;
  return {withoutTrailingSlash(fromEnv("NORVEL_WEATHER_URL", "https://api.open-meteo.com")),
          withoutTrailingSlash(fromEnv("NORVEL_GEOCODING_URL", "https://geocoding-api.open-meteo.com"))};
}

void setServiceHosts(std::string forecast, std::string geocoding) {
  // Read before locking: serviceHosts() takes the same non-recursive mutex, so calling it under
  // the lock would deadlock.
  ServiceHosts current = serviceHosts();
  std::lock_guard lock(hostsMutex);
  if (!forecast.empty()) current.forecast = withoutTrailingSlash(std::move(forecast));
  if (!geocoding.empty()) current.geocoding = withoutTrailingSlash(std::move(geocoding));
  static ServiceHosts kept;
  kept = current;
  hostsOverride = &kept;
}

HttpReply get(std::string_view host, std::string_view target) {
  http::Request request;
  request.url = std::string(host) + std::string(target);
  request.errorPrefix = "Connexion météo impossible";
  request.errorDetail = false;  // the page shows one French sentence
  http::Reply r = http::get(request);
  HttpReply reply;
  reply.transportOk = r.transportOk;
  reply.status = r.status;
  reply.body = std::move(r.body);
  reply.error = std::move(r.error);
  return reply;
}

}  // namespace norvel::weather
