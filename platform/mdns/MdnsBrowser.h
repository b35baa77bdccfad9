#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// One resolved address of a DNS-SD service: AF_INET (4 bytes used) or
// AF_INET6 (16 bytes), the service port, and the interface it was seen on.
struct MdnsAddress {
  int family = 0;
  std::array<uint8_t, 16> bytes{};
  uint16_t port = 0;
  int interfaceIndex = -1;
};

// A service instance as the browser reported it.
struct MdnsService {
  std::string name;
  std::string type;
  std::string domain;
  int interfaceIndex = -1;
  int protocol = -1;
};

// DNS service discovery through the Avahi daemon (its native client API):
// browses one service type over IPv4 and resolves instances to IPv4
// addresses. The Avahi work runs on a thread of its own; the listener is
// called on the delivery queue. The browser survives a restart of the daemon
// (and waits for one that is not running yet): it browses again once the
// daemon is back.
class MdnsBrowser : public std::enable_shared_from_this<MdnsBrowser> {
 public:
  struct Listener {
    std::function<void(const MdnsService&)> found;
    std::function<void(const MdnsService&)> removed;
    // Called with the address a resolution reports first; the resolution ends then.
    std::function<void(const MdnsService&, const MdnsAddress&)> resolved;
    // The daemon has reported every service it knew of when the browse began
    // (its first answers are all in); called once per browse.
    std::function<void()> allForNow;
  };

  static std::shared_ptr<MdnsBrowser> create(std::shared_ptr<DispatchQueue> deliveryQueue, Listener listener);
  ~MdnsBrowser();
  MdnsBrowser(const MdnsBrowser&) = delete;
  MdnsBrowser& operator=(const MdnsBrowser&) = delete;

  // Starts browsing a type such as "_googlecast._tcp." in a domain ("" for the
  // default). False when discovery cannot run now; failureReason() then says
  // why. Without a running daemon the browser still starts browsing once the
  // daemon appears.
  bool browse(const std::string& type, const std::string& domain);
  // Why the last browse() answered false, in words for the user; empty otherwise.
  std::string failureReason() const;
  // Resolves an instance; the resolution ends with its first address, or
  // after the time-out (current clock).
  void resolve(const MdnsService& service, Duration timeout);
  // Stops browsing and every resolution; no listener call follows.
  void stop();

 private:
  MdnsBrowser(std::shared_ptr<DispatchQueue> deliveryQueue, Listener listener);
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace crvn
