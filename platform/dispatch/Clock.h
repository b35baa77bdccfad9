#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace crvn {

using Duration = std::chrono::nanoseconds;
// Nanoseconds of a monotonic clock; the host clock counts CLOCK_MONOTONIC.
using TimePoint = std::chrono::nanoseconds;

// A handle on scheduled work. Cancelling is idempotent and thread-safe; work
// whose handle was cancelled before it started never runs.
class Cancelable {
 public:
  Cancelable() = default;
  explicit Cancelable(std::shared_ptr<std::atomic<bool>> flag) : cancelled_(std::move(flag)) {}
  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool isCancelled() const { return cancelled_ && cancelled_->load(); }
  explicit operator bool() const { return cancelled_ != nullptr; }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The source of time for every delay, timer and time-out of the program.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Calls `fire` once now() has reached `deadline`, on a thread of the clock's
  // choosing; `fire` must only hand work on (post it to a queue).
  virtual void scheduleAt(TimePoint deadline, std::function<void()> fire) = 0;
};

// CLOCK_MONOTONIC; scheduled calls are fired by one timer thread.
class HostClock final : public Clock {
 public:
  HostClock();
  ~HostClock() override;
  TimePoint now() const override;
  void scheduleAt(TimePoint deadline, std::function<void()> fire) override;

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
  void scheduleAt(TimePoint deadline, std::function<void()> fire) override;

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
void setCurrentClock(std::shared_ptr<Clock> clock);

// Seconds as a Duration, for delays the design gives in seconds.
constexpr Duration seconds(double s) { return Duration(static_cast<int64_t>(s * 1e9)); }

}  // namespace crvn
