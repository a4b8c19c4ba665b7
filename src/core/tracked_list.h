// What changed between two versions of a list, found by identity: lists are
// shared immutable values and a write replaces only the records it touches,
// so the unchanged head and tail of the list compare as pointers. Each
// element keeps a key that sorts as the list does and survives insertions
// around it, so derived state can hold records in list order without
// positions that shift.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/json.h"

namespace norvel {

struct ListChange {
  // Everything is new (first version, keys renumbered, or most of the list
  // replaced): derived state is rebuilt from the whole list.
  bool wholesale = false;
  std::vector<std::pair<std::int64_t, Json>> removed;  // key and old element
  std::vector<std::pair<std::int64_t, Json>> added;    // key and new element
  // Unless wholesale: the elements kept at the head and at the tail; the
  // removed ones stood between them in the old list, the added ones stand
  // there in the new one.
  std::size_t head = 0, tail = 0;
};

class TrackedList {
 public:
  // Takes the next version and says what changed since the last one.
  ListChange update(const Json& next);
  // Forgets the last version: the next update is wholesale.
  void reset();
  const Json& list() const { return list_; }
  // The key of each element, in list order.
  const std::vector<std::int64_t>& keys() const { return keys_; }

 private:
  void renumber();

  bool known_ = false;
  Json list_ = Json::array();
  std::vector<std::int64_t> keys_;
};

}  // namespace norvel
