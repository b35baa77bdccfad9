#include "platform/audio/SoundServerSilence.h"

#include <pulse/introspect.h>

#include <condition_variable>
#include <mutex>

#include "platform/audio/PulseConnection.h"
#include "platform/audio/SoundServerSocket.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A connection of the silent server and what it waits for: the answer to its
// set-up, or (set up already) to a question asked when it was kept.
struct KeptConnection {
  std::unique_ptr<PulseConnection> connection;
  pa_operation* question = nullptr;

  KeptConnection(std::unique_ptr<PulseConnection> kept, pa_operation* asked)
      : connection(std::move(kept)), question(asked) {}
  ~KeptConnection() {
    if (question) {
      pa_operation_cancel(question);
      pa_operation_unref(question);
    }
  }
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  enum class Heard { nothing, answer, end };
  Heard heard() const {
    const pa_context_state_t state = pa_context_get_state(connection->context());
    if (!PA_CONTEXT_IS_GOOD(state)) return Heard::end;
    if (question)
      return pa_operation_get_state(question) == PA_OPERATION_RUNNING ? Heard::nothing : Heard::answer;
    // Past the authorisation, the server has answered.
    return state == PA_CONTEXT_SETTING_NAME || state == PA_CONTEXT_READY ? Heard::answer : Heard::nothing;
  }
};

struct Silence {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> silent{false};
  SteadyClock::time_point since;
  std::unique_ptr<KeptConnection> kept;
  bool looking = false;  // a thread has taken the kept connection to look at it
};

Silence& silence() {
  static Silence instance;
  return instance;
}

// Under the mutex.
void endSilence(Silence& s) {
  s.silent = false;
  s.kept.reset();
  s.changed.notify_all();
}

void ignoreServerInfo(pa_context*, const pa_server_info*, void*) {}

// Listens on the kept connection until `timeout` after `start`, without
// waiting when it is zero.
KeptConnection::Heard listen(KeptConnection& kept, SteadyClock::time_point start,
                             std::chrono::milliseconds timeout, const std::atomic<bool>* abandoned) {
  // What has come already is read without waiting.
  for (int pass = 0; pass < 4 && kept.heard() == KeptConnection::Heard::nothing; ++pass)
    if (!kept.connection->iterate(std::chrono::milliseconds(0))) break;
  if (kept.heard() != KeptConnection::Heard::nothing || timeout.count() == 0) return kept.heard();
  PulseConnection::waitFor([&kept] { return kept.heard() != KeptConnection::Heard::nothing; },
                           [&kept](std::chrono::milliseconds step) { return kept.connection->iterate(step); },
                           start, timeout, abandoned);
  return kept.heard();
}

}  // namespace

void SoundServerSilence::begin(std::unique_ptr<PulseConnection> connection) {
  std::unique_ptr<KeptConnection> kept;
  if (connection) {
    pa_operation* question = nullptr;
    // A connection set up already is watched through a question of its own.
    if (pa_context_get_state(connection->context()) == PA_CONTEXT_READY)
      question = pa_context_get_server_info(connection->context(), ignoreServerInfo, nullptr);
    if (question || pa_context_get_state(connection->context()) != PA_CONTEXT_READY)
      kept = std::make_unique<KeptConnection>(std::move(connection), question);
  }
  Silence& s = silence();
  std::lock_guard lock(s.mutex);
  if (!s.silent) {
    s.silent = true;
    s.since = SteadyClock::now();
  }
  // One connection is enough to hear the server.
  if (!s.kept && !s.looking) s.kept = std::move(kept);
  s.changed.notify_all();
}

bool SoundServerSilence::lasts(std::chrono::milliseconds timeout, const std::atomic<bool>* abandoned) {
  Silence& s = silence();
  if (!s.silent) return false;
  const bool onMain = mainQueue().isCurrent();
  const auto start = SteadyClock::now();
  std::unique_lock lock(s.mutex);
  // The main thread only looks, without waiting, and takes an answer for
  // one only after its pause: another wait there would hold it again. A
  // server that is gone holds nothing, and is told at once.
  const bool paused = onMain && start - s.since < kMainThreadPause;
  while (s.silent) {
    if (s.kept && !s.looking) {
      std::unique_ptr<KeptConnection> kept = std::move(s.kept);
      s.looking = true;
      lock.unlock();
      const KeptConnection::Heard heard =
          listen(*kept, start, onMain ? std::chrono::milliseconds(0) : timeout, abandoned);
      lock.lock();
      s.looking = false;
      if (heard == KeptConnection::Heard::end || (heard == KeptConnection::Heard::answer && !paused)) {
        // It answers again, or it is gone: a new connection tells which.
        endSilence(s);
        return false;
      }
      if (s.silent) s.kept = std::move(kept);
      s.changed.notify_all();
      return s.silent;
    }
    if (!s.kept && !s.looking) {
      // No connection of its own is kept: its full queue took none. A full
      // queue still refuses without taking anything.
      const SoundServerSocket::Reach reach = SoundServerSocket::reach();
      if (reach == SoundServerSocket::Reach::full || (reach == SoundServerSocket::Reach::open && paused))
        return true;
      endSilence(s);
      return false;
    }
    // Another thread looks at the server: its finding is this one's, or the
    // connection is looked at again once it is back.
    if (onMain) return true;
    const PulseConnection::WaitEnd end =
        PulseConnection::waitFor([&s] { return !s.silent || !s.looking; },
                                 [&s, &lock](std::chrono::milliseconds step) {
                                   s.changed.wait_for(lock, step);
                                   return true;
                                 },
                                 start, timeout, abandoned);
    if (end != PulseConnection::WaitEnd::done) return s.silent;
  }
  return false;
}

bool SoundServerSilence::holdsMainThread() {
  Silence& s = silence();
  if (!s.silent) return false;
  std::lock_guard lock(s.mutex);
  return s.silent && SteadyClock::now() - s.since < kMainThreadPause;
}

void SoundServerSilence::answered() {
  Silence& s = silence();
  if (!s.silent) return;
  std::lock_guard lock(s.mutex);
  endSilence(s);
}

void SoundServerSilence::forget() { answered(); }

}  // namespace crvn
