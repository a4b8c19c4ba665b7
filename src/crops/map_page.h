/*
 * Holds the state of a map page between events and declares the steps that turn it into Json for
 * display. Events arrive through handle as a verb with its data, and render returns the page as
 * Json. Plots, contours, packs, view settings and selections are members, so they last from one
 * event to the next.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/map_packs.h"
#include "crops/map.h"
#include "view/app_context.h"
#include "view/page.h"
#include "view/table_window.h"

namespace norvel::crops {

// "Carte SIG": plots on an offline map over imported base-map packs.
class MapPage final : public Page {
 public:
  explicit MapPage(AppContext& app);
  Json render() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  struct Locality {
    std::string name, kind;
    gis::Position at;
  };
  struct Label {
    std::string name;
    int level;
    gis::Position at;
  };
  // Prefixes a verb with the page's own namespace: act("zoom") gives "carte.zoom".
  std::string act(std::string_view verb) const { return "carte." + std::string(verb); }
  void readPlots();
  void readPacks();
  void packsChanged();
  void resetView(bool base);
  void importContour(const Event& e);
  void importPack(const Event& e);
  void selectPack(std::string_view key);
  void toggleOverlay(std::string_view key, bool on);
  void removePack(const Event& e);
  void removeContour(const Event& e);
  void centreOn(std::string_view code, std::string_view plotId);
  // The pointers own nothing, so a result must not be kept after the Json it points into is
  // changed or reassigned.
  std::vector<const Json*> visibleFeatures(bool withOverlays) const;
  Json mapComponent();
  Json layersOf(const Json& features, bool overlay, const gis::Frame& f) const;
  int activeLevel() const;

  // Held by reference, so the context must outlive the page.
  AppContext& app_;
  std::string packFile_;
  Json plots_ = Json::array();
  Json contours_ = Json::array();
  bool contoursUnreadable_ = false;  // the stored contours cannot be read: nothing may replace them
  std::vector<packs::Listed> listed_;
  std::string activeKey_{packs::kHistoric};
  Json active_;  // the active pack, or null
  // A vector keeps its order but does not refuse a second entry with the same key; code that adds
  // one must check first.
  std::vector<std::pair<std::string, Json>> overlays_;
  std::vector<Locality> localities_;
  std::vector<Label> labels_;
  std::optional<gis::Bounds> activeBounds_, combined_;
  std::string packError_, contourError_;
  bool showNames_ = true, showContours_ = true;
  bool layerRegions_ = true, layerRegionNames_ = true, layerAdm2_ = true, layerAdm2Names_ = true, layerRoads_ = true,
       layerVillages_ = true, layerPlots_ = true;
  bool baseMode_ = true;
  std::optional<gis::Position> contourFocus_;
  double contourRadius_ = 0;
  // Empty means no locality, which keeps that case apart from index 0.
  std::optional<std::size_t> locality_;
  std::string selectedPlot_;
  std::string query_;
  int viewSeq_ = 0;
  std::string geometryKey_, namesKey_;
  Json geometry_, names_;
  TableWindow window_;
};

}  // namespace norvel::crops
