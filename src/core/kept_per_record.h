// A value per element of a list (a cycle's indicators, a row's texts), kept
// from what changed: when only the list changes, the elements that kept their
// identity keep their value and only the new ones are computed. Any change of
// the other inputs or of the key computes them all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/memo.h"
#include "core/tracked_list.h"

namespace norvel {

template <class T>
class KeptPerRecord {
 public:
  template <class Compute>
  const std::vector<T>& of(const Json& list, std::vector<Json> others, std::string_view key, Compute&& compute) {
    if (!(known_ && key == key_ && sameLists(others, others_))) list_.reset();
    const ListChange change = list_.update(list);
    const auto items = list_.list().items();
    if (change.wholesale) {
      values_.clear();
      values_.reserve(items.size());
      for (const Json& r : items) values_.push_back(compute(r));
    } else if (!change.removed.empty() || !change.added.empty()) {
      std::vector<T> next;
      next.reserve(items.size());
      next.insert(next.end(), values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(change.head));
      for (std::size_t i = change.head; i < items.size() - change.tail; ++i) next.push_back(compute(items[i]));
      next.insert(next.end(), values_.end() - static_cast<std::ptrdiff_t>(change.tail), values_.end());
      values_ = std::move(next);
    }
    known_ = true;
    others_ = std::move(others);
    key_ = std::string(key);
    return values_;
  }

 private:
  bool known_ = false;
  TrackedList list_;
  std::vector<Json> others_;
  std::string key_;
  std::vector<T> values_;
};

}  // namespace norvel
