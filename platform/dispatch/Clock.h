#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace crvn {

using Duration = std::chrono::nanoseconds;
// Nanoseconds of a monotonic clock; the host clock counts CLOCK_MONOTONIC.
using TimePoint = std::chrono::nanoseconds;

// A handle on scheduled work. Cancelling is idempotent and thread-safe; work
// whose handle was cancelled before it started never runs, and work still
// waiting for its time leaves the clock's schedule at once.
class Cancelable {
 public:
  Cancelable() = default;
  static Cancelable make() { return Cancelable(std::make_shared<State>()); }
  void cancel() const;
  bool isCancelled() const { return state_ && state_->cancelled.load(); }
  explicit operator bool() const { return state_ != nullptr; }
  // The call that takes the waiting work off its schedule; replaced by each
  // new wait of the same work (a repeating timer's next tick). Runs at once
  // when the handle is cancelled already.
  void setWithdraw(std::function<void()> withdraw) const;

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::function<void()> withdraw;
  };
  explicit Cancelable(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The source of time for every delay, timer and time-out of the program.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Calls `fire` once now() has reached `deadline`, on a thread of the clock's
  // choosing; `fire` must only hand work on (post it to a queue). The answer
  // names the entry for unschedule().
  virtual uint64_t scheduleAt(TimePoint deadline, std::function<void()> fire) = 0;
  // Drops an entry that has not fired yet (and the work it holds).
  virtual void unschedule(TimePoint deadline, uint64_t entry) = 0;
};

// CLOCK_MONOTONIC; scheduled calls are fired by one timer thread.
class HostClock final : public Clock {
 public:
  HostClock();
  ~HostClock() override;
  TimePoint now() const override;
  uint64_t scheduleAt(TimePoint deadline, std::function<void()> fire) override;
  void unschedule(TimePoint deadline, uint64_t entry) override;
  size_t pendingCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A clock that moves only when a test advances it. Advancing fires every call
// that fell due, in deadline order, with now() set to each deadline in turn.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start = std::chrono::seconds(1000));
  TimePoint now() const override;
  uint64_t scheduleAt(TimePoint deadline, std::function<void()> fire) override;
  void unschedule(TimePoint deadline, uint64_t entry) override;

  void advance(Duration by);
  // Runs after each fired call (and once at the end of advance); the manual
  // main queue drains itself here so that due work runs "at once".
  void setAfterFire(std::function<void()> hook);
  size_t pendingCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process clock: the host clock unless a test installed another one.
std::shared_ptr<Clock> currentClock();
// Schedules `fire` on the current clock and ties the entry to the handle, so
// that cancelling the handle also takes the entry off the schedule.
void scheduleCancelable(TimePoint deadline, const Cancelable& handle, std::function<void()> fire);
void setCurrentClock(std::shared_ptr<Clock> clock);

// Seconds as a Duration, for delays the design gives in seconds.
constexpr Duration seconds(double s) { return Duration(static_cast<int64_t>(s * 1e9)); }

}  // namespace crvn
