#include "tests/support/OtherUserSocket.h"

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace crvn::test {

std::unique_ptr<OtherUserSocket> OtherUserSocket::listen(const std::filesystem::path& path, Answer answer) {
  if (::geteuid() != 0) return nullptr;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return nullptr;
  std::strcpy(address.sun_path, path.c_str());
  int ready[2];
  if (::pipe(ready) != 0) return nullptr;
  const pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // Only calls that are safe after a fork of a threaded process.
    ::close(ready[0]);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0 || server < 0 ||
        ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0777) != 0 || ::listen(server, 16) != 0)
      ::_exit(1);
    [[maybe_unused]] const auto told = ::write(ready[1], "r", 1);
    while (true) {
      const int client = ::accept(server, nullptr, nullptr);
      if (client >= 0 && answer == Answer::shown) {
        [[maybe_unused]] const auto sent = ::write(client, "shown\n", 6);
        ::close(client);
      }
      // Never answered: the connection is held open.
    }
  }
  ::close(ready[1]);
  char byte = 0;
  const bool up = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  std::unique_ptr<OtherUserSocket> socket(new OtherUserSocket(pid));
  if (!up) return nullptr;  // the destructor ends and reaps the process
  return socket;
}

OtherUserSocket::~OtherUserSocket() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace crvn::test
