#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace crvn {

// Hands out objects by shared_ptr and takes them back when the last owner
// lets go, so that large picture buffers are allocated once per size rather
// than once per frame. A fresh allocation of several MiB is mapped anew by the
// C library every time, and the kernel then clears every page on first touch:
// at 30 frames a second that costs more than the pixel work itself.
//
// The returned object keeps its old contents: callers overwrite all of it.
// At most `capacity` idle objects are kept; the pool's state lives as long as
// any object it handed out, so objects may outlive the pool's owner and be
// released on any thread.
template <class T>
class RecyclingPool {
 public:
  explicit RecyclingPool(size_t capacity) : state(std::make_shared<State>(capacity)) {}

  // An idle object for which `fits` holds, else a new one from `make` (none
  // when `make` gives none). The idle objects that do not fit are let go: a
  // pool serves one kind at a time (pictures of one size), and those of the
  // old kind would otherwise stay, and take the places of the new kind's.
  std::shared_ptr<T> acquire(const std::function<bool(const T&)>& fits,
                             const std::function<std::unique_ptr<T>()>& make) {
    std::unique_ptr<T> object;
    std::vector<std::unique_ptr<T>> unfit;
    {
      std::lock_guard guard(state->mutex);
      for (auto& idle : state->idle) {
        if (!fits(*idle))
          unfit.push_back(std::move(idle));
        else if (!object)
          object = std::move(idle);
      }
      std::erase(state->idle, nullptr);
    }
    if (!object) object = make();
    if (!object) return nullptr;
    // The release under the mutex orders the last owner's use of the object
    // before the next acquire's writes.
    return std::shared_ptr<T>(object.release(), [s = state](T* released) {
      std::unique_ptr<T> owned(released);
      std::lock_guard guard(s->mutex);
      if (s->idle.size() < s->capacity) s->idle.push_back(std::move(owned));
    });
  }

 private:
  struct State {
    explicit State(size_t c) : capacity(c) {}
    const size_t capacity;
    std::mutex mutex;
    std::vector<std::unique_ptr<T>> idle;
  };
  std::shared_ptr<State> state;
};

}  // namespace crvn
