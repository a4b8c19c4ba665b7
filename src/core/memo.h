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

template <class T>
class Memo {
 public:
  // The value for these inputs and this key (the day, a filter…), computed
  // again only when one of them differs from the last call.
  template <class Compute>
  const T& get(std::vector<Json> inputs, std::string_view key, Compute&& compute) {
    const bool same = valid_ && key == key_ && inputs.size() == inputs_.size() &&
                      std::equal(inputs.begin(), inputs.end(), inputs_.begin(), [](const Json& a, const Json& b) {
                        return a.identity() == b.identity() && a.size() == b.size();
                      });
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
