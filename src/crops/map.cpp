/*
 * Holds the geographic rules behind the map: it reads declared coordinates, checks and measures an
 * imported contour, filters a base-map pack and picks the part of the world to show. Coordinates
 * in GeoJSON run longitude first, and the flat vectors filled by validCoordinates() keep that
 * order, whereas Position has latitude first. The two importers return a result with its error
 * text set when a check fails, and they store nothing themselves. Contours are tied to plots
 * through plotOfContour(), which contourCode() and the replacement of an earlier contour both use.
 */
#include "crops/map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "core/french.h"
#include "core/numbers.h"

namespace norvel::gis {

namespace {

constexpr double kEarthRadius = 6378137;

// Text alone is accepted: a coordinate stored as a JSON number counts as missing.
std::optional<double> coordinate(const Json& v) {
  if (!v.isString()) return std::nullopt;
  const std::string t(french::trim(v.asString()));
  if (t.empty()) return std::nullopt;
  // The web's Number(text): the whole trimmed text must be a number, read
  // the same whatever the process locale (the window runs under the user's).
  return numbers::finiteNumber(Json(t));
}

bool finitePair(const Json& p, double& x, double& y) {
  if (!p.isArray() || p.size() < 2 || !p[0].isNumber() || !p[1].isNumber()) return false;
  x = p[0].asNumber();
  y = p[1].asNumber();
  return std::isfinite(x) && std::isfinite(y);
}

// Goes down through nested arrays until one starts with a number, which it takes as a position. A
// MultiPolygon's positions are thus met at depth 3 (polygon, ring, position). A bad position is
// skipped and its neighbours kept; the limit counts positions, not numbers, and includes what flat
// held on entry.
void collect(const Json& c, int depth, std::vector<double>& flat, std::size_t limit) {
  if (depth > 8 || !c.isArray() || flat.size() / 2 >= limit) return;
  double x, y;
  if (c.size() >= 2 && c[0].isNumber()) {
    if (finitePair(c, x, y) && std::fabs(x) <= 180 && std::fabs(y) <= 90) {
      flat.push_back(x);
      flat.push_back(y);
    }
    return;
  }
  for (const Json& item : c.items()) collect(item, depth + 1, flat, limit);
}

std::string parseError(const std::string& why) { return "Fichier JSON illisible : " + why + "."; }

// The word must stand between separators: adm2 is found in ne-adm2.geojson but not in adm21. A
// failed spot does not end the search, as a later one may fit.
bool token(std::string_view lower, std::string_view word) {
  for (std::size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const bool startOk = at == 0 || lower[at - 1] == '-' || lower[at - 1] == '_' || lower[at - 1] == ' ';
    const std::size_t after = at + word.size();
    const bool endOk = after == lower.size() || lower[after] == '-' || lower[after] == '_' || lower[after] == '.' ||
                       lower[after] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

}  // namespace

std::optional<Position> located(const Json& plot) {
  const auto lat = coordinate(plot["latitude"]);
  const auto lon = coordinate(plot["longitude"]);
  if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) return std::nullopt;
  return Position{*lat, *lon};
}

// Shoelace sum in metres, with longitudes shrunk by the cosine of the mean latitude. A square of
// 0.001° at the equator has sides of about 111.3 m, so about 1.24 ha. Each point must already be a
// pair of numbers, and the last must repeat the first, since the loop adds no closing edge.
double ringHectares(const Json& ring) {
  const std::size_t n = ring.size();
  if (n < 2) return 0;
  double meanLat = 0;
  for (const Json& p : ring.items()) meanLat += p[1].asNumber();
  const double phi = meanLat / static_cast<double>(n) * std::numbers::pi / 180;
  auto x = [&](std::size_t i) { return ring[i][0].asNumber() * std::numbers::pi / 180 * kEarthRadius * std::cos(phi); };
  auto y = [&](std::size_t i) { return ring[i][1].asNumber() * std::numbers::pi / 180 * kEarthRadius; };
  double sum = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) sum += x(i) * y(i + 1) - x(i + 1) * y(i);
  return std::fabs(sum) / 2 / 10000;
}

Json usableContours(const Json& stored) {
  Json out = Json::array();
  for (const Json& c : stored.items())
    if (c["code"].isString() && c["ring"].isArray()) out.push_back(c);
  return out;
}

// A recorded id that matches no plot gives null even when the code matches one, so a new plot does
// not inherit the contour of a deleted one. The pointer leads into plots.
const Json* plotOfContour(const Json& contour, const Json& plots) {
  const std::string_view id = contour.str("parcelleId");
  for (const Json& p : plots.items())
    if (id.empty() ? p.str("code") == contour.str("code") : p.str("id") == id) return &p;
  return nullptr;
}

bool isContour(const Json& contour, std::string_view code, std::string_view plotId) {
  return contour["code"].isString() && contour.str("code") == code && contour.str("parcelleId") == plotId;
}

std::string contourCode(const Json& contour, const Json& plots) {
  std::string code(contour.str("code"));
  if (!plotOfContour(contour, plots)) code += " (parcelle supprimée)";
  return code;
}

ContourImport importContour(std::string_view text, const Json& plots, const Json& contours) {
  ContourImport r;
  auto fail = [&](std::string why) {
    r.error = std::move(why);
    return r;
  };
  if (text.size() > kContourMaxBytes) return fail("Fichier trop volumineux.");
  std::string why;
  const auto doc = Json::parse(text, &why);
  if (!doc) return fail(parseError(why));
  if (!doc->isObject()) return fail("GeoJSON invalide.");
  const Json& features = (*doc)["features"];
  if (doc->str("type") != "FeatureCollection" || !features.isArray() || features.size() != 1)
    return fail("Un seul polygone GeoJSON est attendu.");
  const Json& feature = features[0];
  const Json& geometry = feature["geometry"];
  if (geometry.str("type") != "Polygon") return fail("Le fichier doit contenir un polygone.");
  const Json& rings = geometry["coordinates"];
  if (!rings.isArray() || rings.size() != 1 || !rings[0].isArray()) return fail("Polygone simple requis.");
  const Json& raw = rings[0];
  // A closed triangle takes 4 positions, its first one being repeated; 201 leaves room for 200
  // corners.
  if (raw.size() < 4 || raw.size() > 201) return fail("Coordonnées invalides.");
  Json ring = Json::array();
  for (const Json& p : raw.items()) {
    double x, y;
    if (!finitePair(p, x, y) || std::fabs(x) > 180 || std::fabs(y) > 90) return fail("Coordonnées invalides.");
    // Just the first two numbers are kept, so an altitude is dropped.
    ring.push_back(Json::array({x, y}));
  }
  const Json& first = ring[0];
  const Json& last = ring[ring.size() - 1];
  if (first[0].asNumber() != last[0].asNumber() || first[1].asNumber() != last[1].asNumber())
    return fail("Le polygone doit être fermé.");
  // Written with a negation so that NaN is refused too.
  if (!(ringHectares(ring) > 0)) return fail("Superficie nulle.");
  const Json& props = feature["properties"];
  const Json* codeValue = props.find("code");
  if (!codeValue) codeValue = props.find("parcelleCode");
  std::string code;
  if (codeValue && codeValue->isString()) code = std::string(codeValue->asString());
  else if (codeValue && codeValue->isNumber()) code = jsNumber(codeValue->asNumber());
  else if (codeValue && codeValue->isBool()) code = codeValue->asBool() ? "true" : "false";
  code = std::string(french::trim(code));
  const Json* plot = nullptr;
  for (const Json& p : plots.items())
    if (p.str("code") == code) plot = &p;
  if (!plot || code.empty())
    return fail("La propriété « code » du polygone doit correspondre à une parcelle enregistrée (ex. PAR-0001).");
  const std::string name(french::trim(props.str("name")));
  r.contour = Json::object({{"code", code},
                            {"name", name.empty() ? plot->str("nom") : std::string_view(name)},
                            {"ring", ring},
                            {"source", kContourSource},
                            {"parcelleId", plot->str("id")}});
  // The comparison below is by address: it works because plot and the result of plotOfContour()
  // both point into the same plots list.
  r.contours = Json::array();
  // The plot's earlier contour is replaced; one left by a deleted plot that
  // had the same code stays until the user removes it.
  for (const Json& c : contours.items())
    if (!(c["code"].isString() && plotOfContour(c, plots) == plot)) r.contours.push_back(c);
  r.contours.push_back(r.contour);
  return r;
}

int packLevel(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (token(lower, "adm2")) return 2;
  if (token(lower, "adm1")) return 1;
  // Also takes names with an 8, one character of whatever kind, then regions: 8-regions and
  // 8_regions both give level 1.
  for (std::size_t i = 0; i + 9 <= lower.size(); ++i)
    if (lower[i] == '8' && lower.compare(i + 2, 7, "regions") == 0) return 1;
  return 0;
}

void validCoordinates(const Json& geometry, std::vector<double>& flat, std::size_t limit) {
  if (geometry.str("type") == "GeometryCollection") return;
  collect(geometry["coordinates"], 0, flat, limit);
}

PackImport importPack(std::string_view text) {
  PackImport r;
  if (text.size() > kPackMaxBytes) {
    r.error = "Fichier trop volumineux (12 Mo maximum). Utiliser un GeoJSON simplifié.";
    return r;
  }
  std::string why;
  const auto doc = Json::parse(text, &why);
  if (!doc) {
    r.error = parseError(why);
    return r;
  }
  if (!doc->isObject()) {
    r.error = "GeoJSON invalide.";
    return r;
  }
  Json list;
  if (doc->str("type") == "FeatureCollection") list = (*doc)["features"];
  else if (doc->str("type") == "Feature") list = Json::array({*doc});
  if (!list.isArray() || list.size() > kPackMaxFeatures) {
    r.error = "Importer une FeatureCollection GeoJSON de 30 000 objets maximum.";
    return r;
  }
  static constexpr std::string_view kinds[] = {"Point", "MultiPoint", "LineString", "MultiLineString", "Polygon",
                                               "MultiPolygon"};
  r.features = Json::array();
  std::vector<double> flat;
  for (const Json& f : list.items()) {
    if (!f.isObject() || f.str("type") != "Feature") continue;
    const std::string_view type = f["geometry"].str("type");
    if (std::find(std::begin(kinds), std::end(kinds), type) == std::end(kinds)) continue;
    flat.clear();
    // One valid position is enough to keep the feature, so the limit of 1 stops the search early.
    // The feature is stored as it came, bad positions included, and code that draws it must filter
    // them again.
    validCoordinates(f["geometry"], flat, 1);
    if (!flat.empty()) r.features.push_back(f);
  }
  if (r.features.empty()) r.error = "Aucun objet géographique valide dans ce fichier.";
  return r;
}

std::optional<Bounds> boundsOf(const std::vector<const Json*>& features) {
  // One vector serves the whole set of features, so the default limit of validCoordinates() caps
  // their positions taken together.
  std::vector<double> flat;
  for (const Json* f : features) validCoordinates((*f)["geometry"], flat);
  if (flat.empty()) return std::nullopt;
  Bounds b{flat[0], flat[1], flat[0], flat[1]};
  for (std::size_t i = 0; i < flat.size(); i += 2) {
    b.minLon = std::min(b.minLon, flat[i]);
    b.maxLon = std::max(b.maxLon, flat[i]);
    b.minLat = std::min(b.minLat, flat[i + 1]);
    b.maxLat = std::max(b.maxLat, flat[i + 1]);
  }
  return b;
}

Frame frameOf(const ViewInput& in, bool* baseViewApplies) {
  Position mean;
  for (const Position& p : in.plots) {
    mean.lat += p.lat;
    mean.lon += p.lon;
  }
  if (!in.plots.empty()) {
    mean.lat /= static_cast<double>(in.plots.size());
    mean.lon /= static_cast<double>(in.plots.size());
  }
  double plotsHalfLat = 0.1, plotsHalfLon = 0.1;
  if (in.plots.size() >= 2) {
    double dLat = 0, dLon = 0;
    for (const Position& p : in.plots) {
      dLat = std::max(dLat, std::fabs(p.lat - mean.lat));
      dLon = std::max(dLon, std::fabs(p.lon - mean.lon));
    }
    // Plots at latitudes 13.0 and 13.4 have their mean at 13.2 and lie 0.2 away, which gives a
    // half-height of 0.5. The floor of 0.02 keeps plots at one same spot from giving a zero
    // extent, by which Frame would divide.
    plotsHalfLat = std::max(0.02, 2.5 * dLat);
    plotsHalfLon = std::max(0.02, 2.5 * dLon);
  }
  const bool base = in.baseView && in.combined && !in.contourCentre && !in.locality;
  if (baseViewApplies) *baseViewApplies = base;
  Frame f;
  // A contour focus wins over a locality, which wins over the base pack; what remains is the
  // plots' mean.
  if (in.contourCentre) {
    f.lat = in.contourCentre->lat;
    f.lon = in.contourCentre->lon;
    f.halfLat = f.halfLon = in.contourRadius;
  } else if (in.locality) {
    f.lat = in.locality->lat;
    f.lon = in.locality->lon;
    f.halfLat = f.halfLon = 0.075;
  } else if (base) {
    const Bounds& b = *in.combined;
    f.lat = (b.minLat + b.maxLat) / 2;
    f.lon = (b.minLon + b.maxLon) / 2;
    const double hLat = std::max(0.1, 1.12 * (b.maxLat - b.minLat) / 2);
    const double hLon = std::max(0.1, 1.12 * (b.maxLon - b.minLon) / 2);
    // q is degrees per frame unit, taken from the tighter axis and used on both so that a degree
    // has the same length either way. Spans of 10° by 20° give half-extents of 5.6 and 11.2, q of
    // about 0.0339, and a frame of 5.6 by about 12.2.
    const double q = std::max(hLat / 165, hLon / 360);
    f.halfLat = 165 * q;
    f.halfLon = 360 * q;
  } else {
    f.lat = mean.lat;
    f.lon = mean.lon;
    f.halfLat = plotsHalfLat;
    f.halfLon = plotsHalfLon;
  }
  return f;
}

}  // namespace norvel::gis
