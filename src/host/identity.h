// The application's identity, fixed when the program is built.
#pragma once

#include <string_view>

namespace norvel::host {

struct Identity {
  std::string_view productName;  // "NORVEL Maraîchage Pro"
  std::string_view version;      // three-part version
  std::string_view publisher;    // the About panel's publisher line
  std::string_view appId;        // reverse-domain identifier of the desktop application
};

const Identity& identity();

}  // namespace norvel::host
