#include "server/loopback_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace norvel::server {

// Wakes the open event streams: a counter of pushes, and the end of the run.
struct LoopbackServer::PushChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t pushes = 0;
  int streams = 0;
  bool closed = false;

  void push() {
    {
      std::lock_guard lock(mutex);
      ++pushes;
    }
    changed.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    changed.notify_all();
  }
};

namespace {

using httplib::Request;
using httplib::Response;
using Clock = std::chrono::steady_clock;

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr int kMaxStreams = 8;     // each open event stream holds a worker
constexpr std::size_t kWorkers = kMaxStreams + 8;
constexpr std::size_t kMaxPathBytes = 1024;

// An idle connection waits this long for its next request (the browser opens
// another when it is gone).
constexpr auto kKeepAlive = std::chrono::seconds(5);
constexpr std::size_t kKeepAliveRequests = 100;
// A worker reading a body or writing an answer waits this long for each step,
// and reads a body for this long at most.
constexpr auto kReadTimeout = std::chrono::seconds(5);
constexpr auto kWriteTimeout = std::chrono::seconds(5);
constexpr auto kBodyDeadline = std::chrono::seconds(30);
// A refusal is sent, then what the client still sends is read and dropped
// (closing on unread bytes could reset the connection before the refusal is
// read), this long and this much at most.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr std::size_t kMaxDrainBytes = 1u << 20;
constexpr std::size_t kMaxHeadBytes = 64u << 10;
constexpr std::size_t kMaxRequestLineBytes = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;

constexpr std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
     "img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'; "
     "object-src 'none'; base-uri 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

constexpr const char* kNotBuiltPage =
    "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
    "<title>NORVEL Maraîchage Pro</title>"
    "<style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:4rem auto;padding:0 1rem;"
    "color:#2d2a26;line-height:1.5}code{background:#f1ece3;padding:.1rem .35rem;border-radius:4px}</style>"
    "</head><body><h1>Interface non construite</h1>"
    "<p>Le serveur local de NORVEL Maraîchage Pro fonctionne, mais l’interface web n’a pas encore "
    "été construite.</p>"
    "<p>Depuis le dossier du projet, lancez <code>./scripts/build-ui</code>, puis rechargez cette page.</p>"
    "</body></html>\n";

// The library's request handling (parsing, routes, answers), driven on our
// own streams rather than by its accept loop.
class HttpServer final : public httplib::Server {
 public:
  // Reads one request from strm and answers it; false when the connection
  // cannot carry another one.
  bool serve(httplib::Stream& strm, bool closeAfter, bool& clientClosed) {
    return process_request(strm, closeAfter, clientClosed, nullptr);
  }
  // Streamed answers go on while the library believes it listens, and end
  // when it no longer does.
  void listening(bool on, int fd) { svr_sock_ = on ? fd : INVALID_SOCKET; }
};

// A trial of a request head: the routes' checks run on it in memory, before
// any worker is given the connection.
struct Probe {
  bool requestLineOnly = false;
  bool reached = false;  // the head was read and the checks ran
  bool admitted = false;
};
thread_local Probe* tlProbe = nullptr;

// A request head in memory; what the library answers to it is kept.
class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string in) : in_(std::move(in)) {}
  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, size);
    pos_ += size;
    return static_cast<ssize_t>(size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  std::string takeOutput() { return std::move(out_); }

 private:
  std::string in_;
  std::size_t pos_ = 0;
  std::string out_;
};

int millisUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// A connection handed to a worker: the bytes the head reader already took,
// then the socket. Waits end early when the server stops.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string buffered, int stopFd)
      : fd_(fd), stopFd_(stopFd), buf_(std::move(buffered)), readDeadline_(Clock::now() + kBodyDeadline) {}

  bool is_readable() const override {
    if (pos_ < buf_.size()) return true;
    return flush() && waitFor(POLLIN, Clock::now() + kReadTimeout);
  }
  bool is_writable() const override { return waitFor(POLLOUT, Clock::now() + kWriteTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (!flush()) return -1;
    if (pos_ == buf_.size() && !fill()) return failed_ ? -1 : 0;
    size = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, size);
    pos_ += size;
    return static_cast<ssize_t>(size);
  }

  // The library writes a response's head, then its body: the head waits for
  // the body's first bytes so that a reply leaves in one write (a client that
  // delays its acknowledgements would otherwise hold the second one back).
  ssize_t write(const char* ptr, size_t size) override {
    const std::string_view data(ptr, size);
    if (held_.empty() && data.starts_with("HTTP/1.") && data.ends_with("\r\n\r\n")) {
      held_.assign(data);
      return static_cast<ssize_t>(size);
    }
    if (!held_.empty()) {
      std::string both = std::move(held_);
      held_.clear();
      both.append(data);
      return sendAll(both) ? static_cast<ssize_t>(size) : -1;
    }
    return sendAll(data) ? static_cast<ssize_t>(size) : -1;
  }

  // A head alone (a reply without a body, "100 Continue") goes out as it is.
  bool flush() const {
    if (held_.empty()) return !failed_;
    std::string head = std::move(held_);
    held_.clear();
    return sendAll(head);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  bool failed() const { return failed_; }
  // Bytes read past the request: the start of the next one.
  std::string leftover() const { return buf_.substr(pos_); }

 private:
  bool fill() {
    buf_.clear();
    pos_ = 0;
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buf_.assign(chunk, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
          !waitFor(POLLIN, std::min(Clock::now() + kReadTimeout, readDeadline_))) {
        failed_ = true;
        return false;
      }
    }
  }

  bool waitFor(short events, Clock::time_point until) const {
    for (;;) {
      pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
      const int n = ::poll(fds, 2, millisUntil(until));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (fds[0].revents) return true;  // errors show on the next read or write
      return false;                     // the server stops
    }
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (get(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(addr.sin_port);
  }

  int fd_;
  bool sendAll(std::string_view data) const {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n >= 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT, Clock::now() + kWriteTimeout)) {
        failed_ = true;
        return false;
      }
    }
    return true;
  }

  int stopFd_;
  std::string buf_;
  mutable std::string held_;  // a response head waiting for its body
  std::size_t pos_ = 0;
  Clock::time_point readDeadline_;
  mutable bool failed_ = false;
};

// An answer written by the head reader itself, for what the library never sees.
std::string plainAnswer(int status, std::string_view reason, std::string_view text) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : kSecurityHeaders) out += std::string(name) + ": " + value + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\nContent-Type: ";
  out += kText;
  out += "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n";
  out += text;
  return out;
}

std::string randomToken() {
  std::array<unsigned char, 32> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("Impossible d’obtenir des octets aléatoires pour le jeton d’accès.");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0xf]);
  }
  return token;
}

// Compares without stopping at the first difference, so timing tells nothing.
bool sameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff = diff | static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    const std::string_view pair = trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return std::nullopt;
}

