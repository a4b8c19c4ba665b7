// Derived state: what subsystems compute from the registers (alerts, indexes,
// totals, orders) and keep up to date from what changed instead of computing
// it again from whole registers. The session holds one set and drops it when
// the store's contents are replaced wholesale (a restore), so each state is
// rebuilt from the store on its next use.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace norvel {

class DerivedStates {
 public:
  // The state of type T, made on first use (T is default-constructible).
  template <class T>
  T& get() {
    std::lock_guard lock(mutex_);
    std::shared_ptr<void>& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  // Every state forgotten: each is rebuilt whole when next asked.
  void clear() {
    std::lock_guard lock(mutex_);
    states_.clear();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace norvel
