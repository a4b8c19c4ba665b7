// The loopback server's request handling, from the socket: the head reader,
// the checks (token, Host, Origin), the routes and the dispatch into the
// session. "@TOKEN@" and "@PORT@" in the input stand for this run's token and
// port, so that requests can pass the checks and reach the routes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "decision/weather_http.h"
#include "fuzz_support.h"
#include "server/loopback_server.h"
#include "shell/session.h"

namespace {

using namespace norvel;

struct Running {
  Session session;
  server::LoopbackServer server;
  std::thread thread;
  static server::ServerOptions options() {
    const std::string ui = fuzz::fixture().folder + "/ui";
    std::filesystem::create_directories(ui);
    std::ofstream(ui + "/index.html") << "<!doctype html><title>NORVEL</title>";
    // A head never completed is dropped quickly: the next input is not kept waiting.
    return {.uiDir = ui, .headTimeout = std::chrono::milliseconds(200)};
  }
  Running()
      : session(*fuzz::fixture().store, fuzz::fixture().time()),
        server(session, options()),
        thread([this] { server.run(); }) {}
};

void replaceAll(std::string& s, std::string_view from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Running* running = [] {
    weather::setServiceHosts("http://127.0.0.1:9", "http://127.0.0.1:9");  // never the public services
    return new Running();
  }();
  std::string request(reinterpret_cast<const char*>(data), size);
  replaceAll(request, "@TOKEN@", running->server.token());
  replaceAll(request, "@PORT@", std::to_string(running->server.port()));

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(running->server.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Closed by a reset: tens of thousands of runs must not use up the local
  // ports in TIME_WAIT.
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  // Local ports can run short for a moment after tens of thousands of
  // connections: a refused connection is tried again; a server that stays
  // gone is a fault.
  int tries = 0;
  while (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (++tries == 200) {
      std::fprintf(stderr, "connexion au serveur impossible : %s\n", std::strerror(errno));
      std::abort();
    }
    ::close(fd);
    ::usleep(10000);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // The answer, until the server closes (an event stream is left after 0.3 s).
  char buf[16384];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 300) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
  return 0;
}
