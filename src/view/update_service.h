// The host's update service as the interface reaches it: the manifest check,
// the download and installation with its progress events, and the restart.
// Only the desktop host has one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace norvel {

struct UpdateOffer {
  std::string version;
  std::string notes;  // empty when the manifest has none
};

struct UpdateCheck {
  std::string error;  // the service's text when no manifest could be used
  std::optional<UpdateOffer> offer;  // none when the installed version is current
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::int64_t> contentLength;  // Started: the announced size, if any
  std::int64_t chunkLength = 0;               // Progress: the bytes of this chunk
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Both run off the interface thread.
  virtual UpdateCheck check() = 0;
  // Downloads the release of the last offer, checks its signature and
  // installs it; an empty text on success, else the reason. The installed
  // version is left as it was on any failure.
  virtual std::string downloadAndInstall(const std::function<void(const DownloadEvent&)>& progress) = 0;
  // Ends this run and starts the installed version.
  virtual void restart() = 0;
  // The application is closing: a running transfer stops at once.
  virtual void cancel() = 0;
};

}  // namespace norvel
