#include "corvanetvsdk/tvapps/SAMSUNGWSDevice.h"

#include <algorithm>
#include <cctype>

#include "corvanetvsdk/CRVNCommon/CRVNHLSPlaylistURL.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNScreenStreamURL.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNCommon/CRVNUserDefaultsAccessors.h"
#include "corvanetvsdk/tvapps/ReceiverInstruction.h"
#include "corvanetvsdk/tvapps/ReceiverStatusMessage.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/net/LocalSubnets.h"
#include "platform/net/UrlEncoding.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

constexpr char kProgressNotification[] = "CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia";
constexpr char kUnauthorizedNotification[] = "RendererUnauthorizedDeviceNotification";
constexpr char kDeviceStateNotification[] = "CRVNDeviceStateNotification";
constexpr auto kInstalledCheckTimeout = std::chrono::seconds(3);
constexpr auto kInstallPollDelay = std::chrono::seconds(5);

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

HttpRequest applicationRequest(std::string method, std::string url, bool jsonHeaders) {
  HttpRequest request{.method = std::move(method), .url = std::move(url)};
  if (jsonHeaders) request.headers = {{"Content-Type", "application/json"}, {"charset", "UTF-8"}};
  request.maxResponseBytes = 256 * 1024;
  return request;
}

}  // namespace

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSDevice::create(const CRVNRendererDevice& renderer,
                                                         std::weak_ptr<WSDeviceDelegate> delegate,
                                                         Environment environment) {
  auto device =
      std::shared_ptr<SAMSUNGWSDevice>(new SAMSUNGWSDevice(std::move(delegate), std::move(environment)));
  device->setHost(renderer.host());
  device->setManufacturer(renderer.manufacturer());
  device->setModelNumber(renderer.modelNumber());
  device->setFriendlyName(renderer.friendlyName());
  device->setProductCap(renderer.productCap());
  device->setLocation(renderer.location());
  device->setHost(renderer.host());
  device->storedUuid_ = renderer.host().value_or("");
  device->DLNAuuid_ = renderer.uuid().value_or("");
  return device;
}

SAMSUNGWSDevice::SAMSUNGWSDevice(std::weak_ptr<WSDeviceDelegate> delegate, Environment environment)
    : delegate_(std::move(delegate)), environment_(std::move(environment)) {}

bool SAMSUNGWSDevice::shouldForceDLNAwithURL(const std::optional<std::string>& url) {
  if (!url) return false;
  if (url->rfind("file:", 0) == 0) return true;
  return CRVNScreenStreamURL::isWithoutHWEncoder(*url);
}

bool SAMSUNGWSDevice::isActive() const { return isActiveWSDevice_; }

CRVNRendererType SAMSUNGWSDevice::mrType() const {
  std::lock_guard lock(lock_);
  return pURL_ && !shouldForceDLNAwithURL(pURL_) && isActiveWSDevice_ ? CRVNRendererType::NativeApp
                                                                      : CRVNRendererType::DLNA;
}

std::optional<std::string> SAMSUNGWSDevice::alias() const {
  std::lock_guard lock(lock_);
  if (storedUuid_.find("_raz") != std::string::npos) return "SamsungTVNative_Manual";
  if (!shouldForceDLNAwithURL(pURL_) && isActiveWSDevice_) return "SamsungTVNative";
  return "SamsungTV";
}

std::optional<std::string> SAMSUNGWSDevice::uuid() const {
  std::lock_guard lock(lock_);
  if (storedUuid_.find("_raz") != std::string::npos) return storedUuid_;
  if (shouldForceDLNAwithURL(pURL_) || !isActiveWSDevice_) return DLNAuuid_;
  return storedUuid_;
}

bool SAMSUNGWSDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  using M = CRVNPlayerPresentationMember;
  switch (member) {
    case M::doesSupportNativePlayerForDevice:
    case M::isNativePlayerRequiredForDevice:
    case M::setPlaybackURL:
    case M::isConnected:
    case M::isNativeAppConnected:
    case M::isNativePlayerInstalled:
    case M::requestNativePlayerInstallation:
    case M::launchNativePlayerIfRequired:
    case M::getDLNAUUID:
    case M::sendAppInformationUpdate:
    case M::doesNativePlayerHandleStreamOrientation:
    case M::doesNativePlayerNeedOriginalResolution:
    case M::doesNativePlayerSupportAds:
    case M::getIsNativeAppInstallOnDeviceCheckedFlag:
    case M::iconURL:
      return true;
    default:
      return CRVNRendererDevice::respondsTo(member);
  }
}

