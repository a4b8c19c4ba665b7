/*
 * Runs the map page: it keeps plots, contours, the active pack and its overlays in memory, changes
 * them in answer to events and renders the whole page from them. Changes to the packs go through
 * packsChanged(), which derives bounds, place names and area labels from what is loaded. The view
 * is chosen by state shared between the methods (a focused contour, a chosen locality, base or
 * plots), and mapComponent() turns it into a frame. Projected geometry and names are cached from
 * one render to the next, while contours and markers are made again each time.
 */
#include <charconv>
#include "crops/map_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "crops/plots.h"
#include "view/register_page.h"
#include "view/ui.h"

namespace norvel::crops {

namespace {

constexpr std::string_view kReadFailed = "Lecture des fonds hors ligne impossible.";
constexpr std::string_view kNotFound = "Pack introuvable.";

// Digits are put in front from the lowest up: 71 is 1 × 36 + 35 and gives 1z. The loop tests at
// the end so that 0 gives 0 rather than empty text.
std::string base36(std::uint64_t n) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), digits[n % 36]);
    n /= 36;
  } while (n);
  return out;
}

// The time in milliseconds makes keys differ between imports; the six random characters separate
// two made within the same millisecond.
std::string newPackKey() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  std::random_device rd;
  std::string r;
  for (int i = 0; i < 6; ++i) r += base36(rd() % 36);
  return "pack:" + base36(static_cast<std::uint64_t>(ms)) + ":" + r;
}

double round1(double v) { return std::round(v * 10) / 10; }

// Keys of geometry sent to a renderer differ from one run of the program to
// the next, so that a renderer left open across a restart never takes the
// data of another store for its own.
const std::string& processSalt() {
  // The static is filled once, on the first call, so the salt stays the same for the life of the
  // process and keys built with it can be compared between renders.
  static const std::string salt = [] {
    std::random_device rd;
    std::string out;
    for (int i = 0; i < 8; ++i) out += "0123456789abcdefghijklmnopqrstuvwxyz"[rd() % 36];
    return out;
  }();
  return salt;
}

// Path of one ring or line in frame units, one decimal.
Json pathOf(const Json& coords, const gis::Frame& f) {
  // The result is flat, x then y, so callers count numbers and not points: 6 means three points.
  // Invalid positions are left out, which joins their neighbours directly and can leave the path
  // empty.
  Json out = Json::array();
  out.reserve(coords.size() * 2);
  for (const Json& p : coords.items()) {
    if (!p.isArray() || p.size() < 2 || !p[0].isNumber() || !p[1].isNumber()) continue;
    const double x = p[0].asNumber(), y = p[1].asNumber();
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 180 || std::fabs(y) > 90) continue;
    out.push_back(round1(f.x(x)));
    out.push_back(round1(f.y(y)));
  }
  return out;
}

// Does not follow the process locale, so the decimal sign is a point. The longest double needs 309
// digits before it, plus a sign, the point and 6 decimals, 317 characters in all.
std::string fixed6(double v) {
  char buf[400];  // any double written out in fixed form
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}

std::string_view checkboxValue(const Event& e) { return e.value(); }

// A row that goes onto more lines rather than out of a narrow window.
Json wrapping(Json row) {
  row.set("wrap", true);
  return row;
}

}  // namespace

MapPage::MapPage(AppContext& app) : app_(app), packFile_(packs::fileBeside(app.store().file())) {
  readPlots();
  contours_ = gis::usableContours(app_.store().readList(keys::contoursSig));
  // The flag lets importContour() refuse instead of writing a new list over one that could not be
  // read.
  contoursUnreadable_ = app_.store().unreadableList(keys::contoursSig);
  readPacks();
}

// The selection is dropped with the old list, since the plot it names may be gone.
void MapPage::readPlots() {
  plots_ = plots::readPlots(app_.store());
  selectedPlot_.clear();
}

// Loads the pack list, then the active pack. If the list cannot be read, the earlier list, pack
// and derived data stay as they were; if just the pack cannot, the map carries on without a base,
// and the derived data are still renewed.
void MapPage::readPacks() {
  auto list = packs::list(packFile_);
  if (!list) {
    packError_ = kReadFailed;
    return;
  }
  listed_ = std::move(*list);
  // The historical base when present, else the first pack listed.
  activeKey_ = std::string(packs::kHistoric);
  // With nothing listed, the key stays that of the historical base while active_ is empty.
  const bool hasHistoric = std::any_of(listed_.begin(), listed_.end(), [](auto& l) { return l.key == packs::kHistoric; });
  if (!hasHistoric && !listed_.empty()) activeKey_ = listed_.front().key;
  active_ = Json();
  if (!listed_.empty()) {
    auto pack = packs::read(packFile_, activeKey_);
    if (!pack) packError_ = kReadFailed;
    else active_ = *pack;
  }
  packsChanged();
}

int MapPage::activeLevel() const { return active_.isObject() ? gis::packLevel(active_.str("name")) : 0; }

