/*
 * Hands work from other threads to a single worker that runs it in posting order. post() and
 * stop() change the shared queue and flag under the mutex, then wake loop(), which ends only when
 * stopping with nothing queued.
 */
#include "host/session_thread.h"

namespace norvel::host {

SessionThread::SessionThread() : thread_([this] { loop(); }) {}

SessionThread::~SessionThread() { stop(); }

bool SessionThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void SessionThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SessionThread::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything posted has run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run outside the lock, so a job can itself call post().
    job();
  }
}

}  // namespace norvel::host
