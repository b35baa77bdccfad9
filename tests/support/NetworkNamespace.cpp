#include "tests/support/NetworkNamespace.h"

#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace crvn::test {

namespace {

constexpr int kCommandTimeoutMs = 60000;

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool bringLoopbackUp() {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(sock, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags |= IFF_UP;
    up = ioctl(sock, SIOCSIFFLAGS, &request) == 0;
  }
  close(sock);
  return up;
}

}  // namespace

bool isolateNetwork() {
  // Threads started by earlier tests of the process (the HTTP client's
  // workers, singletons' queues) stay in the namespace they were made in, so
  // every test of a process shares the first one.
  static const bool isolated = unshare(CLONE_NEWNET) == 0 && bringLoopbackUp();
  return isolated;
}

int runCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  const std::string program = findProgram(argv[0]);
  if (program.empty()) return -1;
  // Everything the child needs is prepared before fork: after it, a child of
  // a threaded process may only call async-signal-safe functions.
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(program.c_str(), arguments.data());
    _exit(127);
  }
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool exited = false;
  if (pidFd >= 0) {
    pollfd wait{pidFd, POLLIN, 0};
    int ready;
    while ((ready = poll(&wait, 1, kCommandTimeoutMs)) < 0 && errno == EINTR) {
    }
    exited = ready > 0;
    close(pidFd);
  }
  if (!exited) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!exited || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

VethPair::VethPair(std::string name, std::string peer, const std::string& addressWithPrefix,
                   const std::optional<std::string>& defaultGateway)
    : name_(std::move(name)), peer_(std::move(peer)) {
  created_ = runCommand({"ip", "link", "add", "name", name_, "type", "veth", "peer", "name", peer_}) == 0;
  ok_ = created_;
  if (ok_ && !addressWithPrefix.empty())
    ok_ = runCommand({"ip", "addr", "add", addressWithPrefix, "dev", name_}) == 0;
  ok_ = ok_ && runCommand({"ip", "link", "set", name_, "up"}) == 0 &&
        runCommand({"ip", "link", "set", peer_, "up"}) == 0;
  if (ok_ && defaultGateway)
    ok_ = runCommand({"ip", "route", "add", "default", "via", *defaultGateway, "dev", name_}) == 0;
}

VethPair::~VethPair() {
  if (created_) runCommand({"ip", "link", "del", name_});
}

}  // namespace crvn::test
