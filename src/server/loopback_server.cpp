#include "server/loopback_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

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

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr int kMaxStreams = 8;     // each open event stream holds a worker
constexpr std::size_t kWorkers = kMaxStreams + 8;
constexpr std::size_t kMaxPathBytes = 1024;

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'; "
    "object-src 'none'; base-uri 'none'";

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

// The library's server, with a stop that also works before listening began
// (its own stop() does nothing until the accept loop runs).
class HttpServer final : public httplib::Server {
 public:
  void closeListener() {
    const auto sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }
};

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
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  http.set_address_family(AF_INET);
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second
  // process share the port.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_payload_max_length(options_.maxBodyBytes);
  http.set_keep_alive_timeout(2);  // an idle browser connection delays the shutdown this long at most
  installRoutes();

  if (options_.port == 0) {
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("Impossible d’ouvrir un port local pour le serveur.");
  } else {
    if (!http.bind_to_port("127.0.0.1", options_.port))
      throw std::runtime_error("Le port " + std::to_string(options_.port) +
                               " est déjà utilisé ou indisponible sur 127.0.0.1.");
    port_ = options_.port;
  }
}

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void LoopbackServer::run() { http_->listen_after_bind(); }

void LoopbackServer::stop() {
  push_->close();
  static_cast<HttpServer&>(*http_).closeListener();
}

void LoopbackServer::installRoutes() {
  auto& http = *http_;

  http.set_default_headers({
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  });

  // Every request: the right Host (DNS rebinding), no foreign page behind it,
  // and the token.
  http.set_pre_routing_handler([this](const Request& req, Response& res) {
    const std::string port = std::to_string(port_);
    const std::string host = req.get_header_value("Host");
    if (req.get_header_value_count("Host") != 1 || (host != "127.0.0.1:" + port && host != "localhost:" + port)) {
      refuse(res, 403, "Accès refusé : adresse d’hôte non autorisée.");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::size_t origins = req.get_header_value_count("Origin");
    const std::string origin = req.get_header_value("Origin");
    if (origins > 1 ||
        (origins == 1 && origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)) {
      refuse(res, 403, "Accès refusé : origine non autorisée.");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Another port of 127.0.0.1 is "same-site": only our own pages and typed
    // addresses may come in.
    if (req.has_header("Sec-Fetch-Site")) {
      const std::string site = req.get_header_value("Sec-Fetch-Site");
      if (site != "same-origin" && site != "none") {
        refuse(res, 403, "Accès refusé : requête venant d’un autre site.");
        return httplib::Server::HandlerResponse::Handled;
      }
    }

    const std::string cookieName = "norvel_token_" + port;
    bool explicitToken = false;
    for (std::size_t i = 0, n = req.get_param_value_count("token"); i < n && !explicitToken; ++i)
      explicitToken = sameSecret(req.get_param_value("token", i), token_);
    for (std::size_t i = 0, n = req.get_header_value_count("X-Norvel-Token"); i < n && !explicitToken; ++i)
      explicitToken = sameSecret(req.get_header_value("X-Norvel-Token", i), token_);
    bool cookieToken = false;
    for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n && !cookieToken; ++i) {
      const std::string cookies = req.get_header_value("Cookie", i);
      if (auto v = cookieValue(cookies, cookieName)) cookieToken = sameSecret(*v, token_);
    }
    // The cookie opens pages and their files (a reload has no token in its
    // address); API calls name the token themselves.
    if (!explicitToken && !(cookieToken && !isApiPath(req.path))) {
      refuse(res, 403, "Accès refusé : jeton d’accès absent ou invalide. Ouvrez l’adresse affichée au démarrage de NORVEL Maraîchage Pro.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (explicitToken && !cookieToken && !isApiPath(req.path))
      res.set_header("Set-Cookie", cookieName + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    return httplib::Server::HandlerResponse::Unhandled;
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
