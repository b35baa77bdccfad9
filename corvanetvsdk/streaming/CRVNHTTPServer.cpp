#include "corvanetvsdk/streaming/CRVNHTTPServer.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/net/UrlEncoding.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/paths/Resources.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto it = path.begin();
  for (const auto& component : root) {
    if (component.empty()) continue;  // a trailing "/"
    if (it == path.end() || *it != component) return false;
    ++it;
  }
  return true;
}

// The path's components after those of the root, or none when the root's
// components are not all at the start of the path.
std::optional<std::vector<std::string>> componentsBelow(const std::filesystem::path& path,
                                                        const std::filesystem::path& root) {
  if (root.empty() || !isWithin(path, root)) return std::nullopt;
  auto it = path.begin();
  for (const auto& component : root)
    if (!component.empty()) ++it;
  std::vector<std::string> rest;
  for (; it != path.end(); ++it)
    if (!it->empty()) rest.push_back(it->string());
  return rest;
}

std::string joinedEncoded(const std::vector<std::string>& components) {
  std::string joined;
  for (const auto& component : components) {
    if (!joined.empty()) joined += '/';
    joined += percentEncode(component, UrlCharacterSet::QueryValue);
  }
  return joined;
}

}  // namespace

std::shared_ptr<CRVNHTTPServer> CRVNHTTPServer::create() {
  auto server = std::shared_ptr<CRVNHTTPServer>(new CRVNHTTPServer());
  server->setConnectionFactory(
      [](HTTPConfig config) { return std::make_shared<CRVNHTTPConnection>(std::move(config)); });
  server->setLogger([raw = server.get()](const std::string& message) { CRVNLog(raw, message); });
  // The television being played to always gets a connection.
  server->setPreferredAddresses([] { return CRVNStreamHost::current()->currentDeviceAddresses(); });
  NotificationCenter::defaultCenter().addObserver(
      static_cast<const void*>(server.get()), kCurrentDeviceChangedNotification, nullptr,
      [weak = std::weak_ptr<CRVNHTTPServer>(server)](const Notification&) {
        if (auto self = weak.lock()) self->preferredAddressesChanged();
      });
  return server;
}

CRVNHTTPServer::~CRVNHTTPServer() {
  NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
  // Registered as an observer through its observer part: unregister the same address.
  if (observing_.exchange(false))
    CRVNNotifications::UnregisterObserver(static_cast<CRVNNotificationObserver*>(this));
}

void CRVNHTTPServer::setPortRange(uint16_t first, uint16_t last) {
  firstPort_ = first;
  lastPort_ = std::max(first, last);
}

bool CRVNHTTPServer::start(std::error_code& error) {
  CRVNLog(this, "Webserver startstop: Start");
  port_ = firstPort_;
  if (!observing_.exchange(true))
    CRVNNotifications::RegisterObserver(this, CRVNNetworkingWiFiIPAddressChangedNotification);
  _updateServerURLWithIPAddress(CRVNNetworking::instance().wifiIPAddress());

  auto host = CRVNStreamHost::current();
  const std::string root = host->documentRoot();
  setDocumentRoot(root.empty() ? host->mediaFolder() : std::filesystem::path(root));

  for (uint32_t port = firstPort_; port <= lastPort_; ++port) {
    port_ = uint16_t(port);
    if (HTTPServer::start(uint16_t(port), error)) {
      CRVNLog(this, format("HTTP Server started on port %u", unsigned(port)));
      std::optional<std::string> address;
      {
        std::lock_guard lock(stateMutex_);
        address = lastAddress_;
        serverURL_.reset();
      }
      _updateServerURLWithIPAddress(address);
      return true;
    }
  }
  CRVNLog(this,
          format("ERROR: HTTP Server could not bind any port from %u to %u: %s", unsigned(firstPort_),
                 unsigned(lastPort_), error.message().c_str()),
          true);
  return false;
}

void CRVNHTTPServer::stop() {
  CRVNLog(this, "Webserver startstop: stop");
  // Registered as an observer through its observer part: unregister the same address.
  if (observing_.exchange(false))
    CRVNNotifications::UnregisterObserver(static_cast<CRVNNotificationObserver*>(this));
  CRVNLog(this, "HTTP Server stopped!!");
  HTTPServer::stop();
}

