// Standard Base64 (RFC 4648 alphabet, "=" padding), for bytes handed to the
// host or to the browser as text.
#pragma once

#include <string>
#include <string_view>

namespace norvel {

std::string encodeBase64(std::string_view bytes);

}  // namespace norvel
