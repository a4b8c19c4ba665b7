// Business intelligence: record counts of eighteen registers, a few
// operational indicators and the mean processing yield, computed from what
// is stored. Never adds quantities of different units.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_store.h"

namespace norvel::decision {

struct BiSource {
  std::string_view title;
  std::string_view key;
  std::string_view domain;
};
inline constexpr std::size_t kBiSourceCount = 18;
const std::array<BiSource, kBiSourceCount>& biSources();
inline constexpr std::string_view kBiDomains[] = {"Toutes", "Production maraîchère", "Opérations", "Organisation"};

struct BiIndicator {
  std::string_view label;
  double value = 0;
  std::string_view caption;
};
inline constexpr std::size_t kBiIndicatorCount = 8;
// The operational indicators' labels and captions, in their order (values 0).
const std::array<BiIndicator, kBiIndicatorCount>& biIndicatorRows();

struct BiFigures {
  std::array<std::size_t, kBiSourceCount> counts{};
  std::array<bool, kBiSourceCount> unreadable{};
  std::size_t total = 0;
  std::size_t withData = 0;
  std::size_t cyclesRunning = 0, cyclesOther = 0;
  double harvestedKg = 0;
  std::size_t deliveriesDone = 0, deliveriesTotal = 0;
  std::size_t lotsDone = 0, lotsTotal = 0;
  std::vector<BiIndicator> indicators;
  std::size_t measurableLots = 0;
  std::optional<double> meanYield;  // percent
};

// Reads the eighteen sources and computes every figure (one pass each).
BiFigures computeBi(RecordStore& store);

// The sources of a domain ("Toutes": all), in table order.
std::vector<std::size_t> biSourcesOf(std::string_view domain);

}  // namespace norvel::decision
