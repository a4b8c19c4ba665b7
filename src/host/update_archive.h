// The release archive: a gzip-compressed tar of the package's content
// (usr/bin/…, usr/share/…). Only plain files and folders under relative
// paths are accepted: a link, a device, an absolute path or a ".." is refused
// before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvel::host {

struct ArchiveEntry {
  std::string path;  // relative, without "./", "/"-separated
  bool directory = false;
  unsigned mode = 0644;
  std::string data;
};

// False with the French reason when the archive is damaged or holds what an
// application archive never holds.
bool readReleaseArchive(std::string_view gzipBytes, std::vector<ArchiveEntry>& out, std::string& error);

}  // namespace norvel::host