// The pointers lead into active_ and overlays_, so they hold until either changes. The active
// pack's features come first.
std::vector<const Json*> MapPage::visibleFeatures(bool withOverlays) const {
  std::vector<const Json*> out;
  for (const Json& f : active_["features"].items()) out.push_back(&f);
  if (withOverlays)
    for (const auto& [key, pack] : overlays_)
      for (const Json& f : pack["features"].items()) out.push_back(&f);
  return out;
}

// Recomputes what is derived from active_ and overlays_; call it after changing either.
// activeBounds_ covers the active pack alone and decides whether the whole-map button is enabled,
// while combined_ also covers the overlays and sets the base view.
void MapPage::packsChanged() {
  activeBounds_ = gis::boundsOf(visibleFeatures(false));
  combined_ = gis::boundsOf(visibleFeatures(true));
  localities_.clear();
  labels_.clear();
  auto scan = [&](const Json& pack) {
    const int level = gis::packLevel(pack.str("name"));
    for (const Json& f : pack["features"].items()) {
      const Json& g = f["geometry"];
      const Json& props = f["properties"];
      const std::string_view type = g.str("type");
      if (type == "Point") {
        // A point becomes a locality when it has a name and a text place property. GeoJSON gives
        // longitude first, so the two numbers swap when put in a Position.
        const Json& c = g["coordinates"];
        const std::string name(french::trim(props.str("name")));
        if (c.size() >= 2 && c[0].isNumber() && c[1].isNumber() && std::isfinite(c[0].asNumber()) &&
            std::isfinite(c[1].asNumber()) && !name.empty() && props["place"].isString())
          localities_.push_back({name, std::string(props.str("place")), {c[1].asNumber(), c[0].asNumber()}});
      } else if (level > 0 && (type == "Polygon" || type == "MultiPolygon")) {
        // Names of areas are taken from packs whose own name marks them as regions or departments,
        // under name or, failing that, shapeName.
        std::string name(french::trim(props.str("name")));
        if (name.empty()) name = std::string(french::trim(props.str("shapeName")));
        if (name.empty()) continue;
        std::vector<double> flat;
        gis::validCoordinates(g, flat);
        if (flat.empty()) continue;
        double a = flat[0], b = flat[0], c = flat[1], d = flat[1];
        for (std::size_t i = 0; i < flat.size(); i += 2) {
          a = std::min(a, flat[i]);
          b = std::max(b, flat[i]);
          c = std::min(c, flat[i + 1]);
          d = std::max(d, flat[i + 1]);
        }
        // The label sits at the middle of the bounding box, not at the centroid: longitudes 2 to 6
        // and latitudes 12 to 14 put it at latitude 13, longitude 4. A bent shape, or one with
        // far-off parts, can have its label outside it.
        labels_.push_back({name, level, {(c + d) / 2, (a + b) / 2}});
      }
    }
  };
  if (active_.isObject()) scan(active_);
  for (const auto& [key, pack] : overlays_) scan(pack);
  // An emptied key matches no built one, so mapComponent() makes geometry_ and names_ again unless
  // the renderer holds them.
  geometryKey_.clear();
  namesKey_.clear();
}

// Clears both focuses, so a caller that wants one sets it afterwards. The counter goes out with
// the map as its view number, and changes even when the frame stays the same.
void MapPage::resetView(bool base) {
  contourFocus_.reset();
  locality_.reset();
  baseMode_ = base;
  ++viewSeq_;
}

// ---------------------------------------------------------------- contours

void MapPage::importContour(const Event& e) {
  contourError_.clear();
  if (contoursUnreadable_) {
    contourError_ = reg::kUnreadableRefusal;
    return;
  }
  // Starts from the stored list and not from contours_: that one holds just the usable records,
  // and writing it back would drop the others.
  const Json stored = app_.store().readList(keys::contoursSig);
  auto r = gis::importContour(e.arg("text"), plots_, stored.isArray() ? stored : Json::array());
  if (!r.error.empty()) {
    contourError_ = r.error;
    return;
  }
  // Memory follows the store: contours_ changes once the write has succeeded, so a failure leaves
  // the page with the contours it had.
  if (!app_.store().writeList(keys::contoursSig, r.contours)) {
    contourError_ = "Erreur : impossible de sauvegarder le contour.";
    return;
  }
  contours_ = gis::usableContours(r.contours);
  showContours_ = true;
  // Needs the new contours_, where it looks the record up.
  centreOn(r.contour.str("code"), r.contour.str("parcelleId"));
}

void MapPage::centreOn(std::string_view code, std::string_view plotId) {
  for (const Json& c : contours_.items()) {
    if (!gis::isContour(c, code, plotId)) continue;
    // The limits start reversed, so the first point of the ring sets them.
    double a = 180, b = -180, lo = 90, hi = -90;
    for (const Json& p : c["ring"].items()) {
      a = std::min(a, p[0].asNumber());
      b = std::max(b, p[0].asNumber());
      lo = std::min(lo, p[1].asNumber());
      hi = std::max(hi, p[1].asNumber());
    }
    resetView(false);
    contourFocus_ = gis::Position{(lo + hi) / 2, (a + b) / 2};
    // Both half-extents of the frame get this value. A contour 0.002° high and 0.004° wide gives
    // 0.0072; the floor of 0.001 keeps a ring shrunk to a spot from giving a zero extent.
    contourRadius_ = 1.8 * std::max({0.001, hi - lo, b - a});
    return;
  }
}

