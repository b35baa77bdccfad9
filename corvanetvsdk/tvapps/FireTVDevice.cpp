#include "corvanetvsdk/tvapps/FireTVDevice.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/DialDevice.h"
#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/RAZDeviceDelegate.h"
#include "corvanetvsdk/tvapps/ReceiverInstruction.h"
#include "corvanetvsdk/tvapps/RelayMessage.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"
#include "platform/upnp/PLT_HttpUrl.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::shared_ptr<FireTVDevice> FireTVDevice::createFromDial(const CRVNRendererDevice& dialRecord,
                                                           std::weak_ptr<FireTVDeviceDelegate> delegate,
                                                           const std::string& dialAppName,
                                                           ServerSource server) {
  std::shared_ptr<FireTVDevice> device(new FireTVDevice());
  device->delegate_ = std::move(delegate);
  device->server_ = std::move(server);
  device->copyDescription(dialRecord, true);
  device->updateFireTVDialDevicePropertiesInDevice(dialRecord, dialAppName);
  return device;
}

std::shared_ptr<FireTVDevice> FireTVDevice::createFromRenderer(const CRVNRendererDevice& renderer,
                                                               std::weak_ptr<FireTVDeviceDelegate> delegate,
                                                               ServerSource server) {
  std::shared_ptr<FireTVDevice> device(new FireTVDevice());
  device->delegate_ = std::move(delegate);
  device->server_ = std::move(server);
  device->copyDescription(renderer, true);
  {
    std::lock_guard lock(device->fieldsMutex_);
    device->dlnaUuid_ = renderer.uuid();
  }
  device->isActiveFireTVDevice_ = true;
  return device;
}

std::shared_ptr<FireTVDevice> FireTVDevice::createFromRelay(const RAZDevice& player,
                                                            std::weak_ptr<FireTVDeviceDelegate> delegate,
                                                            ServerSource server, bool connect) {
  std::shared_ptr<FireTVDevice> device(new FireTVDevice());
  CRVNLog(device.get(), format("initWithRAZDevice %s", player.friendlyName().value_or("").c_str()));
  device->delegate_ = std::move(delegate);
  device->server_ = std::move(server);
  device->setManufacturer(std::string("FIRETV"));
  device->setModelName(std::string("CorvaneTV DMR App"));
  device->setFriendlyName(player.friendlyName().value_or("") + "local");
  device->setHost(player.CRVNRendererDevice::host());
  device->setUuid(player.uuid());
  {
    std::lock_guard lock(device->fieldsMutex_);
    device->dlnaUuid_ = player.uuid();
  }
  device->isRAZ_ = true;
  if (connect) {
    // The relay client calls on its own queue; the websocket server is asked on the main queue.
    mainQueue().async([weak = std::weak_ptr<FireTVDevice>(device), remoteID = player.remoteID(),
                       link = player.delegate()] {
      if (auto self = weak.lock()) self->sendRAZDeviceConnectRequest(remoteID, link);
    });
  }
  return device;
}

void FireTVDevice::copyDescription(const CRVNRendererDevice& record, bool withFriendlyNameAndMaker) {
  {
    std::lock_guard lock(fieldsMutex_);
    url_ = record.location();
  }
  setLocation(record.location());
  if (withFriendlyNameAndMaker) {
    setFriendlyName(record.friendlyName());
    setManufacturer(record.manufacturer());
  }
  setModelName(record.modelName());
  setModelNumber(record.modelNumber());
  setModelDescription(record.modelDescription());
  setModelURL(record.modelURL());
  setManufacturerURL(record.manufacturerURL());
}

void FireTVDevice::updateFireTVDialDevicePropertiesInDevice(const CRVNRendererDevice& dialRecord,
                                                            const std::string& dialAppName) {
  if (!dlnaUuid()) copyDescription(dialRecord, true);
  const auto accepted =
      DialDevice::acceptedApplicationURL(dialRecord.applicationURL(), dialRecord.location());
  if (dialRecord.applicationURL() && !dialRecord.applicationURL()->empty() && !accepted)
    CRVNLog(this, "Ignoring a DIAL Application-URL that is not http on the Fire TV's own address");
  std::lock_guard lock(fieldsMutex_);
  dialUuid_ = dialRecord.uuid();
  appUrl_ = accepted.value_or("");
  dialAppName_ = dialAppName;
}

