/*
 * Works on JSON lists of records without changing the list given. Lookups scan from the head, and
 * the changing functions edit a copy and return it. Index replaces repeated scans with a hash map:
 * refresh() must run before find(), and it takes a matching map from a mutex-guarded store shared
 * by the process before building one.
 */
#include "core/records.h"

#include <deque>
#include <mutex>

namespace norvel::records {

// A record whose id is missing or not text is skipped, and with duplicate ids the one nearest the
// head is returned.
std::optional<std::size_t> indexById(const Json& list, std::string_view id) {
  const auto items = list.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]["id"].isString() && items[i].str("id") == id) return i;
  return std::nullopt;
}

// The pointer leads into the list's own items, so it is usable only while those live.
const Json* findById(const Json& list, std::string_view id) {
  const auto i = indexById(list, id);
  return i ? &list.items()[*i] : nullptr;
}

Json withFirst(const Json& list, Json record) {
  Json out = list.isArray() ? list : Json::array();
  out.insert(0, std::move(record));
  return out;
}

Json withReplaced(const Json& list, std::size_t index, Json record) {
  Json out = list;
  out.setItem(index, std::move(record));
  return out;
}

Json without(const Json& list, std::size_t index) {
  Json out = list;
  out.erase(index);
  return out;
}

Json merged(Json record, const Json& changes) {
  for (const auto& m : changes.members()) record.set(m.name(), m.value);
  return record;
}

namespace {

// The last indexes made, by field and list.
struct SharedIndexes {
  std::mutex mutex;
  std::deque<std::pair<std::string, std::shared_ptr<const Index::Built>>> recent;  // newest first
};

}  // namespace

// Both identity and size must match for the current map to stay.
bool Index::refresh(const Json& list) {
  if (identity_ && list.identity() == identity_ && built_ && built_->list.size() == list.size()) return false;
  static SharedIndexes shared;
  constexpr std::size_t kKept = 8;
  {
    // The lock is dropped before building, so a long list holds up no other caller. Two callers
    // may then each build the same list.
    std::lock_guard lock(shared.mutex);
    for (const auto& [field, built] : shared.recent)
      if (field == field_ && built->list.identity() == list.identity() && built->list.size() == list.size()) {
        built_ = built;
        identity_ = built_->list.identity();
        return true;
      }
  }
  auto built = std::make_shared<Built>();
  built->list = list;
  // The loop below reads the copy inside Built, because the map's keys and pointers refer to
  // memory that copy keeps alive.
  built->byKey.reserve(list.size());
  // The first record of a key wins, as a search from the head of the list finds it.
  for (const Json& r : built->list.items())
    if (r[field_].isString()) built->byKey.emplace(r.str(field_), &r);
  built_ = built;
  identity_ = built_->list.identity();
  std::lock_guard lock(shared.mutex);
  // Entries age by when they were built, not by use: a ninth pushes out the oldest, while an Index
  // holding that one keeps it through its shared pointer.
  shared.recent.emplace_front(field_, std::move(built));
  if (shared.recent.size() > kKept) shared.recent.pop_back();
  return true;
}

const Json* Index::find(std::string_view key) const {
  if (!built_) return nullptr;
  const auto found = built_->byKey.find(key);
  return found == built_->byKey.end() ? nullptr : found->second;
}

Json named(const Json& stored) {
  if (!stored.isArray()) return Json::array();
  const auto keep = [](const Json& r) { return r.isObject() && r["id"].isString() && r["nom"].isString(); };
  bool all = true;
  for (const Json& r : stored.items()) all = all && keep(r);
  // Returning the stored list itself keeps its identity, so an Index following it need not
  // rebuild.
  if (all) return stored;
  Json out = Json::array();
  for (const Json& r : stored.items())
    if (keep(r)) out.push_back(r);
  return out;
}

std::size_t countWhere(const Json& list, std::string_view field, std::string_view value) {
  std::size_t n = 0;
  for (const Json& r : list.items())
    if (r[field].isString() && r.str(field) == value) ++n;
  return n;
}

}  // namespace norvel::records
