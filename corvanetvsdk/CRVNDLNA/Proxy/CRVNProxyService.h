#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"

namespace crvn {

class CRVNMediaItem;
class CRVNProxyBufferPool;
class CRVNProxyConnection;
class CRVNProxyContext;
class CRVNProxyTokenMap;
class HTTPServer;

// The streaming proxy: an HTTP listener on the first free port from 8081 to
// 8090 that relays the media items registered with it, each under
// "/proxy/<token>". It is not an open relay: every other path answers 404.
class CRVNProxyService : public CRVNNotificationObserver,
                         public std::enable_shared_from_this<CRVNProxyService> {
 public:
  static constexpr const char* kClassName = "CRVNProxyService";
  static constexpr uint16_t kFirstPort = 8081;
  static constexpr uint16_t kLastPort = 8090;
  static constexpr size_t kPoolSize = 20;
  static constexpr size_t kMaxConnections = 16;
  // So that one peer cannot take every connection from the television.
  static constexpr size_t kMaxConnectionsPerHost = 4;

  static std::shared_ptr<CRVNProxyService> create();
  ~CRVNProxyService() override;
  CRVNProxyService(const CRVNProxyService&) = delete;
  CRVNProxyService& operator=(const CRVNProxyService&) = delete;

  // Answers whether the proxy runs.
  bool start();
  void stop();
  bool running() const;

  // "http://IP:port"; none while no IP is known.
  std::optional<std::string> URLString() const;
  void setIP(std::optional<std::string> ip);
  void setPortNumber(uint16_t port);
  uint16_t portNumber() const;

  // A context for the item under a new token (128 random bits in hexadecimal)
  // and its file-name extension; the caller sets the requesting device.
  std::shared_ptr<CRVNProxyContext> createContextForMediaItem(const std::shared_ptr<CRVNMediaItem>& item);
  std::shared_ptr<CRVNProxyContext> contextForToken(const std::string& token) const;
  std::shared_ptr<CRVNProxyTokenMap> mappingDict() const { return mappingDict_; }

  void closeProxyConnection(const CRVNProxyConnection* connection);
  void closeAllConnections();
  void closeAllConnectionsFromHost(const std::string& host);
  size_t connectionCount() const;
  // The addresses of the television of the current play (the newest
  // context's requesting device) and of the current device, as the
  // streaming server prefers it: they always get a connection, and are never
  // held nor kept out.
  std::vector<std::string> currentPlayAddresses() const;
  // The memory the connections hold for their televisions.
  const std::shared_ptr<CRVNProxyBufferPool>& bufferPool() const { return bufferPool_; }

  void didReceiveNotification(const Notification& notification) override;

 private:
  CRVNProxyService();
  void openProxyConnection(const std::shared_ptr<CRVNProxyConnection>& connection);
  std::vector<std::shared_ptr<CRVNProxyConnection>> liveConnections() const;

  mutable std::mutex mutex_;
  std::shared_ptr<HTTPServer> listeningSocket_;
  std::vector<std::weak_ptr<CRVNProxyConnection>> connections_;
  std::optional<std::string> IP_;
  uint16_t portNumber_ = kFirstPort;
  bool running_ = false;
  const std::shared_ptr<CRVNProxyTokenMap> mappingDict_;
  std::deque<std::shared_ptr<CRVNProxyContext>> proxyMappingPool_;
  const std::shared_ptr<CRVNProxyBufferPool> bufferPool_;
};

}  // namespace crvn
