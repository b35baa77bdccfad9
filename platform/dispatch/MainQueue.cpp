#include "platform/dispatch/MainQueue.h"

#include <mutex>
#include <utility>

#include "platform/dispatch/AsioMainQueue.h"

namespace crvn {

namespace {
std::mutex gMainMutex;
std::shared_ptr<DispatchQueue>& mainSlot() {
  static auto* slot = new std::shared_ptr<DispatchQueue>();
  return *slot;
}
}  // namespace

std::shared_ptr<DispatchQueue> mainQueuePtr() {
  std::lock_guard lock(gMainMutex);
  auto& slot = mainSlot();
  if (!slot) slot = AsioMainQueue::create();
  return slot;
}

DispatchQueue& mainQueue() {
  // Backends are installed once at start (or by a test before it starts
  // anything) and live until the process ends: the slot keeps a reference.
  return *mainQueuePtr();
}

void setMainQueue(std::shared_ptr<DispatchQueue> queue) {
  // Declared before the lock, the replaced queue is released after it: what
  // its dropped tasks let go of may post to the main queue.
  std::shared_ptr<DispatchQueue> previous;
  std::lock_guard lock(gMainMutex);
  previous = std::exchange(mainSlot(), std::move(queue));
}

}  // namespace crvn
