#include "platform/audio/SoundServerSocket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace crvn {

namespace {

constexpr const char* kSystemSocket = "/var/run/pulse/native";

// The socket path of one $PULSE_SERVER entry ("{machine}unix:/…", "/…");
// empty for a network server.
std::string localPathOf(std::string entry) {
  if (entry.starts_with("{")) {
    const size_t end = entry.find('}');
    if (end == std::string::npos) return {};
    entry.erase(0, end + 1);
  }
  if (entry.starts_with("unix:")) return entry.substr(5);
  if (entry.starts_with("/")) return entry;
  return {};
}

}  // namespace

std::vector<std::string> SoundServerSocket::paths() {
  std::vector<std::string> result;
  if (const char* server = getenv("PULSE_SERVER"); server && *server) {
    std::istringstream entries(server);
    for (std::string entry; entries >> entry;) {
      // A network server cannot be told apart this way (its path is empty):
      // only the local ones are tried.
      result.push_back(localPathOf(entry));
    }
    return result;
  }
  if (const char* runtime = getenv("PULSE_RUNTIME_PATH"); runtime && *runtime)
    result.push_back(std::string(runtime) + "/native");
  else if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
    result.push_back(std::string(xdg) + "/pulse/native");
  result.push_back(kSystemSocket);
  return result;
}

SoundServerSocket::Reach SoundServerSocket::reachOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return Reach::unknown;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Reach::unknown;
  // A local stream socket connects at once or not at all; a full queue
  // refuses without waiting, and takes nothing.
  const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  close(fd);
  if (result == 0) return Reach::open;
  switch (error) {
    case EAGAIN:
      return Reach::full;
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR:
    case ENOTSOCK:
      return Reach::none;
    default:
      return Reach::unknown;
  }
}

SoundServerSocket::Reach SoundServerSocket::reach() {
  Reach best = Reach::none;
  for (const std::string& path : paths()) {
    const Reach reach = reachOf(path);
    if (reach == Reach::full || reach == Reach::open) return reach;
    if (reach == Reach::unknown) best = Reach::unknown;
  }
  return best;
}

}  // namespace crvn
