#include "corvanetvsdk/CRVNDLNA/RokuDevice.h"

#include <algorithm>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNRegex.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"
#include "corvanetvsdk/CRVNDLNA/RokuStatusMessage.h"
#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/net/TcpClientConnection.h"
#include "platform/net/UrlEncoding.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string describe(const HttpResponse& response) {
  return response.transportOk() ? format("HTTP status %d", response.status) : response.error;
}

struct RokuQueueSlot {
  std::mutex mutex;
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("RokuQueue");
};

RokuQueueSlot& rokuQueueSlot() {
  static auto* slot = new RokuQueueSlot();
  return *slot;
}

}  // namespace

std::shared_ptr<SerialQueue> RokuDevice::rokuQueue() {
  auto& slot = rokuQueueSlot();
  std::lock_guard lock(slot.mutex);
  return slot.queue;
}

void RokuDevice::renewQueueForTesting() {
  auto& slot = rokuQueueSlot();
  std::shared_ptr<SerialQueue> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.queue, SerialQueue::create("RokuQueue"));
  }
  previous->shutdown();
}

std::shared_ptr<RokuDevice> RokuDevice::create(const CRVNRendererDevice& record,
                                               std::weak_ptr<RokuDeviceDelegate> delegate,
                                               const std::string& channelStoreID) {
  std::shared_ptr<RokuDevice> device(new RokuDevice());
  device->delegate_ = std::move(delegate);
  device->channelStoreID_ = channelStoreID;
  const std::optional<std::string> host = record.host();
  device->setHost(host);
  const std::optional<std::string> location = record.location();
  device->url_ =
      location && !location->empty() ? *location : format("http://%s:8060/", host.value_or("").c_str());
  device->setAlias(std::string_view(record.className()) == "RAZDevice" ? "ROKU_Manual" : "ROKU");
  device->setLocation(location);
  if (!location) device->setHost(host);
  device->setFriendlyName(record.friendlyName());
  device->setModelName(record.modelName());
  device->setModelNumber(record.modelNumber());
  device->setModelDescription(record.modelDescription());
  device->setModelURL(record.modelURL());
  device->setManufacturer(record.manufacturer());
  device->setManufacturerURL(record.manufacturerURL());
  const std::optional<std::string> uuid = record.uuid();
  device->setUuid(uuid && !uuid->empty() ? uuid
                                         : std::optional<std::string>(format(
                                               "%s:%s", host.value_or("").c_str(), channelStoreID.c_str())));
  return device;
}

RokuDevice::~RokuDevice() {
  reconnect_.cancel();
  // The connection's own pending reads hold it: it is closed on its queue.
  if (asyncSocket_) rokuQueue()->async([socket = std::move(asyncSocket_)] { socket->close(); });
}

template <class F>
void RokuDevice::onQueue(F work) {
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  rokuQueue()->async([weak, work = std::move(work)]() mutable {
    if (auto self = weak.lock()) work(*self);
  });
}

std::string RokuDevice::url() const {
  std::lock_guard lock(fieldsMutex_);
  return url_;
}

std::string RokuDevice::appID() const {
  std::lock_guard lock(fieldsMutex_);
  return appID_;
}

std::string RokuDevice::queryAppsURL() const { return url() + "query/apps"; }

bool RokuDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  using M = CRVNPlayerPresentationMember;
  switch (member) {
    case M::isConnected:
    case M::doesNativePlayerSupportAds:
    case M::isNativePlayerInstalled:
    case M::sendAppInformationUpdate:
      return true;
    default:
      return CRVNRendererDevice::respondsTo(member);
  }
}

void RokuDevice::doesNativePlayerSupportAds(BoolCompletion completion) {
  if (completion) completion(true);
}

Dict RokuDevice::descriptionDict() const {
  Dict description;
  description.set("url", url());
  description.set("isActiveRokuDevice", isActiveRokuDevice_ ? "yes" : "no");
  description.set("super", CRVNRendererDevice::descriptionDict());
  return description;
}

// Installation check.

