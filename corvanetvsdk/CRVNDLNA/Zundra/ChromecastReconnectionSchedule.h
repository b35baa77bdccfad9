#pragma once

#include <optional>
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"

#include "platform/dispatch/Clock.h"

namespace crvn {

// When the tries to bring back a lost play are made, counted from the moment
// the loss was noticed: kTries tries, each given a slot of the connection's
// time-out, with waits of 1, 2, 4 ... s (at most kMaxWait) before each; the
// play is given up at the end of the last try's slot. A try that fails
// sooner (refused, or the network unreachable) waits its slot out before the
// next wait, so that the reconnection lasts as long whatever way its tries
// fail: tries begin 1, 13, 27, 45 and 71 s after the loss, and the play is
// given up 81 s after it. Not locked: its owner guards it.
class ChromecastReconnectionSchedule {
 public:
  static constexpr int kTries = 5;
  static constexpr Duration kFirstWait = std::chrono::seconds(1);
  static constexpr Duration kMaxWait = std::chrono::seconds(16);
  static constexpr Duration kTrySlot = OCDeviceManager::kConnectTimeout;

  // When try `index` (from 0) begins, after the loss.
  static Duration tryBegins(int index);
  // When the play is given up, after the loss.
  static Duration givenUpAfter();

  // What follows a failure: the next try, or the give-up, and how long from
  // now until it.
  struct Step {
    bool givesUp = false;
    Duration delay{};
  };
  // The loss (the first failure since begin() or reset()), or the failure
  // of a try; `now` on the dispatch clock.
  Step failed(TimePoint now);
  // The play runs again, or a new one begins: the next loss counts anew.
  void reset() { lossNoticedAt_.reset(); }

 private:
  std::optional<TimePoint> lossNoticedAt_;
  int failedTries_ = 0;
};

}  // namespace crvn
