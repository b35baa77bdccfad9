#pragma once

#include <functional>
#include <string_view>

namespace crvn {

// Marks the work a thread does for a peer on the network (handling its
// request, message or announcement), so that the lines this work logs can
// be told from the program's own events and held to a budget of their own.
// Only strangers count: this computer itself and the television being
// played to are not. A scope decides at its start, never while a line is
// logged, so that the log asks nothing of the layers that log. Scopes nest;
// the innermost one counts.
class PeerLogScope {
 public:
  // Whether the address is the television being played to; installed by
  // the layer that knows the play. Until then every other peer is a stranger.
  using TelevisionTest = std::function<bool(std::string_view address)>;
  static void setTelevisionTest(TelevisionTest test);

  explicit PeerLogScope(std::string_view peerAddress);
  // Work for a peer whose own address is not known: a datagram's source
  // address (SSDP) is whatever its sender wrote, and an announcement relayed
  // by the mDNS daemon names an address that any host may claim (the
  // television's, this computer's). Such work is always a stranger's; only a
  // peer on a connection made or accepted here is known by its address.
  struct UnknownSender {};
  explicit PeerLogScope(UnknownSender);
  // Work that goes on later or on another thread (a task handed to a queue)
  // for whom the work that handed it on was: taken with carried() there,
  // given to a scope where the work goes on.
  struct Carried {
    bool stranger = false;
  };
  static Carried carried();
  explicit PeerLogScope(Carried work);
  ~PeerLogScope();
  PeerLogScope(const PeerLogScope&) = delete;
  PeerLogScope& operator=(const PeerLogScope&) = delete;

  // For a thread that serves one peer all its life (an HTTP connection's):
  // its work outside a scope is for that peer. Called again as each piece of
  // work begins (a request), so that it follows the play.
  static void setThreadPeer(std::string_view peerAddress);
  // Whether the calling thread works for a stranger now.
  static bool isStrangerAtWork();

 private:
  static bool isStranger(std::string_view address);

  const bool stranger_;
  const PeerLogScope* const outer_;
};

}  // namespace crvn
