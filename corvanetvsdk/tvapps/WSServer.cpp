#include "corvanetvsdk/tvapps/WSServer.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNUserDefaultsAccessors.h"
#include "corvanetvsdk/tvapps/ReceiverStatusMessage.h"
#include "corvanetvsdk/tvapps/WSServerHost.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"
#include "platform/text/RefusalLog.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

WSReceiverDevice* receiverOf(const std::shared_ptr<CRVNRendererDevice>& device) {
  return dynamic_cast<WSReceiverDevice*>(device.get());
}

bool isFamily(const std::shared_ptr<CRVNRendererDevice>& device, WSReceiverFamily family) {
  auto* receiver = receiverOf(device);
  return receiver && receiver->receiverFamily() == family;
}

// Whether the connection comes from the device's own address (or the
// alternate address its receiver reports from: an LG receiver's, a relay-made
// Fire TV's).
bool isFromDevice(const WebSocketConnection& connection, const CRVNRendererDevice& device) {
  const std::string& peer = connection.peerAddress();
  if (device.host() == peer) return true;
  const auto* receiver = dynamic_cast<const WSReceiverDevice*>(&device);
  return receiver && receiver->receiverFamily() != WSReceiverFamily::Samsung &&
         receiver->alternateHost() == peer;
}

}  // namespace

std::shared_ptr<WSServer> WSServer::sharedInstance() {
  static const std::shared_ptr<WSServer> instance = [] {
    auto server = create();
    std::weak_ptr<WSServer> weak = server;
    CRVNNotifications::RegisterObserver(server.get(), CRVNNetworkingWiFiIPAddressChangedNotification,
                                        [weak](const Notification& notification) {
                                          if (auto self = weak.lock())
                                            self->didReceiveNotification(notification);
                                        });
    return server;
  }();
  static std::once_flag adopted;
  // After the instance exists: the address look-up may post the notification itself.
  std::call_once(adopted,
                 [] { instance->_updateServerURLWithIPAddress(CRVNNetworking::instance().wifiIPAddress()); });
  return instance;
}

std::shared_ptr<WSServer> WSServer::create() { return std::shared_ptr<WSServer>(new WSServer()); }

WSServer::~WSServer() {
  if (server_) server_->stop();
}

bool WSServer::started() const {
  std::lock_guard lock(lock_);
  return started_;
}

bool WSServer::connectionEstablished() const {
  std::lock_guard lock(lock_);
  return connectionEstablished_;
}

std::shared_ptr<WebSocketConnection> WSServer::socket() const {
  std::lock_guard lock(lock_);
  return receivers_.empty() ? nullptr : receivers_.back().connection;
}

std::optional<std::string> WSServer::ipadress() const {
  std::lock_guard lock(lock_);
  return ipadress_;
}

int32_t WSServer::port() const {
  std::lock_guard lock(lock_);
  return port_;
}

std::optional<std::string> WSServer::serverURL() const {
  std::lock_guard lock(lock_);
  if (!ipadress_) return std::nullopt;
  return format("ws://%s:%d", ipadress_->c_str(), port_);
}

void WSServer::didReceiveNotification(const Notification& notification) {
  auto* networking = notification.objectAs<CRVNNetworking>();
  if (!networking) return;
  _updateServerURLWithIPAddress(networking->wifiIPAddress());
}

void WSServer::_updateServerURLWithIPAddress(const std::optional<std::string>& address) {
  // The notification comes on the network thread; the listener's state lives on the main queue.
  mainQueue().async([weak = weak_from_this(), address] {
    if (auto self = weak.lock()) self->adoptAddress(address);
  });
}

void WSServer::adoptAddress(const std::optional<std::string>& address) {
  if (!address) return;
  std::shared_ptr<WebSocketServer> previous;
  {
    std::lock_guard lock(lock_);
    if (ipadress_ == address) return;  // same address: the same URL
    previous = server_;
    server_.reset();
    started_ = false;
    connectionEstablished_ = false;
    port_ = minPort;
    ipadress_ = address;
  }
  forgetAll();
  if (previous) previous->stop();
  CRVNLog(this, format("New WSServer Adress: %s", serverURL().value_or("").c_str()));
  start();
}

void WSServer::start() {
  WebSocketServer::Options options;
  {
    std::lock_guard lock(lock_);
    if (!ipadress_) return;
    options.address = *ipadress_;
    options.port = static_cast<uint16_t>(port_);
  }
  options.maxConnections = kMaxConnections;
  options.maxConnectionsPerPeer = kMaxConnectionsPerAddress;
  options.maxPendingPerPeer = kMaxPendingPerAddress;
  // The television being played to always gets a place.
  options.preferredPeers = [] {
    auto device = WSServerHost::current()->currentDevice();
    return device ? device->addresses() : std::vector<std::string>{};
  };
  options.limits.maxMessageBytes = kMaxMessageBytes;
  auto server = WebSocketServer::create(std::move(options), weak_from_this(), mainQueuePtr());
  {
    std::lock_guard lock(lock_);
    server_ = server;
  }
  server->start();
}

