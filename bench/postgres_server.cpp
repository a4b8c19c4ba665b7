/*
 * Runs a throwaway PostgreSQL server for the life of the process and hands out databases on it.
 * The constructor finds the programs, makes a private folder under /tmp, clears servers left by
 * dead processes, then runs initdb and pg_ctl; a step that fails leaves its reason in failure_ and
 * running_ unset. newDatabase depends on running_, and the destructor uses the same folder and
 * command prefix to stop the server and delete its files.
 */
#include "bench/postgres_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace norvel::bench {

namespace {

// Debian keeps the server's programs under /usr/lib/postgresql/N/bin.
std::string serverPrograms() {
  namespace fs = std::filesystem;
  if (const char* bin = std::getenv("NORVEL_PG_BIN")) return bin;
  std::string best;
  int version = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/usr/lib/postgresql", ec), end; !ec && it != end; it.increment(ec)) {
    // atoi gives 0 for a name that is not a number, which never beats the starting version.
    // Comparing as numbers puts 16 above 9, where text order would not.
    const int v = std::atoi(it->path().filename().c_str());
    if (v > version && fs::exists(it->path() / "bin" / "initdb", ec)) {
      version = v;
      best = (it->path() / "bin").string();
    }
  }
  return best;
}

// A test program that died (a crash, a kill) left its server: stopped here.
void stopOrphans(const std::string& bin, const std::string& as) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it("/tmp", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("norvel-pg-")) continue;
    std::ifstream owner(it->path() / "owner");
    int pid = 0;
    // Signal 0 delivers nothing and only tests the pid. A folder with no readable owner is
    // skipped, which covers this process's own: its owner file is written after this sweep.
    if (!(owner >> pid) || pid <= 0 || ::kill(pid, 0) == 0) continue;
    const std::string stop = as + bin + "/pg_ctl -D " + it->path().string() + "/data -m immediate -w stop >/dev/null 2>&1";
    (void)std::system(stop.c_str());
    fs::remove_all(it->path(), ec);
  }
}

}  // namespace

PostgresServer& PostgresServer::shared() {
  static PostgresServer server;
  return server;
}

PostgresServer::PostgresServer() {
  bin_ = serverPrograms();
  if (bin_.empty()) {
    failure_ = "PostgreSQL est introuvable (/usr/lib/postgresql/N/bin) : lancez ./scripts/setup.";
    return;
  }
  char name[] = "/tmp/norvel-pg-XXXXXX";
  if (!::mkdtemp(name)) {
    failure_ = "dossier temporaire impossible";
    return;
  }
  dir_ = name;
  // The server refuses to run as root: it then runs as nobody, in a folder of its own.
  std::string& as = as_;
  // initdb has to create its data directory here as nobody, hence the change of owner.
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      failure_ = "l'utilisateur nobody est introuvable";
      return;
    }
    as = "setpriv --reuid=nobody --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
  }
  // From a folder the server's user can enter (the caller's may be a private one).
  as = "cd " + dir_ + " && " + as;
  stopOrphans(bin_, as);
  std::ofstream(dir_ + "/owner") << ::getpid();
  const std::string data = dir_ + "/data";
  const std::string init = as + bin_ + "/initdb -D " + data + " -U norvel -A trust -E UTF8 --locale=C.UTF-8 -N >" +
                           dir_ + "/initdb.log 2>&1";
  if (std::system(init.c_str()) != 0) {
    std::ifstream log(dir_ + "/initdb.log");
    failure_ = "initdb a échoué : " + std::string(std::istreambuf_iterator<char>(log), {});
    return;
  }
  // Without a listen address the server is reached only through its socket in dir_, so port 5432
  // can be used by several servers at once. -w waits until it is ready, which is what running_
  // then stands for. Durability is turned off because the data is thrown away.
  const std::string start = as + bin_ + "/pg_ctl -D " + data + " -l " + dir_ + "/server.log -w -o \"-k " + dir_ +
                            " -p 5432 -c listen_addresses='' -c fsync=off -c synchronous_commit=off "
                            "-c full_page_writes=off\" start >/dev/null 2>&1";
  if (std::system(start.c_str()) != 0) {
    std::ifstream log(dir_ + "/server.log");
    failure_ = "le serveur PostgreSQL ne démarre pas : " + std::string(std::istreambuf_iterator<char>(log), {});
    return;
  }
  running_ = true;
}

PostgresServer::~PostgresServer() {
  if (dir_.empty()) return;
  if (running_) {
    const std::string stop = as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1";
    (void)std::system(stop.c_str());
  }
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string PostgresServer::newDatabase() {
  if (!running_) return {};
  const std::string base = "host=" + dir_ + " port=5432 user=norvel";
  // The pid and a counter keep names apart: process 4321 gets essai4321_1, then essai4321_2 if the
  // counter starts at 0.
  const std::string db = "essai" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  PGconn* c = PQconnectdb((base + " dbname=postgres").c_str());
  PGresult* r = PQexec(c, ("CREATE DATABASE " + db).c_str());
  PQclear(r);
  PQfinish(c);
  return base + " dbname=" + db;
}

}  // namespace norvel::bench
