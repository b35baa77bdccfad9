#include "platform/dispatch/SerialQueue.h"

#include <openssl/crypto.h>
#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "platform/dispatch/PerformTrace.h"
#include "platform/tls/OpenSSLRuntime.h"

namespace crvn {

namespace {

// Workers of queues released by one of their own tasks: such a worker cannot
// join itself and ends on its own after that task. The process waits for them
// when it exits (bounded), so that none still runs, holding per-thread state,
// while the process tears down.
class DetachedWorkers {
 public:
  static DetachedWorkers& shared() {
    static auto* workers = new DetachedWorkers;  // a late worker may still report to it
    return *workers;
  }
  void add() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void ended() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }
  void waitForAll(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t running_ = 0;
};

struct WaitForDetachedWorkersAtExit {
  ~WaitForDetachedWorkersAtExit() { DetachedWorkers::shared().waitForAll(std::chrono::seconds(1)); }
};

}  // namespace

struct SerialQueue::Impl {
  // Not the one-thread hint: with it, Asio keeps what a task posts to its own
  // queue aside until the task ends, behind what other threads posted
  // meanwhile, and the queue would no longer run its tasks in order.
  boost::asio::io_context context;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      context.get_executor()};
  std::thread thread;
  // Guards the posts against the worker's end: once the loop has stopped, a
  // task posted to it would stay in the context, and one that holds the queue
  // would keep the context (and itself) alive for ever.
  std::mutex mutex;
  bool stopping = false;  // shutdown() was called
  bool stopped = false;   // the loop ran out of work
  bool detached = false;  // released by one of its own tasks (read and written on the worker only)

  template <typename Handler>
  void post(Handler&& handler) {
    std::lock_guard lock(mutex);
    if (!stopped) boost::asio::post(context, std::forward<Handler>(handler));
  }

  void run() {
    context.run();
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    // Tasks posted while the loop was ending still run, here on its thread.
    context.restart();
    context.poll();
  }
};

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

SerialQueue::SerialQueue(std::string label)
    : DispatchQueue(std::move(label)), impl_(std::make_shared<Impl>()) {
  // A queue's thread may run TLS sockets: OpenSSL is started before the first
  // queue, so that a queue's thread frees its state when it ends, even late in
  // the process's exit.
  startOpenSSL();
  static const WaitForDetachedWorkersAtExit waitForDetachedWorkers;
  std::promise<std::thread::id> started;
  auto startedId = started.get_future();
  // The worker holds the state itself, so a queue released by one of its own
  // tasks can detach its thread safely.
  impl_->thread = std::thread([impl = impl_, name = this->label().substr(0, 15), &started]() mutable {
    pthread_setname_np(pthread_self(), name.c_str());  // Linux keeps 15 characters
    started.set_value(std::this_thread::get_id());
    impl->run();
    const bool detached = impl->detached;
    impl.reset();
    // Freed now rather than when the thread has ended, so that a detached
    // worker has freed it by the time it reports its end.
    OPENSSL_thread_stop();
    if (detached) DetachedWorkers::shared().ended();
  });
  threadId_ = startedId.get();
}

SerialQueue::~SerialQueue() {
  shutdown();
  if (!impl_->thread.joinable()) return;
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->detached = true;
    DetachedWorkers::shared().add();
    impl_->thread.detach();
  } else {
    impl_->thread.join();
  }
}

void SerialQueue::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  impl_->post([impl = impl_.get()] { impl->work.reset(); });
}

void SerialQueue::async(Task task) { impl_->post(CRVNDDPerformDebugger::trace(std::move(task), this)); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == threadId_; }

boost::asio::io_context& SerialQueue::ioContext() { return impl_->context; }

}  // namespace crvn
