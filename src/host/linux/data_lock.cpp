/*
 * Keeps one program per data folder through a non-blocking flock on a file there, held for as long
 * as the descriptor in fd_ stays open. take() returns either an object owning that descriptor, or
 * one with fd_ at -1 and a holder or an error text, which refusal() words for the user. The text
 * in the file only names the owner; the lock alone decides.
 */
#include "host/linux/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "host/os_error.h"

namespace norvel::host {

DataLock DataLock::take(const std::string& folder, const std::string& program) {
  DataLock lock;
  const std::string path = folder + "/" + kLockFileName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    lock.error_ = "Verrou du dossier de données (" + path + ") : " + osError(errno);
    return lock;
  }
  // flock: released by the system however the program ends, even killed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) {
      Holder h;
      char text[512] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      std::string_view content(text, n > 0 ? static_cast<std::size_t>(n) : 0);
      // The text is the pid, a newline, then the program: "4312\nle serveur local\n" gives 4312
      // and "le serveur local". An empty file leaves pid 0 and no program, and refusal() then uses
      // general words.
      const auto newline = content.find('\n');
      const std::string_view pid = content.substr(0, newline);
      for (char c : pid)
        if (c >= '0' && c <= '9') h.pid = h.pid * 10 + (c - '0');
      if (newline != std::string_view::npos) {
        std::string_view rest = content.substr(newline + 1);
        if (const auto end = rest.find('\n'); end != std::string_view::npos) rest = rest.substr(0, end);
        h.program = rest;
      }
      lock.holder_ = std::move(h);
    } else {
      lock.error_ = "Verrou du dossier de données (" + path + ") : " + osError(e);
    }
    ::close(fd);
    return lock;
  }
  const std::string content = std::to_string(::getpid()) + "\n" + program + "\n";
  // Emptied first, so a shorter text leaves no tail of the previous owner's. A failure here is
  // ignored because the lock is already held.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, content.data(), content.size(), 0);
  }
  lock.fd_ = fd;
  return lock;
}

DataLock::~DataLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::string DataLock::refusal(const std::string& folder) const {
  if (!holder_) return error_;
  std::string who = holder_->program.empty() ? "un autre programme NORVEL Maraîchage Pro" : holder_->program;
  if (holder_->pid > 0) who += " (processus " + std::to_string(holder_->pid) + ")";
  return "Le dossier de données « " + folder + " » est déjà utilisé par " + who +
         ". Fermez-le avant de rouvrir ces données, ou choisissez un autre dossier avec --data-dir.";
}

}  // namespace norvel::host
