// Standard Base64 (RFC 4648 alphabet, "=" padding required) with strict
// decoding: no whitespace, canonical padding, no stray trailing bits.
#pragma once

#include <string>
#include <string_view>

namespace norvel::host {

// Decodes text into out; false with the fault in English, as the PDF command
// quotes it ("Invalid symbol 32, offset 4.", "Invalid input length: 5",
// "Invalid last symbol 66, offset 2.", "Invalid padding").
bool decodeBase64(std::string_view text, std::string& out, std::string& fault);

}  // namespace norvel::host
