#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbeTurns.h"

#include <algorithm>

#include "platform/dispatch/MainQueue.h"

namespace crvn {

std::shared_ptr<LostReceiverProbeTurns> LostReceiverProbeTurns::create(size_t probesAtOnce,
                                                                       Duration shortestTurn) {
  return std::shared_ptr<LostReceiverProbeTurns>(new LostReceiverProbeTurns(probesAtOnce, shortestTurn));
}

LostReceiverProbeTurns::LostReceiverProbeTurns(size_t probesAtOnce, Duration shortestTurn)
    : probesAtOnce_(std::max<size_t>(probesAtOnce, 1)), shortestTurn_(shortestTurn) {}

void LostReceiverProbeTurns::ask(std::function<bool()> stillWanted, std::function<void(Turn)> begin) {
  waiting_.push_back({std::move(stillWanted), std::move(begin)});
  handOut();
}

void LostReceiverProbeTurns::handOut() {
  while (underWay_ < probesAtOnce_ && !waiting_.empty()) {
    Asker asker = std::move(waiting_.front());
    waiting_.pop_front();
    if (!asker.stillWanted()) continue;
    ++underWay_;
    std::weak_ptr<LostReceiverProbeTurns> weak = weak_from_this();
    const TimePoint began = currentClock()->now();
    // The handle may go on a worker thread: the turn ends on the main queue.
    Turn turn(nullptr, [weak, began](const void*) {
      mainQueue().async([weak, began] {
        if (auto self = weak.lock()) self->end(began);
      });
    });
    asker.begin(std::move(turn));
  }
}

void LostReceiverProbeTurns::end(TimePoint began) {
  const Duration rest = began + shortestTurn_ - currentClock()->now();
  if (rest <= Duration::zero()) {
    release();
    return;
  }
  std::weak_ptr<LostReceiverProbeTurns> weak = weak_from_this();
  mainQueue().after(rest, [weak] {
    if (auto self = weak.lock()) self->release();
  });
}

void LostReceiverProbeTurns::release() {
  --underWay_;
  handOut();
}

}  // namespace crvn
