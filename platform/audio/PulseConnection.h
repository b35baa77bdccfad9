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
// - on the main thread it lasts kMainThreadTimeout at most;
// - under the limit of limitWaits (the quit), even one under way when the
//   limit came.
// A server that lets a wait go unanswered is silent (SoundServerSilence):
// until it answers again or is gone, no new connection is made to it (each
// would stay in its queue of connections), and the main thread waits for it
// no more.
class PulseConnection {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
  static constexpr std::chrono::milliseconds kMainThreadTimeout{1000};

  // None when no server answers in time; `state` (when given) tells why.
  // The wait ends early once `abandoned` (when given) is set.
  static std::unique_ptr<PulseConnection> open(const char* clientName,
                                               std::chrono::milliseconds timeout = kDefaultTimeout,
                                               SoundServerState* state = nullptr,
                                               const std::atomic<bool>* abandoned = nullptr);
  // A connection that went unanswered is kept as the silent server's
  // (SoundServerSilence), which watches it for the server's answer or end.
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
  // Once a wait went unanswered, later ones on this connection end at once.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDefaultTimeout);
  // One pass of the loop, blocking at most `timeout`; false when the loop or
  // the connection failed.
  bool iterate(std::chrono::milliseconds timeout);
  // Why the last wait ended without its answer: the server did not answer
  // in time (or its queue of connections is full), or none runs.
  SoundServerState stateAfterFailure() const;

  // How a bounded wait ended.
  enum class WaitEnd {
    done,      // what it waited for came
    timedOut,  // its deadline (or the quit's limit) passed first
    cut,       // abandoned, failed, or not made under the quit's limit
  };
  // The wait that every wait on the sound server makes: runs `pass` (one
  // pass of the loop, at most the time given; false on failure) until `done`
  // answers true, within the bounds above from `start`.
  static WaitEnd waitFor(const std::function<bool()>& done,
                         const std::function<bool(std::chrono::milliseconds)>& pass,
                         std::chrono::steady_clock::time_point start, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* abandoned);

 private:
  PulseConnection() = default;
  // No connection was made: a server whose queue is full does not answer,
  // and is silent from now on; otherwise none runs.
  static SoundServerState stateOfRefusedServer();

  pa_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
  const std::atomic<bool>* abandoned = nullptr;
  bool unanswered = false;  // a wait on this connection timed out
};

}  // namespace crvn
