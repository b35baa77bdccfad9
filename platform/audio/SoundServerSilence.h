#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace crvn {

class PulseConnection;

// What this process knows of a sound server that went silent: a connection
// whose wait went unanswered (stopped, hung) is kept and watched, and no new
// connection is made while it stays unanswered, since each would wait in the
// server's queue of connections until the server takes it (a full queue
// refuses the next at once, as if no server ran). The silence ends when the
// kept connection is answered or ends (the server answers again, or is gone
// and no longer holds any), or when any other wait is answered. Any thread.
class SoundServerSilence {
 public:
  // The main thread takes a silent server's word for this long without
  // looking again.
  static constexpr std::chrono::milliseconds kMainThreadPause{10000};

  // A wait on `connection` went unanswered: the server is silent. None when
  // no connection could be kept (the server's queue of connections was
  // full): the socket is tried instead, which a full queue refuses at once.
  static void begin(std::unique_ptr<PulseConnection> connection);
  // Whether the server is still silent. The main thread looks without
  // waiting, and only kMainThreadPause after the silence began; another
  // thread waits up to `timeout` (within the bounds of every wait) for the
  // server to answer the kept connection, or until `abandoned` is set.
  static bool lasts(std::chrono::milliseconds timeout, const std::atomic<bool>* abandoned);
  // Whether the main thread is to wait for nothing at all: the server went
  // silent less than kMainThreadPause ago.
  static bool holdsMainThread();
  // A wait was answered: the server is not silent.
  static void answered();
  // Forgets the silence (the quit's limit is lifted).
  static void forget();
};

}  // namespace crvn
