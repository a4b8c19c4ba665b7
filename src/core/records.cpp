/*
 * Finds records in JSON lists and builds changed copies of those lists. An index from indexById
 * goes to withReplaced or without together with the same list, since neither looks the record up
 * again. Index serves repeated lookups: refresh must come before find, because find reads only the
 * map that refresh filled from the list it keeps.
 */
#include "core/records.h"

namespace norvel::records {

// Among duplicate ids the first wins. An id that is not text is skipped, so a numeric 5 is not
// found by "5".
std::optional<std::size_t> indexById(const Json& list, std::string_view id) {
  const auto items = list.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]["id"].isString() && items[i].str("id") == id) return i;
  return std::nullopt;
}

const Json* findById(const Json& list, std::string_view id) {
  const auto i = indexById(list, id);
  return i ? &list.items()[*i] : nullptr;
}

// A value that is not an array counts as an empty list, so adding the first record needs no
// special case.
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

// {a:1, b:2} with changes {b:3, c:4} gives {a:1, b:3, c:4}; a nested object is replaced whole, not
// merged.
Json merged(Json record, const Json& changes) {
  for (const auto& m : changes.members()) record.set(m.name(), m.value);
  return record;
}

bool Index::refresh(const Json& list) {
  // Identity is compared, not content: an equal list with another identity is indexed again.
  if (identity_ && list.identity() == identity_) return false;
  list_ = list;
  identity_ = list_.identity();
  byKey_.clear();
  byKey_.reserve(list_.size());
  // The first record of a key wins, as a search from the head of the list finds it.
  for (const Json& r : list_.items())
    if (r[field_].isString()) byKey_.emplace(r.str(field_), &r);
  return true;
}

// The pointer refers into the kept list, so it must not be held across a refresh that rebuilds.
const Json* Index::find(std::string_view key) const {
  const auto found = byKey_.find(key);
  return found == byKey_.end() ? nullptr : found->second;
}

Json named(const Json& stored) {
  if (!stored.isArray()) return Json::array();
  const auto keep = [](const Json& r) { return r.isObject() && r["id"].isString() && r["nom"].isString(); };
  bool all = true;
  for (const Json& r : stored.items()) all = all && keep(r);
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
