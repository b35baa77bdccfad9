#pragma once

#include <memory>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace boost::asio {
class io_context;
}

namespace crvn {

// A serial queue with a worker thread of its own, running an Asio io_context
// so that sockets can complete on the same thread as the queue's tasks.
class SerialQueue final : public DispatchQueue {
 public:
  static std::shared_ptr<SerialQueue> create(std::string label);
  ~SerialQueue() override;

  void async(Task task) override;
  bool isCurrent() const override;

  boost::asio::io_context& ioContext();
  std::thread::id threadId() const { return threadId_; }
  // Stops the worker after the tasks already posted; later posts are dropped.
  void shutdown();

 private:
  explicit SerialQueue(std::string label);
  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::thread::id threadId_;
};

}  // namespace crvn
