#include "tests/corvanetvsdk/streaming/FakeSegmentDelegate.h"

namespace crvn::test {

bool FakeSegmentDelegate::respondsTo(CorvaneTVDelegateMember member) const {
  return member == CorvaneTVDelegateMember::readDataSegmentOfDuration ||
         member == CorvaneTVDelegateMember::HLSInitialClear;
}

Data FakeSegmentDelegate::readDataSegmentOfDuration(double& duration) {
  std::unique_lock lock(mutex_);
  const size_t index = requested_.size();
  requested_.push_back(duration);
  changed_.notify_all();
  if (index < script_.size()) {
    duration = script_[index].duration;
    return script_[index].bytes;
  }
  changed_.wait(lock, [&] { return released_; });
  return {};
}

void FakeSegmentDelegate::HLSInitialClear() {
  std::lock_guard lock(mutex_);
  ++initialClears_;
}

void FakeSegmentDelegate::waitForPulls(size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return requested_.size() >= count; });
}

void FakeSegmentDelegate::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

std::vector<double> FakeSegmentDelegate::requestedDurations() {
  std::lock_guard lock(mutex_);
  return requested_;
}

int FakeSegmentDelegate::initialClears() {
  std::lock_guard lock(mutex_);
  return initialClears_;
}

}  // namespace crvn::test
