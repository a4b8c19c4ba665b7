// The structure (organisation) that uses the application.
#pragma once

#include <span>
#include <string_view>

#include "core/json.h"
#include "core/record_store.h"

namespace norvel::shell {

inline constexpr std::string_view kDefaultStructureName = "Coopérative maraîchère pilote";

std::span<const std::string_view> structureTypes();
Json defaultStructure();
// The stored structure with every field as text (a missing field reads as
// empty); the defaults when the value is missing, unreadable or not an object.
Json readStructure(RecordStore& store);

}  // namespace norvel::shell
