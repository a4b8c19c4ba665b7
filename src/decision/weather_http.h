// The weather services over HTTPS (libcurl, certificate checks, 15 s limit).
// Called off the interface thread only.
#pragma once

#include <string>
#include <string_view>

namespace norvel::weather {

struct ServiceHosts {
  std::string forecast;   // scheme://host[:port]
  std::string geocoding;
};
// The hosts in use: set by the command line, else NORVEL_WEATHER_URL and
// NORVEL_GEOCODING_URL, else the public services.
ServiceHosts serviceHosts();
// Empty values keep the current setting.
void setServiceHosts(std::string forecast, std::string geocoding);

struct HttpReply {
  bool transportOk = false;
  long status = 0;
  std::string body;
  // French text of a transport failure (time-out, no route, certificate...).
  std::string error;
};
// GET host + target (path and query, already encoded).
HttpReply get(std::string_view host, std::string_view target);

}  // namespace norvel::weather
