// Lists of records as the registers keep them: newest first, found by `id`.
// Every change returns a new list; the one given is left as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"

namespace norvel::records {

std::optional<std::size_t> indexById(const Json& list, std::string_view id);
// The record with this id, or null.
const Json* findById(const Json& list, std::string_view id);

Json withFirst(const Json& list, Json record);
Json withReplaced(const Json& list, std::size_t index, Json record);
Json without(const Json& list, std::size_t index);

// The record with every member of changes set over it (order of the record kept).
Json merged(Json record, const Json& changes);

// The records of a list by the text of one field (their id unless told), for
// pages that look many of them up. It keeps the list it was built from;
// refresh() rebuilds it only when given another list, and says so.
class Index {
 public:
  explicit Index(std::string field = "id") : field_(std::move(field)) {}
  // Follows the list; true when it is another list than the last one. Pages
  // made again at each visit index the same lists: the last few indexes are
  // shared, so a visit without a change costs no pass over the register.
  bool refresh(const Json& list);
  const Json* find(std::string_view key) const;

  struct Built {
    Json list;  // keeps the records the index points into
    std::unordered_map<std::string_view, const Json*> byKey;
  };

 private:
  std::string field_;
  const void* identity_ = nullptr;
  std::shared_ptr<const Built> built_;
};

// The records of a stored list that carry a text id and a text name: what
// some pages show, while they write the stored list back whole.
Json named(const Json& stored);

// How many records have this value in a text field.
std::size_t countWhere(const Json& list, std::string_view field, std::string_view value);

}  // namespace norvel::records
