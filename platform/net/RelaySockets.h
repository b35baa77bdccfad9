#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace crvn {

// The sockets this program opens to fetch something on behalf of a peer on
// the network (the streaming proxy's downloads). Such a fetch never connects
// to this computer's loopback, and a server of this program can ask whether
// a request arrives over one of them: it is then the peer's request,
// relayed, not a local user's.
class RelaySockets {
 public:
  // Loopback (127.0.0.0/8, ::1, IPv4-mapped loopback) or unspecified
  // (0.0.0.0/8, ::): addresses a relayed fetch may not connect to.
  static bool isLocalTarget(const sockaddr* address);
  // A new socket, entered in the list; -1 when none could be made.
  static int open(int family, int type, int protocol);
  // Takes the socket out of the list and closes it.
  static void close(int fd);
  // Whether the address and port (as a server sees its peer) are the local
  // end of a socket in the list.
  static bool isRelaySocketEnd(const std::string& address, uint16_t port);
  static size_t count();
};

}  // namespace crvn
