#include "platform/net/NetlinkMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace crvn {

// Shared by the monitor and its thread, so that a monitor stopped from its
// own callback can let the thread finish on its own.
struct NetlinkMonitor::Worker {
  int netlinkFd = -1;
  int wakeFd = -1;
  std::function<void()> onChange;
  std::array<char, 32768> buffer{};

  ~Worker() {
    if (netlinkFd >= 0) close(netlinkFd);
    if (wakeFd >= 0) close(wakeFd);
  }

  bool open() {
    netlinkFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (netlinkFd < 0 || wakeFd < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    return bind(netlinkFd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
  }

  void wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof(one));
  }

  enum class Drained { nothing, changes, failed };

  // Reads every pending message. An overflow (ENOBUFS) lost some, which is
  // still news of a change.
  Drained drain() {
    Drained result = Drained::nothing;
    while (true) {
      const ssize_t size = recv(netlinkFd, buffer.data(), buffer.size(), 0);
      if (size >= 0 || errno == ENOBUFS) {
        result = Drained::changes;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return result;
      } else if (errno != EINTR) {
        return Drained::failed;
      }
    }
  }

  void run() {
    pollfd fds[2] = {{netlinkFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (!fds[0].revents) continue;
      const Drained drained = drain();
      if (drained == Drained::failed) return;
      if (drained == Drained::changes) onChange();
    }
  }
};

NetlinkMonitor::~NetlinkMonitor() { stop(); }

bool NetlinkMonitor::start(std::function<void()> onChange) {
  if (worker_) return false;
  // A netlink socket belongs to the namespace it is created in: create it on
  // the calling thread rather than on the monitor thread.
  auto worker = std::make_shared<Worker>();
  if (!worker->open()) return false;
  worker->onChange = std::move(onChange);
  worker_ = worker;
  thread_ = std::thread([worker] {
    pthread_setname_np(pthread_self(), "crvn-netlink");
    worker->run();
  });
  return true;
}

void NetlinkMonitor::stop() {
  if (!worker_) return;
  worker_->wake();
  worker_.reset();
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

}  // namespace crvn
