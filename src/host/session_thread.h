// The session's own thread. The session answers one event at a time; the
// window's main loop only posts work here and takes the answers back, so
// painting and input go on while a long step runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace norvel::host {

class SessionThread {
 public:
  SessionThread();
  ~SessionThread();
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  // Runs job on the session's thread, after every job posted before it.
  // Refused (false) once stop() was called.
  bool post(std::function<void()> job);
  // Runs what was posted, then ends the thread; returns when it has ended.
  // Any thread but the session's own; more than once is fine.
  void stop();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace norvel::host
