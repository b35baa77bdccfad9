#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

#include "app/engine/SoundServerWork.h"

namespace crvn {
namespace {

// A wait for the queue's work made on the queue itself cannot be kept (the
// work behind the caller runs only once it returns): it says that the work
// is not done, with or without a limit, and the work runs afterwards.
TEST(SoundServerWorkTest, AWaitOnItsOwnQueueSaysThatTheWorkIsNotDone) {
  for (const std::optional<Duration> limit :
       {std::optional<Duration>(), std::optional<Duration>(std::chrono::seconds(1))}) {
    SCOPED_TRACE(limit ? "with a limit" : "without a limit");
    SoundServerWork work;
    std::atomic<bool> laterRan{false};
    std::promise<std::pair<bool, bool>> seen;
    work.post([&] {
      work.post([&] { laterRan = true; });
      const bool done = work.waitUntilDone(limit);
      seen.set_value({done, laterRan.load()});
    });
    const auto [done, ranBefore] = seen.get_future().get();
    EXPECT_FALSE(done) << "the wait said that work still pending had run";
    EXPECT_FALSE(ranBefore);
    EXPECT_TRUE(work.waitUntilDone(std::chrono::seconds(30)));
    EXPECT_TRUE(laterRan);
  }
}

}  // namespace
}  // namespace crvn
