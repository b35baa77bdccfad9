#include "platform/audio/SampleClock.h"

namespace crvn {

void SampleClock::arrived(int64_t frames, int64_t now) {
  const int64_t start = now - toNSec(frames);
  // Only a gap starts a new stretch. Data that comes earlier than its clock
  // is a backlog read at once: moving the clock back would stamp it before
  // what was already handed out.
  if (anchors_.empty() || start - timeOf(received_) > kMaxDriftNSec) {
    anchors_.push_back({received_, start});
    if (anchors_.size() > 16) anchors_.pop_front();
  }
  received_ += frames;
}

int64_t SampleClock::timeOf(int64_t sample) const {
  if (anchors_.empty()) return 0;
  const Anchor* best = &anchors_.front();
  for (const auto& anchor : anchors_)
    if (anchor.sample <= sample) best = &anchor;
  return best->time + toNSec(sample - best->sample);
}

}  // namespace crvn
