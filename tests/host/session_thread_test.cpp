#include "host/session_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace norvel::host {
namespace {

// Every job on one thread, in the order posted; posting never waits for a
// long job; stop runs what was posted, then refuses more.
TEST(SessionThread, RunsJobsInOrderOnOneThreadWithoutHoldingThePoster) {
  std::vector<int> done;
  std::vector<std::thread::id> threads;
  std::atomic<bool> release{false};
  SessionThread t;
  const auto before = std::chrono::steady_clock::now();
  t.post([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done.push_back(0);
    threads.push_back(std::this_thread::get_id());
  });
  for (int i = 1; i <= 50; ++i)
    ASSERT_TRUE(t.post([&, i] {
      done.push_back(i);
      threads.push_back(std::this_thread::get_id());
    }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_TRUE(done.empty());
  release = true;
  t.stop();
  ASSERT_EQ(done.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_FALSE(t.post([] {}));
  t.stop();  // again: nothing
}

}  // namespace
}  // namespace norvel::host
