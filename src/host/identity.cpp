/*
 * Serves one compile-time constant with static lifetime, so the returned reference stays valid;
 * the build must supply its version.
 */
#include "host/identity.h"

#ifndef NORVEL_VERSION
#error "NORVEL_VERSION comes from the build"
#endif

namespace norvel::host {

const Identity& identity() {
  static constexpr Identity kIdentity{
      .productName = "NORVEL Maraîchage Pro",
      .version = NORVEL_VERSION,
      .publisher = NORVEL_PUBLISHER,
      .appId = NORVEL_APP_ID,
  };
  return kIdentity;
}

}  // namespace norvel::host
