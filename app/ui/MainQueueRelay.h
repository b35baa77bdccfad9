#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

// Hands work to the main queue on behalf of an owner that may be gone when the
// work runs: work posted through the relay is dropped once the relay is
// invalidated or destroyed (on the main queue). Observers use relay() so that
// a change reported on any thread only ever touches views on the main queue.
class MainQueueRelay {
 public:
  MainQueueRelay() : token_(std::make_shared<int>(0)) {}
  ~MainQueueRelay() { invalidate(); }
  MainQueueRelay(const MainQueueRelay&) = delete;
  MainQueueRelay& operator=(const MainQueueRelay&) = delete;

  void invalidate() { token_.reset(); }

  template <class F>
  void post(F work) const {
    mainQueue().async(guarded(std::move(work)));
  }
  template <class F>
  Cancelable after(Duration delay, F work) const {
    return mainQueue().after(delay, guarded(std::move(work)));
  }
  // A callable that posts the work to the main queue each time it is called,
  // with the call's arguments when the work takes them (observers, answers).
  // The work is done for whom the call was (PeerLogScope).
  template <class F>
  auto relay(F work) const {
    return [weak = std::weak_ptr<int>(token_), work = std::move(work)](auto... arguments) {
      mainQueue().async([weak, work, carried = PeerLogScope::carried(), arguments...]() mutable {
        const PeerLogScope scope(carried);
        if (weak.lock()) callWith(work, arguments...);
      });
    };
  }
  // Work wrapped so that it runs only while the relay lives.
  template <class F>
  auto guarded(F work) const {
    return [weak = std::weak_ptr<int>(token_), work = std::move(work)](auto&&... arguments) mutable {
      if (weak.lock()) work(std::forward<decltype(arguments)>(arguments)...);
    };
  }

 private:
  // Calls the work with the arguments when it takes them, else without.
  template <class W, class... A>
  static void callWith(W& work, A&... arguments) {
    if constexpr (std::is_invocable_v<W&, A&...>) {
      work(arguments...);
    } else {
      work();
    }
  }

  std::shared_ptr<int> token_;
};

}  // namespace crvn
