#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/dispatch/Clock.h"

namespace crvn {

// When the listed Cast receivers are probed. The TV (the receiver played
// to, or the one the user chose) is probed kInterval after its last probe
// ended, so that its silence is noticed within seconds. Each of the others
// waits kInterval after its last probe ended too, then joins the back of a
// round of the others, where a probe begins every `spacing` at most, with at
// most `probesAtOnce` under way: a network of a few receivers has each
// probed every second or so, and however many are announced (a campus
// network, a forged flood) their probes begin at most 1 / spacing times a
// second, each receiver being probed again after all the others: with 100
// listed, about every 20 s, with 1,000 about every 200 s. One whose last
// probe went unanswered goes to the front of the round instead, so that its
// second miss in a row (which drops it) comes within seconds of its first:
// with 100 listed, a receiver that goes silent is dropped within about 25 s,
// with 1,000 within about 205 s. A receiver that becomes the TV is probed at
// once, and from then on as the TV. Used on the main queue.
class ListedReceiverHeartbeats : public std::enable_shared_from_this<ListedReceiverHeartbeats> {
 public:
  static constexpr Duration kInterval = std::chrono::seconds(1);
  static constexpr Duration kSpacing = std::chrono::milliseconds(200);
  static constexpr size_t kProbesAtOnce = 4;
  // A probe of the round holds its turn until the last copy of the handle
  // goes, on any thread; the TV's probe gets none.
  using Turn = std::shared_ptr<const void>;
  // Begins a probe with its turn; false when the receiver is probed no more
  // (its device is gone), and the turn goes to the next.
  using Beat = std::function<bool(Turn)>;
  // How the next probe of a receiver comes: as the TV's, at the front of
  // the round (its last probe was not answered), or in its turn.
  enum class Pace { theTV, missedLast, inTurn };

  static std::shared_ptr<ListedReceiverHeartbeats> create(Duration spacing = kSpacing,
                                                          size_t probesAtOnce = kProbesAtOnce);
  ~ListedReceiverHeartbeats();
  ListedReceiverHeartbeats(const ListedReceiverHeartbeats&) = delete;
  ListedReceiverHeartbeats& operator=(const ListedReceiverHeartbeats&) = delete;

  // The probe of `receiver` has ended (or its first is due): its next one
  // runs kInterval later when it is the TV, or at that pace's place in the
  // round after that otherwise. Replaces a next probe of that receiver
  // still waiting.
  void next(const void* receiver, Pace pace, Beat beat);
  // That receiver has become the TV: its waiting probe runs now, as the
  // TV's. Nothing when none waits (its probe is under way: the next one is
  // the TV's).
  void becameTheTV(const void* receiver);
  size_t waiting() const { return waiting_.size(); }
  size_t underWay() const { return underWay_; }

 private:
  ListedReceiverHeartbeats(Duration spacing, size_t probesAtOnce);
  void due(const void* receiver, uint64_t serial);
  void handOut();
  void end();

  struct Waiting {
    uint64_t serial = 0;
    Pace pace = Pace::inTurn;
    Beat beat;
    Cancelable timer;
  };
  const Duration spacing_;
  const size_t probesAtOnce_;
  std::unordered_map<const void*, Waiting> waiting_;
  // The round's order: a receiver with the serial of its next probe (a
  // newer probe of that receiver makes the place stale); those that missed
  // their last probe come first.
  using Place = std::pair<const void*, uint64_t>;
  std::deque<Place> missedLast_;
  std::deque<Place> round_;
  uint64_t lastSerial_ = 0;
  size_t underWay_ = 0;
  TimePoint nextBegin_{};
  // The round waits for nextBegin_.
  Cancelable resume_;
  bool resumeScheduled_ = false;
};

}  // namespace crvn
