// The loopback front door: the renderer in an ordinary browser talks to the
// session over HTTP on 127.0.0.1, with a random per-run token.
//
// Routes: POST /api/dispatch (an event in, the reply out), GET /api/events
// (server-sent "refresh" pushes), GET /api/host ({"desktop":false}: the
// renderer takes its browser fallbacks), anything else: the renderer's files.
//
// Connections are read by one event loop until their request head is whole
// (within a deadline, a bounded size, a bounded number of waiting
// connections); only a head that passes every check reaches a worker, so
// clients that send slowly or without the token hold no worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "shell/session.h"

namespace httplib {
class Server;
}

namespace norvel::server {

struct ServerOptions {
  int port = 0;       // 0: a free port chosen by the system
  std::string uiDir;  // the renderer's build; empty: defaultUiDir()
  std::size_t maxBodyBytes = 32u << 20;  // a 12 MiB map pack, escaped inside the event
  // How long a new connection may take to send its whole request head.
  std::chrono::milliseconds headTimeout{10'000};
  // Connections waiting for a head (new or idle between requests); past it,
  // the oldest one is dropped for the newcomer.
  std::size_t maxWaitingConnections = 256;
};

// $NORVEL_UI_DIR when set, else the ui/dist folder of the source tree.
std::string defaultUiDir();

class LoopbackServer {
 public:
  // Binds 127.0.0.1:port; throws std::runtime_error with a French message
  // when the port cannot be had.
  LoopbackServer(Session& session, ServerOptions options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address to open: http://127.0.0.1:PORT/?token=TOKEN
  std::string url() const;

  // Serves until stop(), then waits for the requests in progress; returns at
  // once when stop() came first. It must have returned before destruction.
  void run();
  // Any thread (not a signal handler), any time, more than once; does not wait.
  void stop();

 private:
  struct PushChannel;  // shared with the session's push handler
  class Front;         // the listening socket, the head reader and the workers
  void installRoutes();

  Session& session_;
  ServerOptions options_;
  std::string uiDir_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<Front> front_;
  std::shared_ptr<PushChannel> push_;
  std::mutex dispatchMutex_;  // the session runs one event at a time
};

}  // namespace norvel::server
