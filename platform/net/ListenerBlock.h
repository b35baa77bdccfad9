#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Peer addresses that a listening socket keeps out for a while: the kernel
// drops their connection attempts before any handshake, so that a peer that
// reopens at once each connection closed on it gets no answer at all, and
// costs the server nothing, until its time is up (its own kernel tries again
// later, as after any lost packet). A socket filter on the listening socket;
// the sockets it accepts inherit it, and `release` takes it off them. A new
// filter replaces the old one at once, so that the socket is never without
// one; when the kernel refuses the new one, the old one stays. IPv4
// addresses only, and a bounded number of them: the filter takes eight
// bytes an address, and the kernel charges the new filter to the socket's
// option memory before it lets go of the old one, so the bound fits twice
// in the option memory of a socket as small as Debian 12's default (20 KB).
// Not locked: its owner uses it on one thread.
class ListenerBlock {
 public:
  static constexpr size_t kMaxAddresses = 1200;

  // Keeps the address out until `until`, or longer when it was so already;
  // false when it is not an IPv4 address or the bound is reached.
  bool block(const std::string& address, TimePoint until);
  // Lets in again the addresses whose time has come; when the next one's comes.
  std::optional<TimePoint> expire(TimePoint now);
  // Lets the address in again at once; whether it was kept out.
  bool unblock(const std::string& address);
  size_t size() const { return until_.size(); }
  // Whether the addresses kept out changed since the listening socket last took them.
  bool pending() const { return changed_; }
  // Gives the listening socket the addresses kept out now, when they
  // changed since it last took them; false, with the error, when the kernel
  // refused them: the socket keeps those it took last, and these stay
  // pending, for the next time.
  bool apply(int listeningSocket, std::error_code* error = nullptr);
  // Takes the listening socket's filter, inherited, off an accepted socket.
  void release(int acceptedSocket) const;

 private:
  std::map<uint32_t, TimePoint> until_;  // by address in host order
  bool changed_ = false;
  bool applied_ = false;
};

}  // namespace crvn
