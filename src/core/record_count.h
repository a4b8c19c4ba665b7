// The number of records a store holds: the lengths of its JSON arrays.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/record_store.h"

namespace norvel {

// Length of the value when it reads as a JSON array, else 0 (objects, damaged text).
std::int64_t countRecordsOfText(std::string_view text);
// The sum over every key of the store except the backup bookkeeping keys.
std::int64_t countRecords(RecordStore& store);

}  // namespace norvel
