#include "core/records.h"

namespace norvel::records {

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

std::size_t countWhere(const Json& list, std::string_view field, std::string_view value) {
  std::size_t n = 0;
  for (const Json& r : list.items())
    if (r[field].isString() && r.str(field) == value) ++n;
  return n;
}

}  // namespace norvel::records
