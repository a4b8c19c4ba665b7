/*
 * Turns an errno value into a fixed English text, with a fallback for numbers the library does not
 * know.
 */
#include "host/os_error.h"

#include <string.h>

namespace norvel::host {

std::string osError(int code) {
  const char* description = ::strerrordesc_np(code);
  std::string text = description ? description : "Unknown error " + std::to_string(code);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace norvel::host
