#include "platform/audio/PulseConnection.h"

#include <atomic>

namespace crvn {

namespace {
// The limit of every wait in milliseconds, -1 when none; whether a wait
// under that limit went unanswered.
std::atomic<int64_t> gWaitLimitMs{-1};
std::atomic<bool> gWaitWentUnanswered{false};
}  // namespace

void PulseConnection::limitWaits(std::optional<std::chrono::milliseconds> limit) {
  gWaitWentUnanswered = false;
  gWaitLimitMs = limit ? limit->count() : -1;
}

std::unique_ptr<PulseConnection> PulseConnection::open(const char* clientName, std::chrono::milliseconds timeout) {
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  connection->loop = pa_mainloop_new();
  if (!connection->loop) return nullptr;
  connection->ctx = pa_context_new(pa_mainloop_get_api(connection->loop), clientName);
  if (!connection->ctx) return nullptr;
  if (pa_context_connect(connection->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  pa_context* ctx = connection->ctx;
  bool ready = connection->runUntil(
      [ctx] {
        const pa_context_state_t state = pa_context_get_state(ctx);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      timeout);
  if (!ready || pa_context_get_state(ctx) != PA_CONTEXT_READY) return nullptr;
  return connection;
}

PulseConnection::~PulseConnection() {
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
  }
  if (loop) pa_mainloop_free(loop);
}

bool PulseConnection::iterate(std::chrono::milliseconds timeout) {
  if (pa_mainloop_prepare(loop, int(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count())) < 0)
    return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  if (pa_mainloop_dispatch(loop) < 0) return false;
  return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx));
}

bool PulseConnection::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const int64_t limit = gWaitLimitMs;
  if (limit >= 0) {
    if (gWaitWentUnanswered) return done();
    timeout = std::min(timeout, std::chrono::milliseconds(limit));
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (limit >= 0) gWaitWentUnanswered = true;
      return false;
    }
    if (!iterate(std::min(left, std::chrono::milliseconds(100)))) return done();
  }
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