Dict SAMSUNGWSDevice::descriptionDict() const {
  return Dict{{"url", host().value_or("nil")},
              {"isActiveWSDevice", isActiveWSDevice_ ? "yes" : "no"},
              {"appID", "nil"},
              {"super", CRVNRendererDevice::descriptionDict()}};
}

std::string SAMSUNGWSDevice::DLNAuuid() const {
  std::lock_guard lock(lock_);
  return DLNAuuid_;
}
void SAMSUNGWSDevice::setDLNAuuid(const std::string& uuid) {
  std::lock_guard lock(lock_);
  DLNAuuid_ = uuid;
}
std::string SAMSUNGWSDevice::storedUuid() const {
  std::lock_guard lock(lock_);
  return storedUuid_;
}
void SAMSUNGWSDevice::setStoredUuid(const std::string& uuid) {
  std::lock_guard lock(lock_);
  storedUuid_ = uuid;
}
bool SAMSUNGWSDevice::isActiveWSDevice() const { return isActiveWSDevice_; }
SAMSUNGWSDevice::NativeAppState SAMSUNGWSDevice::nativeAppState() const { return nativeAppState_; }
ReceiverPlaybackState SAMSUNGWSDevice::playbackState() const { return playbackState_; }
bool SAMSUNGWSDevice::isSamsungNativeAppInstalledOnTV() const {
  CRVNLog(this, format("isSamsungNativeAppInstalledOnTV : %s", isReceiverAppFound_ ? "YES" : "NO"));
  return isReceiverAppFound_;
}
bool SAMSUNGWSDevice::doesSupportCMAF() const { return isCMAF_; }
bool SAMSUNGWSDevice::isConnected() { return isConnectionAllowOnTV_; }
bool SAMSUNGWSDevice::isNativeAppConnected() { return isConnectionNativeAppAllowOnTV_; }
bool SAMSUNGWSDevice::doesNativePlayerHandleStreamOrientation() { return isReceiverAppRotationEnabled_; }
bool SAMSUNGWSDevice::getIsNativeAppInstallOnDeviceCheckedFlag() {
  return isNativeAppInstallOnDeviceChecked_;
}

void SAMSUNGWSDevice::setIsActiveWSDevice(bool active) {
  if (isActiveWSDevice_ != active) {
    auto self = shared_from_this();
    mainQueue().async([self] {
      auto current = self->environment_.currentDevice ? self->environment_.currentDevice() : nullptr;
      if (current && current->host() == self->host() && self->environment_.unsetCurrentDevice)
        self->environment_.unsetCurrentDevice();
    });
  }
  isActiveWSDevice_ = active;
}

// The interface is reached only at a numeric address, so that a name a
// discovery answer carried cannot send the request elsewhere.
std::optional<std::string> SAMSUNGWSDevice::applicationURL(const std::string& appId) const {
  const auto address = host();
  if (!address || !parseIPv4(*address)) return std::nullopt;
  return format("http://%s:%d/api/v2/applications/%s", address->c_str(), kApplicationPort,
                percentEncode(appId, UrlCharacterSet::QueryValue).c_str());
}

void SAMSUNGWSDevice::postUnauthorized(int code) {
  Dict info{{"ErrorCode", code},
            {"DeviceFriendlyName", friendlyName().value_or("")},
            {"DeviceProductCap", productCap().value_or("")}};
  NotificationCenter::defaultCenter().post(Notification(kUnauthorizedNotification, shared_from_this(), info));
}

void SAMSUNGWSDevice::postProgress(Dict status) {
  NotificationCenter::defaultCenter().post(
      Notification(kProgressNotification, shared_from_this(), std::move(status)));
}

void SAMSUNGWSDevice::becameActive() {
  if (auto delegate = delegate_.lock()) delegate->WSDeviceDidBecomeActive(shared_from_this());
}

