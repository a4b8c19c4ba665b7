// Launch to first painted screen, and memory of the running window, for the
// application beside a bare WebKitGTK window showing a one-line page, in the
// same run and on the same private X server (Xvfb).
//
//   norvel-bench-desktop [--rounds N]
//
// Memory is the whole process tree (the UI process and WebKit's web and
// network processes): resident (RSS) and proportional (PSS, shared pages
// divided among their users), read one second after the first paint. The
// bare window also loads the interface's own files, which tells the cost of
// the page apart from the cost of the application around it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& extraEnv, bool extraFd3 = false) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!extraEnv.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
  }
  for (const auto& [k, v] : extraEnv) env.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pipefd[1], extraFd3 ? 3 : STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (extraFd3) {  // the X server: only its display number matters
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  Child c;
  const int e = posix_spawnp(&c.pid, cargv[0], &files, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&files);
  ::close(pipefd[1]);
  if (e != 0) {
    ::close(pipefd[0]);
    throw std::runtime_error("impossible de lancer " + argv[0]);
  }
  c.out = pipefd[0];
  return c;
}

// Reads lines until one equals want; false on end of output or timeout.
bool waitForLine(int fd, const std::string& want, std::chrono::seconds timeout, std::string* line = nullptr) {
  std::string buffer;
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (::poll(&p, 1, std::max(ms, 1)) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      const std::string got = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (want.empty() || got == want) {
        if (line) *line = got;
        return true;
      }
    }
  }
  return false;
}

std::vector<pid_t> processTree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent)
      if (std::find(tree.begin(), tree.end(), ppid) != tree.end() && std::find(tree.begin(), tree.end(), pid) == tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
  }
  return tree;
}

// Kilobytes of a field of /proc/PID/smaps_rollup ("Rss:", "Pss:").
long rollup(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return 0;
}

struct Sample {
  double paintMs = 0;
  long rssKb = 0, pssKb = 0;
  int processes = 0;
};

std::optional<Sample> measure(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  const auto start = Clock::now();
  Child c = spawn(argv, env);
  Sample s;
  const bool painted = waitForLine(c.out, "first-paint", std::chrono::seconds(60));
  s.paintMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (painted) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (pid_t p : processTree(c.pid)) {
      s.rssKb += rollup(p, "Rss:");
      s.pssKb += rollup(p, "Pss:");
      ++s.processes;
    }
  }
  ::kill(c.pid, SIGTERM);
  int status;
  ::waitpid(c.pid, &status, 0);
  ::close(c.out);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its web processes follow it out
  if (!painted) return std::nullopt;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  const fs::path work = fs::temp_directory_path() / ("norvel-bench-desktop-" + std::to_string(::getpid()));
  fs::create_directories(work / "home");

  Child xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, true);
  std::string display;
  if (!waitForLine(xvfb.out, "", std::chrono::seconds(15), &display)) {
    std::cerr << "norvel-bench-desktop : Xvfb ne démarre pas\n";
    return 1;
  }
  display = ":" + display;
  // The X server goes with this program, whatever way it ends.
  struct StopServer {
    pid_t pid;
    ~StopServer() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stopServer{xvfb.pid};

  const std::map<std::string, std::string> common = {
      {"DISPLAY", display}, {"HOME", (work / "home").string()}, {"XDG_CACHE_HOME", (work / "cache").string()},
      {"XDG_CONFIG_HOME", (work / "config").string()}, {"WAYLAND_DISPLAY", ""}};
  auto with = [&](std::map<std::string, std::string> extra) {
    extra.insert(common.begin(), common.end());
    return extra;
  };
  struct Subject {
    std::string name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::vector<Sample> samples;
  };
  std::vector<Subject> subjects = {
      {"fenêtre WebKitGTK nue (une ligne)", {NORVEL_BARE_WINDOW}, with({}), {}},
      // The same bare window with the interface's files and no application:
      // what the page itself costs (it shows its splash, then "hors ligne").
      {"fenêtre nue + interface (écran d’accueil)", {NORVEL_BARE_WINDOW, "file://" NORVEL_UI_DIST "/index.html"},
       with({{"NORVEL_BENCH_PAINT", ".splash"}}), {}},
      {"application : écran d’accueil", {NORVEL_APP_BINARY, "--data-dir", (work / "data").string()},
       with({{"NORVEL_BENCH_PAINT", ".splash"}}), {}},
      {"application : premier écran", {NORVEL_APP_BINARY, "--data-dir", (work / "data").string()},
       with({{"NORVEL_BENCH_PAINT", ".nav-item"}}), {}},
  };
  // One launch first, not counted: the store is created and the files are in the cache.
  for (auto& s : subjects) measure(s.argv, s.env);
  for (int r = 0; r < rounds; ++r)
    for (auto& s : subjects) {
      auto sample = measure(s.argv, s.env);
      if (!sample) {
        std::cerr << "norvel-bench-desktop : pas de première image pour « " << s.name << " »\n";
        fs::remove_all(work);
        return 1;
      }
      s.samples.push_back(*sample);
    }
  fs::remove_all(work);

  const std::string heading = "médianes sur " + std::to_string(rounds) + " lancements";
  std::printf("%-46s %14s %12s %12s %10s\n", heading.c_str(), "1re image (ms)",
              "RSS (Mio)", "PSS (Mio)", "processus");
  std::vector<double> paint(subjects.size()), rss(subjects.size()), pss(subjects.size());
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    std::vector<double> p, r, q;
    for (const auto& s : subjects[i].samples) {
      p.push_back(s.paintMs);
      r.push_back(s.rssKb / 1024.0);
      q.push_back(s.pssKb / 1024.0);
    }
    paint[i] = median(p), rss[i] = median(r), pss[i] = median(q);
    std::printf("%-46s %14.0f %12.1f %12.1f %10d\n", subjects[i].name.c_str(), paint[i], rss[i], pss[i],
                subjects[i].samples.front().processes);
  }
  for (std::size_t i = 2; i < subjects.size(); ++i)
    std::printf("%s / fenêtre nue : 1re image ×%.2f   RSS ×%.2f   PSS ×%.2f   (objectif ≤ ×1,5) ; "
                "/ fenêtre nue + interface : 1re image ×%.2f\n",
                subjects[i].name.c_str(), paint[i] / paint[0], rss[i] / rss[0], pss[i] / pss[0], paint[i] / paint[1]);
  return 0;
}
