// What a harvest changes in its crop cycle: a "Dernière récolte" ends it, and
// deleting that harvest reopens it while it still carries the harvest's date.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/record_store.h"

namespace norvel::harvests {

// The cycle "Terminée" on the date. The crop cycles read fresh from the
// store with that one record changed, as written; nothing when the cycle is
// not there or the store refused the write.
std::optional<Json> endCycle(RecordStore& store, std::string_view cycleId, std::string_view date,
                             std::string_view now);
// The cycle back "En cours", only while it is "Terminée" with dateFin equal to
// the date. The crop cycles as written; nothing when nothing was written.
std::optional<Json> reopenCycle(RecordStore& store, std::string_view cycleId, std::string_view date,
                                std::string_view now);

}  // namespace norvel::harvests