void SAMSUNGWSDevice::checkWhetherAppInstalledInDevice(std::function<void()> completion) {
  CRVNLog(this, "checkWhetherAppInstalledInDevice called");
  const auto url = applicationURL(environment_.appId);
  if (!url) {
    CRVNLog(this, "Failed to get receiver app installation status with error: the television has no address");
    isNativeAppInstallOnDeviceChecked_ = true;
    if (completion) completion();
    return;
  }
  HttpRequest request = applicationRequest("GET", *url, true);
  request.connectTimeout = kInstalledCheckTimeout;
  request.timeout = kInstalledCheckTimeout;
  auto self = shared_from_this();
  HttpClient::performAsync(std::move(request), [self, completion](HttpResponse response) {
    if (!response.transportOk()) {
      self->isNativeAppInstallOnDeviceChecked_ = true;
      CRVNLog(self.get(), format("Failed to get receiver app installation status with error: %s",
                                 response.error.c_str()));
    } else if (response.status == 401) {
      self->isNativeAppInstallOnDeviceChecked_ = true;
      self->isConnectionAllowOnTV_ = false;
      self->postUnauthorized(401);
      CRVNLog(self.get(),
              format("Received 401 Unauthorized!! User denied/closed the connection on Device [%s]",
                     self->friendlyName().value_or("").c_str()));
    } else if (!response.body.empty()) {
      self->isConnectionAllowOnTV_ = true;
      if (!self->environment_.appId.empty() &&
          response.body.find(self->environment_.appId) != std::string::npos) {
        CRVNLog(self.get(), "Our App is Installed, Not yet launched");
        self->isReceiverAppFound_ = true;
        self->nativeAppState_ = NativeAppState::installed;
        self->isNativeAppInstallOnDeviceChecked_ = true;
        self->becameActive();
      } else {
        CRVNLog(self.get(), "Our App NOT installed");
        self->isReceiverAppFound_ = false;
        self->isNativeAppInstallOnDeviceChecked_ = true;
        self->nativeAppState_ = NativeAppState::notFound;
      }
    } else {
      CRVNLog(self.get(), "checkWhetherAppInstalledInDevice: downloaded data = nil");
      self->isNativeAppInstallOnDeviceChecked_ = true;
    }
    if (completion) completion();
  });
}

void SAMSUNGWSDevice::setReceiverAppInstallStatusCB(std::function<void(bool)> callback) {
  std::lock_guard lock(lock_);
  receiverAppInstallStatusCB_ = std::move(callback);
}

void SAMSUNGWSDevice::checkReceiverAppInstalledOrNot() {
  auto self = shared_from_this();
  checkWhetherAppInstalledInDevice([self] {
    const bool found = self->nativeAppState_ != NativeAppState::notFound && self->isReceiverAppFound_;
    if (found) {
      CRVNLog(self.get(),
              "checkReceiverAppInstalledOrNot : Samsung TV Native receiver App is already installed");
      self->becameActive();
    } else {
      CRVNLog(self.get(), "checkReceiverAppInstalledOrNot : Samsung TV Native receiver App is NOT installed");
    }
    std::function<void(bool)> callback;
    {
      std::lock_guard lock(self->lock_);
      callback = std::move(self->receiverAppInstallStatusCB_);
      self->receiverAppInstallStatusCB_ = nullptr;
    }
    if (callback) callback(found);
  });
}

void SAMSUNGWSDevice::isNativePlayerInstalled(BoolCompletion completion) {
  auto self = shared_from_this();
  checkWhetherAppInstalledInDevice([self, completion] {
    if (completion) completion(self->isReceiverAppFound_);
  });
}

void SAMSUNGWSDevice::checkDeviceStateAfterInstallCommand() { runInstallCycle(); }

