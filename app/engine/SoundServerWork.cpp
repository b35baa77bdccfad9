#include "app/engine/SoundServerWork.h"

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"

namespace crvn {

SoundServerWork::SoundServerWork() : queue_(SerialQueue::create(kQueueLabel)) {}

SoundServerWork::~SoundServerWork() { queue_->shutdown(); }

void SoundServerWork::post(Task work) { queue_->async(std::move(work)); }

bool SoundServerWork::waitUntilDone(std::optional<Duration> limit) {
  if (queue_->isCurrent()) return false;
  // Shared with the marker task, which may run after a wait that gave up.
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto state = std::make_shared<Done>();
  queue_->async([state] {
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!limit) {
    state->changed.wait(lock, [&] { return state->done; });
    return true;
  }
  return state->changed.wait_for(lock, *limit, [&] { return state->done; });
}

}  // namespace crvn
