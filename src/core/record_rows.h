// A collection held as one row per element: each element has a position
// (with gaps, so an insertion rarely moves anything) and, when it is a record
// with a text `id`, that id. A write finds which elements changed from the
// shared immutable nodes and touches only their rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel::record_rows {

// Space left between two positions written in a row.
inline constexpr std::int64_t kStep = std::int64_t{1} << 16;

// The id a row is indexed by: a record's text `id`, or nothing.
inline std::optional<std::string_view> idOf(const Json& e) {
  if (!e.isObject()) return std::nullopt;
  const Json& id = e["id"];
  if (!id.isString()) return std::nullopt;
  return id.asString();
}

// True when a row may be kept for b where a was: the same shared node, or
// the same scalar.
inline bool sameElement(const Json& a, const Json& b) {
  const void* ia = a.identity();
  if (ia || b.identity()) return ia == b.identity();
  return a == b;
}

// The rows to write so that the rows of old (at oldPos) hold next.
struct Plan {
  struct Row {
    std::size_t index;  // in next
    std::int64_t pos;
  };
  std::vector<std::int64_t> removed;  // positions of old rows to delete (done first)
  std::vector<Row> replaced;          // rows kept in place with a new text
  std::vector<Row> inserted;          // new rows
  std::vector<std::int64_t> positions;  // of every element of next
  bool renumber = false;  // no room left between two rows: every row is written again
};

Plan plan(const Json& old, std::span<const std::int64_t> oldPos, const Json& next);

// Positions of a collection written from scratch.
std::vector<std::int64_t> freshPositions(std::size_t count);

}  // namespace norvel::record_rows
