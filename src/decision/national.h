// National dashboard: growers, farms, surfaces, harvests and stock alerts by
// territory and vegetable sector. Place and species names are matched in
// folded form (case, accents, apostrophes and spaces ignored).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/record_store.h"

namespace norvel::decision {

inline constexpr std::array<std::string_view, 8> kRegions = {"Agadez", "Diffa",  "Dosso",     "Maradi",
                                                             "Niamey", "Tahoua", "Tillabéri", "Zinder"};

struct Sector {
  std::string_view id, icon, label, subtitle;
  std::vector<std::string_view> species;  // empty: every species
};
const std::vector<Sector>& sectors();
const Sector& sectorOf(std::string_view id);

// "t", "tonne", "tonnes" → "tonnes"; "sac", "sacs" → "sacs"; "kg"; else as typed.
std::string unitLabel(std::string_view unit);

struct NationalData {
  struct Place {
    std::string region, departement, commune;  // trimmed, as recorded
    std::string regionKey, departementKey, communeKey;  // folded
    int regionIndex = -1;  // in kRegions
  };
  struct Anchor {
    enum Kind { None, Farm, Grower } kind = None;
    std::size_t index = 0;
  };
  struct Cycle {
    bool running = false;
    std::string espece, especeKey;
    double surface = 0;  // m²
    Anchor anchor;
  };
  struct Harvest {
    Anchor anchor;
    std::string speciesKey;
    std::string label;  // "{produit} · {unité}"
    double quantity = 0;
  };
  std::vector<Place> growers, farms;
  std::vector<double> farmArea;  // hectares, negatives as 0
  std::unordered_set<std::string> farmPlaces;  // region, commune and department keys of each farm
  std::vector<Cycle> cycles;
  std::vector<Harvest> harvests;
  std::size_t stockLines = 0;
  std::vector<std::string> alerts;  // alert lines, in stored order
  std::size_t lots = 0;
};

NationalData loadNational(RecordStore& store);

struct NationalFilters {
  std::string sector = "toutes";
  std::string region, departement, commune, species;
  bool territorial() const { return !region.empty() || !departement.empty() || !commune.empty(); }
};

struct NationalFigures {
  std::size_t growers = 0, farms = 0, cycles = 0, harvests = 0;
  double siteSurface = 0, cultivated = 0;
  std::vector<std::pair<std::string, double>> byProduct;  // the first 12
  std::vector<std::pair<std::string, double>> bySpecies;
  struct Region {
    std::size_t growers = 0, farms = 0;
    double surface = 0;
  };
  std::array<Region, 8> regions{};
};

NationalFigures computeNational(const NationalData& data, const NationalFilters& filters);

// Choice lists of the filters (first of each folded form, French order).
// names: each name with its folded form, in record order.
std::vector<std::string> choiceList(const std::vector<std::pair<std::string_view, std::string_view>>& names);
std::vector<std::string> departementChoices(const NationalData& data, std::string_view region);
std::vector<std::string> communeChoices(const NationalData& data, std::string_view region, std::string_view departement);
std::vector<std::string> speciesChoices(const NationalData& data, std::string_view sector);

}  // namespace norvel::decision
