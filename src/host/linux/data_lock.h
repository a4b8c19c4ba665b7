// One program per data folder: a lock held on a file of the folder for as
// long as the program uses it. Two programs on the same records would each
// write back their own copies over the other's.
#pragma once

#include <optional>
#include <string>

namespace norvel::host {

inline constexpr const char* kLockFileName = "norvel-maraichage.verrou";

class DataLock {
 public:
  // What holds the folder, in French ("la fenêtre de l’application", "le serveur local"…).
  struct Holder {
    long pid = 0;
    std::string program;
  };

  // Takes the folder's lock for this program (described by `program`), or
  // tells who holds it. Never waits.
  static DataLock take(const std::string& folder, const std::string& program);

  DataLock(DataLock&& o) noexcept : fd_(o.fd_), holder_(std::move(o.holder_)), error_(std::move(o.error_)) { o.fd_ = -1; }
  DataLock& operator=(DataLock&&) = delete;
  ~DataLock();

  bool held() const { return fd_ >= 0; }
  // When another program holds it (else the lock could not be had at all: error()).
  const std::optional<Holder>& holder() const { return holder_; }
  const std::string& error() const { return error_; }
  // The French message for a start refused on these grounds.
  std::string refusal(const std::string& folder) const;

 private:
  DataLock() = default;
  int fd_ = -1;
  std::optional<Holder> holder_;
  std::string error_;
};

}  // namespace norvel::host
