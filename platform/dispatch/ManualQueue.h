#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

class FakeClock;

// A main queue for tests: tasks wait until the owning thread drains them, and
// a fake clock drives its delayed work. Attached to a FakeClock, every advance
// of the clock drains the queue, so whatever fell due has run when advance()
// returns.
class ManualQueue final : public DispatchQueue {
 public:
  static std::shared_ptr<ManualQueue> create(std::shared_ptr<FakeClock> clock = nullptr);

  void async(Task task) override;
  bool isCurrent() const override;
  // Waits for the owner thread when called elsewhere: the owner must drain.
  void sync(const Task& task) override;

  // Runs queued tasks, including the ones they post, until none is left.
  // Returns how many ran. Only the owning thread may drain.
  size_t runUntilIdle();
  size_t pendingCount() const;
  // Makes the calling thread the queue's thread.
  void adoptCurrentThread();

 private:
  ManualQueue();
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  std::thread::id owner_;
};

}  // namespace crvn
