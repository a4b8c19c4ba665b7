// What the publisher's site sends: the release manifest and the release
// archive (read before its signature could vouch for it, on the way in).
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/update_archive.h"
#include "host/update_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvel::host;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readManifest(bytes, platformName(), kCurrentVersion);
  signedReleaseVersion(bytes, platformName());
  std::vector<ArchiveEntry> entries;
  std::string error;
  readReleaseArchive(bytes, entries, error);
  return 0;
}
