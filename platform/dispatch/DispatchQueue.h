#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

namespace crvn {

using Task = std::function<void()>;

// A serial queue of work: tasks run one at a time, in the order posted.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  explicit DispatchQueue(std::string label) : label_(std::move(label)) {}
  virtual ~DispatchQueue() = default;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  virtual void async(Task task) = 0;
  // True on the thread that runs this queue's tasks.
  virtual bool isCurrent() const = 0;

  // Runs the task on the queue and waits for it; runs it inline when called
  // from the queue itself.
  virtual void sync(const Task& task);

  // Posts the task after the delay, measured on the current clock. The task
  // does not run when the handle is cancelled first or the queue is gone.
  Cancelable after(Duration delay, Task task);
  // As after, at a time of the current clock: a delay reckoned from a time
  // read earlier stays true however far the clock has moved since.
  Cancelable at(TimePoint deadline, Task task);

  const std::string& label() const { return label_; }

 private:
  std::string label_;
};

// A repeating timer on a queue, driven by the current clock. Stopping is
// final for the ticks already scheduled; start() again begins a new series.
class RepeatingTimer {
 public:
  RepeatingTimer() = default;
  ~RepeatingTimer() { stop(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void start(std::shared_ptr<DispatchQueue> queue, Duration interval, Task tick);
  void stop();
  bool isRunning() const { return running_ && !running_.isCancelled(); }

 private:
  Cancelable running_;
};

}  // namespace crvn