void SAMSUNGWSDevice::runInstallCycle() {
  auto self = shared_from_this();
  checkWhetherAppInstalledInDevice([self] {
    if (self->nativeAppState_ != NativeAppState::notFound) {
      CRVNLog(self.get(), "WSF : Samsung TV Native receiver App is installed");
      self->becameActive();
      if (self->isCurrentDevice())
        NotificationCenter::defaultCenter().post(Notification(kDeviceStateNotification));
      return;
    }
    if (!self->isInstallPageLaunched_) self->launchAppStoreInstallPage();
    if (self->environment_.appId.find("CorvaneTV") == std::string::npos) return;
    if (self->installationPollingFlag_ > kMaxInstallPolls) {
      CRVNLog(self.get(), "WSF : Resetting installationPollingFlag and isInstallPageLaunched");
      self->installationPollingFlag_ = 0;
      self->isInstallPageLaunched_ = false;
      return;
    }
    ++self->installationPollingFlag_;
    std::weak_ptr<SAMSUNGWSDevice> weak = self;
    mainQueue().after(kInstallPollDelay, [weak] {
      if (auto device = weak.lock()) device->runInstallCycle();
    });
  });
}

void SAMSUNGWSDevice::launchAppStoreInstallPage() {
  CRVNLog(this, "launchAppStoreInstallPage");
  if (environment_.appId.find("CorvaneTV") != std::string::npos) isInstallPageLaunched_ = true;
  playbackState_ = ReceiverPlaybackState::stopped;
  postProgress(Dict{{"status", "paused"}});
  postProgress(Dict{{"status", "stopped"}});
  const auto url = applicationURL(environment_.appIdWAS);
  if (!url) return;
  auto self = shared_from_this();
  HttpClient::performAsync(applicationRequest("PUT", *url, false), [self](HttpResponse response) {
    CRVNLog(self.get(),
            format("launchAppStoreInstallPage result : %s",
                   response.transportOk() ? response.body.substr(0, 512).c_str() : response.error.c_str()));
  });
}

void SAMSUNGWSDevice::connectAppAsync(std::function<void(bool)> completion) {
  CRVNLog(this, "connectAppAsync called");
  const auto url = applicationURL(environment_.appId);
  if (!url) {
    if (completion) completion(false);
    return;
  }
  auto self = shared_from_this();
  HttpClient::performAsync(applicationRequest("POST", *url, true), [self, completion](HttpResponse response) {
    CRVNLog(self.get(), format("connectAppAsync: Response code %d: ", response.status));
    if (!response.transportOk())
      CRVNLog(self.get(), format("Failed to launch Native app with error %d error: %s",
                                 int(response.errorKind), response.error.c_str()));
    if (!response.body.empty() && response.status == 401) {
      self->isConnectionNativeAppAllowOnTV_ = false;
      self->postUnauthorized(401);
      CRVNLog(self.get(),
              "connectAppAsync: Received 401 Unauthorized!! User denied/closed the connection!!!");
      if (completion) completion(false);
    } else if (!response.body.empty()) {
      CRVNLog(self.get(), format("connectAppAsync: result : %s", response.body.substr(0, 512).c_str()));
      if (upper(response.body).find("NOT FOUND") != std::string::npos) self->launchAppStoreInstallPage();
      self->isConnectionNativeAppAllowOnTV_ = true;
      if (completion) completion(true);
    } else {
      CRVNLog(self.get(), "connectAppAsync: downloaded data = nil");
      if (!self->isConnectionNativeAppAllowOnTV_ && response.errorKind == HttpErrorKind::TimedOut) {
        self->postUnauthorized(408);
        CRVNLog(self.get(), "connectAppAsync: Timeout 408 !! The alert timed out connection!!!");
      }
      if (completion) completion(false);
    }
  });
}

void SAMSUNGWSDevice::publishSenderInfo(std::function<void()> then) {
  const std::string service = CRVNSettings::nativeConnectHost();
  auto server = WSServer::sharedInstance();
  const auto ip = server->ipadress();
  if (service.empty() || !ip) {
    CRVNLog(this, "publishSenderInfo : no native-connect service; our address is not published");
    if (then) then();
    return;
  }
  const std::string url = format("%s/write?uuid=%s&ip=%s&port=%d", service.c_str(),
                                 percentEncode(host().value_or(""), UrlCharacterSet::QueryValue).c_str(),
                                 percentEncode(*ip, UrlCharacterSet::QueryValue).c_str(), server->port());
  CRVNLog(this, format("publish url : %s", url.c_str()));
  HttpRequest request{.url = url, .caFile = CRVNSettings::trustedCAFile()};
  request.maxResponseBytes = 64 * 1024;
  auto self = shared_from_this();
  HttpClient::performAsync(std::move(request), [self, then](HttpResponse response) {
    CRVNLog(self.get(), format("publishSenderInfo  result %s ", response.body.substr(0, 512).c_str()));
    if (response.body.find("OK") == std::string::npos)
      CRVNLog(self.get(), "No Internet!!!! Cannot publish websocket details so remove the device.");
    if (then) then();
  });
}