void MapPage::removeContour(const Event& e) {
  // Runs with the user's answer to the confirmation; a refusal leaves the list alone. The code and
  // plot id are those given when the question was asked.
  if (!e.args["answer"].asBool()) return;
  // As on import, the whole stored list is filtered, so that records contours_ leaves out survive.
  Json stored = app_.store().readList(keys::contoursSig);
  Json kept = Json::array();
  for (const Json& c : stored.items())
    if (!gis::isContour(c, e.arg("code"), e.arg("parcelleId"))) kept.push_back(c);
  if (!app_.store().writeList(keys::contoursSig, kept)) {
    contourError_ = "Erreur : impossible de sauvegarder le contour.";
    return;
  }
  contours_ = gis::usableContours(kept);
  contourFocus_.reset();
}

// ---------------------------------------------------------------- packs

void MapPage::importPack(const Event& e) {
  packError_.clear();
  auto r = gis::importPack(e.arg("text"));
  if (!r.error.empty()) {
    packError_ = r.error;
    return;
  }
  const std::string key = newPackKey();
  Json pack = Json::object({{"name", e.arg("name")}, {"features", r.features}});
  // The pack is written and the list read back before the base in memory changes, so a failure of
  // either keeps the current one on screen. The list comes second since it has to include the new
  // pack.
  auto list = packs::write(packFile_, key, pack) ? packs::list(packFile_) : std::nullopt;
  if (!list) {
    packError_ = "Import impossible.";
    return;
  }
  listed_ = std::move(*list);
  activeKey_ = key;
  active_ = std::move(pack);
  std::erase_if(overlays_, [&](auto& o) { return o.first == key; });
  packsChanged();
  resetView(true);
}

void MapPage::selectPack(std::string_view key) {
  packError_.clear();
  const bool isListed = std::any_of(listed_.begin(), listed_.end(), [&](auto& l) { return l.key == key; });
  // The historical base may be asked for although it is not listed; the read then decides.
  if (key != packs::kHistoric && !isListed) {
    packError_ = kNotFound;
    return;
  }
  auto pack = packs::read(packFile_, key);
  // Two failures are told apart: no result means the read failed, while a result that is not an
  // object means there is no such pack.
  if (!pack) {
    packError_ = "Sélection impossible.";
    return;
  }
  if (!pack->isObject()) {
    packError_ = kNotFound;
    return;
  }
  activeKey_ = std::string(key);
  active_ = std::move(*pack);
  packsChanged();
  resetView(true);
}

void MapPage::toggleOverlay(std::string_view key, bool on) {
  packError_.clear();
  // Removed first even when switched on, so a pack appears once, and a second tick reads it afresh
  // and puts it last among the layers sent.
  std::erase_if(overlays_, [&](auto& o) { return o.first == key; });
  if (on) {
    auto pack = packs::read(packFile_, key);
    if (!pack) packError_ = "Calque indisponible.";
    else if (!pack->isObject()) packError_ = kNotFound;
    else overlays_.emplace_back(std::string(key), std::move(*pack));
  }
  // Called after a failed read too, because the pack may have just been taken out above.
  packsChanged();
}

void MapPage::removePack(const Event& e) {
  if (!e.args["answer"].asBool()) return;
  packError_.clear();
  if (activeKey_ == packs::kHistoric) {
    packError_ = "Le fond historique est protégé. Importez un nouveau pack pour changer de fond.";
    return;
  }
  if (!packs::remove(packFile_, activeKey_)) {
    packError_ = "Retrait du pack impossible.";
    return;
  }
  // Has to come before readPacks(), which gives activeKey_ another value and derives the names
  // from the overlays left.
  std::erase_if(overlays_, [&](auto& o) { return o.first == activeKey_; });
  const auto before = packError_;
  readPacks();
  // readPacks() reports a read failure in its own words; after a removal it is shown as a failed
  // removal.
  if (packError_ == kReadFailed && before != kReadFailed) packError_ = "Retrait du pack impossible.";
  resetView(true);
}

// ---------------------------------------------------------------- events

