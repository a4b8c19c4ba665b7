// A list's positions in the order of one text of its elements (ascending or
// descending, equal texts in list order, as a stable sort gives), kept from
// what changed: a save moves the records it touches, never sorts the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/tracked_list.h"

namespace norvel {

class KeptOrder {
 public:
  KeptOrder(std::string_view field, bool descending) : field_(field), descending_(descending) {}
  // The positions of list's elements, in order.
  const std::vector<std::size_t>& of(const Json& list);

 private:
  struct Entry {
    Json record;  // holds the text alive
    std::string_view text;
    std::int64_t key;
  };
  bool before(const Entry& a, const Entry& b) const;
  void rebuild();

  std::string_view field_;
  bool descending_;
  TrackedList list_;
  std::vector<Entry> sorted_;
  std::vector<std::size_t> positions_;
};

}  // namespace norvel
