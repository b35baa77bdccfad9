#pragma once

#include <functional>
#include <string>

namespace crvn {

// Where the control point sends its searches and hears answers and
// announcements. The receiver is called on the control point's queue.
class SsdpTransport {
 public:
  // A datagram, the sender's IPv4 address, and whether it came to the
  // multicast group (announcements) rather than to the search socket.
  using Receiver =
      std::function<void(const std::string& datagram, const std::string& fromAddress, bool multicast)>;

  virtual ~SsdpTransport() = default;
  virtual void setReceiver(Receiver receiver) = 0;
  // Sends one datagram to 239.255.255.250:1900; false when it could not.
  virtual bool sendMulticast(const std::string& datagram) = 0;
  // The local address it sends from.
  virtual std::string localAddress() const = 0;
  // No receiver call follows.
  virtual void close() = 0;
};

}  // namespace crvn
