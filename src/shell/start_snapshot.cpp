/*
 * Keeps a rendered dashboard in a JSON file beside the store, together with an identity of the
 * store's files. Reading computes the identity again and gives the page back only when the two are
 * equal. Writing goes through a temporary file renamed into place. A failed read gives nullopt and
 * a failed write gives false.
 */
#include "shell/start_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace norvel::shell {

namespace {

std::string snapshotFile(const std::string& storeFile) { return storeFile + ".premier-ecran.json"; }

// What identifies the store's files as they are: any write, by this program
// or another, changes it.
Json identityOf(const std::string& storeFile) {
  Json files = Json::array();
  // The store file stays first: readStartSnapshot looks at entry 0 to know whether there was a
  // store.
  for (const char* suffix : {"", "-wal"}) {
    struct stat st {};
    if (::stat((storeFile + suffix).c_str(), &st) != 0) {
      files.push_back(Json(errno == ENOENT ? "absent" : "illisible"));
      continue;
    }
    // Seconds and nanoseconds stay apart because a double holds whole numbers exactly only up to
    // 2^53, about 9.0e15, while a present-day time in nanoseconds is about 1.7e18.
    files.push_back(Json::object({{"inode", static_cast<double>(st.st_ino)},
                                  {"taille", static_cast<double>(st.st_size)},
                                  {"s", static_cast<double>(st.st_mtim.tv_sec)},
                                  {"ns", static_cast<double>(st.st_mtim.tv_nsec)}}));
  }
  return files;
}

bool readAll(const std::string& file, std::string& out) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    // Past 64 MiB (64 << 20 = 67108864 bytes) the loop stops with n still positive, so the result
    // is false, as after a read error, where n is -1.
    if (out.size() > (64u << 20)) break;  // never a first screen
  }
  ::close(fd);
  return n == 0;
}

}  // namespace

std::optional<StartSnapshot> readStartSnapshot(const std::string& storeFile) {
  std::string text;
  if (!readAll(snapshotFile(storeFile), text)) return std::nullopt;
  const std::optional<Json> kept = Json::parse(text);
  if (!kept || !kept->isObject() || !((*kept)["fichiers"] == identityOf(storeFile))) return std::nullopt;
  if ((*kept)["fichiers"][0].isString()) return std::nullopt;  // no store then
  if (!(*kept)["page"].isObject() || !(*kept)["jour"].isString()) return std::nullopt;
  return StartSnapshot{std::string(kept->str("jour")), (*kept)["page"], static_cast<int>(kept->num("badge"))};
}

bool writeStartSnapshot(const std::string& storeFile, const StartSnapshot& s) {
  const std::string file = snapshotFile(storeFile), temporary = file + ".tmp";
  const std::string text = Json::object({{"fichiers", identityOf(storeFile)},
                                         {"jour", s.day},
                                         {"badge", s.badge},
                                         {"page", s.page}})
                               .stringify();
  // The page names growers: readable by the user alone.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take fewer bytes than asked, so each turn goes on from done; an error leaves done
  // short of the size and the temporary file is removed.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  const bool ok = done == text.size() && closed;
  if (!ok || std::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

void dropStartSnapshot(const std::string& storeFile) { ::unlink(snapshotFile(storeFile).c_str()); }

}  // namespace norvel::shell