bool isApiPath(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

// The library adds headers, it never replaces them.
void setCaching(Response& res, const char* policy) {
  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", policy);
}

void refuse(Response& res, int status, std::string_view text) {
  res.status = status;
  setCaching(res, "no-store");
  res.set_content(std::string(text), kText);
}

constexpr std::string_view kNoToken =
    "Accès refusé : jeton d’accès absent ou invalide. Ouvrez l’adresse affichée au démarrage de NORVEL Maraîchage Pro.";

// Whether a request may go on to the routes; when not, res holds the refusal.
// With the request line alone, only what it shows is judged: a token in the
// address that is not ours.
bool admits(const Request& req, Response& res, std::string_view token, int serverPort, bool requestLineOnly) {
  const std::size_t queryTokens = req.get_param_value_count("token");
  bool explicitToken = false;
  for (std::size_t i = 0; i < queryTokens && !explicitToken; ++i)
    explicitToken = sameSecret(req.get_param_value("token", i), token);
  if (queryTokens > 0 && !explicitToken) {
    refuse(res, 403, kNoToken);
    return false;
  }
  if (requestLineOnly) return true;

  const std::string port = std::to_string(serverPort);
  const std::string host = req.get_header_value("Host");
  if (req.get_header_value_count("Host") != 1 || (host != "127.0.0.1:" + port && host != "localhost:" + port)) {
    refuse(res, 403, "Accès refusé : adresse d’hôte non autorisée.");
    return false;
  }
  const std::size_t origins = req.get_header_value_count("Origin");
  const std::string origin = req.get_header_value("Origin");
  if (origins > 1 || (origins == 1 && origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)) {
    refuse(res, 403, "Accès refusé : origine non autorisée.");
    return false;
  }
  // Another port of 127.0.0.1 is "same-site": only our own pages and typed
  // addresses may come in.
  if (req.has_header("Sec-Fetch-Site")) {
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site != "same-origin" && site != "none") {
      refuse(res, 403, "Accès refusé : requête venant d’un autre site.");
      return false;
    }
  }

  const std::string cookieName = "norvel_token_" + port;
  for (std::size_t i = 0, n = req.get_header_value_count("X-Norvel-Token"); i < n && !explicitToken; ++i)
    explicitToken = sameSecret(req.get_header_value("X-Norvel-Token", i), token);
  bool cookieToken = false;
  for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n && !cookieToken; ++i) {
    const std::string cookies = req.get_header_value("Cookie", i);
    if (auto v = cookieValue(cookies, cookieName)) cookieToken = sameSecret(*v, token);
  }
  // The cookie opens pages and their files (a reload has no token in its
  // address); API calls name the token themselves.
  if (!explicitToken && !(cookieToken && !isApiPath(req.path))) {
    refuse(res, 403, kNoToken);
    return false;
  }
  if (explicitToken && !cookieToken && !isApiPath(req.path))
    res.set_header("Set-Cookie", cookieName + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict");
  return true;
}

bool isJsonMediaType(std::string_view contentType) {
  const std::string_view media = trim(contentType.substr(0, contentType.find(';')));
  constexpr std::string_view kWanted = "application/json";
  if (media.size() != kWanted.size()) return false;
  for (std::size_t i = 0; i < media.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(media[i])) != kWanted[i]) return false;
  return true;
}

// The request path as a relative path under the renderer's folder, or nothing
// when it could leave it or name a hidden file. The path is already decoded.
std::optional<fs::path> safeRelativePath(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > kMaxPathBytes) return std::nullopt;
  fs::path rel;
  std::size_t start = 1;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    start = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
    if (part.empty()) continue;
    if (part.front() == '.') return std::nullopt;  // ".", "..", dot files
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    rel /= fs::path(std::string(part));
  }
  return rel;
}

std::string mimeType(const fs::path& file) {
  std::string ext = file.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return kJson;
  if (ext == ".webmanifest") return "application/manifest+json; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".txt") return kText;
  return "application/octet-stream";
}

// A regular file that really lies under root (symbolic links resolved).
std::optional<fs::path> fileUnder(const fs::path& root, const fs::path& rel) {
  std::error_code ec;
  const fs::path full = fs::canonical(root / rel, ec);
  if (ec) return std::nullopt;
  const auto inside = full.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  return full;
}

