// What a backup covers: every key of the store but the backup bookkeeping,
// and how many records those keys hold. Backups and the alert engine count
// the same way.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_store.h"

namespace norvel::saved {

// The bookkeeping keys of backups: never saved, never restored.
bool isBookkeepingKey(std::string_view key);

// Every key a backup saves, in ascending code-unit order.
std::vector<std::string> savedKeys(RecordStore& store);

// The record count of one stored value: the length of an array, else 0
// (objects, damaged text, a missing key).
std::size_t recordCountOf(RecordStore& store, std::string_view key);

// The record count of a value's text: the length of an array, else 0.
std::size_t recordCountOfText(std::string_view text);

// The record count of every saved key. Counting stops as soon as the count
// reaches enough (a caller that only needs to know whether there is any
// record asks for 1).
std::size_t savedRecordCount(RecordStore& store, std::size_t enough = std::numeric_limits<std::size_t>::max());

}  // namespace norvel::saved
