#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace crvn {

// Watches the kernel's link, IPv4 address and IPv4 route changes through
// rtnetlink and calls onChange on its own thread, once per batch of messages.
// It sees the network namespace of the thread that called start(). start()
// and stop() are called from one thread at a time (onChange counts as one).
class NetlinkMonitor {
 public:
  NetlinkMonitor() = default;
  ~NetlinkMonitor();
  NetlinkMonitor(const NetlinkMonitor&) = delete;
  NetlinkMonitor& operator=(const NetlinkMonitor&) = delete;

  // False when already running or when the socket cannot be opened.
  bool start(std::function<void()> onChange);
  // Returns once the monitor thread has ended; no onChange runs afterwards.
  // Called from onChange itself, it only asks the thread to end.
  void stop();
  bool isRunning() const { return worker_ != nullptr; }

 private:
  struct Worker;
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
};

}  // namespace crvn
