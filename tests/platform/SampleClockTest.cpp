#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/SampleClock.h"

namespace crvn {
namespace {

constexpr int kRate = 44100;
constexpr int64_t kChunk = 1024;
constexpr int64_t kChunkNSec = kChunk * 1'000'000'000 / kRate;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kStart = 1'000'000 * kMs;

struct Arrival {
  int64_t frames;
  int64_t at;
};

// Chunks of kChunk frames, each arriving when its last frame is recorded,
// from `first` on, `count` of them; `late` is added to every arrival time.
std::vector<Arrival> steady(int64_t first, int count, int64_t late = 0) {
  std::vector<Arrival> arrivals;
  for (int i = 0; i < count; ++i) arrivals.push_back({kChunk, kStart + (first + i + 1) * kChunkNSec + late});
  return arrivals;
}

std::vector<int64_t> chunkTimes(const std::vector<Arrival>& arrivals) {
  SampleClock clock(kRate);
  std::vector<int64_t> times;
  int64_t sample = 0;
  for (const auto& arrival : arrivals) {
    clock.arrived(arrival.frames, arrival.at);
    times.push_back(clock.timeOf(sample));
    sample += arrival.frames;
  }
  return times;
}

// The times of the chunks a capture hands out never go back, whatever the
// reading thread's timing.
TEST(SampleClockTest, TimesNeverGoBack) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
  };
  std::vector<Case> cases;
  cases.push_back({"steady", steady(0, 50)});
  {
    // Nothing for a second (nothing plays), then data again.
    auto arrivals = steady(0, 10);
    for (const auto& a : steady(60, 10)) arrivals.push_back(a);
    cases.push_back({"a gap", arrivals});
  }
  {
    // The reading thread is held up for 400 ms: the backlog arrives in one burst.
    auto arrivals = steady(0, 10);
    const int64_t burst = kStart + 10 * kChunkNSec + 400 * kMs;
    for (int i = 0; i < 17; ++i) arrivals.push_back({kChunk, burst + i * 100'000});
    for (const auto& a : steady(27, 20, 0)) arrivals.push_back(a);
    cases.push_back({"a held-up reader", arrivals});
  }
  {
    // Jitter of 150 ms either way around a steady rate.
    auto arrivals = steady(0, 40);
    for (size_t i = 0; i < arrivals.size(); ++i) arrivals[i].at += (i % 2 ? 150 : -150) * kMs;
    cases.push_back({"jitter", arrivals});
  }
  for (const auto& c : cases) {
    const auto times = chunkTimes(c.arrivals);
    for (size_t i = 1; i < times.size(); ++i)
      EXPECT_GE(times[i] - times[i - 1], kChunkNSec - 1) << c.name << ", chunk " << i;
  }
}

// Steady data keeps one time line from its first chunk; a gap starts a new
// one at the time the data after it was recorded.
TEST(SampleClockTest, AGapStartsANewTimeLine) {
  auto arrivals = steady(0, 10);
  for (const auto& a : steady(60, 3)) arrivals.push_back(a);
  const auto times = chunkTimes(arrivals);
  EXPECT_EQ(times[0], kStart);
  EXPECT_NEAR(double(times[9]), double(kStart + 9 * kChunkNSec), 1000);
  EXPECT_NEAR(double(times[10]), double(kStart + 60 * kChunkNSec), 1000);
  EXPECT_NEAR(double(times[12]), double(kStart + 62 * kChunkNSec), 1000);
}

}  // namespace
}  // namespace crvn