void SAMSUNGWSDevice::launchAppWithCompletion(std::function<void(bool, Value)> completion) {
  std::weak_ptr<SAMSUNGWSDevice> weak = shared_from_this();
  auto ready = [weak] {
    if (auto self = weak.lock()) {
      std::weak_ptr<SAMSUNGWSDevice> again = self;
      self->publishSenderInfo([again] {
        if (auto device = again.lock()) device->connectAppAsync(nullptr);
      });
    }
  };
  {
    std::lock_guard lock(lock_);
    socketServerReady_ = ready;
  }
  if (WSServer::sharedInstance()->started()) {
    ready();
    std::lock_guard lock(lock_);
    socketServerReady_ = nullptr;
  }
  CRVNLog(this, "launchAppWithCompletion Launch App (Connect)");
  {
    std::lock_guard lock(lock_);
    connectionCompletionBlock_ = std::move(completion);
  }
  CRVNLog(this, format("self.nativeAppState %d", int(nativeAppState_.load())));
}

std::function<void()> SAMSUNGWSDevice::socketServerReady() const {
  std::lock_guard lock(lock_);
  return socketServerReady_;
}

void SAMSUNGWSDevice::playMedia(const std::string& url, const std::string& /*contentType*/) {
  CRVNLog(this, format("playMedia %s", url.c_str()));
  CRVNLog(this, format("playMedia mediaURL %s", url.c_str()));
  const std::string type =
      CRVNHLSPlaylistURL::isPlaylist(url) ? "application/vnd.apple.mpegurl" : "video/vnd.dlna.mpeg-tts";
  auto loadURL = std::make_shared<std::string>(url);
  std::weak_ptr<SAMSUNGWSDevice> weak = shared_from_this();
  launchAppWithCompletion([weak, url, type, loadURL](bool success, Value) {
    auto self = weak.lock();
    if (!self || !success) return;
    CRVNLog(self.get(), "In the Completion block");
    auto server = WSServer::sharedInstance();
    if (!server->connectionEstablished()) return;
    self->nativeAppState_ = NativeAppState::connected;
    CRVNLog(self.get(),
            format("Device [%s] self.nativeAppState CONNECTED", self->friendlyName().value_or("").c_str()));
    const auto base = self->environment_.httpServerURL ? self->environment_.httpServerURL() : std::nullopt;
    // The screen stream by its URL as this program makes it; a file plays
    // whatever its name or folder.
    if (self->isCMAF_ && CRVNScreenStreamURL::isScreenStream(url, base)) {
      if (base) {
        const auto question = url.find('?');
        std::string query = question == std::string::npos ? "" : url.substr(question + 1);
        if (const auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
        *loadURL = CRVNStreamToken::appendedTo(
            *base + "/spiegel?" + (query.empty() ? "" : query + "&") + "chunked=true",
            CRVNStreamToken::screenToken());
      }
    }
    self->sendInitialAppDetails();
    Dict extra;
    const std::string orientation = CRVNUserDefaultsStringForKey("orientation", "");
    const std::string aspectRatio = CRVNUserDefaultsStringForKey("aspectRatio", "");
    if (!orientation.empty() && !aspectRatio.empty()) {
      extra.set("orientation", orientation);
      extra.set("aspectRatio", aspectRatio);
    }
    const Dict load = ReceiverInstruction::LOAD(*loadURL, type, extra);
    const auto text = writeJson(Value(load));
    CRVNLog(self.get(), format("Sending LOAD commands %s", text.value_or("").c_str()));
    self->shouldPlayOnReady_ = true;
    if (text) server->sendText(*text, *self);
  });
}

void SAMSUNGWSDevice::sendInitialAppDetails() {
  Dict update;
  for (const char* key : {"deviceType", "orientation", "aspectRatio"}) {
    const std::string value = CRVNUserDefaultsStringForKey(key, "");
    if (!value.empty()) update.set(key, value);
  }
  sendAppInformationUpdate(update);
}

void SAMSUNGWSDevice::sendInstruction(const Dict& instruction) {
  auto server = WSServer::sharedInstance();
  if (!server->connectionEstablished()) return;
  server->sendInstruction(instruction, *this);
}

void SAMSUNGWSDevice::sendAppInformationUpdate(Dict appInformation) {
  sendInstruction(ReceiverInstruction::UPDATE(appInformation));
}
void SAMSUNGWSDevice::play() { sendInstruction(ReceiverInstruction::PLAY()); }
void SAMSUNGWSDevice::pauseMedia() {
  sendInstruction(playbackState_ == ReceiverPlaybackState::paused ? ReceiverInstruction::PLAY()
                                                                  : ReceiverInstruction::PAUSE());
}
void SAMSUNGWSDevice::seekMedia(uint64_t seconds) {
  sendInstruction(ReceiverInstruction::SEEK(int64_t(seconds)));
}
void SAMSUNGWSDevice::stopMedia() { sendInstruction(ReceiverInstruction::STOP()); }

void SAMSUNGWSDevice::processMessage(const Dict& message) {
  if (auto rotation = ReceiverStatusMessage::rotation(message)) isReceiverAppRotationEnabled_ = *rotation;
  if (auto cmaf = ReceiverStatusMessage::isCMAF(message)) isCMAF_ = *cmaf;
  if (auto status = ReceiverStatusMessage::status(message)) {
    if (auto state = receiverPlaybackStateFromStatus(*status)) {
      playbackState_ = *state;
      if (*state == ReceiverPlaybackState::ready && shouldPlayOnReady_) play();
      if (*state == ReceiverPlaybackState::none) {
        CRVNLog(this, "launchAppWithCompletion wsServer.connectionEstablished");
        std::function<void(bool, Value)> completion;
        {
          std::lock_guard lock(lock_);
          completion = connectionCompletionBlock_;
        }
        if (completion) completion(true, Value());
      }
    }
  }
  postProgress(message);
}

void SAMSUNGWSDevice::wsServerSocketClosed() {
  nativeAppState_ = NativeAppState::notConnected;
  CRVNLog(this, format("Device [%s] wsServerSocketClosed self.nativeAppState NOT_CONNECTED",
                       friendlyName().value_or("").c_str()));
}

void SAMSUNGWSDevice::setPlaybackURL(std::optional<std::string> url) {
  bool flip;
  {
    std::lock_guard lock(lock_);
    flip = shouldForceDLNAwithURL(pURL_) != shouldForceDLNAwithURL(url);
  }
  auto self = shared_from_this();
  auto deselect = [self] {
    auto current = self->environment_.currentDevice ? self->environment_.currentDevice() : nullptr;
    if (current && current->host() == self->host() && self->environment_.unsetCurrentDevice)
      self->environment_.unsetCurrentDevice();
  };
  if (flip) {
    if (mainQueue().isCurrent())
      deselect();
    else
      mainQueue().sync(deselect);
  }
  {
    std::lock_guard lock(lock_);
    pURL_ = std::move(url);
  }
  if (flip && environment_.addMediaRenderer) {
    auto add = [self] { self->environment_.addMediaRenderer(self); };
    if (mainQueue().isCurrent())
      add();
    else
      mainQueue().sync(add);
  }
}

bool SAMSUNGWSDevice::supportsNativePlayer() const {
  {
    std::lock_guard lock(lock_);
    pURL_.reset();
  }
  return supportNativePlayer_;
}
bool SAMSUNGWSDevice::doesSupportNativePlayerForDevice() { return supportsNativePlayer(); }
void SAMSUNGWSDevice::setSupportsNativePlayer(bool supports) { supportNativePlayer_ = supports; }

void SAMSUNGWSDevice::launchNativePlayerIfRequired(BoolCompletion completion) { connectAppAsync(completion); }

void SAMSUNGWSDevice::doesNativePlayerSupportAds(BoolCompletion completion) {
  if (completion) completion(isActive());
}

}  // namespace crvn
