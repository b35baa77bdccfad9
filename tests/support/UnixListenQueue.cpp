#include "tests/support/UnixListenQueue.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

UnixListenQueue::~UnixListenQueue() {
  for (int fd : connections_) close(fd);
}

bool UnixListenQueue::waitUntilNoneListens(std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (length() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !length();
}

std::optional<int> UnixListenQueue::length() const {
  TempDir dir;
  const auto output = dir.path() / "ss.txt";
  // Listening local stream sockets; Recv-Q is the number of connections waiting.
  auto ss = ChildProcess::start({"ss", "-xlH"}, {.outputFile = output.string()});
  if (!ss || ss->waitForExit(std::chrono::seconds(10)) != 0) return std::nullopt;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string netid, state, local;
    int waiting = 0, backlog = 0;
    if (fields >> netid >> state >> waiting >> backlog >> local && local == path_) return waiting;
  }
  return std::nullopt;
}

int UnixListenQueue::fill() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  int made = 0;
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      break;
    }
    connections_.push_back(fd);
    ++made;
  }
  return made;
}

}  // namespace crvn::test
