#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

class SerialQueue;

// The calls to the sound server that may wait (for a server that does not
// answer, seconds each), one after the other on a queue of their own, so that
// the main thread never waits for them: what it needs of them comes back on
// the main queue.
class SoundServerWork {
 public:
  static constexpr const char* kQueueLabel = "CorvaneTVSoundServerQueue";

  SoundServerWork();
  // Runs what was posted, then ends the queue.
  ~SoundServerWork();
  SoundServerWork(const SoundServerWork&) = delete;
  SoundServerWork& operator=(const SoundServerWork&) = delete;

  void post(Task work);
  // Runs `work` on the queue, then `answer` with its result on the main queue.
  template <class T>
  void ask(std::function<T()> work, std::function<void(T)> answer);
  // Waits until the work posted so far has run; false when `limit` passes
  // first (the work still runs later), and at once on the queue itself,
  // where the work behind the caller cannot run before it returns.
  bool waitUntilDone(std::optional<Duration> limit = std::nullopt);

 private:
  std::shared_ptr<SerialQueue> queue_;
};

template <class T>
void SoundServerWork::ask(std::function<T()> work, std::function<void(T)> answer) {
  post([work = std::move(work), answer = std::move(answer)] {
    mainQueue().async([answer, result = work()] { answer(result); });
  });
}

}  // namespace crvn
