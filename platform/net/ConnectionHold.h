#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Accepted sockets of refused connections, held open and unread for a while
// before they are closed. A peer that reopens at once each connection closed
// on it would otherwise have the server accept and close connections as fast
// as it can open them; held, its connection waits as long as a stalled
// request would, and its reopening waits with it. Bounded in all and per
// peer address: an address past its share has its own socket held longest
// closed for the new one, never another address's, so that one address
// cannot fill the hold; past the bound in all, the socket held longest of
// the address that holds the most is closed. A socket closed so before its
// time is reported, so that its owner can keep that address out until then.
// Not locked: its owner uses it on one thread.
class ConnectionHold {
 public:
  struct Limits {
    Duration holdTime{};
    size_t maxHeld = 1;
    size_t maxPerAddress = 1;  // an address's share
  };
  // A held socket closed before its hold time had passed.
  struct CutShort {
    std::string address;
    TimePoint until{};  // when it would have been closed
  };

  explicit ConnectionHold(Limits limits) : limits_(limits) {}
  ~ConnectionHold() { closeAll(); }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;

  // Takes the socket of a connection from the address, to be closed once
  // the hold time has passed from `now`; the socket closed for it, if any.
  std::optional<CutShort> hold(int fd, const std::string& address, TimePoint now);
  // Closes the sockets whose time has come; when the next one is due, if any is left.
  std::optional<TimePoint> closeDue(TimePoint now);
  void closeAll();
  size_t size() const { return held_.size(); }
  size_t heldFrom(const std::string& address) const;
  // While the address holds its whole share: when the first of them is due.
  std::optional<TimePoint> fullUntil(const std::string& address) const;

 private:
  struct Held {
    int fd = -1;
    std::string address;
    TimePoint until{};
  };
  // Closes the socket the address has held longest.
  CutShort closeOldestFrom(const std::string& address);
  void forget(const std::string& address);

  Limits limits_;
  std::deque<Held> held_;  // in the order taken, which is the order due
  std::unordered_map<std::string, size_t> perAddress_;
};

}  // namespace crvn
