#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/SerialQueue.h"
#include "platform/upnp/SsdpTransport.h"

namespace crvn {

// SSDP over UDP on one LAN address: a search socket bound to that address
// (answers come back to it) whose multicast goes out of that interface only
// (IP_MULTICAST_IF), and a listener on port 1900 that joins 239.255.255.250
// on that interface for announcements. Its sockets complete on the queue.
class AsioSsdpTransport final : public SsdpTransport, public std::enable_shared_from_this<AsioSsdpTransport> {
 public:
  // None, with the reason, when the search socket cannot be opened; without
  // the listener (port taken, no permission) searches still work.
  static std::shared_ptr<AsioSsdpTransport> open(std::shared_ptr<SerialQueue> queue,
                                                 const std::string& lanAddress, std::string* error);
  ~AsioSsdpTransport() override;

  void setReceiver(Receiver receiver) override;
  bool sendMulticast(const std::string& datagram) override;
  std::string localAddress() const override { return lanAddress_; }
  void close() override;

 private:
  AsioSsdpTransport(std::shared_ptr<SerialQueue> queue, std::string lanAddress);
  struct Sockets;
  void receive(bool multicast);

  std::shared_ptr<SerialQueue> queue_;
  std::string lanAddress_;
  std::shared_ptr<Sockets> sockets_;
};

}  // namespace crvn
