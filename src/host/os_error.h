// System errors as the host commands report them: the system's description
// followed by " (os error {code})", e.g. "Permission denied (os error 13)".
#pragma once

#include <string>

namespace norvel::host {

// The description is the C library's English text, whatever the locale, so
// the same failure always reads the same way.
std::string osError(int code);

}  // namespace norvel::host