void MapPage::handle(std::string_view verb, const Event& e) {
  const bool on = checkboxValue(e) == "true";
  if (verb == "refresh") {
    readPlots();
    ++viewSeq_;
  } else if (verb == "all") resetView(true);
  else if (verb == "plots") resetView(false);
  else if (verb == "reset") ++viewSeq_;
  else if (verb == "search") query_ = std::string(e.value());
  else if (verb == "names") showNames_ = on;
  else if (verb == "contourFile") importContour(e);
  else if (verb == "contours") showContours_ = on;
  else if (verb == "centre") centreOn(e.arg("code"), e.arg("parcelleId"));
  else if (verb == "removeContour")
    app_.confirm("Retirer le contour GPS de " + std::string(e.arg("code")) +
                     " ? Le registre Parcelles ne sera pas modifié.",
                 act("removeContourAnswer"),
                 Json::object({{"code", e.arg("code")}, {"parcelleId", e.arg("parcelleId")}}));
  else if (verb == "removeContourAnswer") removeContour(e);
  else if (verb == "packFile") importPack(e);
  else if (verb == "choosePack") selectPack(e.value());
  else if (verb == "overlay") toggleOverlay(e.arg("key"), on);
  else if (verb == "removePack")
    app_.confirm("Retirer uniquement ce pack cartographique ? Les parcelles et leurs contours ne seront pas supprimés.",
                 act("removePackAnswer"));
  else if (verb == "removePackAnswer") removePack(e);
  else if (verb == "layer") {
    const std::string_view name = e.arg("layer");
    bool* flag = name == "regions"      ? &layerRegions_
                 : name == "regionNames" ? &layerRegionNames_
                 : name == "adm2"        ? &layerAdm2_
                 : name == "adm2Names"   ? &layerAdm2Names_
                 : name == "roads"       ? &layerRoads_
                 : name == "villages"    ? &layerVillages_
                 : name == "plots"       ? &layerPlots_
                                         : nullptr;
    // An unknown layer name leaves the flags as they are.
    if (flag) *flag = on;
  } else if (verb == "locality") {
    // The index arrives as the JSON number the page sent.
    const Json& index = e.args["index"];
    const double at = index.isNumber() ? index.asNumber() : -1;
    // With 3 localities, 0, 1 and 2 pass; 3, -1 and 1.5 do not. NaN fails the first comparison.
    // The range is checked before the cast, which would be undefined for a value outside size_t.
    if (at >= 0 && at < static_cast<double>(localities_.size()) && at == std::floor(at)) {
      const auto i = static_cast<std::size_t>(at);
      // The reset comes first because it clears locality_. It does not touch localities_, so the
      // index still holds.
      resetView(true);
      locality_ = i;
      query_ = localities_[i].name;
    }
  } else if (verb == "overview") resetView(true);
  else if (verb == "plot") {
    resetView(false);
    selectedPlot_ = std::string(e.arg("id"));
  } else if (verb == "window") window_.scrollTo(e);
}

// ---------------------------------------------------------------- drawing

Json MapPage::layersOf(const Json& features, bool overlay, const gis::Frame& f) const {
  Json polys = Json::array(), lines = Json::array(), dots = Json::array();
  for (const Json& feat : features.items()) {
    const Json& g = feat["geometry"];
    const std::string_view type = g.str("type");
    const Json& c = g["coordinates"];
    if (type == "Polygon" || type == "MultiPolygon") {
      // A shape is a list of rings: the outline and holes of a polygon, and for a MultiPolygon
      // those of its parts together, go into one entry.
      Json shape = Json::array();
      auto rings = [&](const Json& poly) {
        for (const Json& ring : poly.items())
          if (Json p = pathOf(ring, f); p.size() >= 6) shape.push_back(std::move(p));
      };
      if (type == "Polygon") rings(c);
      else for (const Json& poly : c.items()) rings(poly);
      if (!shape.empty()) polys.push_back(std::move(shape));
    } else if (type == "LineString" || type == "MultiLineString") {
      if (type == "LineString") {
        if (Json p = pathOf(c, f); p.size() >= 4) lines.push_back(std::move(p));
      } else
        for (const Json& line : c.items())
          if (Json p = pathOf(line, f); p.size() >= 4) lines.push_back(std::move(p));
    } else if (type == "Point") {
      // The single position is wrapped in an array so that pathOf() can check and project it.
      if (Json p = pathOf(Json::array({c}), f); p.size() == 2) dots.push_back(std::move(p));
    } else if (type == "MultiPoint") {
      if (Json p = pathOf(c, f); !p.empty()) dots.push_back(std::move(p));
    }
  }
  return Json::object({{"polygons", std::move(polys)}, {"lines", std::move(lines)}, {"dots", std::move(dots)},
                       {"style", overlay ? "overlay" : "base"}});
}