bool RokuDevice::appIDFoundInData(std::string_view body, const std::string& channelStoreID,
                                  std::string& appID) {
  if (channelStoreID.empty()) return false;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string line = lowercase(std::string(body.substr(start, end - start)));
    start = end + 1;
    if (!CRVNRegex::isMatchedByRegex(line, channelStoreID)) continue;
    const size_t attribute = line.find("id=");
    if (attribute == std::string::npos) continue;
    const size_t open = line.find('"', attribute + 3);
    if (open == std::string::npos) continue;
    const size_t close = line.find('"', open + 1);
    const std::string value =
        line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    if (close == std::string::npos || value.empty()) continue;
    appID = value;
    return true;
  }
  return false;
}

void RokuDevice::fetchCorvaneAppID() {
  if (!uuid() || !host() || url().empty()) {
    CRVNLog(this, "RKF : No self.uuid && self.host && self.url");
    return;
  }
  checkWhetherDeviceIsActive([weak = weak_from_this()](bool active) {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->rokuDeviceDetected(self, active);
  });
}

void RokuDevice::checkWhetherDeviceIsActive(std::function<void(bool)> completion) {
  CRVNLog(this, "RKF : Checking whether user already has Receiver app.....");
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  HttpClient::performAsync(
      {.url = queryAppsURL(),
       .connectTimeout = kQueryTimeout,
       .timeout = kQueryTimeout,
       .maxResponseBytes = 1 << 20},
      [weak, completion = std::move(completion)](HttpResponse response) mutable {
        rokuQueue()->async([weak, completion = std::move(completion), response = std::move(response)] {
          auto self = weak.lock();
          if (!self) return;
          self->handleInstallationAnswer(response);
          if (completion) completion(self->isActiveRokuDevice_);
        });
      });
}

void RokuDevice::handleInstallationAnswer(const HttpResponse& response) {
  isActiveRokuDevice_ = false;
  isReachable_ = false;
  if (response.transportOk()) {
    isReachable_ = true;
    std::string found;
    // An error status is no app list, whatever its body says.
    const bool active = response.ok() && appIDFoundInData(response.body, channelStoreID_, found);
    if (active) {
      {
        std::lock_guard lock(fieldsMutex_);
        appID_ = found;
      }
      isActiveRokuDevice_ = true;
      flatlineCounter_ = 0;
      startHeartbeat();
    }
  }
  if (!isActiveRokuDevice_) CRVNLog(this, "RKF : Roku doesn't have Receiver app installed");
}

void RokuDevice::isNativePlayerInstalled(BoolCompletion completion) {
  checkWhetherDeviceIsActive(std::move(completion));
}

// Heartbeat: one chain per device, ended by the fifth miss in a row.

void RokuDevice::heartBeat() {
  onQueue([](RokuDevice& self) { self.startHeartbeat(); });
}

void RokuDevice::startHeartbeat() {
  if (heartbeatRunning_.exchange(true)) return;
  beat(++heartbeatGeneration_);
}

void RokuDevice::beat(uint64_t generation) {
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  HttpClient::performAsync(
      {.url = queryAppsURL(),
       .connectTimeout = kQueryTimeout,
       .timeout = kQueryTimeout,
       .maxResponseBytes = 1 << 20},
      [weak, generation](HttpResponse response) {
        rokuQueue()->async([weak, generation, response = std::move(response)] {
          auto self = weak.lock();
          if (!self || generation != self->heartbeatGeneration_) return;
          auto next = [weak, generation](Duration delay) {
            rokuQueue()->after(delay, [weak, generation] {
              if (auto device = weak.lock(); device && generation == device->heartbeatGeneration_)
                device->beat(generation);
            });
          };
          if (response.transportOk()) {
            if (self->flatlineCounter_ > 0) CRVNLog(self.get(), "We have a pulse.. The patient is not dead");
            self->flatlineCounter_ = 0;
            std::string found;
            const bool installed =
                response.ok() && appIDFoundInData(response.body, self->channelStoreID_, found);
            if (installed) {
              std::lock_guard lock(self->fieldsMutex_);
              self->appID_ = found;
            }
            if (installed != self->isActiveRokuDevice_) {
              self->isActiveRokuDevice_ = installed;
              if (auto delegate = self->delegate_.lock()) delegate->rokuDeviceDetected(self, installed);
            }
            return next(kHeartbeatPeriod);
          }
          const int32_t misses = ++self->flatlineCounter_;
          if (misses < kMaxFlatlines) {
            CRVNLog(self.get(), "We have a flatline!!! Applying shock, stand clear of the patient");
            return next(kShockDelay);
          }
          CRVNLog(self.get(),
                  "No heartbeat detected. I believe the patient has died and is ready for burrial");
          self->heartbeatRunning_ = false;
          ++self->heartbeatGeneration_;
          if (auto delegate = self->delegate_.lock()) delegate->rokuDeviceDidBecomeLost(self);
        });
      });
}

