#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace crvn {

// One connection to the PulseAudio server ($PULSE_SERVER or the user's) on
// a private main loop that the caller drives. Every wait ends by its
// deadline. Used by one thread at a time.
class PulseConnection {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

  // None when no server answers in time.
  static std::unique_ptr<PulseConnection> open(const char* clientName,
                                               std::chrono::milliseconds timeout = kDefaultTimeout);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // From now on every wait lasts at most `limit`, and once one has lasted
  // that long in vain no later wait is made at all: the program quits, and a
  // server that does not answer must not hold it. None lifts both. Any thread.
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

 private:
  PulseConnection() = default;
  pa_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
};

}  // namespace crvn
