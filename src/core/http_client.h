// The one HTTP client of the program (libcurl): the weather services and the
// application update. Called off the interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvel::http {

struct Request {
  std::string url;
  // Whole exchange limit; 0 for none (long downloads use the stall limit).
  long timeoutSeconds = 15;
  long connectTimeoutSeconds = 15;
  // A transfer slower than 1 byte/s for this long is abandoned; 0 for none.
  long stallSeconds = 0;
  // Start of "{prefix} : reason (detail)." for transport failures.
  std::string errorPrefix = "Connexion impossible";
  // Whether the client's own English text follows in brackets; without it a
  // failure reads as one French sentence ("{prefix} : reason." or "{prefix}.").
  bool errorDetail = true;
  // Streaming: called once the status and the announced size are known
  // (before the first chunk); false stops the transfer.
  std::function<bool(long status, std::optional<std::int64_t> contentLength)> onStart;
  // Each received chunk; false stops the transfer. Without it the body is kept.
  std::function<bool(std::string_view chunk)> onChunk;
  // Asked several times a second; true abandons the transfer (closing time).
  std::function<bool()> cancelled;
};

struct Reply {
  bool transportOk = false;
  bool stopped = false;  // a callback asked to stop
  long status = 0;
  std::string body;   // when no onChunk was given
  std::string error;  // French text of a transport failure
};

Reply get(const Request& request);

// True for an https:// address, or an http:// one whose host (as libcurl
// reads the address, so "http://127.0.0.1:1@elsewhere/" names "elsewhere")
// is 127.0.0.1, localhost or [::1]: only local test servers are spoken to in
// plain text. get() refuses every other address.
bool allowedAddress(std::string_view url);

}  // namespace norvel::http