std::optional<std::string> CRVNHTTPServer::serverURL() const {
  std::lock_guard lock(stateMutex_);
  return serverURL_;
}

void CRVNHTTPServer::_updateServerURLWithIPAddress(const std::optional<std::string>& address) {
  if (!address) return;
  const std::string url = format("http://%s:%d", address->c_str(), int(port_.load()));
  std::lock_guard lock(stateMutex_);
  lastAddress_ = address;
  if (serverURL_ != url) serverURL_ = url;
}

void CRVNHTTPServer::didReceiveNotification(const Notification& notification) {
  if (notification.name() != CRVNNetworkingWiFiIPAddressChangedNotification) return;
  auto* networking = notification.objectAs<CRVNNetworking>();
  if (!networking) return;
  _updateServerURLWithIPAddress(networking->wifiIPAddress());
}

std::optional<std::string> CRVNHTTPServer::URLForLocalPath(const std::string& path) {
  const std::filesystem::path file(path);
  if (!file.is_absolute()) return std::nullopt;
  const auto base = serverURL();
  if (!base) return std::nullopt;
  std::optional<std::string> url;
  std::string requestPath;  // under the document root: the request's path, decoded
  if (const auto below = componentsBelow(file.lexically_normal(), documentRoot())) {
    url = *base + "/" + joinedEncoded(*below);
    for (const auto& component : *below) requestPath += "/" + component;
  } else if (const auto inBundle = componentsBelow(file.lexically_normal(), paths::resourceDirectory()))
    url = *base + "/_bundle/" + joinedEncoded(*inBundle);
  if (!url) return std::nullopt;
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(file, ec);
  std::string token = CRVNStreamToken::make();
  std::lock_guard lock(stateMutex_);
  registeredFile_ = ec ? std::filesystem::path() : canonical;
  registeredToken_ = token;
  registeredRequestPath_ = requestPath;
  return CRVNStreamToken::appendedTo(*url, token);
}

bool CRVNHTTPServer::requestsRegisteredFile(std::string_view target) const {
  const auto path = percentDecode(pathOfRequestTarget(target));
  std::lock_guard lock(stateMutex_);
  return path && !registeredRequestPath_.empty() && *path == registeredRequestPath_ &&
         CRVNStreamToken::isCarriedBy(target, registeredToken_);
}

bool CRVNHTTPServer::admitFileRequest(CRVNHTTPConnection& connection,
                                      const std::filesystem::path& canonicalPath) {
  // Under the lock that a withdrawal takes: it either refuses this request or finds the file served here.
  std::lock_guard lock(stateMutex_);
  if (registeredFile_.empty() || registeredFile_ != canonicalPath ||
      !CRVNStreamToken::isCarriedBy(connection.path(), registeredToken_))
    return false;
  connection.setServedFile(canonicalPath);
  return true;
}

void CRVNHTTPServer::withdrawFile(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  const std::filesystem::path file = ec ? std::filesystem::path(path).lexically_normal() : canonical;
  {
    std::lock_guard lock(stateMutex_);
    if (registeredFile_ == file) {
      registeredFile_.clear();
      registeredToken_.clear();
      registeredRequestPath_.clear();
    }
  }
  size_t closed = 0;
  for (const auto& live : liveConnections()) {
    auto connection = std::dynamic_pointer_cast<CRVNHTTPConnection>(live);
    if (!connection || connection->servedFile() != file) continue;
    connection->stop();
    ++closed;
  }
  CRVNLog(this,
          format("The file \"%s\" is no longer served (%zu connections to it closed)", file.c_str(), closed));
}

void CRVNHTTPServer::connectionDidDie(HTTPConnection* connection) {
  HTTPServer::connectionDidDie(connection);
  if (numberOfHTTPConnections() == 0 && !CRVNStreamHost::current()->CHROMECAST_SUPPORT()) {
    CRVNLog(this, "we now he zero connections");
    NotificationCenter::defaultCenter().post(Notification(CRVNDidStopPlayingContent));
  }
}

}  // namespace crvn