void FireTVDevice::updateFireTVDMRDevicePropertiesInDevice(const CRVNRendererDevice& renderer) {
  {
    std::lock_guard lock(fieldsMutex_);
    url_ = renderer.location();
    dlnaUuid_ = renderer.uuid();
  }
  setIsCurrentDevice(renderer.isCurrentDevice());
  isActiveFireTVDevice_ = true;
  copyDescription(renderer, false);
}

// Fields.

std::optional<std::string> FireTVDevice::dlnaUuid() const {
  std::lock_guard lock(fieldsMutex_);
  return dlnaUuid_;
}

std::optional<std::string> FireTVDevice::dialUuid() const {
  std::lock_guard lock(fieldsMutex_);
  return dialUuid_;
}

std::string FireTVDevice::appUrl() const {
  std::lock_guard lock(fieldsMutex_);
  return appUrl_;
}

std::string FireTVDevice::dialAppName() const {
  std::lock_guard lock(fieldsMutex_);
  return dialAppName_;
}

std::optional<std::string> FireTVDevice::url() const {
  std::lock_guard lock(fieldsMutex_);
  return url_;
}

std::optional<std::string> FireTVDevice::applicationResource() const {
  std::lock_guard lock(fieldsMutex_);
  if (appUrl_.empty()) return std::nullopt;
  return DialDevice::applicationResource(appUrl_, dialAppName_);
}

CRVNRendererType FireTVDevice::mrType() const {
  return dlnaUuid() ? CRVNRendererType::DLNA : CRVNRendererType::NativeApp;
}

std::optional<std::string> FireTVDevice::uuid() const {
  std::lock_guard lock(fieldsMutex_);
  return dlnaUuid_ ? dlnaUuid_ : dialUuid_;
}

std::optional<std::string> FireTVDevice::alias() const {
  if (isRAZ_) return std::string("FireTVOON");
  return std::string(dlnaUuid() ? "FireTV" : "FIRETVDIAL");
}

std::optional<std::string> FireTVDevice::alternateHost() const {
  if (!isRAZ_) return std::nullopt;
  auto playerHost = CRVNRendererDevice::host();
  if (!playerHost || playerHost->empty() || *playerHost == "0.0.0.0") return std::nullopt;
  return playerHost;
}

std::optional<std::string> FireTVDevice::host() const {
  const auto location = url();
  const auto parsed = location ? PLT_HttpUrl::parse(*location) : std::nullopt;
  if (parsed) return parsed->host;
  return std::string("FireTVFlingNoIP");
}

bool FireTVDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  using M = CRVNPlayerPresentationMember;
  switch (member) {
    case M::doesSupportNativePlayerForDevice:
    case M::isNativePlayerRequiredForDevice:
    case M::doesNativePlayerSupportAds:
    case M::requestNativePlayerInstallation:
    case M::isNativePlayerInstalled:
    case M::isNativePlayerReady:
    case M::launchNativePlayerIfRequired:
    case M::sendAppInformationUpdate:
      return true;
    default:
      return CRVNRendererDevice::respondsTo(member);
  }
}

void FireTVDevice::doesNativePlayerSupportAds(BoolCompletion completion) {
  if (completion) completion(false);
}

Dict FireTVDevice::descriptionDict() const {
  Dict description;
  description.set("url", url().value_or("nil"));
  description.set("isActiveFireTVDevice", isActiveFireTVDevice_ ? "yes" : "no");
  description.set("super", CRVNRendererDevice::descriptionDict());
  return description;
}

// DIAL requests: off the main queue, answered on it.

void FireTVDevice::dialRequest(const std::string& method,
                               std::function<void(HttpResponse)> completion) const {
  const auto resource = applicationResource();
  if (!resource) {
    HttpResponse none;
    none.error = "no appUrl";
    mainQueue().async([completion = std::move(completion), none] { completion(none); });
    return;
  }
  HttpClient::performAsync(
      {.method = method, .url = *resource, .timeout = kDialTimeout, .maxResponseBytes = 64 * 1024},
      [completion = std::move(completion)](HttpResponse response) {
        mainQueue().async([completion, response = std::move(response)] { completion(response); });
      });
}

