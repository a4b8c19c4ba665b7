// Start-up and memory of the application on stores of growing size, beside a
// bare WebKitGTK window showing a one-line page, in the same run, on the same
// private X server (Xvfb) and pinned to the same two processors.
//
//   norvel-bench-desktop [--rounds N] [--stores vide,S,L/4,L,2L] [--data DIR] [--cpus A,B] [--env NAME=VALUE]...
//
// --data DIR holds generated stores in DIR/S, DIR/L4, DIR/L and DIR/L2x; each
// is copied before use and never written. A store not found there is
// generated (norvel-bench-generate). --env adds to the application's
// environment (GLIBC_TUNABLES=..., say), never to the bare window's.
//
// For each store and round:
//  * headless: process start to the first screen line, and the process's peak;
//  * window, "accueil peint": process start to the splash on the screen;
//  * window, "tableau de bord visible": process start to the dashboard on the
//    screen with the splash gone.
//    Both as a person sees them: the page first says it painted (its figures
//    present, the splash removed), then Xvfb's screen must show it (the
//    splash over the whole window, or the shell's green with no splash left);
//  * memory of the whole process tree (UI process, WebKit's web and network
//    processes): RSS and PSS from /proc/PID/smaps_rollup once start-up has
//    settled (one second after the dashboard and no more work in the tree),
//    and the UI process's peak over its whole life.
// The launched programs run on two processors (--cpus, else the first two
// this program may use); this program watches from the others. Figures are
// medians over the rounds, with min and max; the goals are ratios taken in
// this one run.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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
using Env = std::map<std::string, std::string>;

namespace {

// What the person sees: the splash, then the dashboard's figures with the
// splash removed (it hides the page while it is there, faded or not).
constexpr const char* kSplashSelector = ".splash";
constexpr const char* kDashboardSelector = "html:not(:has(.splash)) .page .figure-value";
// The generated stores' last day, so the dashboard and alerts read as on that day.
constexpr const char* kToday = "2025-06-27";
constexpr const char* kZone = "Africa/Niamey";

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output (fd 3 for the X server)
};

struct SpawnOptions {
  std::string input;          // written to its standard input, then end of file
  bool displayOnFd3 = false;  // the X server: only its display number matters
  std::string log;            // standard error appended here ("" keeps ours)
};

// The two processors the launched programs run on, and the others, where this
// program watches the screen without taking their time.
cpu_set_t measuredCpus, watcherCpus;

Child spawn(std::vector<std::string> argv, const Env& extraEnv, const SpawnOptions& options = {}) {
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

  int out[2], in[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], options.displayOnFd3 ? 3 : STDOUT_FILENO);
  if (!options.input.empty()) {
    // A request line is far below the pipe's capacity: written before the child starts.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::write(in[1], options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()))
      throw std::runtime_error("pipe");
    ::close(in[1]);
    posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.displayOnFd3) {
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (!options.log.empty()) {
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  Child c;
  ::sched_setaffinity(0, sizeof measuredCpus, &measuredCpus);  // inherited by the child
  const int e = posix_spawnp(&c.pid, cargv[0], &files, nullptr, cargv.data(), cenv.data());
  ::sched_setaffinity(0, sizeof watcherCpus, &watcherCpus);
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  if (in[0] >= 0) ::close(in[0]);
  if (e != 0) {
    ::close(out[0]);
    throw std::runtime_error("impossible de lancer " + argv[0]);
  }
  c.out = out[0];
  return c;
}

// Reads lines until one equals want (any line if want is empty); false on end of output or timeout.
bool waitForLine(int fd, const std::string& want, std::chrono::seconds timeout, std::string* line = nullptr) {
  std::string buffer;
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (::poll(&p, 1, std::max(ms, 1)) <= 0) continue;
    char chunk[4096];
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

void drain(int fd) {
  char chunk[65536];
  while (::read(fd, chunk, sizeof chunk) > 0) {
  }
}

// Fields of /proc/PID/stat after the command's name, from field 3 (state) on.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 2));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

std::vector<pid_t> processTree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto f = statFields(std::stoi(name));
    if (f.size() > 1) parent[std::stoi(name)] = std::stoi(f[1]);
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

// Clock ticks of processor time (user + system) used by the tree so far.
long treeTicks(pid_t root) {
  long ticks = 0;
  for (pid_t p : processTree(root)) {
    const auto f = statFields(p);
    if (f.size() > 12) ticks += std::stol(f[11]) + std::stol(f[12]);
  }
  return ticks;
}

// Waits one second, then until the tree has used under 20 ms of processor
// time in half a second (background loading done), at most 30 s in all.
void settle(pid_t root) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  const auto end = Clock::now() + std::chrono::seconds(29);
  long before = treeTicks(root);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long now = treeTicks(root);
    if ((now - before) * 1000 < 20 * perSecond) return;
    before = now;
  }
}

