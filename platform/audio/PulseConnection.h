#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/audio/SoundServerState.h"

namespace crvn {

// One connection to the PulseAudio server ($PULSE_SERVER or the user's) on
// a private main loop that the caller drives. Used by one thread at a time.
//
// Every wait ends by its own deadline, and besides:
// - on the main thread it lasts kMainThreadTimeout at most, and none is made
//   there while the server is silent (a wait went unanswered less than
//   kSilentServerPause ago, and none has been answered since);
// - under the limit of limitWaits (the quit), even one under way when the
//   limit came.
class PulseConnection {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
  static constexpr std::chrono::milliseconds kMainThreadTimeout{1000};
  static constexpr std::chrono::milliseconds kSilentServerPause{10000};

  // None when no server answers in time; `state` (when given) tells why.
  // The wait ends early once `abandoned` (when given) is set.
  static std::unique_ptr<PulseConnection> open(const char* clientName,
                                               std::chrono::milliseconds timeout = kDefaultTimeout,
                                               SoundServerState* state = nullptr,
                                               const std::atomic<bool>* abandoned = nullptr);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // From now on every wait lasts at most `limit`, counted from the later of
  // its start and this call, and once one has lasted that long in vain no
  // later wait is made at all: the program quits, and a server that does not
  // answer must not hold it. None lifts the limit and forgets a server that
  // went silent. Any thread.
  static void limitWaits(std::optional<std::chrono::milliseconds> limit);

  pa_context* context() const { return ctx; }
  // Runs the loop until the operation has finished; false (and the operation
  // cancelled) when the time-out passes or the connection fails first. Takes
  // over the reference; a null operation answers false.
  bool wait(pa_operation* operation, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Runs the loop until `done` answers true; false on time-out or failure.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDefaultTimeout);
  // One pass of the loop, blocking at most `timeout`; false when the loop or
  // the connection failed.
  bool iterate(std::chrono::milliseconds timeout);
  // Why the last wait ended without its answer: the server was gone, or it
  // did not answer in time.
  SoundServerState stateAfterFailure() const;

 private:
  PulseConnection() = default;
  pa_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
  const std::atomic<bool>* abandoned = nullptr;
};

}  // namespace crvn
