// GeoJSON files of the map: a plot's contour and an offline base-map pack.
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "crops/map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Json plots = *Json::parse(
      R"([{"id":"p1","code":"PAR-0001","nom":"Planche nord","latitude":13.5,"longitude":2.1,"surface":0.5}])");
  static const Json contours = Json::array();
  gis::importContour(text, plots, contours);
  gis::importPack(text);
  return 0;
}
