#pragma once

#include <memory>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// The main queue of a headless run: an io_context run by the thread that
// calls run() (the process's main thread).
class AsioMainQueue final : public DispatchQueue {
 public:
  static std::shared_ptr<AsioMainQueue> create();
  ~AsioMainQueue() override;

  void async(Task task) override;
  bool isCurrent() const override;

  // Runs tasks on the calling thread until stop().
  void run();
  void stop();

 private:
  AsioMainQueue();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace crvn
