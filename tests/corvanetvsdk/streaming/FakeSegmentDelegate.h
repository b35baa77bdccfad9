#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "corvanetvsdk/facade/CorvaneTVDelegate.h"

namespace crvn::test {

// A host delegate that hands out scripted transport-stream segments, one per
// pull, writing each one's duration back. Past the script a pull waits until
// the test releases it, then answers no data.
class FakeSegmentDelegate : public CorvaneTVDelegate {
 public:
  struct Segment {
    Data bytes;
    double duration = 1.0;
  };

  explicit FakeSegmentDelegate(std::vector<Segment> script = {}) : script_(std::move(script)) {}

  bool respondsTo(CorvaneTVDelegateMember member) const override;
  Data readDataSegmentOfDuration(double& duration) override;
  void HLSInitialClear() override;

  // Blocks until that many pulls have started.
  void waitForPulls(size_t count);
  // Lets every waiting and later pull answer at once.
  void release();
  std::vector<double> requestedDurations();
  int initialClears();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Segment> script_;
  std::vector<double> requested_;
  bool released_ = false;
  int initialClears_ = 0;
};

}  // namespace crvn::test
