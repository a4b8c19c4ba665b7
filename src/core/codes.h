// Record identity: random ids and human-readable business codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::codes {

// How the number inside an existing code is read; each register names its own.
enum class CodeNumber {
  EndDigits,    // the run of digits at the very end ("LOT-12B" → 0)
  AllDigits,    // every digit in order ("LOT-12B" → 12)
  LastSegment,  // the text after the last "-" ("LOT-12B" → 0)
};

// The number a code carries under a variant; 0 when it carries none.
double codeNumber(std::string_view code, CodeNumber variant);

// prefix-NNNN with one more than the largest number among the records' codes.
std::string nextCode(const Json& records, std::string_view prefix, CodeNumber variant);

// A random version-4 UUID, lower case, from the system's secure random source.
std::string newId();
// The version-4 UUID text of 16 random bytes (version and variant bits set here).
std::string uuidV4FromBytes(std::uint8_t bytes[16]);

}  // namespace norvel::codes
