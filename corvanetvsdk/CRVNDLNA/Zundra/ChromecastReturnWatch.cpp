#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReturnWatch.h"

#include <utility>

namespace crvn {

void ChromecastReturnWatch::lossReported(Receiver receiver) {
  std::lock_guard lock(mutex_);
  lost_ = std::move(receiver);
  probesBeforeLoss_ = probesSent_;
}

uint64_t ChromecastReturnWatch::probeSent() {
  std::lock_guard lock(mutex_);
  return ++probesSent_;
}

std::optional<ChromecastReturnWatch::Receiver> ChromecastReturnWatch::probeAnswered(uint64_t probe) {
  std::lock_guard lock(mutex_);
  if (!lost_ || probe <= probesBeforeLoss_) return std::nullopt;
  return std::exchange(lost_, std::nullopt);
}

}  // namespace crvn