Json MapPage::mapComponent() {
  gis::ViewInput in;
  for (const Json& p : plots_.items())
    if (auto at = gis::located(p)) in.plots.push_back(*at);
  in.combined = combined_;
  in.baseView = baseMode_;
  in.contourCentre = contourFocus_;
  in.contourRadius = contourRadius_;
  if (locality_) in.locality = localities_[*locality_].at;
  const gis::Frame f = gis::frameOf(in);

  // The geometry and the names are filed under keys naming everything they are
  // made from: a renderer that holds one gets its key alone.
  char frameBuf[120];
  // The frame goes into the keys because coordinates are sent already projected: another centre or
  // extent makes other numbers. Twelve significant digits tell apart far smaller moves than the
  // one decimal drawn.
  std::snprintf(frameBuf, sizeof frameBuf, "%.12g|%.12g|%.12g|%.12g", f.lat, f.lon, f.halfLat, f.halfLon);
  std::string packsKey = processSalt() + "|" + frameBuf + "|" + activeKey_;
  for (const auto& o : overlays_) packsKey += "|" + o.first;
  // One character for each flag, in the order given: regions on, departments off, roads and
  // villages on give 1011.
  const auto flags = [](std::initializer_list<bool> bits) {
    std::string out;
    for (bool b : bits) out += b ? '1' : '0';
    return out;
  };
  // Whatever changes the layers below must be part of this key, or a stale drawing would be
  // reused. Switches that affect names alone are left out, so they do not cause the geometry to be
  // sent again.
  const std::string key =
      "geo|" + flags({layerRegions_, layerAdm2_, layerRoads_, layerVillages_}) + "|" + packsKey;
  const bool geometryHeld = app_.rendererHolds(key);
  // Three cases: the renderer holds the key and nothing is built; geometry_ was made for this key
  // and is sent again; otherwise it is built now. In the first case geometryKey_ is left alone,
  // since geometry_ still belongs to the older key.
  if (key != geometryKey_ && !geometryHeld) {
    Json layers = Json::array();
    auto add = [&](const Json& pack, bool overlay) {
      const int level = gis::packLevel(pack.str("name"));
      Json l = layersOf(pack["features"], overlay, f);
      // Regions off hides the polygons of each pack, departments included; the department switch
      // affects level 2 packs alone. Emptied lists are sent instead of missing ones, so the shape
      // of a layer stays the same.
      if (!layerRegions_ || (level == 2 && !layerAdm2_)) l.set("polygons", Json::array());
      if (!layerRoads_) l.set("lines", Json::array());
      if (!layerVillages_) l.set("dots", Json::array());
      layers.push_back(std::move(l));
    };
    if (active_.isObject()) add(active_, false);
    // The active pack may also be ticked as an overlay; drawing it twice is avoided here.
    for (const auto& o : overlays_)
      if (o.first != activeKey_) add(o.second, true);
    geometry_ = std::move(layers);
    geometryKey_ = key;
  }
  const std::string namesKey = "names|" +
                               flags({showNames_, layerVillages_, layerRegions_, layerRegionNames_, layerAdm2_, layerAdm2Names_}) +
                               "|" + packsKey;
  const bool namesHeld = app_.rendererHolds(namesKey);
  // Same scheme as for the geometry, under a key of its own, so that switching names on or off
  // sends no shapes again.
  if (namesKey != namesKey_ && !namesHeld) {
    Json localities = Json::array();
    if (showNames_ && layerVillages_)
      for (std::size_t i = 0; i < localities_.size(); ++i) {
        const Locality& l = localities_[i];
        // The index is the place in localities_ and comes back in the locality verb, so it must
        // not be renumbered if names are ever filtered here.
        localities.push_back(Json::object({{"x", round1(f.x(l.at.lon))},
                                           {"y", round1(f.y(l.at.lat))},
                                           {"text", l.name},
                                           {"action", act("locality")},
                                           {"args", Json::object({{"index", static_cast<double>(i)}})}}));
      }
    Json admin = Json::array();
    if (layerRegions_)
      for (const Label& l : labels_) {
        if (l.level == 1 && !layerRegionNames_) continue;
        // Department names show just when their boundaries are switched on as well.
        if (l.level == 2 && !(layerAdm2_ && layerAdm2Names_)) continue;
        admin.push_back(Json::object(
            {{"x", round1(f.x(l.at.lon))}, {"y", round1(f.y(l.at.lat))}, {"text", l.name}, {"level", l.level}}));
      }
    names_ = Json::object({{"localities", std::move(localities)}, {"admin", std::move(admin)}});
    namesKey_ = namesKey;
  }
  Json geometry = Json::object({{"key", key}});
  if (!geometryHeld) geometry.set("layers", geometry_);
  Json names = Json::object({{"key", namesKey}});
  if (!namesHeld) {
    names.set("localities", names_["localities"]);
    names.set("admin", names_["admin"]);
  }

  Json contours = Json::array();
  if (showContours_)
    for (const Json& c : contours_.items()) {
      Json path = pathOf(c["ring"], f);
      if (path.size() < 2) continue;
      contours.push_back(Json::object({{"path", path}, {"text", gis::contourCode(c, plots_) + " · contour"}}));
    }
  Json markers = Json::array();
  bool anyLocated = false;
  for (const Json& p : plots_.items()) {
    const auto at = gis::located(p);
    if (!at) continue;
    // Set before the layer switch is looked at: hiding the plots must not bring up the message
    // that none has a position.
    anyLocated = true;
    if (!layerPlots_) continue;
    const bool selected = p.str("id") == selectedPlot_ && !selectedPlot_.empty();
    markers.push_back(Json::object({{"x", round1(f.x(at->lon))},
                                    {"y", round1(f.y(at->lat))},
                                    {"text", p.str("code")},
                                    {"label", "Sélectionner " + std::string(p.str("nom"))},
                                    {"style", selected ? "selected" : p.str("type") == "Serre / tunnel" ? "greenhouse" : "plot"},
                                    {"action", act("plot")},
                                    {"args", Json::object({{"id", p.str("id")}})}}));
  }
  Json c = Json::object({{"t", "map"},
                         {"label", "Carte géographique hors ligne avec parcelles"},
                         {"view", viewSeq_},
                         {"geometry", std::move(geometry)},
                         {"names", std::move(names)},
                         {"contours", std::move(contours)},
                         {"markers", std::move(markers)},
                         {"controls",
                          Json::object({{"label", "Commandes de navigation cartographique"},
                                        {"zoomIn", Json::object({{"text", "+"}, {"label", "Agrandir la carte"}, {"tooltip", "Zoom avant"}})},
                                        {"zoomOut", Json::object({{"text", "−"}, {"label", "Réduire la carte"}, {"tooltip", "Zoom arrière"}})},
                                        // Few fonts have the glyph: the renderer draws the same sign.
                                        {"reset", Json::object({{"text", "⌖"}, {"icon", "crosshair"}, {"label", "Recentrer la carte"},
                                                                {"tooltip", "Recentrer"}})}})}});
  if (!anyLocated)
    c.set("empty", Json::array({"Aucune parcelle géolocalisée", "Renseignez latitude et longitude dans le module Parcelles."}));
  return c;
}

