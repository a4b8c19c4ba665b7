// A PostgreSQL server of the program's own (tests, benchmark): a cluster made with initdb in a
// scratch folder, listening on a socket in that folder only (no network),
// stopped and removed when the program ends.
#pragma once

#include <string>

namespace norvel::bench {

class PostgresServer {
 public:
  // Started at the first call; the same for the rest of the program.
  static PostgresServer& shared();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool running() const { return running_; }
  const std::string& failure() const { return failure_; }
  // A new, empty database: its connection string (no password: the socket
  // is reachable by this user alone).
  std::string newDatabase();

 private:
  PostgresServer();
  std::string dir_, bin_, failure_;
  std::string as_;  // the command prefix that runs a program as the server's user
  bool running_ = false;
  int databases_ = 0;
};

}  // namespace norvel::bench
