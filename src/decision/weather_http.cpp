/*
 * Performs one blocking GET per call through libcurl and returns either a status with its body or
 * a French failure text. The hosts come from an override guarded by a mutex, or from the
 * environment, read again at each call while no override is set. An HTTP error status still counts
 * as a completed transport, so callers check transportOk first and the status next.
 */
#include "decision/weather_http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace norvel::weather {

namespace {

std::mutex hostsMutex;
ServiceHosts* hostsOverride = nullptr;

std::string fromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : std::string(fallback);
}

// Request targets start with "/", so a slash left at the end of the host would be doubled.
std::string withoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// libcurl may deliver a body in several pieces, hence the append. Returning any count other than
// the one received would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The client's English texts, told in French for the cases users meet.
std::string transportText(CURLcode code, const char* detail) {
  std::string reason;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      reason = "délai de 15 secondes dépassé";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      reason = "serveur introuvable (réseau absent ?)";
      break;
    case CURLE_COULDNT_CONNECT:
      reason = "aucune route vers le serveur";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      reason = "certificat du serveur refusé";
      break;
    default:
      break;
  }
  // The detail buffer can stay empty after a failure; the library's general text for the code then
  // takes its place.
  const std::string english = detail && *detail ? detail : curl_easy_strerror(code);
  if (reason.empty()) return "Connexion météo impossible (" + english + ").";
  return "Connexion météo impossible : " + reason + " (" + english + ").";
}

}  // namespace

ServiceHosts serviceHosts() {
  std::lock_guard lock(hostsMutex);
  if (hostsOverride) return *hostsOverride;
  return {withoutTrailingSlash(fromEnv("NORVEL_WEATHER_URL", "https://api.open-meteo.com")),
          withoutTrailingSlash(fromEnv("NORVEL_GEOCODING_URL", "https://geocoding-api.open-meteo.com"))};
}

void setServiceHosts(std::string forecast, std::string geocoding) {
  // Must come before the lock: serviceHosts takes the same non-recursive mutex, and calling it
  // with the lock held would deadlock.
  ServiceHosts current = serviceHosts();
  std::lock_guard lock(hostsMutex);
  if (!forecast.empty()) current.forecast = withoutTrailingSlash(std::move(forecast));
  if (!geocoding.empty()) current.geocoding = withoutTrailingSlash(std::move(geocoding));
  // Static, because hostsOverride keeps pointing at it after this function returns.
  static ServiceHosts kept;
  kept = current;
  hostsOverride = &kept;
}

HttpReply get(std::string_view host, std::string_view target) {
  static std::once_flag once;
  // Global set-up must happen once, even when the first requests start on several threads
  // together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = "Connexion météo impossible.";
    return reply;
  }
  const std::string url = std::string(host) + std::string(target);
  // libcurl writes its message here during the transfer, so the buffer has to live until the
  // handle is cleaned up.
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Covers the whole transfer, not just the connection. transportText names the same 15 seconds,
  // so change both together.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is returned as a completed reply: a 301 gives transportOk with status 301, which
  // the callers treat as a failure.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    reply.transportOk = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.error = transportText(code, detail);
  }
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace norvel::weather
