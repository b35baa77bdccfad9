#pragma once

#include <string>
#include <vector>

namespace crvn {

// Where the user's sound server takes connections on this computer (the
// local sockets that libpulse tries), and what a connection there would meet
// now. Asked when libpulse's own connection was refused: libpulse reads a
// refusal of the server's full queue of waiting connections (a server that
// does not answer them) as it reads a missing server.
class SoundServerSocket {
 public:
  enum class Reach {
    none,     // no socket there, or nothing listens on it: no server runs
    full,     // a server listens and its queue of connections is full: it does not answer them
    open,     // a server takes connections now
    unknown,  // the server is not a local socket (or cannot be reached to tell)
  };

  // The local sockets, in libpulse's order: the "unix:" (or absolute path)
  // entries of $PULSE_SERVER when it is set; otherwise the user's server
  // ($PULSE_RUNTIME_PATH or $XDG_RUNTIME_DIR/pulse, then "native") and the
  // system-wide one. Servers named only in client.conf or on the X display
  // are not read.
  static std::vector<std::string> paths();
  // Tries each socket without waiting: a full queue refuses at once and
  // takes nothing, a connection taken is closed at once. A socket that
  // listens wins over one that does not.
  static Reach reach();
  // The same for one socket.
  static Reach reachOf(const std::string& path);
};

}  // namespace crvn