void FireTVDevice::isNativePlayerInstalled(BoolCompletion completion) {
  if (appUrl().empty()) {
    CRVNLog(this, "Error : appUrl is 'NIL' to check isFireTVAppInstalledThroughDial");
    const bool known = dlnaUuid().has_value();
    if (known) CRVNLog(this, "_dlnaUuid Exists");
    mainQueue().async([completion, known] {
      if (completion) completion(known);
    });
    return;
  }
  CRVNLog(this, format("isFireTVAppInstalledThroughDial appLaunchUrl :[%s]", applicationResource()->c_str()));
  std::weak_ptr<FireTVDevice> weak = weak_from_this();
  dialRequest("GET", [weak, completion](HttpResponse response) {
    auto self = weak.lock();
    if (!self) return;
    if (response.transportOk())
      CRVNLog(self.get(), format("isFireTVAppInstalledThroughDial response code :[%d]", response.status));
    CRVNLog(self.get(), format("isFireTVAppInstalledThroughDial getResult: %s", response.body.c_str()));
    if (!response.transportOk()) {
      CRVNLog(self.get(), format("ERROR: Failed http GET request with error: %s", response.error.c_str()));
      if (auto delegate = self->delegate_.lock()) delegate->FireTVDeviceRemoved(self);
      UserDefaults::standard().set("AliasFireTV", Value(false));
      if (completion) completion(false);
      return;
    }
    // A 404 is the DIAL answer for an application that is not there.
    if (response.status == 404 || contains(response.body, "Error 404")) {
      self->resetBackToBaseDeviceState();
      if (completion) completion(false);
      return;
    }
    if (!response.ok()) {
      if (completion) completion(false);
      return;
    }
    CRVNLog(self.get(), "FireTV receiver App Installed");
    if (completion) completion(true);
  });
}

void FireTVDevice::resetBackToBaseDeviceState() {
  CRVNLog(this, "resetBackToBaseDeviceState called");
  {
    std::lock_guard lock(fieldsMutex_);
    dlnaUuid_.reset();
    url_.reset();
  }
  isActiveFireTVDevice_ = false;
  if (auto delegate = delegate_.lock()) delegate->FireTVDeviceReset(shared_from_this());
}

bool FireTVDevice::readyFromState(const std::string& body) const {
  return contains(body, "running") && (dlnaUuid() || isActiveFireTVDevice_);
}

bool FireTVDevice::isNativePlayerReady() {
  if (!dlnaUuid() && !isActiveFireTVDevice_) return false;
  bool running = false;
  if (const auto resource = applicationResource()) {
    const HttpResponse state = HttpClient::perform({.url = *resource,
                                                    .connectTimeout = kDialTimeout,
                                                    .timeout = kDialTimeout,
                                                    .maxResponseBytes = 64 * 1024});
    CRVNLog(this, format("isFireTVAppRunningThroughDial get result : %s", state.body.c_str()));
    running = state.ok() && contains(state.body, "running");
  } else {
    CRVNLog(this, "Error : appUrl is 'NIL' to check isFireTVAppRunningThroughDial");
  }
  if (!running) UserDefaults::standard().set("AliasFireTV", Value(true));
  return running;
}

// Launch: GET the state, POST when stopped, then wait for the receiver.

void FireTVDevice::launchAttempt(std::function<void(bool)> completion) {
  if (appUrl().empty()) {
    CRVNLog(this, "Error : appUrl is 'NIL' to launchFireTVApp");
    return completion(false);
  }
  std::weak_ptr<FireTVDevice> weak = weak_from_this();
  dialRequest("GET", [weak, completion](HttpResponse state) {
    auto self = weak.lock();
    if (!self) return;
    CRVNLog(self.get(), format("launchFireTVApp get Result : %s", state.body.c_str()));
    if (!state.ok() || !contains(state.body, "stopped")) return completion(false);
    self->dialRequest("POST", [weak, completion](HttpResponse launch) {
      auto self = weak.lock();
      if (!self) return;
      CRVNLog(self.get(), format("launchFireTVApp Post result : %s", launch.body.c_str()));
      if (!launch.ok()) {
        CRVNLog(self.get(), format("launchFireTVApp failed: %s",
                                   launch.transportOk() ? format("HTTP status %d", launch.status).c_str()
                                                        : launch.error.c_str()));
        return completion(false);
      }
      completion(true);
    });
  });
}