// Kilobytes of a field of /proc/PID/smaps_rollup ("Rss:", "Pss:").
long rollup(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return 0;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The X server's screen as a person sees it: Xvfb keeps it in an XWD file
// (-fbdir) that it updates in place. Read on a coarse grid of points.
class Screen {
 public:
  bool open(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    ::fstat(fd, &st);
    size_ = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED || size_ < 100) return false;
    bytes_ = static_cast<const unsigned char*>(map);
    auto field = [&](int i) {
      const unsigned char* b = bytes_ + 4 * i;
      return (std::size_t(b[0]) << 24) | (std::size_t(b[1]) << 16) | (std::size_t(b[2]) << 8) | b[3];
    };
    const std::size_t headerSize = field(0), width = field(4), height = field(5), bitsPerPixel = field(11);
    stride_ = field(12);
    pixels_ = headerSize + field(19) * 12;  // after the colour map
    width_ = static_cast<int>(width), height_ = static_cast<int>(height);
    return bitsPerPixel == 32 && pixels_ + stride_ * height <= size_;
  }
  // How many grid points are in the window (not the black root), and how many match.
  template <class Match>
  std::pair<int, int> count(Match match) const {
    int inWindow = 0, matching = 0;
    for (int y = 8; y < height_; y += 24)
      for (int x = 8; x < width_; x += 24) {
        const unsigned char* p = bytes_ + pixels_ + y * stride_ + x * 4;
        const int b = p[0], g = p[1], r = p[2];
        if (r + g + b == 0) continue;
        ++inWindow;
        matching += match(r, g, b);
      }
    return {inWindow, matching};
  }

 private:
  const unsigned char* bytes_ = nullptr;
  std::size_t size_ = 0, stride_ = 0, pixels_ = 0;
  int width_ = 0, height_ = 0;
};

// What each launch waits to see on the screen once its page says it painted.
enum class Sight { Page, Splash, Dashboard };

bool splashColour(int r, int g, int b) { return r >= 0xE8 && r - b >= 13 && r - b <= 40 && g > b; }
bool shellGreen(int r, int g, int b) { return g > r && g > b && r + g + b < 0x180; }

bool seen(const Screen& screen, Sight sight) {
  switch (sight) {
    case Sight::Page: {  // the page's white over the empty GTK window
      const auto [all, white] = screen.count([](int r, int g, int b) { return r == 255 && g == 255 && b == 255; });
      return all > 0 && white * 10 >= all;
    }
    case Sight::Splash: {  // the splash over the whole window, not a strip of it
      const auto [all, splash] = screen.count(splashColour);
      return all > 0 && splash * 10 >= all * 8;
    }
    case Sight::Dashboard: {  // the splash gone and the shell's green drawn
      const auto [all, splash] = screen.count(splashColour);
      const auto [all2, green] = screen.count(shellGreen);
      return all > 0 && splash * 50 < all && green * 20 >= all2;
    }
  }
  return false;
}

