#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Accepted sockets of refused connections, held open and unread for a while
// before they are closed. A peer that reopens at once each connection closed
// on it would otherwise have the server accept and close connections as fast
// as it can open them; held, its connection waits as long as a stalled
// request would, and its reopening waits with it. Bounded: past its bound,
// the socket held longest is closed for the new one. Not locked: its owner
// uses it on one thread.
class ConnectionHold {
 public:
  struct Limits {
    Duration holdTime{};
    size_t maxHeld = 1;
  };

  explicit ConnectionHold(Limits limits) : limits_(limits) {}
  ~ConnectionHold() { closeAll(); }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;

  // Takes the socket, to be closed once the hold time has passed from `now`.
  void hold(int fd, TimePoint now);
  // Closes the sockets whose time has come; when the next one is due, if any is left.
  std::optional<TimePoint> closeDue(TimePoint now);
  void closeAll();
  size_t size() const { return held_.size(); }

 private:
  struct Held {
    int fd = -1;
    TimePoint until{};
  };
  Limits limits_;
  std::deque<Held> held_;  // in the order taken, which is the order due
};

}  // namespace crvn
