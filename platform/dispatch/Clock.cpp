#include "platform/dispatch/Clock.h"

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace crvn {

namespace {
TimePoint monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return TimePoint(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
}

// Calls ordered by deadline, then by the order in which they were scheduled.
using Schedule = std::multimap<TimePoint, std::function<void()>>;
}  // namespace

struct HostClock::State {
  std::mutex mutex;
  std::condition_variable wake;
  Schedule schedule;
  bool stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (schedule.empty()) {
        wake.wait(lock);
        continue;
      }
      auto first = schedule.begin();
      TimePoint now = monotonicNow();
      if (first->first > now) {
        wake.wait_for(lock, first->first - now);
        continue;
      }
      auto fire = std::move(first->second);
      schedule.erase(first);
      lock.unlock();
      fire();
      lock.lock();
    }
  }
};

HostClock::HostClock() : state_(std::make_shared<State>()) {
  state_->thread = std::thread([s = state_] {
    pthread_setname_np(pthread_self(), "crvn-timers");
    s->run();
  });
}

HostClock::~HostClock() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

TimePoint HostClock::now() const { return monotonicNow(); }

void HostClock::scheduleAt(TimePoint deadline, std::function<void()> fire) {
  {
    std::lock_guard lock(state_->mutex);
    state_->schedule.emplace(deadline, std::move(fire));
  }
  state_->wake.notify_all();
}

struct FakeClock::State {
  mutable std::mutex mutex;
  TimePoint now;
  Schedule schedule;
  std::function<void()> afterFire;
};

FakeClock::FakeClock(TimePoint start) : state_(std::make_shared<State>()) { state_->now = start; }

TimePoint FakeClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

void FakeClock::scheduleAt(TimePoint deadline, std::function<void()> fire) {
  std::lock_guard lock(state_->mutex);
  state_->schedule.emplace(deadline, std::move(fire));
}

void FakeClock::setAfterFire(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->afterFire = std::move(hook);
}

size_t FakeClock::pendingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->schedule.size();
}

void FakeClock::advance(Duration by) {
  std::unique_lock lock(state_->mutex);
  const TimePoint target = state_->now + by;
  for (;;) {
    auto first = state_->schedule.begin();
    if (first == state_->schedule.end() || first->first > target) break;
    state_->now = std::max(state_->now, first->first);
    auto fire = std::move(first->second);
    state_->schedule.erase(first);
    auto hook = state_->afterFire;
    lock.unlock();
    fire();
    if (hook) hook();
    lock.lock();
  }
  state_->now = target;
  auto hook = state_->afterFire;
  lock.unlock();
  if (hook) hook();
}

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock>& clockSlot() {
  static auto* slot = new std::shared_ptr<Clock>();
  return *slot;
}
}  // namespace

std::shared_ptr<Clock> currentClock() {
  std::lock_guard lock(gClockMutex);
  auto& slot = clockSlot();
  if (!slot) slot = std::make_shared<HostClock>();
  return slot;
}

void setCurrentClock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(gClockMutex);
  clockSlot() = std::move(clock);
}

}  // namespace crvn
