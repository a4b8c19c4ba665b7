// The starting corpora of the fuzz targets, made from the program's own
// output so they stay current: real backups, the screens' own actions, a
// manifest and an archive as the release tooling makes them.
//   norvel-fuzz-seeds OUT     → OUT/{json,backup,geojson,update,loopback,session}/
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/store_keys.h"
#include "decision/weather_http.h"
#include "fuzz_support.h"
#include "host/update_service.h"
#include "reports/backup.h"
#include "shell/modules.h"
#include "support/release.h"
#include "view/event.h"
#include "shell/session.h"

namespace fs = std::filesystem;
using namespace norvel;

namespace {

// The root of all the corpora; main sets it before the first call to seed.
fs::path out;

// Binary mode keeps the bytes exactly as given, which archives and CRLF request heads need. A
// second seed with the same target and name replaces the first.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out / target);
  std::ofstream(out / target / name, std::ios::binary) << bytes;
}

// Every action a screen offers, as the renderer would send it.
void actionsOf(const Json& node, std::vector<std::string>& events, std::set<std::string>& seen) {
  if (node.isArray()) {
    for (const Json& c : node.items()) actionsOf(c, events, seen);
    return;
  }
  if (!node.isObject()) return;
  // A node with a string action becomes one event, with an empty args object when it has none of
  // its own.
  if (node["action"].isString()) {
    Json args = node["args"].isObject() ? node["args"] : Json::object();
    // A field also sends its name and a value that suits its kind: a day for a date, a number with
    // a decimal comma, otherwise a word.
    if (node.str("t") == "field") {
      args.set("name", node["name"]);
      args.set("value", node.str("kind") == "date" ? "2026-03-10" : node.str("kind") == "number" ? "12,5" : "Issa");
    }
    Json e = Json::object({{"action", node["action"]}, {"args", args}});
    const std::string text = e.stringify();
    // The text is the identity of an event. The set is shared by all modules, so an action already
    // found on an earlier screen is not listed again for a later one.
    if (seen.insert(text).second) events.push_back(text);
  }
  // The search goes on below a node that had an action, since its members can hold further nodes.
  for (const auto& m : node.members()) actionsOf(m.value, events, seen);
}

// One session opens each module in turn and its replies are searched for actions. Those actions
// are only written to the seeds, not dispatched, so they cannot change the screens collected after
// them.
void sessionSeeds() {
  fuzz::Fixture& f = fuzz::fixture();
  Session session(*f.store, f.time());
  session.dispatch(Event::make("start"));
  std::set<std::string> seen;
  for (const auto& m : shell::modules()) {
    // The same event is needed twice: as text for the seed file, and as an Event for the session
    // that produces the screen.
    const std::string open = Json::object({{"action", "nav.open"}, {"args", Json::object({{"id", m.id}})}}).stringify();
    const Json reply = session.dispatch(Event::make("nav.open", Json::object({{"id", m.id}})));
    std::vector<std::string> events;
    actionsOf(reply["screen"]["page"], events, seen);
    // One event a line, as the session target splits its input, with the opening of the module
    // first so that the later actions find its screen.
    std::string lines = open + "\n";
    for (const auto& e : events) lines += e + "\n";
    seed("session", std::string(m.id), lines);
    // Each action once more after its module opened, alone: short inputs to start from.
    for (std::size_t i = 0; i < events.size() && i < 8; ++i)
      seed("session", std::string(m.id) + "-" + std::to_string(i), open + "\n" + events[i] + "\n");
    seed("json", "screen-" + std::string(m.id), reply.stringify());
  }
}

void backupSeeds() {
  fuzz::Fixture& f = fuzz::fixture();
  RecordStore& store = *f.store;
  store.writeText(std::string(keys::structure), R"({"nom":"Coopérative de Say","type":"ONG","region":"Tillabéri"})");
  store.writeText(std::string(keys::maraichers),
                  R"([{"id":"m1","code":"MAR-0001","prenom":"Aïcha","nom":"Issa","createdAt":"2026-03-01T08:00:00.000Z"}])");
  // The second record has nothing but an id, so the backup also holds a row with its fields
  // missing.
  store.writeText(std::string(keys::stocks), R"([{"id":"s1","produit":"Tomate","quantite":1.5,"unite":"kg"},{"id":"s2"}])");
  // The first escaped bytes encode a lone surrogate, which is not valid UTF-8, and the later ones
  // are U+2028. The space after each group also ends the hexadecimal escape, which would otherwise
  // take in a following hex digit.
  store.writeText("autre-cle", "\"a\xED\xA0\x80 é \xE2\x80\xA8 /\"");
  // Stamped from the fixture's fixed clock, not from the time of the run.
  const auto built = reports::buildBackup(store, f.clock->nowMs());
  seed("backup", "sauvegarde", built.text);
  seed("json", "sauvegarde", built.text);
}

