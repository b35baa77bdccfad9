#pragma once

#include <cstdint>
#include <deque>

namespace crvn {

// Host times of recorded samples: one anchor per stretch of continuous data.
// Data that arrives later than its clock says (the monitor delivers nothing
// while nothing plays) starts a new stretch; the times never go back, also
// when a thread that was held up reads a backlog in one burst.
class SampleClock {
 public:
  // A gap this large between the data's clock and the arrival time starts a
  // new stretch.
  static constexpr int64_t kMaxDriftNSec = 200'000'000;

  explicit SampleClock(int sampleRate) : sampleRate_(sampleRate) {}

  // `frames` frames arrived at host time `now` (nanoseconds).
  void arrived(int64_t frames, int64_t now);
  // The host time of the sample of that index (counted from the first one).
  int64_t timeOf(int64_t sample) const;

 private:
  struct Anchor {
    int64_t sample;
    int64_t time;
  };
  int64_t toNSec(int64_t samples) const { return samples * 1'000'000'000 / sampleRate_; }

  int sampleRate_;
  std::deque<Anchor> anchors_;
  int64_t received_ = 0;
};

}  // namespace crvn
