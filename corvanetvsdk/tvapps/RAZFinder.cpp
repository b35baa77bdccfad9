#include "corvanetvsdk/tvapps/RAZFinder.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"
#include "platform/websocket/WebSocketClient.h"

namespace crvn {

namespace {

std::mutex sharedMutex;
std::shared_ptr<RAZFinder>& sharedStorage() {
  static std::shared_ptr<RAZFinder> shared;
  return shared;
}

std::string cut(const std::string& text, size_t length) {
  return text.size() <= length ? text : text.substr(0, length) + "...";
}

}  // namespace

std::shared_ptr<RAZFinder> RAZFinder::onlyInstance() {
  std::lock_guard lock(sharedMutex);
  auto& shared = sharedStorage();
  if (!shared)
    shared =
        create({.serviceHost = CRVNSettings::relayServiceHost(), .caFile = CRVNSettings::trustedCAFile()});
  return shared;
}

void RAZFinder::resetForTesting() {
  std::shared_ptr<RAZFinder> retired;
  {
    std::lock_guard lock(sharedMutex);
    retired.swap(sharedStorage());
  }
  if (!retired) return;
  retired->disconnectWS();
  retired->queue()->sync([] {});
}

std::shared_ptr<RAZFinder> RAZFinder::create(Options options) {
  std::shared_ptr<RAZFinder> finder(new RAZFinder(std::move(options)));
  finder->queue_->async([weak = std::weak_ptr<RAZFinder>(finder)] {
    if (auto self = weak.lock()) self->setUpConnection();
  });
  auto& defaults = UserDefaults::standard();
  if (!finder->options_.isExtension) {
    defaults.set(kSessionsKey, Array{});
  } else {
    // The stored value outlives the loop: asArray() points into it.
    const Value stored = defaults.object(kSessionsKey);
    if (const auto* sessions = stored.asArray()) {
      for (const auto& session : *sessions)
        if (const auto* id = session.asString()) finder->connectToDeviceWithSessionID(*id);
    }
  }
  return finder;
}

RAZFinder::RAZFinder(Options options)
    : options_(std::move(options)), queue_(SerialQueue::create("queue_identifier")) {}

RAZFinder::~RAZFinder() {
  reconnect_.cancel();
  if (socket_) socket_->close();
}

void RAZFinder::setRouting(Routing routing) {
  queue_->async([weak = weak_from_this(), routing = std::move(routing)]() mutable {
    if (auto self = weak.lock()) self->routing_ = std::move(routing);
  });
}

// Connection.

void RAZFinder::setUpConnection() {
  if (disconnected_) return;
  if (options_.serviceHost.empty()) {
    CRVNLog(this, "RAZ: no relay service is configured; relay players are off");
    return;
  }
  std::weak_ptr<RAZFinder> weak = weak_from_this();
  WebSocketClient::Callbacks callbacks{.onOpen =
                                           [weak] {
                                             if (auto self = weak.lock()) self->opened();
                                           },
                                       .onText =
                                           [weak](std::string text) {
                                             if (auto self = weak.lock()) self->handleReceivedText(text);
                                           },
                                       .onClose =
                                           [weak](uint16_t code, const std::string& reason, bool wasClean) {
                                             if (auto self = weak.lock())
                                               self->closed(code, reason, wasClean);
                                           }};
  socket_ =
      WebSocketClient::create(queue_, std::move(callbacks), {.verifyPeer = true, .caFile = options_.caFile});
  {
    std::lock_guard lock(socketMutex_);
    socketForSends_ = socket_;
  }
  socket_->open("wss://" + options_.serviceHost + "/");
}

void RAZFinder::opened() {
  CRVNLog(this, "RAZ: The websocket handshake completed and is now open!");
  connected_ = true;
  ++openCount_;
  reconnectDelay_ = kFirstReconnectDelay;
  for (const auto& session : sessions_)
    socket_->sendText(writeJson(RelayMessage::connect(session)).value_or(""));
  const TimePoint now = currentClock()->now();
  size_t expired = 0;
  for (auto& held : held_) {
    if (now - held.since > kMaxSendWait)
      ++expired;
    else
      sendText(std::move(held.text));
  }
  held_.clear();
  droppingHeld_ = false;
  if (expired > 0)
    CRVNLog(this, format("RAZ: %lu messages waited too long for the connection and were dropped",
                         static_cast<unsigned long>(expired)));
}

void RAZFinder::closed(uint16_t code, const std::string& reason, bool wasClean) {
  const bool wasOpen = connected_.exchange(false);
  if (wasOpen)
    CRVNLog(this, format("RAZ: The websocket closed with code: %u, reason: %s, wasClean: %s", unsigned(code),
                         cut(reason, kMaxLoggedChars).c_str(), wasClean ? "YES" : "NO"));
  else
    CRVNLog(this, format("RAZ: The websocket handshake/connection failed with an error: %s",
                         cut(reason, kMaxLoggedChars).c_str()));
  socket_.reset();
  {
    std::lock_guard lock(socketMutex_);
    socketForSends_.reset();
  }
  if (disconnected_) return;
  CRVNLog(this, format("RAZ: connecting to the relay again in %.0f s",
                       std::chrono::duration<double>(reconnectDelay_).count()));
  std::weak_ptr<RAZFinder> weak = weak_from_this();
  reconnect_ = queue_->after(reconnectDelay_, [weak] {
    if (auto self = weak.lock()) self->setUpConnection();
  });
  reconnectDelay_ = std::min(reconnectDelay_ * 2, kMaxReconnectDelay);
}

void RAZFinder::disconnectWS() {
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->disconnected_ = true;
    self->reconnect_.cancel();
    self->connected_ = false;
    if (self->socket_) self->socket_->close();
    self->socket_.reset();
    std::lock_guard lock(self->socketMutex_);
    self->socketForSends_.reset();
  });
}

