// The host's update service: the release manifest fetched from its addresses
// in order, the version comparison, this platform's entry, the download with
// its progress events, the minisign check before anything is replaced, the
// installation and the restart.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/update_service.h"

namespace norvel::host {

inline constexpr std::string_view kCurrentVersion = "1.0.4";
// The platform and processor this build installs: the manifest's entry.
std::string_view platformName();

struct UpdateSettings {
  std::vector<std::string> manifestUrls;  // tried in order
  std::string publicKey;                  // Base64 of a minisign public-key file
  std::string prefix;                     // empty: the running program's installation
  // Starts the installed program after an installation; empty: this process's own restart.
  std::function<void(const std::string& program)> restart;
};
// In force: set by the command line (setUpdateSettings), else the variables
// NORVEL_UPDATE_URLS (addresses separated by spaces) and
// NORVEL_UPDATE_PUBLIC_KEY, else the build's values.
UpdateSettings updateSettings();
void setUpdateSettings(UpdateSettings settings);
// The build's key: the only one the privileged installation trusts.
std::string builtInPublicKey();

// Three-part versions ("1.0.10" > "1.0.9"); a pre-release ("1.1.0-beta")
// comes before its release. None when a text is not a version.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

struct ManifestEntry {
  std::string error;  // the manifest cannot be used
  std::string version;
  std::string notes;
  std::string url;        // empty when the version is not newer
  std::string signature;
};
// The manifest's text read for this platform against the installed version.
ManifestEntry readManifest(std::string_view text, std::string_view platform, std::string_view current);

// The release a signature's trusted comment names, exactly
// "norvel-maraichage {version} {platform}" as scripts/release-archive signs
// it: the signature then vouches for the version too, not only the bytes.
// None for any other comment, another platform or a version that cannot name
// a folder.
std::optional<std::string> signedReleaseVersion(std::string_view trustedComment, std::string_view platform);

// Checks the signature over the archive with the key and reads the version it
// vouches for, which must be newer than the installed one. An empty text with
// *version set, else the French reason.
std::string verifySignedRelease(std::string_view publicKey, std::string_view signature, std::string_view archive,
                                std::string* version);

std::unique_ptr<UpdateService> makeUpdateService();

// The restart: the arguments this process was started with (for the next
// start), the front door's way to end its loop, and what is left to start.
void setRestartArguments(std::vector<std::string> args);
void setRestartQuit(std::function<void()> quit);
std::optional<std::string> takePendingRestart();
// Replaces this process by the program with the kept arguments; returns only on failure.
void execRestart(const std::string& program);

}  // namespace norvel::host