// Channel store and installation wait.

void RokuDevice::addChannel(const std::string& channelStoreID) {
  const std::string install =
      format("http://%s:%u/launch/11?contentID=%s", host().value_or("").c_str(), unsigned(kECPPort),
             percentEncode(channelStoreID, UrlCharacterSet::QueryValue).c_str());
  CRVNLog(this, format("RKF : Install String for Roku : %s", install.c_str()));
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  HttpClient::performAsync(
      {.method = "POST", .url = install, .timeout = kRequestTimeout, .maxResponseBytes = 1 << 20},
      [weak](HttpResponse response) {
        rokuQueue()->async([weak, response = std::move(response)] {
          auto self = weak.lock();
          if (!self) return;
          CRVNLog(self.get(), format("RKF : Response: %s", response.body.c_str()));
          if (!response.ok()) {
            CRVNLog(self.get(), format("RKF : Error launching app on Roku : %s", describe(response).c_str()));
            return;
          }
          rokuQueue()->after(kFirstInstallCheckDelay, [weak] {
            if (auto device = weak.lock()) device->waitForInstallation(0);
          });
        });
      });
}

void RokuDevice::checkDeviceStateAfterInstallCommand() {
  onQueue([](RokuDevice& self) { self.waitForInstallation(0); });
}

void RokuDevice::waitForInstallation(int32_t checksDone) {
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  checkWhetherDeviceIsActive([weak, checksDone](bool active) {
    auto self = weak.lock();
    if (!self) return;
    if (active) {
      CRVNLog(self.get(), "RKF : User installed Roku app");
      if (auto delegate = self->delegate_.lock()) delegate->rokuDeviceDidBecomeActive(self);
      return;
    }
    if (checksDone + 1 >= kMaxInstallChecks) {
      CRVNLog(self.get(), "RKF : The Roku app was not installed; no longer waiting for it");
      return;
    }
    rokuQueue()->after(kInstallCheckDelay, [weak, checksDone] {
      if (auto device = weak.lock()) device->waitForInstallation(checksDone + 1);
    });
  });
}

// Launch.

std::optional<std::string> RokuDevice::launchURLForMedia(const std::string& mediaURL,
                                                         const std::string& contentType) const {
  const std::string app = appID();
  if (app.empty()) return std::nullopt;
  std::string format_ = "ts";
  std::string url = mediaURL;
  const std::string lowerURL = lowercase(url);
  const std::string lowerType = lowercase(contentType);
  if (endsWith(lowerURL, ".mp4")) {
    format_ = "mp4";
  } else if (endsWith(lowerURL, ".m3u8") || lowerType == "application/vnd.apple.mpegurl" ||
             lowerType == "application/x-mpegurl") {
    format_ = "hls";
    if (auto server = CRVNRendererEngineHost::current()->serverURL())
      url = HLSm3u8Proxy::encodeToLocalURL(url, true, *server);
  }
  if (contentType == "video/mp4")
    format_ = "mp4";
  else if (contentType == "video/vnd.dlna.mpeg-tts")
    format_ = "ts";
  // The app id comes from the player's answer: it stays one path segment.
  return format("%slaunch/%s?streamformat=%s&url=%s", this->url().c_str(),
                percentEncode(app, UrlCharacterSet::QueryValue).c_str(), format_.c_str(),
                percentEncode(url, UrlCharacterSet::QueryValue).c_str());
}