void FireTVDevice::launchNativePlayerIfRequired(BoolCompletion completion) {
  std::weak_ptr<FireTVDevice> weak = weak_from_this();
  auto once = std::make_shared<BoolCompletion>(std::move(completion));
  auto finish = [once](bool result) {
    if (auto done = std::exchange(*once, nullptr)) done(result);
  };
  launchAttempt([weak, finish](bool launched) {
    auto self = weak.lock();
    if (!self) return finish(false);
    if (!launched) return finish(self->dlnaUuid().has_value());
    self->progress_ = 0;
    self->waitUntilReady(0, finish);
  });
}

void FireTVDevice::waitUntilReady(int32_t polls, BoolCompletion completion) {
  std::weak_ptr<FireTVDevice> weak = weak_from_this();
  dialRequest("GET", [weak, polls, completion](HttpResponse state) {
    auto self = weak.lock();
    if (!self) return completion(false);
    if (state.ok() && self->readyFromState(state.body)) return completion(true);
    if (polls == 0) CRVNLog(self.get(), "Player not is ready yet, please wait....");
    self->progress_ = double(polls + 1) / kMaxReadinessPolls;
    if (polls + 1 >= kMaxReadinessPolls) return completion(false);
    mainQueue().after(kReadinessPollInterval, [weak, polls, completion] {
      if (auto device = weak.lock())
        device->waitUntilReady(polls + 1, completion);
      else
        completion(false);
    });
  });
}

// Playback and status.

void FireTVDevice::playMedia(const std::string& url, const std::string& /*contentType*/) {
  CRVNLog(this, format("playMedia with url %s", url.c_str()));
  sendPlay(url, 0);
}

void FireTVDevice::sendPlay(const std::string& url, int32_t retries) {
  auto server = server_ ? server_() : nullptr;
  if (server && server->started()) {
    if (!server->sendInstruction(ReceiverInstruction::fireTVPlay(url), *this))
      CRVNLog(this, "FireTVDevice : no receiver connection; the play instruction is dropped");
    return;
  }
  if (retries >= kMaxServerRetries) {
    CRVNLog(this, "WSserver did not start; the play instruction is dropped");
    return;
  }
  CRVNLog(this, "WSserver not started Retry after half second to see whether wsserver has started");
  std::weak_ptr<FireTVDevice> weak = weak_from_this();
  mainQueue().after(kServerRetryDelay, [weak, url, retries] {
    if (auto self = weak.lock()) self->sendPlay(url, retries + 1);
  });
}

void FireTVDevice::sendRAZDeviceConnectRequest(const std::string& remoteID,
                                               std::weak_ptr<RAZDeviceDelegate> link) {
  auto server = server_ ? server_() : nullptr;
  if (!server || !server->started()) {
    CRVNLog(this, "WSserver not started Retry after half second to see whether wsserver has started");
    std::weak_ptr<FireTVDevice> weak = weak_from_this();
    mainQueue().after(kServerRetryDelay, [weak, remoteID, link] {
      if (auto self = weak.lock()) self->sendRAZDeviceConnectRequest(remoteID, link);
    });
    return;
  }
  const auto content = writeJson(
      Value(Dict{{"ip", server->ipadress().value_or("")}, {"port", std::to_string(server->port())}}));
  if (!content) {
    CRVNLog(this, "Got an error: the connect request cannot be written as JSON");
    return;
  }
  CRVNLog(this, "sending FTV RAZ connect req");
  if (auto relay = link.lock())
    relay->sendMesageDict(RelayMessage::send(remoteID, *content, RelayContentType::CONNECTSOCKET, 0));
}

void FireTVDevice::processMessage(const Dict& message) {
  const Value* msg = message.find("msg");
  if (!msg || msg->stringOr("") != "connected") return;
  CRVNLog(this, "firetv device connected via websocket");
  setIsActive(true);
  isActiveFireTVDevice_ = true;
  if (auto delegate = delegate_.lock()) delegate->FireTVDeviceConnected(shared_from_this());
}

void FireTVDevice::sendUpdate(const Dict& appInformation) {
  auto server = server_ ? server_() : nullptr;
  if (!server || !server->connectionEstablished()) {
    CRVNLog(this, "FireTVDevice :: sendAppInformationUpdate No Web Server connection!!");
    return;
  }
  Dict update = appInformation;
  update.set("instruction", "UPDATE");
  server->sendInstruction(update, *this);
}

}  // namespace crvn