bool readFile(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

// The listening socket, one thread that reads request heads for every
// connection, and the workers that answer the heads that passed.
class LoopbackServer::Front {
 public:
  Front(HttpServer& http, const ServerOptions& options, int port) : http_(http), options_(options) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // SO_REUSEADDR only: SO_REUSEPORT would let a second process share the port.
    int yes = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      closeFds();
      if (port == 0) throw std::runtime_error("Impossible d’ouvrir un port local pour le serveur.");
      throw std::runtime_error("Le port " + std::to_string(port) + " est déjà utilisé ou indisponible sur 127.0.0.1.");
    }
    port_ = ntohs(addr.sin_port);
    http_.listening(true, listener_);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wakeFd_ < 0 || stopFd_ < 0 || !watch(listener_, EPOLLIN) || !watch(wakeFd_, EPOLLIN) ||
        !watch(stopFd_, EPOLLIN)) {
      closeFds();
      throw std::runtime_error("Impossible de préparer le serveur local.");
    }
  }
  ~Front() {
    for (auto& [fd, c] : waiting_) ::close(fd);
    closeFds();
  }
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  int port() const { return port_; }

  void stop() {
    stopping_ = true;
    http_.listening(false, -1);
    const std::uint64_t one = 1;
    // Never read: it stays readable, so every wait sees it.
    [[maybe_unused]] const auto n = ::write(stopFd_, &one, sizeof one);
  }

  void run() {
    if (stopping_) return;
    httplib::ThreadPool pool(kWorkers);
    pool_ = &pool;
    std::array<epoll_event, 64> events{};
    while (!stopping_) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), nextTimeout());
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n && !stopping_; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == listener_) acceptAll();
        else if (fd == wakeFd_) takeBack();
        else if (fd != stopFd_) ready(fd, events[static_cast<std::size_t>(i)].events);
      }
      expire();
    }
    ::close(listener_);
    listener_ = -1;
    for (auto& [fd, c] : waiting_) ::close(fd);
    waiting_.clear();
    pool.shutdown();  // the requests in progress end; event streams were told to close
    pool_ = nullptr;
    std::lock_guard lock(returnedMutex_);
    for (auto& r : returned_) ::close(r.fd);
    returned_.clear();
  }

 private:
  enum class Phase { Head, Refusing, Draining };
  struct Waiting {
    std::string in;               // what came of the request so far
    std::size_t lineEnd = 0;      // end of the request line, once checked
    std::size_t scanFrom = 0;     // where the search for the head's end resumes
    std::string out;              // a refusal on its way
    std::size_t sent = 0;
    std::size_t drained = 0;
    std::size_t served = 0;       // requests answered on this connection
    Phase phase = Phase::Head;
    Clock::time_point since;
    Clock::time_point deadline;
  };
  struct Returned {
    int fd;
    std::string leftover;
    std::size_t served;
  };

  bool watch(int fd, std::uint32_t events, int op = EPOLL_CTL_ADD) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return ::epoll_ctl(epoll_, op, fd, &ev) == 0;
  }

  void closeFds() {
    for (int* fd : {&listener_, &epoll_, &wakeFd_, &stopFd_})
      if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
  }

  int nextTimeout() const {
    std::optional<Clock::time_point> next = acceptPausedUntil_;
    for (const auto& [fd, c] : waiting_)
      if (!next || c.deadline < *next) next = c.deadline;
    return next ? millisUntil(*next) : -1;
  }

  void acceptAll() {
    // A batch at a time: a flood of connections does not starve the others.
    for (int batch = 0; batch < 64; ++batch) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && !dropOldest()) {
          // No descriptor to be had: stop accepting a moment rather than spin.
          watch(listener_, 0, EPOLL_CTL_MOD);
          acceptPausedUntil_ = Clock::now() + std::chrono::milliseconds(100);
        }
        return;
      }
      // Replies are whole when written: no waiting for the client's acknowledgement.
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      if (waiting_.size() >= options_.maxWaitingConnections) dropOldest();
      const auto now = Clock::now();
      add(fd, {.since = now, .deadline = now + options_.headTimeout});
    }
  }

  void add(int fd, Waiting w) {
    if (!watch(fd, EPOLLIN)) {
      ::close(fd);
      return;
    }
    auto& c = waiting_.insert_or_assign(fd, std::move(w)).first->second;
    if (!c.in.empty()) advance(fd, c);
  }

  void drop(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    waiting_.erase(fd);
  }

  // Makes room: the connection that has waited longest goes, unanswered.
  bool dropOldest() {
    auto oldest = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
      if (oldest == waiting_.end() || it->second.since < oldest->second.since) oldest = it;
    if (oldest == waiting_.end()) return false;
    drop(oldest->first);
    return true;
  }

  // Connections a worker is done with, back to wait for their next request.
  void takeBack() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
    std::vector<Returned> back;
    {
      std::lock_guard lock(returnedMutex_);
      back.swap(returned_);
    }
    const auto now = Clock::now();
    for (auto& r : back) {
      if (waiting_.size() >= options_.maxWaitingConnections) dropOldest();
      add(r.fd, {.in = std::move(r.leftover), .served = r.served, .since = now, .deadline = now + kKeepAlive});
    }
  }

  void ready(int fd, std::uint32_t events) {
    const auto found = waiting_.find(fd);
    if (found == waiting_.end()) return;
    Waiting& c = found->second;
    if (c.phase == Phase::Refusing && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
      flush(fd, c);
      return;
    }
    if (c.phase != Phase::Head) {
      drain(fd, c);
      return;
    }
    char chunk[16384];
    bool ended = false;  // the client sent all it will
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        c.in.append(chunk, static_cast<std::size_t>(n));
        if (c.in.size() > kMaxHeadBytes) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0) {
        drop(fd);
        return;
      }
      ended = true;
      break;
    }
    advance(fd, c);
    // A client that closed its side before a whole head came gets nothing
    // more; one whose head is whole is still answered.
    if (ended) {
      const auto still = waiting_.find(fd);
      if (still != waiting_.end() && still->second.phase == Phase::Head) drop(fd);
    }
  }

  // Checks what came: the request line as soon as it is whole, then the head.
  void advance(int fd, Waiting& c) {
    if (c.lineEnd == 0) {
      const auto newline = c.in.find('\n');
      if (newline == std::string::npos) {
        if (c.in.size() > kMaxRequestLineBytes) refuse(fd, c, judge(c.in + "\r\n", true).answer);
        return;
      }
      c.lineEnd = c.scanFrom = newline + 1;
      auto verdict = judge(c.in.substr(0, c.lineEnd) + "\r\n", true);
      if (!verdict.admitted) {
        refuse(fd, c, std::move(verdict.answer));
        return;
      }
    }
    // The head ends at the first empty line after the request line, as the
    // library reads it (lines that do not end with CRLF are skipped).
    std::optional<std::size_t> end;
    for (;;) {
      const auto newline = c.in.find('\n', c.scanFrom);
      if (newline == std::string::npos) break;
      const bool empty = newline == c.scanFrom + 1 && c.in[c.scanFrom] == '\r';
      c.scanFrom = newline + 1;
      if (empty) {
        end = c.scanFrom;
        break;
      }
    }
    if (!end) {
      if (c.in.size() > kMaxHeadBytes)
        refuse(fd, c, plainAnswer(431, "Request Header Fields Too Large", "En-têtes de requête trop volumineux."));
      return;
    }
    auto verdict = judge(c.in.substr(0, *end), false);
    if (!verdict.admitted) {
      refuse(fd, c, std::move(verdict.answer));
      return;
    }
    handOver(fd, c);
  }

  struct Verdict {
    bool admitted;
    std::string answer;  // when refused: what the library answered
  };
  // The library's own reading and the routes' own checks, on a head in memory.
  Verdict judge(std::string head, bool requestLineOnly) {
    Probe probe{.requestLineOnly = requestLineOnly};
    MemoryStream strm(std::move(head));
    bool clientClosed = false;
    tlProbe = &probe;
    try {
      http_.serve(strm, true, clientClosed);
    } catch (...) {
      probe.admitted = false;
    }
    tlProbe = nullptr;
    if (probe.reached && probe.admitted) return {true, {}};
    return {false, strm.takeOutput()};
  }

  void refuse(int fd, Waiting& c, std::string answer) {
    c.phase = Phase::Refusing;
    c.out = std::move(answer);
    c.sent = 0;
    c.deadline = Clock::now() + kLinger;
    flush(fd, c);
  }

  void flush(int fd, Waiting& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n = ::send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(fd, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
        return;
      }
      drop(fd);
      return;
    }
    ::shutdown(fd, SHUT_WR);
    c.phase = Phase::Draining;
    watch(fd, EPOLLIN, EPOLL_CTL_MOD);
  }

  void drain(int fd, Waiting& c) {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        c.drained += static_cast<std::size_t>(n);
        if (c.drained > kMaxDrainBytes) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n == 0 && c.phase == Phase::Refusing) {
        watch(fd, EPOLLOUT, EPOLL_CTL_MOD);  // the refusal still goes out
        return;
      }
      break;
    }
    drop(fd);
  }

  void expire() {
    const auto now = Clock::now();
    if (acceptPausedUntil_ && *acceptPausedUntil_ <= now) {
      acceptPausedUntil_.reset();
      watch(listener_, EPOLLIN, EPOLL_CTL_MOD);
    }
    std::vector<int> late;
    for (const auto& [fd, c] : waiting_)
      if (c.deadline <= now) late.push_back(fd);
    for (int fd : late) {
      Waiting& c = waiting_.at(fd);
      if (c.phase == Phase::Head && !c.in.empty())
        refuse(fd, c, plainAnswer(408, "Request Timeout", "Délai dépassé : la requête n’est pas arrivée à temps."));
      else
        drop(fd);  // idle, or its refusal had its time
    }
  }

  void handOver(int fd, Waiting& c) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    std::string in = std::move(c.in);
    const std::size_t served = c.served;
    waiting_.erase(fd);
    pool_->enqueue([this, fd, in = std::move(in), served]() mutable { answer(fd, std::move(in), served); });
  }

  // On a worker: one request answered, then the connection goes back to wait
  // for the next one, or is closed.
  void answer(int fd, std::string in, std::size_t served) {
    ConnectionStream strm(fd, std::move(in), stopFd_);
    const bool last = stopping_ || served + 1 >= kKeepAliveRequests;
    bool clientClosed = false;
    bool ok = false;
    try {
      ok = http_.serve(strm, last, clientClosed);
    } catch (...) {
      ok = false;
    }
    if (!strm.flush()) ok = false;
    if (!ok || last || clientClosed || strm.failed() || stopping_) {
      ::close(fd);
      return;
    }
    {
      std::lock_guard lock(returnedMutex_);
      returned_.push_back({fd, strm.leftover(), served + 1});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  }

  HttpServer& http_;
  const ServerOptions& options_;
  int port_ = 0;
  int listener_ = -1;
  int epoll_ = -1;
  int wakeFd_ = -1;
  int stopFd_ = -1;
  std::atomic<bool> stopping_{false};
  httplib::ThreadPool* pool_ = nullptr;
  std::unordered_map<int, Waiting> waiting_;
  std::optional<Clock::time_point> acceptPausedUntil_;
  std::mutex returnedMutex_;
  std::vector<Returned> returned_;
};

