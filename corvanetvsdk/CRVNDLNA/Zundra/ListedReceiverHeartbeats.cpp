#include "corvanetvsdk/CRVNDLNA/Zundra/ListedReceiverHeartbeats.h"

#include <algorithm>

#include "platform/dispatch/MainQueue.h"

namespace crvn {

std::shared_ptr<ListedReceiverHeartbeats> ListedReceiverHeartbeats::create(Duration spacing,
                                                                           size_t probesAtOnce) {
  return std::shared_ptr<ListedReceiverHeartbeats>(new ListedReceiverHeartbeats(spacing, probesAtOnce));
}

ListedReceiverHeartbeats::ListedReceiverHeartbeats(Duration spacing, size_t probesAtOnce)
    : spacing_(spacing), probesAtOnce_(std::max<size_t>(probesAtOnce, 1)) {}

ListedReceiverHeartbeats::~ListedReceiverHeartbeats() {
  resume_.cancel();
  for (auto& [receiver, waiting] : waiting_) waiting.timer.cancel();
}

void ListedReceiverHeartbeats::next(const void* receiver, Pace pace, Beat beat) {
  const uint64_t serial = ++lastSerial_;
  std::weak_ptr<ListedReceiverHeartbeats> weak = weak_from_this();
  Waiting& waiting = waiting_[receiver];
  waiting.timer.cancel();
  waiting = {.serial = serial,
             .pace = pace,
             .beat = std::move(beat),
             .timer = mainQueue().after(kInterval, [weak, receiver, serial] {
               if (auto self = weak.lock()) self->due(receiver, serial);
             })};
}

void ListedReceiverHeartbeats::becameTheTV(const void* receiver) {
  auto found = waiting_.find(receiver);
  if (found == waiting_.end()) return;
  found->second.timer.cancel();
  Beat beat = std::move(found->second.beat);
  waiting_.erase(found);  // its place in the round, if any, is stale now
  beat(nullptr);
}

void ListedReceiverHeartbeats::due(const void* receiver, uint64_t serial) {
  auto found = waiting_.find(receiver);
  if (found == waiting_.end() || found->second.serial != serial) return;
  switch (found->second.pace) {
    case Pace::theTV: {
      Beat beat = std::move(found->second.beat);
      waiting_.erase(found);
      beat(nullptr);
      return;
    }
    case Pace::missedLast:
      missedLast_.emplace_back(receiver, serial);
      break;
    case Pace::inTurn:
      round_.emplace_back(receiver, serial);
      break;
  }
  handOut();
}

void ListedReceiverHeartbeats::handOut() {
  while (underWay_ < probesAtOnce_ && !(missedLast_.empty() && round_.empty())) {
    const TimePoint now = currentClock()->now();
    if (now < nextBegin_) {
      if (!resumeScheduled_) {
        resumeScheduled_ = true;
        std::weak_ptr<ListedReceiverHeartbeats> weak = weak_from_this();
        resume_ = mainQueue().after(nextBegin_ - now, [weak] {
          if (auto self = weak.lock()) {
            self->resumeScheduled_ = false;
            self->handOut();
          }
        });
      }
      return;
    }
    auto& places = missedLast_.empty() ? round_ : missedLast_;
    const auto [receiver, serial] = places.front();
    places.pop_front();
    auto found = waiting_.find(receiver);
    if (found == waiting_.end() || found->second.serial != serial) continue;
    Beat beat = std::move(found->second.beat);
    waiting_.erase(found);
    ++underWay_;
    std::weak_ptr<ListedReceiverHeartbeats> weak = weak_from_this();
    // The handle may go on a worker thread: the turn ends on the main queue.
    Turn turn(nullptr, [weak](const void*) {
      mainQueue().async([weak] {
        if (auto self = weak.lock()) self->end();
      });
    });
    if (beat(std::move(turn))) nextBegin_ = now + spacing_;
  }
}

void ListedReceiverHeartbeats::end() {
  --underWay_;
  handOut();
}

}  // namespace crvn