void RAZFinder::stopAll() {
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->reconnect_.cancel();
    self->connected_ = false;
    if (self->socket_) self->socket_->close();
    self->socket_.reset();
    {
      std::lock_guard lock(self->mutex_);
      self->RAZDevices.clear();
    }
    self->reconnectDelay_ = kFirstReconnectDelay;
    self->setUpConnection();
  });
}

// Sending.

void RAZFinder::sendMesageDict(const Dict& message) {
  auto text = writeJson(message);
  if (!text) return;
  queue_->async([weak = weak_from_this(), text = std::move(*text)]() mutable {
    if (auto self = weak.lock()) self->sendText(std::move(text));
  });
}

void RAZFinder::sendText(std::string text) {
  if (options_.serviceHost.empty() || disconnected_) return;
  if (connected_ && socket_) {
    if (socket_->sendText(std::move(text))) {
      droppingSends_ = false;
    } else if (!droppingSends_) {
      droppingSends_ = true;
      CRVNLog(this, "RAZ: the relay connection is backed up; messages are dropped");
    }
    return;
  }
  if (held_.size() == kMaxHeldMessages) {
    held_.pop_front();
    if (!droppingHeld_) {
      droppingHeld_ = true;
      CRVNLog(this, "RAZ: too many messages wait for the relay connection; the oldest are dropped");
    }
  }
  held_.push_back({std::move(text), currentClock()->now()});
}

bool RAZFinder::canSendStreamData() {
  std::lock_guard lock(socketMutex_);
  return socketForSends_ && socketForSends_->isOpen() && socketForSends_->bufferedBytes() < kMaxStreamBacklog;
}

void RAZFinder::connectToDeviceWithSessionID(const std::string& sessionID) {
  CRVNLog(this, format("connectToDeviceWithSessionID %s", cut(sessionID, kMaxLoggedChars).c_str()));
  queue_->async([weak = weak_from_this(), sessionID] {
    auto self = weak.lock();
    if (!self) return;
    self->sessions_.push_back(sessionID);
    // Held until the connection opens, when every joined session is joined.
    if (self->connected_) self->sendText(writeJson(RelayMessage::connect(sessionID)).value_or(""));
  });
  if (!options_.isExtension) rememberSession(sessionID);
}