// Polls the screen until it shows the sight; false after the timeout.
bool waitToSee(const Screen& screen, Sight sight, std::chrono::seconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (seen(screen, sight)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return false;
}

struct Sample {
  double ms = 0;
  double peakMiB = 0;  // the launched process's own peak (the UI process)
  double rssMiB = 0, pssMiB = 0;  // the whole tree, once settled
  int processes = 0;
  bool seen = true;
};

// Stops the launched process, waits for it and returns its peak in MiB.
double stop(Child& c) {
  ::kill(c.pid, SIGTERM);
  ::close(c.out);
  int status;
  rusage usage{};
  ::wait4(c.pid, &status, 0, &usage);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its web processes follow it out
  return usage.ru_maxrss / 1024.0;
}

// A window: time from launch to its page's "first-paint" line and then the screen
// showing it, then the memory of its tree if asked.
std::optional<Sample> measureWindow(const Screen& screen, Sight sight, const std::vector<std::string>& argv, const Env& env,
                                    bool memory, const std::string& log) {
  // The last window gone from the screen first: only the black root left.
  for (int i = 0; i < 1000 && screen.count([](int, int, int) { return false; }).first > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = Clock::now();
  Child c = spawn(argv, env, {.log = log});
  Sample s;
  const bool painted = waitForLine(c.out, "first-paint", std::chrono::seconds(60));
  // A sight that never shows (the splash gone before a whole frame of it reached the screen) is counted apart.
  s.seen = painted && waitToSee(screen, sight, std::chrono::seconds(5));
  s.ms = msSince(start);
  if (painted && memory) {
    settle(c.pid);
    for (pid_t p : processTree(c.pid)) {
      s.rssMiB += rollup(p, "Rss:") / 1024.0;
      s.pssMiB += rollup(p, "Pss:") / 1024.0;
      ++s.processes;
    }
  }
  s.peakMiB = stop(c);
  if (!painted) return std::nullopt;
  return s;
}

// Headless: time from launch to the first screen line, and the process's peak.
std::optional<Sample> measureHeadless(const std::string& dataDir, const Env& env, const std::string& log) {
  const auto start = Clock::now();
  Child c = spawn({NORVEL_APP_BINARY, "--headless", "--data-dir", dataDir, "--today", kToday, "--tz", kZone}, env,
                  {.input = "{\"screen\":true}\n", .log = log});
  Sample s;
  std::string line;
  const bool answered = waitForLine(c.out, "", std::chrono::seconds(90), &line);
  s.ms = msSince(start);
  if (answered) drain(c.out);  // end of input: it answers, then ends by itself
  ::close(c.out);
  int status;
  rusage usage{};
  ::wait4(c.pid, &status, 0, &usage);
  s.peakMiB = usage.ru_maxrss / 1024.0;
  if (!answered || line.find("\"screen\"") == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return s;
}

struct Figure {
  double median = 0, min = 0, max = 0;
  bool measured = false;
  int unseen = 0;  // launches whose sight never reached the screen
};

Figure figure(const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> v;
  Figure f;
  for (const auto& s : samples)
    if (s.seen) v.push_back(s.*field);
    else ++f.unseen;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  f.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  f.min = v.front(), f.max = v.back(), f.measured = true;
  return f;
}

std::string shown(const Figure& f, const char* format = "%.0f") {
  const std::string unseen = f.unseen ? " " + std::to_string(f.unseen) + " non vu" : "";
  if (!f.measured) return "-" + unseen;
  char buf[96];
  const std::string fmt = std::string(format) + " [" + format + "–" + format + "]";
  std::snprintf(buf, sizeof buf, fmt.c_str(), f.median, f.min, f.max);
  return buf + unseen;
}

// Pads to width characters (not bytes: the labels are French).
std::string pad(const std::string& text, std::size_t width, bool right = true) {
  std::size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  const std::string fill(width > chars ? width - chars : 0, ' ');
  return right ? fill + text : text + fill;
}

struct Store {
  std::string name;    // as printed: vide, S, L/4, L, 2L
  std::string folder;  // under --data: S, L4, L, L2x ("" for the empty store)
  std::string size;    // for the generator
  std::string scale;
  fs::path dir;        // the working copy
  std::vector<Sample> headless, splash, dashboard;
};

std::vector<Store> knownStores() {
  return {{"vide", "", "", "", {}, {}, {}, {}},
          {"S", "S", "S", "1", {}, {}, {}, {}},
          {"L/4", "L4", "L", "0.25", {}, {}, {}, {}},
          {"L", "L", "L", "1", {}, {}, {}, {}},
          {"2L", "L2x", "L", "2", {}, {}, {}, {}}};
}

// Copies the store from --data, or generates it; false with a message on failure.
bool prepare(Store& store, const fs::path& data, const std::string& log) {
  fs::create_directories(store.dir);
  if (store.folder.empty()) return true;
  const fs::path from = data / store.folder;
  if (!data.empty() && fs::exists(from / "norvel-maraichage.sqlite3")) {
    std::cerr << "copie de " << from.string() << "…\n";
    for (const auto& e : fs::directory_iterator(from))
      if (e.is_regular_file()) fs::copy_file(e.path(), store.dir / e.path().filename());
    return true;
  }
  std::cerr << "génération du magasin " << store.name << "…\n";
  Child g = spawn({NORVEL_GENERATOR, "--size", store.size, "--scale", store.scale, "--data-dir", store.dir.string()}, {},
                  {.log = log});
  drain(g.out);
  ::close(g.out);
  int status;
  ::waitpid(g.pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two processors for every launched program (Xvfb included): a modest laptop.
bool pin(const std::string& wanted, std::string* chosen) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  std::vector<int> cpus;
  if (wanted.empty()) {
    for (int i = 0; i < CPU_SETSIZE && cpus.size() < 2; ++i)
      if (CPU_ISSET(i, &allowed)) cpus.push_back(i);
  } else {
    std::istringstream in(wanted);
    for (std::string part; std::getline(in, part, ',');) cpus.push_back(std::atoi(part.c_str()));
  }
  CPU_ZERO(&measuredCpus);
  for (int c : cpus) {
    if (c < 0 || c >= CPU_SETSIZE || !CPU_ISSET(c, &allowed)) return false;
    CPU_SET(c, &measuredCpus);
  }
  if (cpus.empty()) return false;
  watcherCpus = allowed;
  for (int c : cpus) CPU_CLR(c, &watcherCpus);
  if (CPU_COUNT(&watcherCpus) == 0) watcherCpus = measuredCpus;  // nowhere else to go
  if (::sched_setaffinity(0, sizeof watcherCpus, &watcherCpus) != 0) return false;
  for (std::size_t i = 0; i < cpus.size(); ++i) *chosen += (i ? "," : "") + std::to_string(cpus[i]);
  return true;
}

void printGoal(const std::string& text, const std::optional<double>& value, double limit, const char* unit) {
  if (!value) {
    std::printf("  %s non mesuré\n", pad(text, 52, false).c_str());
    return;
  }
  std::printf("  %s %8.2f%s  %s\n", pad(text, 52, false).c_str(), *value, unit, *value <= limit ? "atteint" : "NON");
}

void tail(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) std::cerr << lines[i] << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string storeList = "vide,S,L/4,L,2L", cpus;
  fs::path data;
  Env appEnv;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--stores" && i + 1 < argc) storeList = argv[++i];
    else if (a == "--data" && i + 1 < argc) data = argv[++i];
    else if (a == "--cpus" && i + 1 < argc) cpus = argv[++i];
    else if (a == "--env" && i + 1 < argc && std::string(argv[i + 1]).find('=') != std::string::npos) {
      const std::string kv = argv[++i];
      appEnv[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    } else {
      std::cerr << "usage : norvel-bench-desktop [--rounds N] [--stores vide,S,L/4,L,2L] [--data DOSSIER] [--cpus A,B] "
                   "[--env NOM=VALEUR]...\n";
      return 2;
    }
  }
  std::vector<Store> stores;
  {
    std::istringstream in(storeList);
    for (std::string name; std::getline(in, name, ',');) {
      bool found = false;
      for (auto& s : knownStores())
        if (s.name == name) stores.push_back(s), found = true;
      if (!found) {
        std::cerr << "norvel-bench-desktop : magasin inconnu « " << name << " » (vide, S, L/4, L, 2L)\n";
        return 2;
      }
    }
  }
  if (!fs::exists(NORVEL_UI_DIST "/index.html")) {
    std::cerr << "norvel-bench-desktop : interface absente (" NORVEL_UI_DIST "), lancez ./scripts/build-ui\n";
    return 1;
  }
  std::string pinned;
  if (!pin(cpus, &pinned)) {
    std::cerr << "norvel-bench-desktop : impossible de se limiter aux processeurs « " << cpus << " »\n";
    return 1;
  }

  const fs::path work = fs::temp_directory_path() / ("norvel-bench-desktop-" + std::to_string(::getpid()));
  fs::create_directories(work / "home");
  const std::string log = (work / "journal.txt").string();
  struct RemoveWork {
    fs::path dir;
    ~RemoveWork() { fs::remove_all(dir); }
  } removeWork{work};
  for (auto& s : stores) {
    s.dir = work / "magasins" / (s.folder.empty() ? "vide" : s.folder);
    if (!prepare(s, data, log)) {
      std::cerr << "norvel-bench-desktop : le magasin " << s.name << " n’a pas pu être préparé\n";
      tail(log);
      return 1;
    }
  }

  fs::create_directories(work / "écran");
  Child xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-fbdir",
                      (work / "écran").string()},
                     {},
                     {.displayOnFd3 = true});
  std::string display;
  if (!waitForLine(xvfb.out, "", std::chrono::seconds(15), &display)) {
    std::cerr << "norvel-bench-desktop : Xvfb ne démarre pas\n";
    return 1;
  }
  display = ":" + display;
  Screen screen;
  if (!screen.open(work / "écran" / "Xvfb_screen0")) {
    std::cerr << "norvel-bench-desktop : l’écran de Xvfb est illisible\n";
    return 1;
  }
  // The X server goes with this program, whatever way it ends.
  struct StopServer {
    pid_t pid;
    ~StopServer() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stopServer{xvfb.pid};

  const Env common = {{"DISPLAY", display},
                      {"HOME", (work / "home").string()},
                      {"XDG_CACHE_HOME", (work / "cache").string()},
                      {"XDG_CONFIG_HOME", (work / "config").string()},
                      {"WAYLAND_DISPLAY", ""}};
  auto with = [&](Env extra, const Env& more = {}) {
    extra.insert(more.begin(), more.end());
    extra.insert(common.begin(), common.end());
    return extra;
  };
  auto window = [&](const Store& s) {
    return std::vector<std::string>{NORVEL_APP_BINARY, "--data-dir", s.dir.string(), "--today", kToday, "--tz", kZone};
  };
  struct Yardstick {
    std::string name;
    std::vector<std::string> argv;
    Env env;
    Sight sight;
    std::vector<Sample> samples;
  };
  std::vector<Yardstick> yardsticks = {
      {"fenêtre WebKitGTK nue (une ligne)", {NORVEL_BARE_WINDOW}, with({}), Sight::Page, {}},
      // The interface's files in the bare window, no application: what the page
      // itself costs to its splash (it then says it is offline).
      {"fenêtre nue + interface (accueil)", {NORVEL_BARE_WINDOW, "file://" NORVEL_UI_DIST "/index.html"},
       with({{"NORVEL_BENCH_PAINT", kSplashSelector}}), Sight::Splash, {}},
  };

  auto fail = [&](const std::string& what) {
    std::cerr << "norvel-bench-desktop : échec : " << what << " (fin du journal ci-dessous)\n";
    tail(log);
    return 1;
  };
  // One launch of each first, not counted: files in the cache, a new store created, an old one brought up to date.
  for (auto& y : yardsticks) measureWindow(screen, y.sight, y.argv, y.env, false, log);
  for (auto& s : stores)
    if (!measureWindow(screen, Sight::Dashboard, window(s), with({{"NORVEL_BENCH_PAINT", kDashboardSelector}}, appEnv), false,
                       log))
      return fail("pas de tableau de bord pour le magasin " + s.name);

  for (int r = 0; r < rounds; ++r) {
    std::cerr << "tour " << (r + 1) << "/" << rounds << "…\n";
    for (auto& y : yardsticks) {
      auto sample = measureWindow(screen, y.sight, y.argv, y.env, true, log);
      if (!sample) return fail("pas de première image pour « " + y.name + " »");
      y.samples.push_back(*sample);
    }
    for (auto& s : stores) {
      auto headless = measureHeadless(s.dir.string(), with({}, appEnv), log);
      if (!headless) return fail("pas de premier écran sans fenêtre pour le magasin " + s.name);
      s.headless.push_back(*headless);
      auto splash = measureWindow(screen, Sight::Splash, window(s), with({{"NORVEL_BENCH_PAINT", kSplashSelector}}, appEnv),
                                  false, log);
      if (!splash) return fail("pas d’écran d’accueil pour le magasin " + s.name);
      s.splash.push_back(*splash);
      auto dashboard = measureWindow(screen, Sight::Dashboard, window(s),
                                     with({{"NORVEL_BENCH_PAINT", kDashboardSelector}}, appEnv), true, log);
      if (!dashboard) return fail("pas de tableau de bord pour le magasin " + s.name);
      s.dashboard.push_back(*dashboard);
    }
  }

  std::printf("NORVEL : démarrage et mémoire, médianes sur %d lancements [min–max], processeurs %s", rounds,
              pinned.c_str());
  for (const auto& [k, v] : appEnv) std::printf(", %s=%s", k.c_str(), v.c_str());
  std::printf("\n\n%s%s%s%s\n", pad("", 36).c_str(), pad("1re image (ms)", 22).c_str(), pad("arbre RSS (Mio)", 22).c_str(),
              pad("arbre PSS (Mio)", 22).c_str());
  for (const auto& y : yardsticks)
    std::printf("%s%s%s%s\n", pad(y.name, 36, false).c_str(), pad(shown(figure(y.samples, &Sample::ms)), 22).c_str(),
                pad(shown(figure(y.samples, &Sample::rssMiB)), 22).c_str(),
                pad(shown(figure(y.samples, &Sample::pssMiB)), 22).c_str());
  const std::vector<std::string> columns = {"sans fenêtre (ms)", "son pic (Mio)",   "accueil peint (ms)", "tableau visible (ms)",
                                            "pic UI (Mio)",      "arbre RSS (Mio)", "arbre PSS (Mio)"};
  std::printf("\n%s", pad("magasin", 8, false).c_str());
  for (const auto& c : columns) std::printf("%s", pad(c, 22).c_str());
  std::printf("%s\n", pad("processus", 11).c_str());
  for (const auto& s : stores) {
    const std::vector<std::string> cells = {
        shown(figure(s.headless, &Sample::ms)),     shown(figure(s.headless, &Sample::peakMiB)),
        shown(figure(s.splash, &Sample::ms)),       shown(figure(s.dashboard, &Sample::ms)),
        shown(figure(s.dashboard, &Sample::peakMiB)), shown(figure(s.dashboard, &Sample::rssMiB)),
        shown(figure(s.dashboard, &Sample::pssMiB))};
    std::printf("%s", pad(s.name, 8, false).c_str());
    for (const auto& c : cells) std::printf("%s", pad(c, 22).c_str());
    std::printf("%s\n", pad(std::to_string(s.dashboard.empty() ? 0 : s.dashboard.front().processes), 11).c_str());
  }

  auto find = [&](const std::string& name) -> const Store* {
    for (const auto& s : stores)
      if (s.name == name) return &s;
    return nullptr;
  };
  auto median = [&](const std::string& name, std::vector<Sample> Store::*samples, double Sample::*field) {
    const Store* s = find(name);
    const Figure f = s ? figure(s->*samples, field) : Figure{};
    return f.measured ? std::optional<double>(f.median) : std::nullopt;
  };
  auto ratio = [](std::optional<double> a, std::optional<double> b) {
    return a && b && *b > 0 ? std::optional<double>(*a / *b) : std::nullopt;
  };
  const double barePaint = figure(yardsticks[0].samples, &Sample::ms).median;
  const double barePss = figure(yardsticks[0].samples, &Sample::pssMiB).median;

  std::printf("\nObjectifs (deux processeurs, rapports pris dans ce même passage)\n");
  printGoal("sans fenêtre, premier écran sur L ≤ 100 ms", median("L", &Store::headless, &Sample::ms), 100, " ms");
  printGoal("sans fenêtre, premier écran sur 2L ≤ 150 ms", median("2L", &Store::headless, &Sample::ms), 150, " ms");
  for (const auto& s : stores)
    printGoal("accueil peint sur " + s.name + " ≤ ×1,3 la fenêtre nue",
              ratio(median(s.name, &Store::splash, &Sample::ms), barePaint), 1.3, "×");
  printGoal("tableau de bord visible sur L ≤ 1,35 s", ratio(median("L", &Store::dashboard, &Sample::ms), 1000), 1.35, " s");
  printGoal("tableau de bord visible sur 2L ≤ 1,35 s", ratio(median("2L", &Store::dashboard, &Sample::ms), 1000), 1.35,
            " s");
  printGoal("pic du processus UI sur L < 250 Mio", median("L", &Store::dashboard, &Sample::peakMiB), 250, " Mio");
  printGoal("PSS de l’arbre sur L ≤ ×2 la fenêtre nue", ratio(median("L", &Store::dashboard, &Sample::pssMiB), barePss),
            2, "×");
  printGoal("croissance L/4 → 2L du pic UI ≤ ×1,5",
            ratio(median("2L", &Store::dashboard, &Sample::peakMiB), median("L/4", &Store::dashboard, &Sample::peakMiB)),
            1.5, "×");
  printGoal("croissance L/4 → 2L de la PSS de l’arbre ≤ ×1,5",
            ratio(median("2L", &Store::dashboard, &Sample::pssMiB), median("L/4", &Store::dashboard, &Sample::pssMiB)),
            1.5, "×");
  return 0;
}
