// How a release replaces the installed application on Linux. The programs
// of each version live in their own folder,
//   {prefix}/lib/norvel-maraichage/versions/{version}-{n}/,
// and {prefix}/bin/norvel-maraichage is a link to the current one: a new
// version is written whole beside the installed one, then the link is
// replaced by one rename. The entry program finds the window program beside
// its real path, so the two always belong to the same version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/update_archive.h"

namespace norvel::host {

inline constexpr const char* kEntryProgram = "norvel-maraichage";

// The installation folder of a program at this real path: {prefix}/bin/x, or
// {prefix}/lib/norvel-maraichage/versions/{v}/x. None elsewhere (a build tree).
std::optional<std::string> installationPrefix(const std::string& programPath);

// True when this user may write every folder the installation touches.
bool ownInstallation(const std::string& prefix);

// Writes the archive's programs into a new version folder and switches over.
// The entries are the archive's usr/bin and usr/share files. An empty text
// on success, else the French reason (the installed version untouched).
std::string installRelease(const std::string& prefix, const std::string& version,
                           const std::vector<ArchiveEntry>& entries);

// Versions as folder names accept digits and dots only.
bool plainVersion(const std::string& version);

// Checks the archive's signature with the key, takes the version from the
// signed trusted comment (never from a caller) and installs it. An empty text
// on success, else the French reason.
std::string installSignedRelease(const std::string& prefix, std::string_view archive, const std::string& signature,
                                 std::string_view publicKey);

// The privileged half, run by pkexec as "{program} --install-update ARCHIVE
// SIGNATURE": it checks the signature again with the key built into the
// program (never one from the caller), takes the version from the signed
// data, and installs into its own prefix. The exit status; the reason on
// standard error.
int runPrivilegedInstall(const std::string& archivePath, const std::string& signature);

}  // namespace norvel::host
