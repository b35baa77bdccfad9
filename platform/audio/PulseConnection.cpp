#include "platform/audio/PulseConnection.h"

#include <algorithm>
#include <utility>

#include "platform/audio/SoundServerSilence.h"
#include "platform/audio/SoundServerSocket.h"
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

}  // namespace

void PulseConnection::limitWaits(std::optional<std::chrono::milliseconds> limit) {
  gWaitWentUnanswered = false;
  gWaitLimitSince = ticks(SteadyClock::now());
  gWaitLimitMs = limit ? limit->count() : -1;
  if (!limit) SoundServerSilence::forget();
}

std::unique_ptr<PulseConnection> PulseConnection::open(const char* clientName,
                                                       std::chrono::milliseconds timeout,
                                                       SoundServerState* state,
                                                       const std::atomic<bool>* abandoned) {
  if (state) *state = SoundServerState::notRunning;
  // Under the quit's limit a server that let a wait go unanswered is asked
  // nothing more, and a silent one is not knocked on again.
  if ((gWaitLimitMs >= 0 && gWaitWentUnanswered) || SoundServerSilence::lasts(timeout, abandoned)) {
    if (state) *state = SoundServerState::notAnswering;
    return nullptr;
  }
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  connection->abandoned = abandoned;
  connection->loop = pa_mainloop_new();
  if (!connection->loop) return nullptr;
  connection->ctx = pa_context_new(pa_mainloop_get_api(connection->loop), clientName);
  if (!connection->ctx) return nullptr;
  if (pa_context_connect(connection->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (state) *state = stateOfRefusedServer();
    return nullptr;
  }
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
  if (unanswered && ctx) {
    // Its answer, or its end, tells when the server answers again or is gone.
    std::unique_ptr<PulseConnection> kept(new PulseConnection());
    kept->loop = std::exchange(loop, nullptr);
    kept->ctx = std::exchange(ctx, nullptr);
    SoundServerSilence::begin(std::move(kept));
    return;
  }
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
  }
  if (loop) pa_mainloop_free(loop);
}

SoundServerState PulseConnection::stateAfterFailure() const {
  // Still connected: it did not answer. Refused, or ended: no server there,
  // unless its queue of connections is full.
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) ? SoundServerState::notAnswering
                                                       : stateOfRefusedServer();
}

SoundServerState PulseConnection::stateOfRefusedServer() {
  switch (SoundServerSocket::reach()) {
    case SoundServerSocket::Reach::full:
      SoundServerSilence::begin(nullptr);
      return SoundServerState::notAnswering;
    case SoundServerSocket::Reach::open:
      return SoundServerState::notAnswering;
    case SoundServerSocket::Reach::none:
    case SoundServerSocket::Reach::unknown:
      break;
  }
  return SoundServerState::notRunning;
}

bool PulseConnection::iterate(std::chrono::milliseconds timeout) {
  if (pa_mainloop_prepare(loop, int(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count())) <
      0)
    return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  if (pa_mainloop_dispatch(loop) < 0) return false;
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx));
}

PulseConnection::WaitEnd PulseConnection::waitFor(const std::function<bool()>& done,
                                                  const std::function<bool(std::chrono::milliseconds)>& pass,
                                                  SteadyClock::time_point start,
                                                  std::chrono::milliseconds timeout,
                                                  const std::atomic<bool>* abandoned) {
  // The main thread never waits long.
  const auto deadline = start + (mainQueue().isCurrent() ? std::min(timeout, kMainThreadTimeout) : timeout);
  while (!done()) {
    auto end = deadline;
    const int64_t limit = gWaitLimitMs;
    if (limit >= 0) {
      if (gWaitWentUnanswered) return WaitEnd::cut;
      end = std::min(end, std::max(start, timeOf(gWaitLimitSince)) + std::chrono::milliseconds(limit));
    }
    if (abandoned && *abandoned) return WaitEnd::cut;
    const auto now = SteadyClock::now();
    if (now >= end) {
      if (limit >= 0) gWaitWentUnanswered = true;
      return WaitEnd::timedOut;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    if (!pass(std::clamp(left, std::chrono::milliseconds(1), kLoopStep)))
      return done() ? WaitEnd::done : WaitEnd::cut;
  }
  return WaitEnd::done;
}

bool PulseConnection::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // Not at all for a server that has just let a wait go unanswered.
  if (unanswered || (mainQueue().isCurrent() && SoundServerSilence::holdsMainThread())) return done();
  const WaitEnd end = waitFor(
      done, [this](std::chrono::milliseconds step) { return iterate(step); }, SteadyClock::now(), timeout,
      abandoned);
  if (end == WaitEnd::timedOut) unanswered = true;
  // Done on a connection that still stands: the server answered.
  if (end == WaitEnd::done && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx))) SoundServerSilence::answered();
  return end == WaitEnd::done;
}

bool PulseConnection::wait(pa_operation* operation, std::chrono::milliseconds timeout) {
  if (!operation) return false;
  bool finished =
      runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
  if (!finished) pa_operation_cancel(operation);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return finished && done;
}

}  // namespace crvn
