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
using Schedule = std::map<std::pair<TimePoint, uint64_t>, std::function<void()>>;
}  // namespace

void Cancelable::cancel() const {
  if (!state_) return;
  state_->cancelled.store(true);
  std::function<void()> withdraw;
  {
    std::lock_guard lock(state_->mutex);
    withdraw = std::move(state_->withdraw);
    state_->withdraw = nullptr;
  }
  if (withdraw) withdraw();
}

void Cancelable::setWithdraw(std::function<void()> withdraw) const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled.load()) {
      state_->withdraw = std::move(withdraw);
      return;
    }
  }
  if (withdraw) withdraw();
}

struct HostClock::State {
  std::mutex mutex;
  std::condition_variable wake;
  Schedule schedule;
  uint64_t nextEntry = 0;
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
      if (first->first.first > now) {
        wake.wait_for(lock, first->first.first - now);
        continue;
      }
      auto fire = std::move(first->second);
      schedule.erase(first);
      lock.unlock();
      fire();
      // Released before the lock is taken again: what it holds may cancel or
      // schedule work of this clock as it goes (a dropped task's last owner).
      fire = nullptr;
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

uint64_t HostClock::scheduleAt(TimePoint deadline, std::function<void()> fire) {
  uint64_t entry;
  bool first;
  {
    std::lock_guard lock(state_->mutex);
    entry = state_->nextEntry++;
    const auto added = state_->schedule.emplace(std::make_pair(deadline, entry), std::move(fire)).first;
    first = added == state_->schedule.begin();
  }
  // The timer thread sleeps until the first deadline: only a new first one wakes it.
  if (first) state_->wake.notify_all();
  return entry;
}

void HostClock::unschedule(TimePoint deadline, uint64_t entry) {
  std::function<void()> dropped;  // released outside the lock: it may hold anything
  std::lock_guard lock(state_->mutex);
  auto found = state_->schedule.find({deadline, entry});
  if (found == state_->schedule.end()) return;
  dropped = std::move(found->second);
  state_->schedule.erase(found);
}

size_t HostClock::pendingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->schedule.size();
}

struct FakeClock::State {
  mutable std::mutex mutex;
  TimePoint now;
  Schedule schedule;
  uint64_t nextEntry = 0;
  std::function<void()> afterFire;
};

FakeClock::FakeClock(TimePoint start) : state_(std::make_shared<State>()) { state_->now = start; }

TimePoint FakeClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

uint64_t FakeClock::scheduleAt(TimePoint deadline, std::function<void()> fire) {
  std::lock_guard lock(state_->mutex);
  const uint64_t entry = state_->nextEntry++;
  state_->schedule.emplace(std::make_pair(deadline, entry), std::move(fire));
  return entry;
}

void FakeClock::unschedule(TimePoint deadline, uint64_t entry) {
  std::function<void()> dropped;
  std::lock_guard lock(state_->mutex);
  auto found = state_->schedule.find({deadline, entry});
  if (found == state_->schedule.end()) return;
  dropped = std::move(found->second);
  state_->schedule.erase(found);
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
    if (first == state_->schedule.end() || first->first.first > target) break;
    state_->now = std::max(state_->now, first->first.first);
    auto fire = std::move(first->second);
    state_->schedule.erase(first);
    auto hook = state_->afterFire;
    lock.unlock();
    fire();
    fire = nullptr;  // as on the host clock: released outside the lock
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

void scheduleCancelable(TimePoint deadline, const Cancelable& handle, std::function<void()> fire) {
  auto clock = currentClock();
  const uint64_t entry = clock->scheduleAt(deadline, std::move(fire));
  std::weak_ptr<Clock> weakClock = clock;
  handle.setWithdraw([weakClock, deadline, entry] {
    if (auto owner = weakClock.lock()) owner->unschedule(deadline, entry);
  });
}

}  // namespace crvn