void WSServer::stop() {
  std::shared_ptr<WebSocketServer> server;
  {
    std::lock_guard lock(lock_);
    started_ = false;
    connectionEstablished_ = false;
    server = server_;
  }
  forgetAll();
  if (server) {
    CRVNLog(this, "WSServer: Stopping the server");
    server->stop();
  }
  auto device = WSServerHost::current()->currentDevice();
  if (device && device->mrType() == CRVNRendererType::NativeApp &&
      isFamily(device, WSReceiverFamily::Samsung)) {
    CRVNLog(this, "WSServer: Setting Socket Closed to WSDevice");
    receiverOf(device)->wsServerSocketClosed();
  }
}

void WSServer::restartServer() {
  CRVNLog(this, "restarting server");
  {
    std::lock_guard lock(lock_);
    startAfterStop_ = true;
  }
  stop();
}

bool WSServer::sendText(const std::string& text, const CRVNRendererDevice& device) {
  std::vector<std::shared_ptr<WebSocketConnection>> open;
  {
    std::lock_guard lock(lock_);
    for (const auto& receiver : receivers_) open.push_back(receiver.connection);
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (isFromDevice(**it, device)) {
      (*it)->sendText(text);
      return true;
    }
  return false;
}

bool WSServer::sendInstruction(const Dict& instruction, const CRVNRendererDevice& device) {
  const auto text = writeJson(Value(instruction));
  if (!text) {
    CRVNLog(this, "Got an error: the instruction cannot be written as JSON");
    return false;
  }
  return sendText(*text, device);
}

void WSServer::identified(const std::shared_ptr<WebSocketConnection>& connection) {
  std::lock_guard lock(lock_);
  for (auto& receiver : receivers_)
    if (receiver.connection == connection && !receiver.identified) {
      receiver.identified = true;
      receiver.identifyTimeout.cancel();
    }
}

void WSServer::closeIfUnidentified(uint64_t connectionIdentifier) {
  std::shared_ptr<WebSocketConnection> idle;
  {
    std::lock_guard lock(lock_);
    for (const auto& receiver : receivers_)
      if (receiver.connection->identifier() == connectionIdentifier && !receiver.identified)
        idle = receiver.connection;
  }
  if (!idle) return;
  CRVNLog(this, format("WSServer: Closing the connection from %s, which did not identify itself",
                       idle->peerAddress().c_str()));
  idle->close(1008, "no status message");
}

void WSServer::forget(const std::shared_ptr<WebSocketConnection>& connection) {
  std::lock_guard lock(lock_);
  std::erase_if(receivers_, [&](const Receiver& receiver) {
    if (receiver.connection != connection) return false;
    receiver.identifyTimeout.cancel();
    return true;
  });
}

// The listener that closes them reports their ends to no one.
void WSServer::forgetAll() {
  std::lock_guard lock(lock_);
  for (const auto& receiver : receivers_) receiver.identifyTimeout.cancel();
  receivers_.clear();
}

void WSServer::setReceiverRegistry(WSReceiverFamily family, std::shared_ptr<WSReceiverRegistry> registry) {
  std::lock_guard lock(lock_);
  registries_[family] = std::move(registry);
}

std::shared_ptr<WSReceiverRegistry> WSServer::registry(WSReceiverFamily family) const {
  std::lock_guard lock(lock_);
  auto found = registries_.find(family);
  return found == registries_.end() ? nullptr : found->second;
}

bool WSServer::isCurrent(const std::shared_ptr<WebSocketServer>& server) const {
  std::lock_guard lock(lock_);
  return server && server == server_;
}

void WSServer::webSocketServerDidStart(const std::shared_ptr<WebSocketServer>& server) {
  if (!isCurrent(server)) return;
  CRVNLog(this, "WSServer: Server did start…");
  {
    std::lock_guard lock(lock_);
    started_ = true;
  }
  NotificationCenter::defaultCenter().post(Notification(WSServerStarted, this));
  auto device = WSServerHost::current()->currentDevice();
  if (isFamily(device, WSReceiverFamily::Samsung) || isFamily(device, WSReceiverFamily::FireTV)) {
    if (auto ready = receiverOf(device)->socketServerReady()) ready();
  }
  if (isFamily(device, WSReceiverFamily::LG)) {
    std::lock_guard lock(lock_);
    restartOnFail_ = true;
  }
}

void WSServer::webSocketServerDidFail(const std::shared_ptr<WebSocketServer>& server,
                                      const std::string& error) {
  if (!isCurrent(server)) return;
  CRVNLog(this, format("WSServer: Server websocket did fail with error: %s", error.c_str()));
  bool next = false;
  {
    std::lock_guard lock(lock_);
    connectionEstablished_ = false;
    started_ = false;
    if (port_ < maxPort) {
      ++port_;
      next = true;
    }
  }
  if (next) start();
}

void WSServer::webSocketServerDidStop(const std::shared_ptr<WebSocketServer>& server) {
  if (!isCurrent(server)) return;  // a listener that a new address replaced
  bool again = false;
  {
    std::lock_guard lock(lock_);
    connectionEstablished_ = false;
    started_ = false;
    again = startAfterStop_;
    startAfterStop_ = false;
  }
  forgetAll();
  CRVNLog(this, "WSServer: Server did stop…");
  if (again) start();
}

void WSServer::webSocketServerDidRefuse(const std::shared_ptr<WebSocketServer>& /*server*/,
                                        const std::string& peerAddress, const std::string& why) {
  const PeerLogScope peer(peerAddress);
  // One line an episode: refused connections come as fast as a peer opens them.
  static RefusalLog refusals("connections");
  if (auto line = refusals.refused(
          format("WSServer: Refused a connection from %s: %s", peerAddress.c_str(), why.c_str())))
    CRVNLog(this, *line);
}

void WSServer::webSocketDidOpen(const std::shared_ptr<WebSocketServer>& server,
                                const std::shared_ptr<WebSocketConnection>& connection,
                                const std::string& request) {
  if (!isCurrent(server)) return;
  const PeerLogScope peer(connection->peerAddress());
  CRVNLog(this, format("WSServer: Server should accept requgest: %s", clippedForLog(request).c_str()));
  CRVNLog(this, "WSServer: Server websocket did open");
  auto timeout =
      mainQueue().after(kIdentifyTimeout, [weak = weak_from_this(), id = connection->identifier()] {
        if (auto self = weak.lock()) self->closeIfUnidentified(id);
      });
  std::lock_guard lock(lock_);
  connectionEstablished_ = true;
  receivers_.push_back({.connection = connection, .identifyTimeout = std::move(timeout)});
}

void WSServer::webSocketDidReceiveText(const std::shared_ptr<WebSocketServer>& server,
                                       const std::shared_ptr<WebSocketConnection>& connection,
                                       const std::string& text) {
  if (!isCurrent(server)) return;
  const PeerLogScope peer(connection->peerAddress());
  route(connection, text);
}

void WSServer::webSocketDidFail(const std::shared_ptr<WebSocketServer>& server,
                                const std::shared_ptr<WebSocketConnection>& connection,
                                const std::string& error) {
  forget(connection);
  if (!isCurrent(server)) return;
  const PeerLogScope peer(connection->peerAddress());
  CRVNLog(this, format("WSServer: Server websocket did fail with error: %s", error.c_str()));
  handleFail(*connection);
}

// One connection's end never restarts the listener, which would drop every
// other receiver: the current LG television whose own connection failed is
// asked to connect again instead.
void WSServer::handleFail(const WebSocketConnection& connection) {
  CRVNLog(this, "handleFail error");
  bool restartOnFail;
  {
    std::lock_guard lock(lock_);
    restartOnFail = restartOnFail_;
  }
  auto device = WSServerHost::current()->currentDevice();
  if (restartOnFail && isFamily(device, WSReceiverFamily::LG) &&
      receiverOf(device)->isReceiverAppLaunched() && isFromDevice(connection, *device))
    receiverOf(device)->reconnectReceiverApp();
}

void WSServer::webSocketDidClose(const std::shared_ptr<WebSocketServer>& server,
                                 const std::shared_ptr<WebSocketConnection>& connection, int code,
                                 const std::string& reason, bool wasClean) {
  forget(connection);
  if (!isCurrent(server)) return;
  const PeerLogScope peer(connection->peerAddress());
  CRVNLog(this, format("WSServer: Server websocket did close with code: %d, reason: %s, wasClean: %s", code,
                       reason.c_str(), wasClean ? "YES" : "NO"));
}

void WSServer::route(const std::shared_ptr<WebSocketConnection>& connection, const std::string& text) {
  if (text == "__ping__") {
    connection->sendText("__pong__");
    return;
  }
  const auto parsed = ReceiverStatusMessage::parse(text);
  // Any host may send: what a message costs the log is bounded.
  const std::string loggedText = clippedForLog(text, kMaxLoggedMessageBytes);
  const auto& uuid = parsed.uuid;
  const auto& message = parsed.message;
  auto ignore = [&](const std::string& claimed) {
    CRVNLog(this, format("WSServer: Ignoring a message from %s that claims to be %s",
                         connection->peerAddress().c_str(), clippedForLog(claimed).c_str()));
  };
  auto device = WSServerHost::current()->currentDevice();

  if (device && device->mrType() == CRVNRendererType::NativeApp) {
    auto* receiver = receiverOf(device);
    if (uuid && (uuid == device->uuid() || uuid == device->host())) {
      if (!isFromDevice(*connection, *device)) {
        ignore(*uuid);
      } else if (message) {
        identified(connection);
        if (receiver && receiver->receiverFamily() == WSReceiverFamily::Samsung) {
          CRVNLog(this, format("WSServer: Message from receiver app %s", text.c_str()));
          receiver->processMessage(*message);
        } else if (receiver && receiver->receiverFamily() == WSReceiverFamily::LG) {
          receiver->processMessage(*message);
        }
      } else {
        CRVNLog(this, format("WSServer: Message does not contain parseble content [%s]", loggedText.c_str()));
      }
    } else {
      if (receiver && receiver->receiverFamily() == WSReceiverFamily::LG && uuid) {
        // The receiver may report under another identity than the one the
        // television was found with. Only a connection from an address that
        // discovery gave for the television becomes its alternate host; what
        // a connection says of itself proves nothing.
        const auto discovered = device->addresses();
        const bool fromTelevision =
            std::find(discovered.begin(), discovered.end(), connection->peerAddress()) != discovered.end();
        if (!receiver->alternateHost() && message && ReceiverStatusMessage::status(*message) == "none" &&
            ReceiverStatusMessage::msg(*message) == "init") {
          if (fromTelevision)
            receiver->setAlternateHost(connection->peerAddress());
          else
            ignore(*uuid);
        }
        if (fromTelevision && receiver->alternateHost() == connection->peerAddress() && message) {
          identified(connection);
          receiver->processMessage(*message);
        }
      }
      CRVNLog(this, format("WSServer: Message from receiver app [%s]", loggedText.c_str()));
    }
  } else if (uuid) {
    if (auto lg = registry(WSReceiverFamily::LG)) {
      if (auto lgDevice = lg->deviceWithHost(*uuid)) {
        if (*uuid != connection->peerAddress()) {
          ignore(*uuid);
        } else {
          identified(connection);
          if (!lgDevice->isActive()) {
            CRVNLog(this, format("Got message from device %s", uuid->c_str()));
            lg->deviceDidBecomeActive(lgDevice);
          } else if (!device) {
            if (auto deviceUUID = lgDevice->uuid())
              WSServerHost::current()->setCurrentDeviceWithUUID(*deviceUUID, false);
            CRVNLog(this, "current media renderer is nil but found the intended target");
          }
          if (auto* receiver = receiverOf(lgDevice); receiver && message) receiver->processMessage(*message);
        }
      }
    }
    auto fireTV = registry(WSReceiverFamily::FireTV);
    auto fireTVDevice = fireTV ? fireTV->deviceWithUUID(*uuid) : nullptr;
    if (fireTVDevice && !isFromDevice(*connection, *fireTVDevice)) {
      ignore(*uuid);
      fireTVDevice.reset();
    }
    if (fireTVDevice) {
      identified(connection);
      if (auto* receiver = receiverOf(fireTVDevice); receiver && message) receiver->processMessage(*message);
      return;
    }
    CRVNLog(this, "no FireTVDevice with UUID");
  } else if (device && isFamily(device, WSReceiverFamily::FireTV)) {
    CRVNLog(this, format("WSServer: Message from receiver app [%s]", loggedText.c_str()));
    if (isFromDevice(*connection, *device)) identified(connection);
    Dict update;
    update.set("deviceType", CRVNUserDefaultsStringForKey("deviceType", ""));
    update.set("orientation", CRVNUserDefaultsStringForKey("orientation", ""));
    update.set("ABTestScenario", CRVNUserDefaultsIntegerForKey("ABTestScenario", 0));
    receiverOf(device)->sendAppInformationUpdate(update);
  }

  if (const auto& host = parsed.host) {
    CRVNLog(this, format("received message with host %s", clippedForLog(*host).c_str()));
    auto fireTV = registry(WSReceiverFamily::FireTV);
    auto fireTVDevice = fireTV ? fireTV->deviceWithHost(*host) : nullptr;
    if (fireTVDevice && !isFromDevice(*connection, *fireTVDevice)) {
      ignore(*host);
      fireTVDevice.reset();
    }
    if (fireTVDevice) {
      identified(connection);
      if (auto* receiver = receiverOf(fireTVDevice); receiver && message) receiver->processMessage(*message);
    } else {
      CRVNLog(this, "no ftv dev");
    }
  }
}

}  // namespace crvn
