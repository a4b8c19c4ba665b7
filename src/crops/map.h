// The offline map's own rules: which plots have a position, contours imported
// from GeoJSON and their indicative area, base-map packs and the projection
// into the 900 × 430 frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel::gis {

inline constexpr double kWidth = 900, kHeight = 430;
inline constexpr std::size_t kContourMaxBytes = 100000;
inline constexpr std::size_t kPackMaxBytes = 12u * 1024u * 1024u;
inline constexpr std::size_t kPackMaxFeatures = 30000;
inline constexpr std::string_view kContourSource = "GeoJSON importé (KML Google Earth converti, relevé GPS…)";

struct Position {
  double lat = 0, lon = 0;
};
// The plot's declared position when both texts are valid coordinates.
std::optional<Position> located(const Json& plot);

// Area of a closed ring of [lon, lat] pairs, hectares (equirectangular at the mean latitude).
double ringHectares(const Json& ring);

struct ContourImport {
  std::string error;  // empty on success
  Json contours;      // the whole new list
  Json contour;       // the record added
};
// plots: the register's plots; contours: the stored list.
ContourImport importContour(std::string_view text, const Json& plots, const Json& contours);
// Contours as read: objects with a text code and an array ring.
Json usableContours(const Json& stored);
// The plot a contour belongs to: by its recorded plot id when present, else by code.
const Json* plotOfContour(const Json& contour, const Json& plots);
// A contour named by its code and its recorded plot id (empty for contours
// recorded without one): a deleted plot's code may be given to a new plot.
bool isContour(const Json& contour, std::string_view code, std::string_view plotId);
// The code as the page shows it: marked when the contour's plot is gone.
std::string contourCode(const Json& contour, const Json& plots);

// 2 departments, 1 regions, 0 otherwise.
int packLevel(std::string_view name);
// Every valid [lon, lat] pair of a geometry (depth ≤ 8, at most limit pairs in all).
void validCoordinates(const Json& geometry, std::vector<double>& flat, std::size_t limit = 300000);

struct PackImport {
  std::string error;
  Json features;
};
PackImport importPack(std::string_view text);

struct Bounds {
  double minLon, minLat, maxLon, maxLat;
};
std::optional<Bounds> boundsOf(const std::vector<const Json*>& features);

struct Frame {
  double lat = 0, lon = 0, halfLat = 0.1, halfLon = 0.1;
  double x(double lon_) const { return 450 + (lon_ - lon) / halfLon * 360; }
  double y(double lat_) const { return 215 - (lat_ - lat) / halfLat * 165; }
};
struct ViewInput {
  std::vector<Position> plots;
  std::optional<Bounds> combined;
  bool baseView = true;
  std::optional<Position> contourCentre;
  double contourRadius = 0;
  std::optional<Position> locality;
};
// The frame at zoom 1 without pan; baseViewApplies tells which view is in use.
Frame frameOf(const ViewInput& in, bool* baseViewApplies = nullptr);

}  // namespace norvel::gis