std::string defaultUiDir() {
  if (const char* env = std::getenv("NORVEL_UI_DIR"); env && *env) return env;
#ifdef NORVEL_UI_DIST_DIR
  return NORVEL_UI_DIST_DIR;
#else
  return "ui/dist";
#endif
}

LoopbackServer::LoopbackServer(Session& session, ServerOptions options)
    : session_(session),
      options_(std::move(options)),
      uiDir_(options_.uiDir.empty() ? defaultUiDir() : options_.uiDir),
      token_(randomToken()),
      http_(std::make_unique<HttpServer>()),
      push_(std::make_shared<PushChannel>()) {
  if (options_.port < 0 || options_.port > 65535)
    throw std::runtime_error("Numéro de port invalide : " + std::to_string(options_.port) + ".");
  // The session outlives nothing here: its workers may still push after the
  // server is gone, so they hold the channel, never the server.
  session_.setPushHandler([channel = push_] { channel->push(); });

  auto& http = *http_;
  http.set_payload_max_length(options_.maxBodyBytes);
  // What the answers announce; the head reader keeps an idle connection this long.
  http.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kKeepAlive).count());
  http.set_keep_alive_max_count(kKeepAliveRequests);
  installRoutes();
  front_ = std::make_unique<Front>(static_cast<HttpServer&>(http), options_, options_.port);
  port_ = front_->port();
}

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void LoopbackServer::run() { front_->run(); }

