#pragma once

#include <functional>

#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/MainQueueRelay.h"
#include "corvanetvsdk/CRVNModel/TargetDeviceChoice.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// One press of Start Mirroring, from the press until its checks hand the
// start to the engine or it ends before that. The checks' answers go on
// only while it is under way: once it has ended (a check that fails, the
// user's choice of another TV or tab, the quit), nothing that answers later
// starts anything. It waits for the TV or the sound server within a time
// limit, and for the user (a prompt) without one. Main queue only.
class StartUnderWay {
 public:
  using Device = DeviceSelectionControl::Device;
  enum class Awaited { tv, soundServer, user };
  // Called once, on the main queue, when what the start waits for has not
  // answered within the limit; the start is still under way then.
  using LimitPassed = std::function<void(Awaited)>;

  // The start on the device, waiting for the TV.
  StartUnderWay(Device device, Duration limit, LimitPassed limitPassed);
  ~StartUnderWay() { end(); }
  StartUnderWay(const StartUnderWay&) = delete;
  StartUnderWay& operator=(const StartUnderWay&) = delete;

  const Device& device() const { return device_; }
  // The device is this start's TV (its record listed again included).
  bool isFor(const Device& device) const { return tv_.isChosen(device); }
  bool isUnderWay() const { return underWay_; }
  // The start waits for that from now on: the limit runs again from now,
  // except for the user, who is given the time they take.
  void waitFor(Awaited awaited);
  // Handed to the engine, or ended before: the limit runs no more.
  void end();

 private:
  Device device_;
  TargetDeviceChoice tv_;
  Duration limit_;
  LimitPassed limitPassed_;
  bool underWay_ = true;
  Cancelable limitTimer_;
  MainQueueRelay relay_;
};

}  // namespace crvn
