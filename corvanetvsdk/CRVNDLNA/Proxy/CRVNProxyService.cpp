#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyService.h"

#include <algorithm>
#include <filesystem>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyBufferPool.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyConnection.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyContext.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyTokenMap.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HTTPServer.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<CRVNProxyService> CRVNProxyService::create() {
  return std::shared_ptr<CRVNProxyService>(new CRVNProxyService());
}

CRVNProxyService::CRVNProxyService()
    : mappingDict_(std::make_shared<CRVNProxyTokenMap>()),
      bufferPool_(std::make_shared<CRVNProxyBufferPool>()) {}

CRVNProxyService::~CRVNProxyService() { stop(); }

bool CRVNProxyService::start() {
  std::unique_lock lock(mutex_);
  if (running_) {
    CRVNLog(this, "Proxy already running.");
    return true;
  }
  lock.unlock();
  setIP(CRVNNetworking::instance().wifiIPAddress());
  CRVNNotifications::RegisterObserver(this, CRVNNetworkingWiFiIPAddressChangedNotification);

  auto server = std::make_shared<HTTPServer>();
  server->setMaxConnections(kMaxConnections);
  server->setMaxConnectionsPerAddress(kMaxConnectionsPerHost);
  std::weak_ptr<CRVNProxyService> weak = weak_from_this();
  server->setConnectionFactory(
      [weak, pool = bufferPool_](HTTPConfig config) -> std::shared_ptr<HTTPConnection> {
        auto connection = std::make_shared<CRVNProxyConnection>(std::move(config), weak, pool);
        if (auto self = weak.lock()) self->openProxyConnection(connection);
        return connection;
      });
  server->setLogger([this](const std::string& message) { CRVNLog(this, message); });
  server->setPreferredAddresses([weak] {
    auto self = weak.lock();
    return self ? self->currentPlayAddresses() : std::vector<std::string>{};
  });
  NotificationCenter::defaultCenter().addObserver(
      static_cast<const void*>(this), CRVNHTTPServer::kCurrentDeviceChangedNotification, nullptr,
      [weak = std::weak_ptr<HTTPServer>(server)](const Notification&) {
        if (auto listener = weak.lock()) listener->preferredAddressesChanged();
      });
  for (uint32_t port = kFirstPort; port <= kLastPort; ++port) {
    std::error_code error;
    if (server->start(uint16_t(port), error)) {
      setPortNumber(uint16_t(port));
      lock.lock();
      listeningSocket_ = server;
      running_ = true;
      lock.unlock();
      CRVNLog(this, format("Proxy started on port: %u", port));
      return true;
    }
  }
  CRVNLog(this, "ERROR: Proxy couldn't start!");
  NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
  CRVNNotifications::UnregisterObserver(static_cast<CRVNNotificationObserver*>(this));
  return false;
}

void CRVNProxyService::stop() {
  std::shared_ptr<HTTPServer> server;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    server = std::move(listeningSocket_);
  }
  NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
  closeAllConnections();
  if (server) server->stop();
  CRVNNotifications::UnregisterObserver(static_cast<CRVNNotificationObserver*>(this));
  CRVNLog(this, "Proxy stopped");
}

bool CRVNProxyService::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<std::string> CRVNProxyService::URLString() const {
  std::lock_guard lock(mutex_);
  if (!IP_) return std::nullopt;
  return format("http://%s:%u", IP_->c_str(), unsigned(portNumber_));
}

void CRVNProxyService::setIP(std::optional<std::string> ip) {
  std::lock_guard lock(mutex_);
  if (IP_ == ip) return;
  IP_ = std::move(ip);
  CRVNLog(this, "Proxy IP is: " + IP_.value_or("(none)"));
}

void CRVNProxyService::setPortNumber(uint16_t port) {
  std::lock_guard lock(mutex_);
  portNumber_ = port;
}

uint16_t CRVNProxyService::portNumber() const {
  std::lock_guard lock(mutex_);
  return portNumber_;
}

std::shared_ptr<CRVNProxyContext> CRVNProxyService::createContextForMediaItem(
    const std::shared_ptr<CRVNMediaItem>& item) {
  if (!item) return nullptr;
  // Made for each context, so that knowing the media's URL gives no path to it here.
  std::string token = CRVNStreamToken::make();
  const std::string extension = std::filesystem::path(item->filename().value_or("")).extension().string();
  // The extension comes from outside; only a plain one is kept in the path.
  const bool plain = extension.size() <= 16 && extension.find_first_of("/?#%\\ ") == std::string::npos;
  if (plain) token += extension;
  auto context = std::make_shared<CRVNProxyContext>(item, token);
  mappingDict_->set(token, context);
  context->setMappingDict(mappingDict_);
  context->setProxyURL(format("%s/%s/%s", URLString().value_or("").c_str(), "proxy", token.c_str()));
  std::lock_guard lock(mutex_);
  proxyMappingPool_.push_back(context);
  if (proxyMappingPool_.size() > kPoolSize) proxyMappingPool_.pop_front();
  return context;
}

std::shared_ptr<CRVNProxyContext> CRVNProxyService::contextForToken(const std::string& token) const {
  return mappingDict_->contextForToken(token);
}

void CRVNProxyService::openProxyConnection(const std::shared_ptr<CRVNProxyConnection>& connection) {
  connection->setProxyURL(URLString().value_or(""));
  // Its time-outs are armed before it is counted, so that whoever sees it
  // counted also sees them armed.
  connection->open();
  std::lock_guard lock(mutex_);
  std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
  connections_.push_back(connection);
}

void CRVNProxyService::closeProxyConnection(const CRVNProxyConnection* connection) {
  std::lock_guard lock(mutex_);
  const auto before = connections_.size();
  std::erase_if(connections_, [&](const auto& weak) {
    auto live = weak.lock();
    return !live || live.get() == connection;
  });
  if (connections_.size() != before && connection->acceptedRequest())
    CRVNLog(this, format("Proxy connection closed: %s (open connections: %zu)",
                         connection->description().c_str(), connections_.size()));
}

std::vector<std::shared_ptr<CRVNProxyConnection>> CRVNProxyService::liveConnections() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<CRVNProxyConnection>> live;
  for (const auto& weak : connections_)
    if (auto connection = weak.lock()) live.push_back(std::move(connection));
  return live;
}

void CRVNProxyService::closeAllConnections() {
  for (const auto& connection : liveConnections()) connection->close("Closing all connections");
}

void CRVNProxyService::closeAllConnectionsFromHost(const std::string& host) {
  for (const auto& connection : liveConnections()) connection->closeIfFromHost(host);
}

size_t CRVNProxyService::connectionCount() const { return liveConnections().size(); }

std::vector<std::string> CRVNProxyService::currentPlayAddresses() const {
  std::shared_ptr<CRVNProxyContext> newest;
  {
    std::lock_guard lock(mutex_);
    if (!proxyMappingPool_.empty()) newest = proxyMappingPool_.back();
  }
  auto device = newest ? newest->requestingRendererDevice() : nullptr;
  auto addresses = device ? device->addresses() : std::vector<std::string>{};
  // The TV being played to, whether or not its play goes through this proxy.
  for (auto& address : CRVNStreamHost::current()->currentDeviceAddresses())
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
      addresses.push_back(std::move(address));
  return addresses;
}

void CRVNProxyService::didReceiveNotification(const Notification& notification) {
  if (notification.name() != CRVNNetworkingWiFiIPAddressChangedNotification) return;
  if (auto* networking = notification.objectAs<CRVNNetworking>()) setIP(networking->wifiIPAddress());
}

}  // namespace crvn
