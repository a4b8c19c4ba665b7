/*
 * Runs one blocking HTTP GET through libcurl and gathers the outcome in a Reply. get() prepares
 * the handle, then curl_easy_perform() calls back into receive() and, when the request can be
 * cancelled, progress(); both reach the request and the reply through one Transfer. begin() tells
 * the status and size once, before the first chunk or after a transfer without a body. A callback
 * that wants to stop sets reply.stopped, which keeps get() from reporting the curl error that
 * follows as a transport failure.
 */
#include "core/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace norvel::http {

namespace {

// Borrows everything it points to: the request, handle and reply stay alive in get() for the whole
// transfer.
struct Transfer {
  const Request* request;
  CURL* curl;
  Reply* reply;
  bool started = false;
};

// The client's English texts, told in French for the cases users meet.
std::string transportText(const std::string& prefix, CURLcode code, const char* detail, long timeout, bool withDetail) {
  std::string reason;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      reason = timeout > 0 ? "délai de " + std::to_string(timeout) + " secondes dépassé" : "délai dépassé";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      reason = "serveur introuvable (réseau absent ?)";
      break;
    case CURLE_COULDNT_CONNECT:
      reason = "aucune route vers le serveur";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      reason = "certificat du serveur refusé";
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      reason = "transfert interrompu";
      break;
    default:
      break;
  }
  // With prefix "P", a timeout reads "P : délai dépassé." and a code without a French text reads
  // "P.".
  if (!withDetail) return reason.empty() ? prefix + "." : prefix + " : " + reason + ".";
  // The error buffer stays empty for some failures; the general text of the code stands in.
  const std::string english = detail && *detail ? detail : curl_easy_strerror(code);
  if (reason.empty()) return prefix + " (" + english + ").";
  return prefix + " : " + reason + " (" + english + ").";
}

bool begin(Transfer& t) {
  if (t.started) return true;
  t.started = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.reply->status);
  if (!t.request->onStart) return true;
  // libcurl answers -1 for an unknown size, which onStart receives as no value rather than as 0.
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::int64_t> announced;
  if (length >= 0) announced = static_cast<std::int64_t>(length);
  return t.request->onStart(t.reply->status, announced);
}

// Any return other than n makes libcurl abort with an error, so stopped is set first to mark the
// abort as wanted.
size_t receive(char* data, size_t size, size_t count, void* out) {
  auto& t = *static_cast<Transfer*>(out);
  const size_t n = size * count;
  if (!begin(t)) {
    t.reply->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t.request->onChunk) {
    t.reply->body.append(data, n);
    return n;
  }
  if (!t.request->onChunk(std::string_view(data, n))) {
    t.reply->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// A non-zero return makes libcurl abandon the transfer.
int progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(data);
  if (!t.request->cancelled()) return 0;
  t.reply->stopped = true;
  return 1;
}

}  // namespace

bool allowedAddress(std::string_view url) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool allowed = false;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string_view s(scheme), h(host);
    allowed = s == "https" || (s == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]"));
  }
  // curl_free() accepts null, so this also serves when an earlier step failed and left a pointer
  // unset.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return allowed;
}

Reply get(const Request& request) {
  // libcurl's global set-up must precede the handles and must not run twice at once when several
  // threads make their first request.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Reply reply;
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = request.errorPrefix + ".";
    return reply;
  }
  if (!allowedAddress(request.url)) {
    reply.error = request.errorPrefix + " : adresse refusée (HTTPS obligatoire).";
    curl_easy_cleanup(curl);
    return reply;
  }
  Transfer transfer{&request, curl, &reply};
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
  if (request.stallSeconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stallSeconds);
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as its 3xx status; only request.url has passed allowedAddress().
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // A streamed body is counted as it arrives: no transfer encoding of our own.
  if (!request.onChunk) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.cancelled) {
    // libcurl leaves the progress callback off unless this is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    // An empty body: the start is told at the end.
    if (!begin(transfer)) reply.stopped = true;
    // This tells that the exchange completed, not that the server agreed: a 404 sets it too.
    reply.transportOk = !reply.stopped;
  } else if (!reply.stopped) {
    reply.error = transportText(request.errorPrefix, code, detail, request.timeoutSeconds, request.errorDetail);
  }
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace norvel::http
