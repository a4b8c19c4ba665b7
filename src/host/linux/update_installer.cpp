/*
 * Replaces the installed programs by writing a new version folder and then renaming links onto it.
 * LinuxUpdateInstaller::install() does this in its own process when the user can write the
 * installation; otherwise it starts the installed program again through pkexec, where
 * runPrivilegedInstall() checks the signature anew. Both ways end in installRelease(), whose steps
 * must keep their order: files on disk, version folder named, links switched, older folders
 * removed. Errors travel as French texts, an empty one meaning success, and cross from the
 * privileged process by its standard error.
 */
#include "host/linux/update_installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "host/minisign.h"
#include "host/os_error.h"
#include "host/platform.h"
#include "host/update_service.h"

extern char** environ;

namespace fs = std::filesystem;

namespace norvel::host {

namespace {

constexpr std::string_view kVersionsDir = "lib/norvel-maraichage/versions";
// 512 × 2^20, or 536,870,912 bytes: the largest archive the privileged half accepts.
constexpr std::size_t kMaxArchive = 512u << 20;

// Sixteen hexadecimal digits and the final NUL fill the 17 bytes. One suffix serves a whole
// installation, for its folders and its temporary names alike.
std::string randomSuffix() {
  std::random_device rd;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
  return buf;
}

std::string failure(const std::string& what, int code) { return what + " : " + osError(code); }

// Writes a whole file and flushes it to the disk.
std::string writeFile(const fs::path& path, const std::string& data, unsigned mode) {
  // O_EXCL makes an existing name an error, so this creates files and never overwrites one;
  // callers replace a file by renaming over it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return failure("écriture de « " + path.string() + " » impossible", errno);
  std::size_t done = 0;
  // write() may take only part of the data, or be interrupted by a signal before taking any; the
  // loop resumes from done in both cases.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return failure("écriture de « " + path.string() + " » impossible", e);
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);  // whatever the umask
  const int synced = ::fsync(fd);
  // Kept before close(), which may change errno.
  const int e = errno;
  ::close(fd);
  if (synced != 0) return failure("écriture de « " + path.string() + " » impossible", e);
  return {};
}

// A rename or a new name survives a power cut only once its folder is flushed too. This is best
// effort: a folder that cannot be opened is skipped without an error.
void syncFolder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool writable(const fs::path& folder) {
  // The nearest existing folder decides whether the missing ones can be made.
  fs::path p = folder;
  std::error_code ec;
  // With /opt/n present but /opt/n/lib missing, the test falls on /opt/n. The root is its own
  // parent, which is what ends the climb there.
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return ::access(p.c_str(), W_OK) == 0;
}

std::string currentProgramFolder() {
  std::error_code ec;
  // If the link cannot be read the result is an empty text; callers that append "/x" then get no
  // prefix from installationPrefix().
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace

// The version becomes part of a folder name, so it must hold no slash and no "..". "2.10.3"
// passes; "", ".1", "1..2" and "1.0-beta" do not.
bool plainVersion(const std::string& version) {
  if (version.empty() || version.size() > 32 || version.front() == '.' || version.back() == '.') return false;
  for (char c : version)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return version.find("..") == std::string::npos;
}

std::optional<std::string> installationPrefix(const std::string& programPath) {
  const fs::path folder = fs::path(programPath).parent_path();
  // The bin form goes up one level: /opt/n/bin/x gives /opt/n. The versioned form checks three
  // folder names and goes up to the same place: /opt/n/lib/norvel-maraichage/versions/1.4.0-ab/x
  // also gives /opt/n.
  if (folder.filename() == "bin") return folder.parent_path().string();
  const fs::path versions = folder.parent_path();
  if (versions.filename() == "versions" && versions.parent_path().filename() == "norvel-maraichage" &&
      versions.parent_path().parent_path().filename() == "lib")
    return versions.parent_path().parent_path().parent_path().string();
  return std::nullopt;
}

bool ownInstallation(const std::string& prefix) {
  const fs::path p(prefix);
  // All three must be writable: a single missing right sends install() through pkexec rather than
  // failing halfway.
  return writable(p / "bin") && writable(p / kVersionsDir) && writable(p / "share");
}

std::string installRelease(const std::string& prefix, const std::string& version,
                           const std::vector<ArchiveEntry>& entries) {
  if (!plainVersion(version)) return "numéro de version invalide « " + version + " »";
  // These point into entries, which the caller keeps alive for the whole call. The sorting below
  // finishes before the disk is touched, so a refused archive changes nothing.
  std::vector<const ArchiveEntry*> programs, shared;
  bool hasEntry = false;
  for (const auto& e : entries) {
    const std::string& p = e.path;
    if (p == "usr" || p == "usr/bin" || p == "usr/share" || (e.directory && p.rfind("usr/share/", 0) == 0)) continue;
    // "usr/bin/" is 8 characters long, so the search for a slash starts at the program's name:
    // "usr/bin/a" is accepted, "usr/bin/a/b" falls through to the refusal.
    if (!e.directory && p.rfind("usr/bin/", 0) == 0 && p.find('/', 8) == std::string::npos) {
      programs.push_back(&e);
      hasEntry = hasEntry || p == std::string("usr/bin/") + kEntryProgram;
    } else if (!e.directory && p.rfind("usr/share/", 0) == 0) {
      shared.push_back(&e);
    } else {
      return "archive de mise à jour refusée : « " + p + " » est en dehors de l’application";
    }
  }
  if (!hasEntry) return "archive de mise à jour incomplète : le programme « " + std::string(kEntryProgram) + " » manque";

  const fs::path root(prefix);
  const fs::path versions = root / kVersionsDir;
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return failure("dossier « " + versions.string() + " » impossible à créer", ec.value());
  fs::create_directories(root / "bin", ec);
  if (ec) return failure("dossier « " + (root / "bin").string() + " » impossible à créer", ec.value());

  // 1. The new version, whole, in a folder of its own.
  const std::string suffix = randomSuffix();
  // Staged in the same folder as its final name, so the rename stays within one file system and
  // shows the version whole or not at all. A staging folder left by an interrupted run is cleared
  // by step 4 of a later installation.
  const fs::path staging = versions / (".nouvelle-" + suffix);
  const std::string folderName = version + "-" + suffix;
  const fs::path final = versions / folderName;
  if (::mkdir(staging.c_str(), 0755) != 0) return failure("dossier « " + staging.string() + " » impossible à créer", errno);
  ::chmod(staging.c_str(), 0755);
  for (const ArchiveEntry* e : programs) {
    const std::string err = writeFile(staging / e->path.substr(8), e->data, 0755);
    if (!err.empty()) {
      fs::remove_all(staging, ec);
      return err;
    }
  }
  // The folder's entries reach the disk before the rename, so the final name should not come back
  // from a power cut with programs missing.
  syncFolder(staging);
  if (::rename(staging.c_str(), final.c_str()) != 0) {
    const int e = errno;
    fs::remove_all(staging, ec);
    return failure("installation de la nouvelle version impossible", e);
  }
  syncFolder(versions);

  // 2. The switch-over: the entry program's link first, in one rename.
  std::stable_partition(programs.begin(), programs.end(),
                        [](const ArchiveEntry* e) { return e->path == std::string("usr/bin/") + kEntryProgram; });
  // True only for the entry program, which the partition has just put in front. Its failure is the
  // only one in this loop that abandons the installation.
  bool first = true;
  for (const ArchiveEntry* e : programs) {
    const std::string name = e->path.substr(8);
    const fs::path link = root / "bin" / name;
    const fs::path temp = root / "bin" / ("." + name + "." + suffix);
    // Relative to bin, for example
    // "../lib/norvel-maraichage/versions/1.4.0-<suffix>/norvel-maraichage", so the link does not
    // depend on where the prefix is mounted.
    const std::string target = "../" + std::string(kVersionsDir) + "/" + folderName + "/" + name;
    // symlink() refuses an existing name, so the link is made under a temporary one and renamed
    // over the old. The program's name therefore exists at each moment of the switch.
    int err = ::symlink(target.c_str(), temp.c_str()) == 0 ? 0 : errno;
    if (err == 0 && ::rename(temp.c_str(), link.c_str()) != 0) err = errno;
    if (err != 0) {
      ::unlink(temp.c_str());
      if (first) {
        // No link points to the new folder yet, so it can go; the old link still starts the
        // installed version.
        fs::remove_all(final, ec);
        return failure("remplacement du programme installé impossible", err);
      }
      // The entry program already starts the new version with the window
      // program beside it: a side link left behind changes nothing.
    }
    first = false;
  }
  syncFolder(root / "bin");

  // 3. The desktop entry, icon and documents, each replaced by a rename.
  for (const ArchiveEntry* e : shared) {
    const fs::path dest = root / "share" / e->path.substr(10);
    fs::create_directories(dest.parent_path(), ec);
    const fs::path temp = dest.parent_path() / ("." + dest.filename().string() + "." + suffix);
    // One execute bit is enough to give 0755, so 0744 becomes 0755 and 0600 becomes 0644.
    if (writeFile(temp, e->data, e->mode & 0111 ? 0755 : 0644).empty()) {
      if (::rename(temp.c_str(), dest.c_str()) != 0) ::unlink(temp.c_str());
    } else {
      ::unlink(temp.c_str());
    }
  }

  // 4. Older versions go, except the one running now.
  const std::string running = currentProgramFolder();
  for (const auto& dir : fs::directory_iterator(versions, ec)) {
    // The running program may still need the files beside it, so its folder stays until a later
    // installation finds it idle. Removal errors are ignored, as the new version is already in
    // use.
    if (dir.path() == final || dir.path().string() == running) continue;
    fs::remove_all(dir.path(), ec);
  }
  return {};
}

std::string installSignedRelease(const std::string& prefix, std::string_view archive, const std::string& signature,
                                std::string_view publicKey) {
  std::string version;
  std::string error = verifySignedRelease(publicKey, signature, archive, &version);
  std::vector<ArchiveEntry> entries;
  // Nothing is unpacked while error holds a text, so the archive is read only after its signature
  // has passed.
  if (error.empty() && readReleaseArchive(archive, entries, error)) error = installRelease(prefix, version, entries);
  return error;
}

int runPrivilegedInstall(const std::string& archivePath, const std::string& signature) {
  std::string error;
  // "/x" stands for a file name, since installationPrefix() drops the last component to find the
  // folder.
  const auto prefix = installationPrefix(currentProgramFolder() + "/x");
  std::string archive;
  {
    std::ifstream in(archivePath, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    archive = bytes.str();
    if (!in || archive.size() > kMaxArchive) error = "archive de mise à jour illisible";
  }
  if (error.empty() && !prefix) error = "dossier d’installation introuvable";
  // The key built into this program: never one the caller could choose.
  if (error.empty()) error = installSignedRelease(*prefix, archive, signature, builtInPublicKey());
  if (error.empty()) return 0;
  // The process that started pkexec reads this text from a pipe and shows it as its own error.
  // Status 1 stays apart from 126 and 127, which it takes as a refusal of rights.
  std::cerr << error << std::endl;
  return 1;
}

namespace {

class LinuxUpdateInstaller final : public UpdateInstaller {
 public:
  explicit LinuxUpdateInstaller(std::string prefix) : fixedPrefix_(std::move(prefix)) {}

  std::string install(const VerifiedRelease& release) override {
    const auto prefix = resolvePrefix();
    if (!prefix) return "dossier d’installation du logiciel introuvable (programme lancé hors installation)";
    if (ownInstallation(*prefix)) {
      std::vector<ArchiveEntry> entries;
      std::string error;
      if (!readReleaseArchive(release.archive, entries, error)) return error;
      return installRelease(*prefix, release.version, entries);
    }
    return installWithRights(release);
  }

  std::string program() const override {
    const auto prefix = resolvePrefix();
    // Goes through the link in bin, so after an installation this path starts the new version.
    return prefix ? *prefix + "/bin/" + kEntryProgram : std::string();
  }

 private:
  std::optional<std::string> resolvePrefix() const {
    if (!fixedPrefix_.empty()) return fixedPrefix_;
    return installationPrefix(currentProgramFolder() + "/x");
  }

  // The installation belongs to the system: pkexec shows the desktop's
  // password prompt and runs the installed program's privileged half.
  std::string installWithRights(const VerifiedRelease& release) {
    char folder[] = "/tmp/norvel-mise-a-jour-XXXXXX";
    if (!::mkdtemp(folder)) return failure("dossier temporaire impossible à créer", errno);
    const std::string archive = std::string(folder) + "/archive.tar.gz";
    std::string error = writeFile(archive, release.archive, 0644);
    if (error.empty()) {
      ::chmod(folder, 0755);  // the privileged half reads it
      const std::string self = currentProgramFolder() + "/" + kEntryProgram;
      int errPipe[2];
      // Close-on-exec keeps both pipe ends out of the child; the copy made as descriptor 2 does
      // not carry the flag and stays open there.
      if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        error = failure("lancement de pkexec impossible", errno);
      } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        std::vector<std::string> args = {"pkexec", self, "--install-update", archive, release.signature};
        std::vector<char*> argv;
        // argv borrows the characters of args, which must therefore live unchanged until the spawn
        // returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = ::posix_spawnp(&pid, "pkexec", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(errPipe[1]);
        std::string said;
        char buf[512];
        ssize_t n;
        // Read to the end before waiting: a child blocked on a full pipe would never exit. Once
        // 4096 bytes are kept, further output is read but dropped. The end comes only because the
        // parent has closed its own write end.
        while (spawned == 0 && (n = ::read(errPipe[0], buf, sizeof buf)) != 0) {
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) break;
          if (said.size() < 4096) said.append(buf, static_cast<std::size_t>(n));
        }
        ::close(errPipe[0]);
        int status = 0;
        // posix_spawnp returns the error code itself, so errno is not consulted.
        if (spawned != 0) {
          error = spawned == ENOENT ? "pkexec est introuvable : installez-le pour mettre à jour une installation "
                                      "du système"
                                    : failure("lancement de pkexec impossible", spawned);
        } else if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) {
          error = "l’installation avec les droits d’administrateur s’est interrompue";
        } else if (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127) {
          // pkexec uses 126 when the prompt is dismissed and 127 when authorisation is not
          // obtained.
          error = "droits d’administrateur refusés";
        } else if (WEXITSTATUS(status) != 0) {
          while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
          error = said.empty() ? "l’installation avec les droits d’administrateur a échoué" : said;
        }
      }
    }
    std::error_code ec;
    // Reached on success and failure alike, after the child has been waited for, so the archive is
    // not taken away while it is being read.
    fs::remove_all(folder, ec);
    return error;
  }

  std::string fixedPrefix_;
};

}  // namespace

std::unique_ptr<UpdateInstaller> makeUpdateInstaller(const std::string& prefix) {
  return std::make_unique<LinuxUpdateInstaller>(prefix);
}

}  // namespace norvel::host