void RokuDevice::playMedia(const std::string& url, const std::string& contentType) {
  onQueue([url, contentType](RokuDevice& self) { self.launch(url, contentType); });
}

void RokuDevice::launch(const std::string& url, const std::string& contentType) {
  const auto launchURL = launchURLForMedia(url, contentType);
  if (!launchURL) {
    CRVNLog(this, "RKF : Error launching app on Roku : the receiver app's id is not known");
    return;
  }
  CRVNLog(this, format("RKF : Launch String for Roku : %s", launchURL->c_str()));
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  HttpClient::performAsync(
      {.method = "POST", .url = *launchURL, .timeout = kRequestTimeout, .maxResponseBytes = 1 << 20},
      [weak](HttpResponse response) {
        rokuQueue()->async([weak, response = std::move(response)] {
          auto self = weak.lock();
          if (!self) return;
          CRVNLog(self.get(), format("RKF : Response: %s", response.body.c_str()));
          if (!response.ok()) {
            CRVNLog(self.get(), format("RKF : Error launching app on Roku : %s", describe(response).c_str()));
            return;
          }
          self->didConnect_ = false;
          self->socketConnectionAttempts_ = 0;
          self->initiateCommunicationChannel();
        });
      });
}

// Command channel.

void RokuDevice::sendMessage(const std::string& message) {
  onQueue([message](RokuDevice& self) {
    const size_t waiting =
        self.pendingCommands_.size() + (self.asyncSocket_ ? self.asyncSocket_->pendingWrites() : 0);
    if (waiting >= kMaxPendingCommands) {
      CRVNLog(&self, format("RKF : Too many commands waiting; dropped : %s", message.c_str()));
      return;
    }
    self.pendingCommands_.push_back(message);
    if (self.channelOpen_) return self.flushCommands();
    if (!self.asyncSocket_) {
      self.didConnect_ = false;
      self.socketConnectionAttempts_ = 0;
      self.openConnection();
    }
  });
}

void RokuDevice::flushCommands() {
  while (!pendingCommands_.empty() && asyncSocket_ && channelOpen_) {
    std::string message = std::move(pendingCommands_.front());
    pendingCommands_.pop_front();
    CRVNLog(this, format("RKF : theMessage : %s", message.c_str()));
    asyncSocket_->write(std::move(message), kWriteTimeout);
  }
}

void RokuDevice::pauseMedia() { sendMessage("action/pause"); }
void RokuDevice::resumeMedia() { sendMessage("action/resume"); }
void RokuDevice::seekMedia(uint64_t seconds) {
  sendMessage(format("action/seek %lu", (unsigned long)seconds));
}
void RokuDevice::stopMedia() { sendMessage("action/stop"); }

void RokuDevice::getPosition() {
  CRVNLog(this, "RKF : ------------------- requesting position from Roku -------------------");
  sendMessage("GET position");
}

void RokuDevice::sendAppInformationUpdate(Dict appInformation) {
  auto text = [&](std::string_view key) {
    const Value* value = appInformation.find(key);
    return value ? value->stringOr("") : std::string();
  };
  const std::string command =
      format("action/appupdate %s %s", text("deviceType").c_str(), text("orientation").c_str());
  CRVNLog(this, format("RokuDevice :: sendAppInformationUpdate : %s", command.c_str()));
  sendMessage(command);
}

void RokuDevice::initiateCommunicationChannel() {
  onQueue([](RokuDevice& self) { self.openConnection(); });
}

void RokuDevice::openConnection() {
  if (asyncSocket_) return;
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  auto onQueueSelf = [weak](auto method) {
    return [weak, method](auto&&... args) {
      if (auto self = weak.lock()) ((*self).*method)(std::forward<decltype(args)>(args)...);
    };
  };
  TcpClientConnection::Callbacks callbacks;
  callbacks.onOpen = onQueueSelf(&RokuDevice::connectionOpened);
  callbacks.onData = onQueueSelf(&RokuDevice::dataArrived);
  callbacks.onEnd = [weak] {
    if (auto self = weak.lock()) self->connectionClosed("the Roku closed the connection");
  };
  callbacks.onError = onQueueSelf(&RokuDevice::connectionClosed);
  asyncSocket_ = TcpClientConnection::create(rokuQueue(), std::move(callbacks));
  didConnect_ = false;
  ++socketConnectionAttempts_;
  lineReader_ = RokuStatusLineReader();
  asyncSocket_->open(host().value_or(""), kCommandChannelPort, kConnectTimeout);
}