void LoopbackServer::stop() {
  push_->close();
  front_->stop();
}

void LoopbackServer::installRoutes() {
  auto& http = *http_;

  httplib::Headers security;
  for (const auto& [name, value] : kSecurityHeaders) security.emplace(name, value);
  http.set_default_headers(std::move(security));

  // Every request: the token (a wrong one in the address is refused from the
  // request line alone), the right Host (DNS rebinding), no foreign page
  // behind it. The head reader runs the same checks before a worker is used.
  http.set_pre_routing_handler([this](const Request& req, Response& res) {
    Probe* probe = tlProbe;
    if (probe) probe->reached = true;
    const bool admitted = admits(req, res, token_, port_, probe && probe->requestLineOnly);
    if (probe) {
      probe->admitted = admitted;
      return httplib::Server::HandlerResponse::Handled;
    }
    return admitted ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
  });


  // French texts for the errors the library answers by itself.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* text = res.status == 404   ? "Introuvable."
                       : res.status == 413 ? "Requête trop volumineuse."
                       : res.status == 414 ? "Adresse trop longue."
                       : res.status >= 500 ? "Erreur interne du serveur local."
                                           : "Requête invalide.";
    setCaching(res, "no-store");
    res.set_content(text, kText);
    return httplib::Server::HandlerResponse::Handled;
  }));

  http.Post("/api/dispatch", [this](const Request& req, Response& res) {
    setCaching(res, "no-store");
    if (!isJsonMediaType(req.get_header_value("Content-Type"))) {
      refuse(res, 415, "Type de contenu non pris en charge : envoyez du JSON (application/json).");
      return;
    }
    auto event = Json::parse(req.body);
    if (!event || !event->isObject()) {
      refuse(res, 400, "Requête invalide : le corps doit être un objet JSON.");
      return;
    }
    try {
      std::string body;
      {
        std::lock_guard lock(dispatchMutex_);
        body = session_.dispatch(*event).stringify();
      }
      res.set_content(std::move(body), kJson);
    } catch (const std::exception& e) {
      std::cerr << "norvel-maraichage : erreur pendant le traitement d’un événement : " << e.what() << "\n";
      refuse(res, 500, "Erreur interne du serveur local.");
    }
  });

  http.Get("/api/host", [](const Request&, Response& res) {
    setCaching(res, "no-store");
    res.set_content(R"({"desktop":false})", kJson);
  });

  http.Get("/api/events", [this](const Request&, Response& res) {
    auto channel = push_;
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(channel->mutex);
      if (channel->closed) {
        refuse(res, 503, "Le serveur local s’arrête.");
        return;
      }
      if (channel->streams >= kMaxStreams) {
        refuse(res, 503, "Trop de canaux de notification ouverts ; fermez des onglets de NORVEL Maraîchage Pro.");
        return;
      }
      ++channel->streams;
      seen = channel->pushes;
    }
    setCaching(res, "no-store");
    auto opened = std::make_shared<bool>(false);
    // Exactly this type, which the library never compresses: a compressor
    // would hold the pushes back.
    res.set_chunked_content_provider(
        "text/event-stream",
        [channel, opened, seen](std::size_t, httplib::DataSink& sink) mutable {
          if (!*opened) {
            *opened = true;  // the first bytes open the stream on the page's side
            static constexpr std::string_view kHello = "retry: 2000\n\n";
            return sink.write(kHello.data(), kHello.size());
          }
          std::unique_lock lock(channel->mutex);
          channel->changed.wait_for(lock, kHeartbeat, [&] { return channel->closed || channel->pushes != seen; });
          if (channel->closed) {
            lock.unlock();
            sink.done();
            return true;
          }
          // Several pushes in a row make one refresh: the page asks for the whole screen.
          const bool pushed = channel->pushes != seen;
          seen = channel->pushes;
          lock.unlock();
          const std::string_view message = pushed ? "data: refresh\n\n" : ": ping\n\n";
          return sink.write(message.data(), message.size());  // false once the page has gone
        },
        [channel](bool) {
          std::lock_guard lock(channel->mutex);
          --channel->streams;
        });
  });

  http.Get(".*", [this](const Request& req, Response& res) {
    if (isApiPath(req.path)) {
      refuse(res, 404, "Introuvable.");
      return;
    }
    const auto rel = safeRelativePath(req.path);
    if (!rel) {
      refuse(res, 404, "Introuvable.");
      return;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(uiDir_, ec);
    // Addresses of the page itself (no extension) all get the page.
    const bool pageAddress = rel->empty() || !rel->filename().has_extension();
    std::optional<fs::path> file;
    if (!ec && !rel->empty()) file = fileUnder(root, *rel);
    if (!file && pageAddress) {
      if (!ec) file = fileUnder(root, "index.html");
      if (!file) {
        res.status = 503;
        setCaching(res, "no-store");
        res.set_content(kNotBuiltPage, "text/html; charset=utf-8");
        return;
      }
    }
    std::string body;
    if (!file || !readFile(*file, body)) {
      refuse(res, 404, "Introuvable.");
      return;
    }
    setCaching(res, "no-cache");
    res.set_content(std::move(body), mimeType(*file));
  });
}

}  // namespace norvel::server