Json MapPage::render() {
  std::size_t located = 0;
  double surface = 0;
  for (const Json& p : plots_.items())
    if (gis::located(p)) {
      ++located;
      // The area is stored either as a number or as text, and the total takes both.
      surface += p["surface"].isNumber() ? p.num("surface") : numbers::typedNumberOrZero(p.str("surface"));
    }
  // The same condition as base in frameOf(), written again because the sentence about the active
  // view is made here; the two have to change together.
  const bool baseApplies = baseMode_ && combined_ && !contourFocus_ && !locality_;
  ui::Children page{
      ui::header("INFRASTRUCTURES · HORS LIGNE", "Carte SIG",
                 "Visualisation des parcelles maraîchères géolocalisées, sans connexion Internet.",
                 {ui::button("↻ Actualiser les parcelles", act("refresh"), Json(), {.style = "secondary"})}),
      reg::figures({{"Parcelles", reg::count(plots_.size()), "dans le registre"},
                    {"Géolocalisées", reg::count(located), "positions GPS valides"},
                    {"Sans GPS", reg::count(plots_.size() - located), "à compléter dans Parcelles"},
                    {"Surface géolocalisée", french::number(surface, 2) + " m²", "surface déclarée, non mesurée"}})};

  ui::Children panel;
  panel.push_back(wrapping(ui::row({ui::stack({ui::heading("Carte géographique hors ligne", 2),
                                      ui::text("Fond GeoJSON local facultatif (routes, localités, limites) · aucun accès Internet.", "muted")}),
                           wrapping(ui::row({ui::button("Voir tout le Niger", act("all"), Json(), {.style = "secondary", .disabled = !activeBounds_}),
                                    ui::button("Voir les parcelles", act("plots"), Json(), {.style = "secondary", .disabled = located == 0}),
                                    ui::button("Recentrer et réinitialiser", act("reset"), Json(), {.style = "ghost"})},
                                   "s"))},
                          "m", "between")));
  // Locality search.
  Json search = ui::field({.name = "localite", .label = "Rechercher une localité", .kind = "search", .value = query_,
                           .action = act("search"), .placeholder = "Nom du village..."});
  search.set("ariaLabel", "Rechercher un village ou une localité");
  ui::Children searchBox{
      ui::row({search, ui::field({.name = "noms", .label = "Afficher les noms sur la carte", .kind = "checkbox",
                                  .value = showNames_ ? "true" : "false", .action = act("names")})},
              "m"),
      ui::text(french::number(static_cast<double>(localities_.size()), 0) + " localités nommées dans le fond importé", "small")};
  // Matching ignores case and outer spaces and accepts the text anywhere in the name. At most 30
  // buttons are made, each with the index in the whole list, as the locality verb expects.
  const std::string q = french::lower(french::trim(query_));
  if (!q.empty()) {
    ui::Children found;
    for (std::size_t i = 0; i < localities_.size() && found.size() < 30; ++i)
      if (french::lower(localities_[i].name).find(q) != std::string::npos)
        found.push_back(ui::button(localities_[i].name + " · " + localities_[i].kind, act("locality"),
                                   Json::object({{"index", static_cast<double>(i)}}), {.style = "link"}));
    if (found.empty()) found.push_back(ui::text("Aucune localité correspondante dans le fond importé.", "muted"));
    searchBox.push_back(wrapping(ui::row(std::move(found), "s")));
  }
  panel.push_back(ui::stack(std::move(searchBox), "s"));
  // Contours.
  ui::Children contourBox{ui::heading("Contours GPS des parcelles", 3)};
  Json contourFile = ui::field({.name = "contourFichier", .label = "Importer un contour de parcelle (GeoJSON)",
                                .kind = "file", .action = act("contourFile"), .disabled = contoursUnreadable_});
  contourFile.set("accept", ".geojson,.json,application/geo+json");
  ui::Children centreButtons{contourFile, ui::field({.name = "contours", .label = "Afficher les contours", .kind = "checkbox",
                                                    .value = showContours_ ? "true" : "false", .action = act("contours")})};
  // A contour is named by code and plot id together, since two contours can share a code: one of a
  // deleted plot and one of the plot that took the code over.
  const auto named = [](const Json& c) { return Json::object({{"code", c.str("code")}, {"parcelleId", c.str("parcelleId")}}); };
  for (const Json& c : contours_.items())
    centreButtons.push_back(
        ui::button("Centrer " + gis::contourCode(c, plots_), act("centre"), named(c), {.style = "secondary"}));
  contourBox.push_back(wrapping(ui::row(std::move(centreButtons), "s")));
  for (const Json& c : contours_.items())
    contourBox.push_back(ui::row(
        {ui::text(std::string(c.str("name")) + " · " + gis::contourCode(c, plots_) + " · superficie calculée du polygone : " +
                  french::number(gis::ringHectares(c["ring"]), 4) + " ha (indicative). "),
         ui::button("Retirer ce contour", act("removeContour"), named(c), {.style = "link"})},
        "s"));
  if (contoursUnreadable_) contourBox.push_back(reg::unreadableNotice());
  if (!contourError_.empty()) contourBox.push_back(ui::banner(contourError_, "error"));
  contourBox.push_back(ui::text("Un fichier GeoJSON par parcelle, avec un seul polygone et la propriété « code » (ex. PAR-0001). "
                                "Mesure indicative non cadastrale ; surface du registre non modifiée.",
                                "hint"));
  panel.push_back(ui::section({}, {}, std::move(contourBox), "Contours GPS des parcelles", "panel"));
  // Regions, overlays and layers.
  ui::Children layerBox{ui::heading("Régions et départements", 3),
                        ui::text("Cochez un pack pour le superposer au pack actif, sans supprimer ni remplacer les données enregistrées.", "muted")};
  ui::Children checks;
  for (const auto& l : listed_) {
    // The active pack is drawn already, so it has no overlay box, even if it was ticked before
    // becoming active.
    if (l.key == activeKey_) continue;
    const bool on = std::any_of(overlays_.begin(), overlays_.end(), [&](auto& o) { return o.first == l.key; });
    checks.push_back(ui::field({.name = "overlay-" + l.key, .label = l.name, .kind = "checkbox", .value = on ? "true" : "false",
                                .action = act("overlay"), .args = Json::object({{"key", l.key}})}));
  }
  // Runs in step with layerIds: entry i of one goes with entry i of the other. The ids are those
  // handle() knows, so a new layer needs a line in both arrays, a branch there and a higher loop
  // bound.
  const std::pair<const char*, bool*> layerList[] = {
      {"Régions et limites", &layerRegions_}, {"Noms des régions", &layerRegionNames_},
      {"Départements (ADM2)", &layerAdm2_},   {"Noms des départements (zoom)", &layerAdm2Names_},
      {"Routes", &layerRoads_},               {"Villages", &layerVillages_},
      {"Parcelles", &layerPlots_}};
  static constexpr const char* layerIds[] = {"regions", "regionNames", "adm2", "adm2Names", "roads", "villages", "plots"};
  for (std::size_t i = 0; i < 7; ++i)
    checks.push_back(ui::field({.name = std::string("calque-") + layerIds[i], .label = layerList[i].first, .kind = "checkbox",
                                .value = *layerList[i].second ? "true" : "false", .action = act("layer"),
                                .args = Json::object({{"layer", layerIds[i]}})}));
  layerBox.push_back(wrapping(ui::row(std::move(checks), "s")));
  std::size_t usedOverlays = 0, r1 = 0, r2 = 0;
  for (const auto& o : overlays_) usedOverlays += o.first != activeKey_;
  // Labels have level 1 or 2, as packsChanged() makes none for level 0, so what is not a region is
  // a department.
  for (const Label& l : labels_) (l.level == 1 ? r1 : r2) += 1;
  layerBox.push_back(ui::text(std::to_string(usedOverlays) + " pack(s) superposé(s) · " + std::to_string(r1) + " région(s) · " +
                                  std::to_string(r2) + " département(s) dans les packs visibles. Les limites sont indicatives, non cadastrales.",
                              "small"));
  panel.push_back(ui::section({}, {}, std::move(layerBox), "Régions et départements", "panel"));
  panel.push_back(ui::text("Navigation : cliquer-glisser pour déplacer · molette à sensibilité réduite · boutons +, − et recentrage "
                           "dans la carte · double-clic pour agrandir.",
                           "hint"));
  // Updates the cached geometry and names as it goes, so rendering changes the page's state.
  panel.push_back(mapComponent());
  // Packs.
  Json packFile = ui::field({.name = "packFichier", .label = "Ajouter un pack GeoJSON local", .kind = "file", .action = act("packFile")});
  packFile.set("accept", ".geojson,.json,application/geo+json,application/json");
  ui::Children packRow{packFile};
  if (!listed_.empty()) {
    std::vector<ui::Option> options;
    for (const auto& l : listed_)
      options.push_back({l.key, l.key == packs::kHistoric ? l.name + " (historique protégé)" : l.name});
    Json choice = ui::field({.name = "pack", .label = "Pack actif", .kind = "select", .value = activeKey_,
                             .action = act("choosePack"), .options = std::move(options)});
    choice.set("ariaLabel", "Choisir un pack cartographique");
    packRow.push_back(choice);
  }
  const std::size_t featureCount = active_["features"].size();
  // Removal is offered for an imported pack that has features; removePack() checks for the
  // historical one again.
  if (featureCount > 0 && activeKey_ != packs::kHistoric)
    packRow.push_back(ui::button("Retirer ce pack", act("removePack"), Json(), {.style = "danger"}));
  panel.push_back(wrapping(ui::row(std::move(packRow), "m")));
  panel.push_back(ui::text(featureCount > 0 ? french::number(static_cast<double>(featureCount), 0) + " objets cartographiques chargés · " +
                                                  std::string(active_.str("name"))
                                            : std::string("Aucun fond cartographique installé"),
                           "small"));
  panel.push_back(ui::text(std::string(baseApplies ? "Vue active : fond du Niger." : "Vue active : parcelles.") +
                               " Les coordonnées GPS sont affichées selon leur position déclarée ; les points hors cadre "
                               "sont épinglés au bord de la carte.",
                           "small"));
  if (!packError_.empty()) panel.push_back(ui::banner(packError_, "error"));
  panel.push_back(ui::text("Les données du fond proviennent uniquement du fichier GeoJSON importé. Distances, surfaces et limites "
                           "foncières non certifiées. Un point représente les coordonnées déclarées, pas le périmètre de la "
                           "parcelle. Les points d’eau sont affichés en bleu.",
                           "hint"));
  if (locality_) {
    const Locality& l = localities_[*locality_];
    panel.push_back(ui::stack({ui::text("Localité : " + l.name, "strong"),
                               ui::text("GPS : " + fixed6(l.at.lat) + ", " + fixed6(l.at.lon)),
                               ui::button("Retour à la vue générale", act("overview"), Json(), {.style = "secondary"})},
                              "s"));
  }
  // The details show when the selected plot has a valid position. An empty selection is ruled out
  // first, so that a plot without an id is not taken as selected.
  for (const Json& p : plots_.items()) {
    if (selectedPlot_.empty() || p.str("id") != selectedPlot_) continue;
    const auto at = gis::located(p);
    if (!at) break;
    std::vector<std::string> places;
    for (const char* k : {"village", "commune", "region"})
      if (std::string t(french::trim(p.str(k))); !t.empty()) places.push_back(t);
    std::string where;
    for (const auto& s : places) where += (where.empty() ? "" : ", ") + s;
    const std::string type(p.str("type"));
    panel.push_back(ui::stack(
        {ui::text(std::string(p.str("code")) + " · " + std::string(p.str("nom")), "strong"),
         ui::text((type.empty() ? "" : type + " · ") + french::number(p["surface"], 2) + " m² · " + std::string(p.str("statut")) +
                  " · " + (where.empty() ? std::string("Localisation non précisée") : where)),
         ui::text("GPS : " + std::string(french::trim(p.str("latitude"))) + ", " + std::string(french::trim(p.str("longitude"))))},
        "s"));
  }
  page.push_back(ui::section({}, {}, std::move(panel), "Carte géographique hors ligne", "panel"));

  // Table.
  ui::Children rows;
  const std::size_t total = plots_.size();
  // Rows are made for the visible window alone. Its first index and the full count go to the table
  // below, so that it can place them among the rest.
  for (std::size_t i = window_.begin(total), end = window_.end(total); i < end; ++i) {
    const Json& p = plots_[i];
    const auto at = gis::located(p);
    rows.push_back(ui::tableRow(
        p.str("id"),
        {reg::strong(p.str("code")), Json(p.str("nom")), Json(french::number(p["surface"], 2) + " m²"),
         Json(at ? french::number(at->lat, 6) : std::string("—")), Json(at ? french::number(at->lon, 6) : std::string("—")),
         at ? ui::button("Voir le point", act("plot"), Json::object({{"id", p.str("id")}}), {.style = "link"})
            : Json("À renseigner dans Parcelles")}));
  }
  // The message takes up a row of its own, hence the floor of 1 on the total passed below.
  if (rows.empty()) rows.push_back(ui::tableRow("vide", {Json("Aucune parcelle enregistrée."), "", "", "", "", ""}));
  page.push_back(ui::table("carte-parcelles", "Parcelles et coordonnées",
                           {{"Code"}, {"Parcelle"}, {"Surface", "end"}, {"Latitude", "end"}, {"Longitude", "end"}, {"État GPS"}},
                           std::move(rows), window_.begin(total), std::max<std::size_t>(total, 1), act("window")));
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
