#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "platform/dispatch/Clock.h"

namespace crvn {

// The turns that the probes of lost Cast receivers take: at most
// `probesAtOnce` under way, each turn lasting at least `shortestTurn`, and
// handed out in the order they were asked for. TVs switched off without a
// goodbye stay announced for as long as the network's caches keep them, and
// any host can announce more: however many there are, their probes then hold
// at most that many workers and begin at most probesAtOnce / shortestTurn
// times a second, each receiver being probed again after the others. The
// few of a usual network get a turn as soon as they ask. Used on the main
// queue.
class LostReceiverProbeTurns : public std::enable_shared_from_this<LostReceiverProbeTurns> {
 public:
  static constexpr size_t kProbesAtOnce = 2;
  static constexpr Duration kShortestTurn = std::chrono::milliseconds(250);
  // A turn ends when the last copy of its handle goes, on any thread.
  using Turn = std::shared_ptr<const void>;

  static std::shared_ptr<LostReceiverProbeTurns> create(size_t probesAtOnce = kProbesAtOnce,
                                                        Duration shortestTurn = kShortestTurn);
  LostReceiverProbeTurns(const LostReceiverProbeTurns&) = delete;
  LostReceiverProbeTurns& operator=(const LostReceiverProbeTurns&) = delete;

  // Once a turn is free for it, `stillWanted` is asked: when it answers
  // yes, `begin` runs with the turn; when no, the turn goes to the next.
  // Both run on the main queue, possibly before this returns.
  void ask(std::function<bool()> stillWanted, std::function<void(Turn)> begin);
  size_t underWay() const { return underWay_; }
  size_t waiting() const { return waiting_.size(); }

 private:
  LostReceiverProbeTurns(size_t probesAtOnce, Duration shortestTurn);
  void handOut();
  // A turn begun then has ended: its place is free once it has lasted shortestTurn_.
  void end(TimePoint began);
  void release();

  struct Asker {
    std::function<bool()> stillWanted;
    std::function<void(Turn)> begin;
  };
  const size_t probesAtOnce_;
  const Duration shortestTurn_;
  std::deque<Asker> waiting_;
  size_t underWay_ = 0;
};

}  // namespace crvn