void RokuDevice::connectionOpened() {
  didConnect_ = true;
  channelOpen_ = true;
  socketConnectionAttempts_ = 0;
  CRVNLog(this, format("RKF : IS CONNECTED TO %s:%d -> %d", host().value_or("").c_str(),
                       int(kCommandChannelPort), 1));
  flatlineCounter_ = 0;
  if (!pendingCommands_.empty()) {
    CRVNLog(this, "RKF : Execute connectionBlock");
    return flushCommands();
  }
  const auto deviceType = UserDefaults::standard().stringValue("deviceType");
  const auto orientation = UserDefaults::standard().stringValue("orientation");
  if (deviceType && orientation) {
    Dict information;
    information.set("deviceType", *deviceType);
    information.set("orientation", *orientation);
    sendAppInformationUpdate(std::move(information));
  }
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  rokuQueue()->after(kPositionRequestDelay, [weak] {
    if (auto self = weak.lock()) self->getPosition();
  });
}

void RokuDevice::connectionClosed(const std::string& why) {
  CRVNLog(this,
          format("RKF : SOCKET TIMED OUT: %s:%d", host().value_or("").c_str(), int(kCommandChannelPort)));
  CRVNLog(this, format("RKF : SOCKET TIMED OUT Err : %s", why.c_str()));
  Dict stopped;
  stopped.set("status", "stopped");
  postProgress(std::move(stopped));
  if (asyncSocket_) asyncSocket_->close();
  asyncSocket_.reset();
  channelOpen_ = false;
  if (didConnect_) return;
  const int32_t attempts = socketConnectionAttempts_;
  if (attempts >= kMaxConnectionAttempts) {
    if (!pendingCommands_.empty())
      CRVNLog(this, format("RKF : No command channel; %zu commands dropped", pendingCommands_.size()));
    pendingCommands_.clear();
    return;
  }
  CRVNLog(this, format("Failed to establish a communication channel with Roku %d times. Will try again...",
                       attempts));
  std::weak_ptr<RokuDevice> weak = weak_from_this();
  reconnect_ = rokuQueue()->after(kReconnectDelay, [weak] {
    if (auto self = weak.lock()) self->openConnection();
  });
}

void RokuDevice::dataArrived(const uint8_t* bytes, size_t count) {
  flatlineCounter_ = 0;
  const size_t droppedBefore = lineReader_.droppedLines();
  auto lines = lineReader_.append(std::string_view(reinterpret_cast<const char*>(bytes), count));
  if (lineReader_.droppedLines() != droppedBefore)
    CRVNLog(this, format("RKF : Error parsing JSON: a status line longer than %zu bytes was dropped",
                         RokuStatusLineReader::kMaxLineLength));
  for (const std::string& line : lines) {
    RokuStatusMessage message = RokuStatusMessage::parse(line);
    switch (message.kind) {
      case RokuStatusMessage::Kind::Skipped:
        break;
      case RokuStatusMessage::Kind::NotJSON:
        CRVNLog(this, format("RKF : Error parsing JSON: %s", message.error.c_str()));
        break;
      case RokuStatusMessage::Kind::NotObject:
        CRVNLog(this, format("RKF : Exception : %s", message.error.c_str()));
        break;
      case RokuStatusMessage::Kind::Parsed:
        postProgress(std::move(message.userInfo));
        break;
    }
  }
}

void RokuDevice::postProgress(Dict userInfo) {
  NotificationCenter::defaultCenter().post(Notification(
      CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia, shared_from_this(), std::move(userInfo)));
}

}  // namespace crvn