void RAZFinder::rememberSession(const std::string& sessionID) {
  auto& defaults = UserDefaults::standard();
  Array sessions;
  const Value stored = defaults.object(kSessionsKey);
  if (const auto* array = stored.asArray()) sessions = *array;
  sessions.emplace_back(sessionID);
  defaults.set(kSessionsKey, std::move(sessions));
}

void RAZFinder::requestNearbySessionsIDs() { sendMesageDict(RelayMessage::scan()); }

// Playback.

std::shared_ptr<RAZDevice> RAZFinder::lookUp(const std::shared_ptr<CRVNRendererDevice>& device) const {
  if (!device) return nullptr;
  const auto uuid = device->uuid();
  return uuid ? deviceWithUUID(*uuid) : nullptr;
}

void RAZFinder::playMedia(const std::string& url, const std::string& contentType,
                          const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto player = lookUp(device))
    player->playMedia(url, contentType);
  else
    CRVNLog(this, "WSF : Cannot find specified WS device");
}

void RAZFinder::stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto player = std::dynamic_pointer_cast<RAZDevice>(device))
    player->stopMedia();
  else if (auto found = lookUp(device))
    found->stopMedia();
  else
    CRVNLog(this, "WSF : Cannot find specified WS device to STOP");
}

void RAZFinder::pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto player = lookUp(device))
    player->pauseMedia();
  else
    CRVNLog(this, "WSF : Cannot find specified WS device to PAUSE");
}

void RAZFinder::resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto player = lookUp(device))
    player->resumeMedia();
  else
    CRVNLog(this, "WSF : Cannot find specified WS device to RESUME");
}

void RAZFinder::seekMedia(uint64_t position, const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto player = lookUp(device))
    player->seekMedia(position);
  else
    CRVNLog(this, "WSF : Cannot find specified WS device to SEEK");
}

void RAZFinder::getPositionFromDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto player = lookUp(device)) player->getPosition();
}

// Devices.

std::shared_ptr<RAZDevice> RAZFinder::find(const std::function<bool(const RAZDevice&)>& match) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, device] : RAZDevices)
    if (match(*device)) return device;
  return nullptr;
}

std::shared_ptr<RAZDevice> RAZFinder::deviceForRemoteID(const std::string& remoteID) const {
  std::lock_guard lock(mutex_);
  auto it = RAZDevices.find(remoteID);
  return it == RAZDevices.end() ? nullptr : it->second;
}

std::shared_ptr<RAZDevice> RAZFinder::deviceWithUUID(const std::string& uuid) const {
  return find([&](const RAZDevice& device) { return device.uuid() == uuid; });
}

std::shared_ptr<RAZDevice> RAZFinder::deviceWithProxyID(const std::string& proxyID) const {
  return find([&](const RAZDevice& device) { return device.proxyID() == proxyID; });
}

std::shared_ptr<RAZDevice> RAZFinder::deviceWithSessionID(const std::string& sessionID) const {
  return find([&](const RAZDevice& device) { return device.sessionID() == sessionID; });
}

void RAZFinder::foundNewDevice(const std::shared_ptr<RAZDevice>& device) {
  if (!device) return;
  std::lock_guard lock(mutex_);
  if (RAZDevices.size() >= kMaxDevices && !RAZDevices.count(device->remoteID())) {
    CRVNLog(this, "RAZ: too many relay players; the new one is ignored");
    return;
  }
  RAZDevices[device->remoteID()] = device;
}

void RAZFinder::lostDevice(const std::shared_ptr<RAZDevice>& device) {
  if (!device) return;
  {
    std::lock_guard lock(mutex_);
    RAZDevices.erase(device->remoteID());
  }
  device->streamer()->setIsStopped(true);
  removeMediaRenderer(device);
}

void RAZFinder::addMediaRenderer(const std::shared_ptr<RAZDevice>& device) {
  CRVNLog(this, format(" add the media renderer %s to mediacontroller from oonfinder",
                       device->friendlyName().value_or("").c_str()));
  if (routing_.addMediaRenderer) routing_.addMediaRenderer(device);
}

void RAZFinder::removeMediaRenderer(const std::shared_ptr<RAZDevice>& device) {
  const auto uuid = device->uuid();
  if (!uuid || !routing_.removeDeviceWithUUID) return;
  const std::string host = device->host().value_or("");
  routing_.removeDeviceWithUUID(*uuid, host);
  routing_.removeDeviceWithUUID(*uuid + "_raz", host);
}

