// What the operations registers share: each keeps the whole stored array of
// its collection (elements it does not show included) and writes it back
// whole, so a save changes only the records the user changed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_store.h"

namespace norvel::operations {

class StoredList {
 public:
  explicit StoredList(std::string_view key) : key_(key) {}

  // The array as stored (an empty list when missing, damaged or not an array).
  void load(RecordStore& store);
  const Json& all() const { return all_; }
  // The stored value was present but could not be read as a list at the last load.
  bool damaged() const { return damaged_; }
  std::string_view key() const { return key_; }

  // Writes next as the whole stored array and takes it. Refused (false, nothing
  // changed) when the store refuses or when the stored value cannot be read as
  // a list: a list built from an empty reading never replaces damaged data.
  bool write(RecordStore& store, Json next);

  // The position of the shown element with this text id.
  std::optional<std::size_t> indexOfId(std::string_view id, const std::function<bool(const Json&)>& shown) const;
  // Positions of the elements the page shows, in stored order.
  std::vector<std::size_t> positions(const std::function<bool(const Json&)>& shown) const;

 private:
  std::string key_;
  Json all_ = Json::array();
  bool damaged_ = false;
};

// A warning for each list that could not be read (nothing when all are sound).
void addDamageWarning(std::vector<Json>& page, std::initializer_list<const StoredList*> lists);

// prefix-N with N one more than the highest number found after the first
// occurrence of prefix in the records' codes (read as the web's Number()
// reads text; codes whose rest is not a finite number are left out), at least
// four digits: "EQP-0007" and "EQP-X" give "EQP-0008".
std::string nextCode(const Json& records, std::string_view prefix);

// "Modifier" and "Supprimer" of a row; while its deletion is asked, the question
// "Confirmer la suppression ?" with "Confirmer" and "Annuler" instead.
Json rowActionsAsking(std::string_view module, std::string_view id, std::string_view deleting);

// The text cut to at most max UTF-16 units, as a field with a maximum length keeps it.
std::string cutTo(std::string_view text, std::size_t max);

// A form of these text fields, each as the record holds it (empty when it
// has none; Json() gives an empty form).
Json textFieldsOf(const Json& record, std::span<const std::string_view> fields);

// The trimmed text of a form value.
std::string trimmed(std::string_view text);

// The text, or "—" when empty.
std::string orDash(std::string_view text);

// YYYY-MM-DD shown with its "-"-separated parts in reverse order joined by "/".
std::string reversedDate(std::string_view date);

}  // namespace norvel::operations
