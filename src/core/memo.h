// A value computed from some lists, kept until one of them changes. Lists are
// shared immutable values, so an unchanged list has the same identity; the
// lists are held, not only compared, so that a freed node cannot come back at
// the same address as another list.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel {

// The same lists: same identities and sizes, element by element.
inline bool sameLists(const std::vector<Json>& a, const std::vector<Json>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Json& x, const Json& y) {
           return x.identity() == y.identity() && x.size() == y.size();
         });
}

template <class T>
class Memo {
 public:
  // The value for these inputs and this key (the day, a filter…), computed
  // again only when one of them differs from the last call.
  template <class Compute>
  const T& get(std::vector<Json> inputs, std::string_view key, Compute&& compute) {
    const bool same = valid_ && key == key_ && sameLists(inputs, inputs_);
    if (!same) {
      value_ = compute();
      inputs_ = std::move(inputs);
      key_ = std::string(key);
      valid_ = true;
    }
    return value_;
  }

 private:
  bool valid_ = false;
  std::vector<Json> inputs_;
  std::string key_;
  T value_{};
};

}  // namespace norvel