void RAZFinder::reloadDevices() {
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::shared_ptr<RAZDevice>> devices;
    {
      std::lock_guard lock(self->mutex_);
      for (const auto& [id, device] : self->RAZDevices) devices.push_back(device);
    }
    for (const auto& device : devices)
      if (device->uuid() && !device->localnetwork()) self->addMediaRenderer(device);
  });
}

// Reports.

void RAZFinder::handleReceivedText(const std::string& text) {
  auto report = RelayReport::parse(text);
  if (!report) {
    CRVNLog(this, format("RAZ: String Received: %s", cut(text, kMaxLoggedChars).c_str()));
    return;
  }
  // Playback reports come every second or so; the device logs their changes.
  if (report->contentType != RelayContentType::PLAYBACKSTATE)
    CRVNLog(this, format("RAZ: JSON Received: %s", cut(text, kMaxLoggedChars).c_str()));
  parseReceivedData(*report);
}

void RAZFinder::createPlayer(const std::string& connection, const std::string& sessionID) {
  foundNewDevice(RAZDevice::initWithRemoteID(connection, sessionID, weak_from_this()));
}

void RAZFinder::parseReceivedData(const RelayReport& report) {
  if (report.contentType == RelayContentType::INFORESPONSE) {
    const std::string content = report.content.stringOr("");
    auto device = report.peer ? deviceForRemoteID(*report.peer) : nullptr;
    if (!device) {
      CRVNLog(this,
              format("We did not find a device associated with: %s", cut(content, kMaxLoggedChars).c_str()));
    } else if (auto properties = parseJson(content); !properties || !properties->asDict()) {
      CRVNLog(this,
              format("RAZ: the properties of %s are no JSON object; ignored", device->remoteID().c_str()));
    } else {
      device->setProperties(*properties->asDict());
      device->setAlias(device->alias());
      const Value& local = (*properties)["localnetwork"];
      if (!(local.asString() && *local.asString() == "yes")) addMediaRenderer(device);
      // Those drivers connect to the player's host, which the device keeps
      // only when a device found on the local network has it.
      const bool hostKnown = device->host() && *device->host() != "0.0.0.0";
      const std::string manufacturer = (*properties)["manufacturer"].stringOr("");
      const std::string modelName = (*properties)["modelName"].stringOr("");
      if (manufacturer == "LG" || modelName == "CorvaneTV FireTV DLNA DMR") {
        if (!hostKnown)
          CRVNLog(this,
                  "RAZ: the receiver's host is not a device on the local network; it is not handed over");
        else if (manufacturer == "LG" && routing_.lgAddDeviceFromRAZ)
          routing_.lgAddDeviceFromRAZ(device);
        if (hostKnown && modelName == "CorvaneTV FireTV DLNA DMR" && routing_.fireTVAddDeviceFromRAZ)
          routing_.fireTVAddDeviceFromRAZ(device);
      }
    }
  }
  if (report.peers && report.sessionID) {
    for (const auto& peer : *report.peers)
      if (peer.player) createPlayer(peer.connection, *report.sessionID);
  }
  if (report.joined && report.sessionID) {
    if (report.joined->player) createPlayer(report.joined->connection, *report.sessionID);
    if (report.joined->playerProxy) {
      if (auto device = deviceWithSessionID(*report.sessionID))
        device->sendVideoToProxy(report.joined->connection);
      else
        CRVNLog(this, format("Unable to find a player to proxy for session: %s",
                             cut(*report.sessionID, kMaxLoggedChars).c_str()));
    }
  }
  if (report.lostConnection) {
    if (auto device = deviceForRemoteID(*report.lostConnection)) lostDevice(device);
    if (auto device = deviceWithProxyID(*report.lostConnection)) device->sendVideoToProxy(std::nullopt);
  }
  if (report.contentType == RelayContentType::PLAYBACKSTATE && report.peer) {
    if (auto device = deviceForRemoteID(*report.peer)) device->parsePlaybackState(report.content);
  }
}

}  // namespace crvn
