#include "platform/audio/PulseConnection.h"

#include <algorithm>

#include "platform/dispatch/MainQueue.h"

namespace crvn {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The longest pass of the loop: a limit that comes during a wait, or its
// abandonment, is seen this soon.
constexpr std::chrono::milliseconds kLoopStep{50};

int64_t ticks(SteadyClock::time_point time) { return time.time_since_epoch().count(); }
SteadyClock::time_point timeOf(int64_t ticks) {
  return SteadyClock::time_point(SteadyClock::duration(ticks));
}

// The limit of every wait in milliseconds (-1 when none) and when it came;
// whether a wait under that limit went unanswered.
std::atomic<int64_t> gWaitLimitMs{-1};
std::atomic<int64_t> gWaitLimitSince{0};
std::atomic<bool> gWaitWentUnanswered{false};
// When a wait last went unanswered; 0 once one has been answered since.
std::atomic<int64_t> gSilentSince{0};

}  // namespace

void PulseConnection::limitWaits(std::optional<std::chrono::milliseconds> limit) {
  gWaitWentUnanswered = false;
  gWaitLimitSince = ticks(SteadyClock::now());
  gWaitLimitMs = limit ? limit->count() : -1;
  if (!limit) gSilentSince = 0;
}

std::unique_ptr<PulseConnection> PulseConnection::open(const char* clientName,
                                                       std::chrono::milliseconds timeout,
                                                       SoundServerState* state,
                                                       const std::atomic<bool>* abandoned) {
  if (state) *state = SoundServerState::notRunning;
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  connection->abandoned = abandoned;
  connection->loop = pa_mainloop_new();
  if (!connection->loop) return nullptr;
  connection->ctx = pa_context_new(pa_mainloop_get_api(connection->loop), clientName);
  if (!connection->ctx) return nullptr;
  if (pa_context_connect(connection->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  pa_context* ctx = connection->ctx;
  connection->runUntil(
      [ctx] {
        const pa_context_state_t contextState = pa_context_get_state(ctx);
        return contextState == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(contextState);
      },
      timeout);
  if (pa_context_get_state(ctx) != PA_CONTEXT_READY) {
    if (state) *state = connection->stateAfterFailure();
    return nullptr;
  }
  if (state) *state = SoundServerState::running;
  return connection;
}

PulseConnection::~PulseConnection() {
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
  }
  if (loop) pa_mainloop_free(loop);
}

SoundServerState PulseConnection::stateAfterFailure() const {
  // Refused, or ended: no server there. Still connected: it did not answer.
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) ? SoundServerState::notAnswering
                                                       : SoundServerState::notRunning;
}

bool PulseConnection::iterate(std::chrono::milliseconds timeout) {
  if (pa_mainloop_prepare(loop, int(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count())) < 0)
    return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  if (pa_mainloop_dispatch(loop) < 0) return false;
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx));
}

bool PulseConnection::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto start = SteadyClock::now();
  auto deadline = start + timeout;
  if (mainQueue().isCurrent()) {
    // The main thread never waits long: not at all for a server that has
    // just let a wait go unanswered.
    const int64_t silentSince = gSilentSince;
    if (silentSince != 0 && start - timeOf(silentSince) < kSilentServerPause) return done();
    deadline = std::min(deadline, start + kMainThreadTimeout);
  }
  while (!done()) {
    auto end = deadline;
    const int64_t limit = gWaitLimitMs;
    if (limit >= 0) {
      if (gWaitWentUnanswered) return done();
      end = std::min(end, std::max(start, timeOf(gWaitLimitSince)) + std::chrono::milliseconds(limit));
    }
    if (abandoned && *abandoned) return done();
    const auto now = SteadyClock::now();
    if (now >= end) {
      if (limit >= 0) gWaitWentUnanswered = true;
      gSilentSince = std::max<int64_t>(1, ticks(now));
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    if (!iterate(std::clamp(left, std::chrono::milliseconds(1), kLoopStep))) return done();
  }
  gSilentSince = 0;
  return true;
}

bool PulseConnection::wait(pa_operation* operation, std::chrono::milliseconds timeout) {
  if (!operation) return false;
  bool finished = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
  if (!finished) pa_operation_cancel(operation);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return finished && done;
}

}  // namespace crvn
