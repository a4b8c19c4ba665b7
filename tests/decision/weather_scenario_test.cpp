/*
 * Drives the weather page against a local HTTP server, then checks the HTTP helper and the rules
 * for labels and risks directly. StubServices points the service hosts at itself; the page then
 * sends its requests there, and the tests compare what was asked, shown and stored. Those hosts
 * are set through a free function rather than per page, so a test creates its stub before it opens
 * the page. Page actions start requests in the background, and a "wait" step is needed before
 * their result is read.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decision/weather.h"
#include "core/http_client.h"
#include "decision/weather_http.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using testing::hasLine;
using testing::Scenario;

// The two weather services on 127.0.0.1: each answers what the test sets and
// records the requests it got.
class StubServices {
 public:
  // Both services share one host and are told apart by path. A free port is bound first, so the
  // address is known before the serving thread starts.
  StubServices() {
    server_.Get("/v1/forecast", [this](const httplib::Request& req, httplib::Response& res) {
      // Status and body are read when a request arrives, so a test can change the answer between
      // two requests.
      answer(req, res, forecastStatus, forecastBody);
    });
    server_.Get("/v1/search", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res, searchStatus, searchBody);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    useHosts("http://127.0.0.1:" + std::to_string(port_));
  }
  ~StubServices() {
    // Stopping makes the listening call return; only then can the thread be joined, and a
    // std::thread destroyed without a join would end the program.
    server_.stop();
    thread_.join();
  }
  // Hosts where nothing listens: the network is gone.
  static void goOffline() { useHosts("http://127.0.0.1:9"); }
  static void useHosts(const std::string& host) { weather::setServiceHosts(host, host); }

  // Returns a copy taken under the lock, because requests are recorded on the server's threads.
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

  // The lock covers targets_ alone, so the answer settings are changed while no request is
  // running.
  int forecastStatus = 200;
  std::string forecastBody;
  int searchStatus = 200;
  std::string searchBody = R"({"results":[]})";
  double slowLatitude = 0;  // the forecast of this place comes late

 private:
  void answer(const httplib::Request& req, httplib::Response& res, int status, const std::string& body) {
    // The latitude is compared as text, written by the same Json class, so 13.8 is matched as
    // "13.8". The delay comes before the lock, so other requests are answered meanwhile, and a
    // late request is recorded only after its delay.
    if (slowLatitude > 0 && req.get_param_value("latitude") == Json(slowLatitude).stringify())
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    {
      std::lock_guard lock(mutex_);
      // The target keeps the query as it was sent, still encoded, which lets the tests check the
      // encoding.
      targets_.push_back(req.target);
    }
    res.status = status;
    res.set_content(body, "application/json");
  }
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

// Two days that stay just short of the risk thresholds, with a wind of 49.9 and highs of 35 and 36
// by default. The nulls stand for measures the service does not give, which the page must accept.
std::string forecast(double tmax = 35, double tmin = 22) {
  return R"({"current":{"time":"2026-03-10T12:00","temperature_2m":34.56,"relative_humidity_2m":18,)"
         R"("precipitation":0,"wind_speed_10m":12.3,"weather_code":2},)"
         R"("daily":{"time":["2026-03-10","2026-03-11"],"weather_code":[61,null],)"
         R"("temperature_2m_min":[)" + Json(tmin).stringify() + R"(,23],"temperature_2m_max":[)" +
         Json(tmax).stringify() +
         R"(,36],"precipitation_sum":[null,null],"precipitation_probability_max":[5,null],)"
         R"("wind_speed_10m_max":[20,49.9]}})";
}

// Compared as a whole, so a change in the order of the parameters or in the encoding of the commas
// (%2C) fails the test.
constexpr const char* kNiameyForecast =
    "/v1/forecast?latitude=13.5116&longitude=2.1254"
    "&current=temperature_2m%2Crelative_humidity_2m%2Cprecipitation%2Cwind_speed_10m%2Cweather_code"
    "&daily=temperature_2m_max%2Ctemperature_2m_min%2Cprecipitation_sum%2Cprecipitation_probability_max%2C"
    "wind_speed_10m_max%2Cweather_code&timezone=auto&forecast_days=7";

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(WeatherScenario, ForecastShownCachedThenKeptOfflineWithThePlaceWarning) {
  StubServices stub;
  stub.forecastBody = forecast();
  testing::TempDir dir;
  Scenario app{dir.path()};
  // The "wait" step lets the request finish; without it the text could be read before the forecast
  // is in.
  app.run({R"({"open":"Météo"})", R"({"wait":true})"});
  std::string screen = app.text();
  ASSERT_EQ(stub.targets(), std::vector<std::string>{kNiameyForecast});
  EXPECT_TRUE(hasLine(screen, "Niamey, Niger")) << screen;
  EXPECT_TRUE(contains(screen, "34,6 °C")) << screen;
  EXPECT_TRUE(contains(screen, "Partiellement nuageux · Observation : 2026-03-10 à 12:00")) << screen;
  EXPECT_TRUE(contains(screen, "10/03/2026")) << screen;
  EXPECT_TRUE(contains(screen, "Pluie ou bruine")) << screen;
  EXPECT_TRUE(hasLine(screen, "Aucun seuil indicatif dépassé dans les prévisions disponibles.")) << screen;
  EXPECT_FALSE(contains(screen, "DONNÉES EN CACHE"));
  // The cache holds the place beside the answer, which is what later allows a warning when another
  // place is chosen.
  const auto cache = app.store().readValue(weather::kCacheKey);
  ASSERT_TRUE(cache);
  EXPECT_EQ((*cache)["ville"].str("name"), "Niamey");
  EXPECT_TRUE((*cache)["meteo"]["daily"]["time"].isArray());
  EXPECT_FALSE(app.store().has(weather::kPlaceKey)) << "the default place is never written";

  // Another place, whose forecast the service cannot give.
  stub.searchBody = R"({"results":[{"name":"Sans coordonnées"},)"
                    R"({"name":"Agadez","admin1":"Agadez","country":"Niger","latitude":16.97,"longitude":7.99}]})";
  stub.forecastStatus = 503;
  stub.forecastBody = "{}";
  // The spaces around the name must not reach the service, as the search target below shows. The j
  // in the raw string is needed because the label ends in a parenthesis followed by a quote, which
  // would close a plain one.
  app.run({R"({"fill":{"Rechercher une ville":" Agadez "}})", R"({"click":"Rechercher"})", R"({"wait":true})",
           R"j({"click":"Agadez · Agadez (Niger)"})j", R"({"wait":true})"});
  screen = app.text();
  const auto targets = stub.targets();
  // One forecast for Niamey, one search, one forecast for Agadez: the refused answer is not asked
  // for again.
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[1], "/v1/search?name=Agadez&count=8&language=fr&format=json");
  EXPECT_TRUE(contains(targets[2], "/v1/forecast?latitude=16.97&longitude=7.99&current=")) << targets[2];
  EXPECT_TRUE(contains(screen, "Connexion indisponible : Service météo indisponible (HTTP 503). Dernières données "
                               "enregistrées affichées ci-dessous."))
      << screen;
  // The choice of Agadez holds although its forecast failed, so the cached Niamey figures stay on
  // display and the warning names both places.
  EXPECT_TRUE(contains(screen, " · DONNÉES EN CACHE · Attention : données conservées pour Niamey, et non Agadez"))
      << screen;
  EXPECT_TRUE(contains(screen, "34,6 °C")) << "the last forecast stays on display";
  EXPECT_EQ((*app.store().readValue(weather::kPlaceKey)).str("name"), "Agadez");

  // A new start without network: the cache, marked, for the chosen place.
  StubServices::goOffline();
  app.restart();
  app.run({R"({"open":"Météo"})", R"({"wait":true})"});
  screen = app.text();
  EXPECT_TRUE(contains(screen, "Connexion indisponible : Connexion météo impossible : aucune route vers le serveur. "
                               "Dernières données enregistrées affichées ci-dessous."))
      << screen;
  EXPECT_TRUE(contains(screen, "DONNÉES EN CACHE · Attention : données conservées pour Niamey, et non Agadez"))
      << screen;
  EXPECT_TRUE(contains(screen, "34,6 °C")) << screen;
}

TEST(WeatherScenario, FirstStartFailuresLeaveNoCacheAndTheDefaultPlace) {
  StubServices stub;
  // Valid JSON with status 200 but no measures: it must count as a failure and not be stored as a
  // forecast.
  stub.forecastBody = R"({"current":{},"daily":{}})";
  testing::TempDir dir;
  Scenario app{dir.path()};
  app.run({R"({"open":"Météo"})", R"({"wait":true})"});
  const std::string screen = app.text();
  // The default place, 13.5116 and 2.1254, is shown rounded to one decimal.
  EXPECT_TRUE(hasLine(screen, "Coordonnées : 13,5°, 2,1°")) << screen;
  EXPECT_TRUE(contains(screen, "Connexion indisponible : Réponse météo incomplète. Aucune prévision en cache."))
      << screen;
  EXPECT_TRUE(contains(screen, "Aucune donnée météo disponible.")) << screen;
  EXPECT_FALSE(app.store().has(weather::kCacheKey));
  EXPECT_FALSE(app.store().has(weather::kPlaceKey));
}

// Stored values that parse but are not a place or a cache are left as they
// are, and the default place is asked for.
TEST(WeatherScenario, StoredValuesOfTheWrongShapeAreTreatedAsAbsent) {
  // The last value has the right keys but its latitude is text, so the types must be checked and
  // not just the names.
  for (const char* stored : {"null", "42", "[]", "{}", R"({"latitude":"13","longitude":2})"}) {
    StubServices stub;
    // A failing service keeps the cache the one possible source of figures, and no good answer can
    // overwrite the stored text checked at the end.
    stub.forecastStatus = 503;
    testing::TempDir dir;
    Scenario app{dir.path()};
    ASSERT_TRUE(app.store().writeText(weather::kPlaceKey, stored));
    ASSERT_TRUE(app.store().writeText(weather::kCacheKey, stored));
    app.run({R"({"open":"Météo"})", R"({"wait":true})"});
    const std::string screen = app.text();
    ASSERT_EQ(stub.targets().size(), 1u) << stored;
    EXPECT_TRUE(contains(stub.targets()[0], "latitude=13.5116&longitude=2.1254")) << stored;
    EXPECT_TRUE(contains(screen, "Aucune prévision en cache.")) << stored << screen;
    EXPECT_EQ(app.store().readText(weather::kPlaceKey), std::string(stored));
    EXPECT_EQ(app.store().readText(weather::kCacheKey), std::string(stored));
  }
}

TEST(WeatherScenario, SearchSendsEncodedTextOnlyWhenLongEnough) {
  StubServices stub;
  stub.forecastBody = forecast();
  testing::TempDir dir;
  Scenario app{dir.path()};
  // Without its spaces the search text is one character, under the minimum of two, so the single
  // request counted below is the forecast.
  app.run({R"({"open":"Météo"})", R"({"wait":true})", R"({"fill":{"Rechercher une ville":"  a  "}})",
           R"({"click":"Rechercher"})", R"({"wait":true})"});
  EXPECT_TRUE(hasLine(app.text(), "Saisissez au moins deux caractères.")) << app.text();
  EXPECT_EQ(stub.targets().size(), 1u) << "no search sent";

  // One result has no coordinates and the other gives its latitude as text; neither can be used,
  // so the page reports that no town was found.
  stub.searchBody = R"({"results":[{"name":"Nulle part"},{"name":"Texte","latitude":"1","longitude":2}]})";
  // If sent as typed, "&count=1000" would become a parameter of its own. Encoded, it stays part of
  // the name: & is %26, = is %3D, the space is %20 and é is the two bytes %C3%A9.
  app.run({R"({"fill":{"Rechercher une ville":"x&count=1000 é"}})", R"({"click":"Rechercher"})",
           R"({"wait":true})"});
  EXPECT_TRUE(hasLine(app.text(), "Aucune ville trouvée.")) << app.text();
  ASSERT_EQ(stub.targets().size(), 2u);
  EXPECT_EQ(stub.targets()[1], "/v1/search?name=x%26count%3D1000%20%C3%A9&count=8&language=fr&format=json");

  // The server answers, but with an error; the user gets the same advice as without a network.
  stub.searchStatus = 500;
  app.run({R"({"click":"Rechercher"})", R"({"wait":true})"});
  EXPECT_TRUE(hasLine(app.text(),
                      "Recherche impossible hors connexion. Réessayez lorsque le réseau est disponible."))
      << app.text();
}

// A place chosen while a refresh runs: the first answer to arrive must not
// end the running state of the request made after it.
TEST(WeatherScenario, OverlappingRefreshesKeepTheButtonBusyUntilTheLatestEnds) {
  StubServices stub;
  stub.forecastBody = forecast();
  stub.searchBody = R"({"results":[{"name":"Zinder","country":"Niger","latitude":13.8,"longitude":8.98}]})";
  testing::TempDir dir;
  Scenario app{dir.path()};
  app.run({R"({"open":"Météo"})", R"({"wait":true})", R"({"fill":{"Rechercher une ville":"Zinder"}})",
           R"({"click":"Rechercher"})", R"({"wait":true})"});
  // Set after the first forecast and the search are done, so it delays just the Zinder forecast
  // requested next.
  stub.slowLatitude = 13.8;
  // There is no "wait" here: the second request must start while the first may still be running.
  app.run({R"({"click":"↻ Actualiser la météo"})", R"j({"click":"Zinder (Niger)"})j"});
  // Zinder's answer is held for 1500 ms, so 600 ms leaves time for Niamey's and falls well before
  // the other.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the Niamey answer is in, Zinder's is not
  app.run({R"({"screen":true})"});
  EXPECT_TRUE(contains(app.text(), "Actualisation…")) << app.text();
  // The earlier answer has been stored, which shows that it did arrive while the button was still
  // busy.
  EXPECT_EQ((*app.store().readValue(weather::kCacheKey))["ville"].str("name"), "Niamey");
  app.run({R"({"wait":true})"});
  EXPECT_TRUE(contains(app.text(), "↻ Actualiser la météo")) << app.text();
  EXPECT_EQ((*app.store().readValue(weather::kCacheKey))["ville"].str("name"), "Zinder");
  // Place and cache are both Zinder again, so the warning about another place must be gone.
  EXPECT_FALSE(contains(app.text(), "Attention : données conservées")) << app.text();
}

TEST(WeatherHttp, TransportFailuresAreToldInFrench) {
  // Nothing listens on port 9; a TLS client meets a plain HTTP server on the stub.
  const auto refused = weather::get("http://127.0.0.1:9", "/v1/forecast");
  EXPECT_FALSE(refused.transportOk);
  // One French sentence, without the client's English detail.
  EXPECT_EQ(refused.error, "Connexion météo impossible : aucune route vers le serveur.");
  StubServices stub;
  // Replacing the first four characters turns "http" into "https" and keeps the host and port of
  // the stub.
  const auto tls = weather::get(weather::serviceHosts().forecast.replace(0, 4, "https"), "/v1/forecast");
  EXPECT_FALSE(tls.transportOk);
  // The reason for a failed TLS handshake may vary, so just the start of the sentence is checked,
  // and that no bracketed detail follows.
  EXPECT_TRUE(tls.error.starts_with("Connexion météo impossible")) << tls.error;
  EXPECT_EQ(tls.error.find('('), std::string::npos) << tls.error;
}

// Plain HTTP only to the loopback host itself, as libcurl reads the address:
// "127.0.0.1:1@" before the host is user information, not the host.
TEST(WeatherHttp, PlainHttpOnlyToTheLoopbackHostItself) {
  httplib::Server elsewhere;
  int asked = 0;
  elsewhere.Get("/v1/forecast", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content("{}", "application/json");
  });
  const int port = elsewhere.bind_to_any_port("127.0.0.2");
  // Checked before the thread exists: a fatal failure after that would leave the test with a
  // thread not yet joined.
  ASSERT_GT(port, 0);
  std::thread serving([&] { elsewhere.listen_after_bind(); });
  while (!elsewhere.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // stop() before listening is lost
  for (const std::string& host : {"http://127.0.0.1:1@127.0.0.2:" + std::to_string(port),
                                 "http://127.0.0.2:" + std::to_string(port),
                                 "http://localhost.:1@127.0.0.2:" + std::to_string(port)}) {
    const auto reply = weather::get(host, "/v1/forecast");
    EXPECT_FALSE(reply.transportOk) << host;
    EXPECT_EQ(reply.error, "Connexion météo impossible : adresse refusée (HTTPS obligatoire).") << host;
  }
  // Zero requests on a server that was listening shows that the addresses were refused before
  // anything was sent.
  EXPECT_EQ(asked, 0);
  elsewhere.stop();
  serving.join();

  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {Case{"https://api.open-meteo.com/v1/forecast", true}, {"HTTPS://example.org", true},
                        {"http://127.0.0.1:8080/x", true}, {"http://localhost/x", true}, {"http://[::1]:9/", true},
                        {"http://127.0.0.1", true}, {"http://127.0.0.1:1@127.0.0.2:80/", false},
                        {"http://127.0.0.1.evil.example/", false}, {"http://example.org/", false},
                        {"ftp://127.0.0.1/", false}, {"127.0.0.1:80", false}, {"", false},
                        {"http://127.0.0.1#@example.org/", true}})
    EXPECT_EQ(http::allowedAddress(c.url), c.allowed) << c.url;
}

TEST(WeatherRules, LabelsOfWeatherCodes) {
  // Codes 4 and 85 and a null code have no label of their own here and get "Conditions variables".
  const std::pair<Json, const char*> cases[] = {
      {Json(0), "Ciel dégagé"},          {Json(2), "Partiellement nuageux"}, {Json(48), "Brouillard"},
      {Json(61), "Pluie ou bruine"},     {Json(75), "Neige"},                {Json(81), "Averses"},
      {Json(85), "Conditions variables"}, {Json(99), "Orage"},               {Json(), "Conditions variables"},
      {Json(4), "Conditions variables"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(weather::label(code), text) << code.stringify();
}

TEST(WeatherRules, RiskThresholdsAreInclusive) {
  // Builds a two-day forecast whose second day has null temperatures. Rain and wind are passed as
  // JSON text, so a case can give nulls, a shorter list or an empty one.
  auto risks = [](double tmax, double tmin, const char* rain, const char* wind) {
    const std::string body = std::string(R"({"daily":{"time":["2026-03-10","2026-03-11"],"temperature_2m_max":[)") +
                             Json(tmax).stringify() + R"(,null],"temperature_2m_min":[)" + Json(tmin).stringify() +
                             R"(,null],"precipitation_sum":)" + rain + R"(,"wind_speed_10m_max":)" + wind + "}}";
    return weather::cropRisks(*Json::parse(body));
  };
  // Each value stops 0.1 short of its threshold, so nothing is reported; the next case sits
  // exactly on 40, 10, 30 and 50 and gives four risks.
  auto r = risks(39.9, 10.1, "[29.9,null]", "[49.9]");
  EXPECT_TRUE(r.empty());
  r = risks(40, 10, "[30,1]", "[50,3]");
  ASSERT_EQ(r.size(), 4u);
  // The order of the messages is part of the check: heat, cold, rain, wind.
  EXPECT_TRUE(contains(r[0], "Chaleur élevée prévue (jusqu'à 40 °C)")) << r[0];
  EXPECT_TRUE(contains(r[1], "Nuits fraîches prévues (jusqu'à 10 °C)")) << r[1];
  EXPECT_TRUE(contains(r[2], "(jusqu'à 30 mm/jour)")) << r[2];
  EXPECT_TRUE(contains(r[3], "Vent fort possible (jusqu'à 50 km/h)")) << r[3];
  // Null rain and an empty wind list count as no risk, not as 0 or an error, so the low of 8 is
  // the one message left.
  r = risks(20, 8, "[null,null]", "[]");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(contains(r[0], "jusqu'à 8 °C"));
  // A high of 45 without a day to go with it raises nothing: the values count only for the days
  // listed in "time".
  EXPECT_TRUE(weather::cropRisks(*Json::parse(R"({"daily":{"time":[],"temperature_2m_max":[45]}})")).empty());
  // A missing measure is shown as a dash, without its unit.
  EXPECT_EQ(weather::measure(Json(), " mm"), "—");
}

}  // namespace
}  // namespace norvel
