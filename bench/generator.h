// A realistic, deterministic record store for measurements.
//
// The same size and seed always give the same texts byte for byte, so two
// runs of a benchmark read exactly the same data. Records have the shapes the
// pages write: codes numbered in creation order, version-4 UUIDs, ISO
// instants, newest-first lists, and references by `id` that resolve across
// collections (harvest → crop cycle → plot → farm → grower, movement → stock
// article, payment → sale and treasury operation…). Stock balances follow
// their movements and never go below zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace norvel {
class RecordStore;
}

namespace norvel::bench {

enum class Size {
  S,  // one cooperative over one year, about 10 000 records
  L,  // a large cooperative over five years, about 600 000 records
};

std::optional<Size> parseSize(std::string_view text);
std::string_view sizeName(Size size);

inline constexpr std::uint64_t kDefaultSeed = 20240611;

// One stored value: a list of records, or a single object (records = 1).
struct Collection {
  std::string key;
  Json value;
  bool list = true;
  std::size_t records() const { return list ? value.size() : 1; }
};

// Every generated value, in the order of the store's key table.
// scale: L's plan over that many times its history (0.25, 0.5, 1, 2); S ignores it.
std::vector<Collection> generateCollections(Size size, std::uint64_t seed, double scale = 1);

struct CollectionCount {
  std::string key;
  std::size_t records = 0;
  std::size_t bytes = 0;  // length of the stored text
  bool list = true;
};

struct GenerateResult {
  bool ok = false;
  std::string error;  // French, when a write was refused
  std::vector<CollectionCount> counts;
  double buildMs = 0;  // building the records
  double writeMs = 0;  // writing them into the store
  std::size_t totalRecords() const;
  std::size_t totalBytes() const;
};

// Builds the records and writes each collection whole into the store.
GenerateResult generate(RecordStore& store, Size size, std::uint64_t seed = kDefaultSeed, double scale = 1);

}  // namespace norvel::bench
