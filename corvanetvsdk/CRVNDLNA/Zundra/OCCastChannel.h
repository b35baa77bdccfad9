#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

class OCDeviceManager;

// The sender's endpoint of one Cast namespace on one connection: namespace,
// endpoint ids, a request counter and a weak link to its device manager.
class OCCastChannel : public std::enable_shared_from_this<OCCastChannel> {
 public:
  static constexpr const char* kClassName = "OCCastChannel";

  explicit OCCastChannel(std::string protocolNamespace);
  virtual ~OCCastChannel() = default;
  OCCastChannel(const OCCastChannel&) = delete;
  OCCastChannel& operator=(const OCCastChannel&) = delete;

  const std::string& protocolNamespace() const { return protocolNamespace_; }
  std::string sourceId() const;
  void setSourceId(std::string sourceId);
  std::string destinationId() const;
  void setDestinationId(std::string destinationId);
  std::shared_ptr<OCDeviceManager> deviceManager() const;
  void setDeviceManager(std::weak_ptr<OCDeviceManager> deviceManager);
  int64_t nextRequestID() const { return nextRequestID_.load(); }
  void setNextRequestID(int64_t id) { nextRequestID_.store(id); }

  // Queues the text through the manager with this channel's namespace and
  // ids; false when no manager holds the channel.
  bool sendTextMessage(const std::string& message);
  virtual void didReceiveTextMessage(const std::string& message);
  virtual void didConnect();
  virtual void didDisconnect();

  // One atomic draw: the next id, then the counter moves on by one.
  int64_t generateRequestID();
  Value generateRequestNumber();

 private:
  const std::string protocolNamespace_;
  mutable std::mutex mutex_;
  std::string sourceId_;
  std::string destinationId_;
  std::weak_ptr<OCDeviceManager> deviceManager_;
  std::atomic<int64_t> nextRequestID_{1};
};

}  // namespace crvn