void geojsonSeeds() {
  // The ring ends on the position it started from, as GeoJSON requires, and its code is that of
  // the plot the geojson target holds.
  const std::string polygon =
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"code":"PAR-0001"},)"
      R"("geometry":{"type":"Polygon","coordinates":[[[2.1,13.5],[2.1005,13.5],[2.1005,13.5005],[2.1,13.5]]]}}]})";
  seed("geojson", "contour", polygon);
  // One feature each of a line, a point and a multipolygon, the last with empty properties.
  seed("geojson", "pack",
       R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"nom":"Route"},)"
       R"("geometry":{"type":"LineString","coordinates":[[2.0,13.4],[2.2,13.6]]}},{"type":"Feature",)"
       R"("properties":{"nom":"Puits"},"geometry":{"type":"Point","coordinates":[2.1,13.5]}},{"type":"Feature",)"
       R"("properties":{},"geometry":{"type":"MultiPolygon","coordinates":[[[[2.0,13.4],[2.1,13.4],[2.1,13.5],[2.0,13.4]]]]}}]})");
  seed("json", "contour", polygon);
}

void updateSeeds() {
  testing::TestKey key;
  const std::string archive = testing::releaseOf("1.0.5");
  // The signature covers this archive and this version, so it is made after the archive and before
  // the manifest that carries it.
  const std::string signature = key.signRelease(archive, "1.0.5");
  seed("update", "archive", archive);
  // The platform key comes from platformName(), which the update target also passes to
  // readManifest, so the entry matches on the machine that made the seeds.
  seed("update", "manifest",
       R"({"version":"1.0.5","notes":"Corrections.","pub_date":"2026-12-01T10:00:00Z","platforms":{")" +
           std::string(host::platformName()) + R"(":{"url":"https://h/a.tar.gz","signature":")" + signature + "\"}}}");
  seed("update", "comment", "norvel-maraichage 1.0.5 " + std::string(host::platformName()));
}

// The placeholders stay in the files because the token and port are known only once the target's
// server runs. The event holds neither, so replacing them leaves its Content-Length right.
void loopbackSeeds() {
  const std::string host = "Host: 127.0.0.1:@PORT@\r\n";
  const std::string event = R"({"action":"nav.open","args":{"id":"maraichers"}})";
  seed("loopback", "page", "GET /?token=@TOKEN@ HTTP/1.1\r\n" + host + "\r\n");
  seed("loopback", "file", "GET /index.html HTTP/1.1\r\n" + host + "Cookie: norvel_token=@TOKEN@\r\n\r\n");
  seed("loopback", "dispatch",
       "POST /api/dispatch HTTP/1.1\r\n" + host + "X-Norvel-Token: @TOKEN@\r\nContent-Type: application/json\r\n"
       "Content-Length: " + std::to_string(event.size()) + "\r\n\r\n" + event);
  // Two requests on one connection; only the second asks for it to be closed.
  seed("loopback", "kept-alive",
       "GET /?token=@TOKEN@ HTTP/1.1\r\n" + host + "\r\nGET /index.html?token=@TOKEN@ HTTP/1.1\r\n" + host +
           "Connection: close\r\n\r\n");
  // No token, and a foreign Host and Origin: a start for the paths that refuse a request.
  seed("loopback", "foreign", "GET / HTTP/1.1\r\nHost: example.org\r\nOrigin: http://example.org\r\n\r\n");
  seed("loopback", "chunked",
       "POST /api/dispatch HTTP/1.1\r\n" + host + "X-Norvel-Token: @TOKEN@\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n" + [&] {
         // Chunk sizes are written in hexadecimal: the 48 bytes of this event give 30. The chunk
         // of size 0 ends the body.
         char size[16];
         std::snprintf(size, sizeof size, "%zx", event.size());
         return std::string(size) + "\r\n" + event + "\r\n0\r\n\r\n";
       }());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage : norvel-fuzz-seeds DOSSIER\n";
    return 2;
  }
  out = argv[1];
  // Set before any session exists, so that opening the modules cannot reach the public weather
  // services.
  weather::setServiceHosts("http://127.0.0.1:9", "http://127.0.0.1:9");
  // Edge cases of the reader: negative zero, exponents, an integer too large for a double to hold
  // every digit, the smallest positive double, a surrogate pair and empty containers.
  seed("json", "nombres", R"([0,-0,1e21,1e-7,123456789012345680000,5e-324,"\ud83d\ude00","\u2028",{"a":[{},[]]}])");
  // Runs before sessionSeeds, which uses the same store: the screens then have records to show,
  // and more actions to offer.
  backupSeeds();
  sessionSeeds();
  geojsonSeeds();
  updateSeeds();
  loopbackSeeds();
  return 0;
}
