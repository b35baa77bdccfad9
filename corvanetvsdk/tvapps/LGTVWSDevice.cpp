#include "corvanetvsdk/tvapps/LGTVWSDevice.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNScreenStreamURL.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/RelayMessage.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/secrets/SecretStore.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"
#include "platform/websocket/WebSocketClient.h"

namespace crvn {

namespace {

std::mutex& nativeIdMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& nativeId() {
  static std::string id;
  return id;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  return !part.empty() && lower(text).find(lower(part)) != std::string::npos;
}

std::string text(const std::optional<std::string>& value) { return value.value_or("(null)"); }

constexpr char kKeyPrefix[] = "key_for_";

std::shared_ptr<SerialQueue> socketQueue() {
  static const std::shared_ptr<SerialQueue> queue = SerialQueue::create("LGTVWSDevice control channel");
  return queue;
}
constexpr char kCertificatePrefix[] = "certificate_for_";

}  // namespace

void LGTVWSDevice::setLGNativeID(std::string id) {
  std::lock_guard lock(nativeIdMutex());
  nativeId() = std::move(id);
}

std::string LGTVWSDevice::LGNativeID() {
  std::lock_guard lock(nativeIdMutex());
  return nativeId();
}

Dict LGTVWSDevice::LGPairingManifest() {
  Array permissions;
  for (const char* permission :
       {"LAUNCH", "LAUNCH_WEBAPP", "APP_TO_APP", "CONTROL_AUDIO", "CONTROL_INPUT_MEDIA_PLAYBACK", "CONTROL_POWER",
        "READ_INSTALLED_APPS", "CONTROL_DISPLAY", "CONTROL_INPUT_JOYSTICK", "CONTROL_INPUT_MEDIA_RECORDING",
        "CONTROL_INPUT_TV", "READ_INPUT_DEVICE_LIST", "READ_NETWORK_STATE", "READ_TV_CHANNEL_LIST",
        "WRITE_NOTIFICATION_TOAST", "CONTROL_INPUT_TEXT", "CONTROL_MOUSE_AND_KEYBOARD", "READ_CURRENT_CHANNEL",
        "READ_RUNNING_APPS"})
    permissions.push_back(Value(permission));
  return Dict{{"manifestVersion", Value(1)},
              {"appId", Value(kManifestAppId)},
              {"vendorId", Value("")},
              {"localizedAppNames", Value(Dict{{"", Value("CorvaneTV")}})},
              {"permissions", Value(std::move(permissions))}};
}

std::shared_ptr<LGTVWSDevice> LGTVWSDevice::initWithService(const WebOSFoundService& service,
                                                            std::shared_ptr<LGTVWSDeviceDelegate> delegate) {
  return initWithDictionary(Dict{{"serviceId", Value(service.serviceId)},
                                 {"address", Value(service.address)},
                                 {"friendlyName", Value(service.friendlyName)},
                                 {"modelName", Value(service.modelName)},
                                 {"modelNumber", Value(service.modelNumber)},
                                 {"manufacturer", Value(service.manufacturer)},
                                 {"modelDescription", Value("LG WebOS " + service.modelDescription)},
                                 {"UUID", Value(service.uuid)},
                                 {"RAZ", Value("false")}},
                            std::move(delegate));
}

std::shared_ptr<LGTVWSDevice> LGTVWSDevice::initWithDictionary(const Dict& dictionary,
                                                               std::shared_ptr<LGTVWSDeviceDelegate> delegate) {
  auto field = [&](const char* key) { return Value(dictionary.find(key) ? *dictionary.find(key) : Value()).stringOr(""); };
  CRVNLog(nullptr, format("service name = %s,\n device IP:%s\n devicename: %s\n modelname: %s\n modelnumber %s\n, "
                          "modeldescription %s\n, manufacturer %s,\n  serviceId %s ,\n UUID %s",
                          field("serviceId").c_str(), field("address").c_str(), field("friendlyName").c_str(),
                          field("modelName").c_str(), field("modelNumber").c_str(), field("modelDescription").c_str(),
                          field("manufacturer").c_str(), field("serviceId").c_str(), field("UUID").c_str()));
  if (field("serviceId") != kServiceId) return nullptr;
  // A record without an identity could never be found again in a registry keyed by it.
  if (field("UUID").empty() || field("address").empty()) return nullptr;
  auto device = std::shared_ptr<LGTVWSDevice>(new LGTVWSDevice());
  device->delegate_ = std::move(delegate);
  device->isRAZ = field("RAZ") == "true";
  device->setManufacturer(field("manufacturer"));
  device->setModelNumber(field("modelNumber"));
  device->setFriendlyName(field("friendlyName"));
  device->setModelName(field("modelName"));
  device->setHost(field("address"));
  device->CRVNRendererDevice::setUuid(field("UUID"));
  device->serviceUuid_ = field("UUID");
  if (device->isRAZ) {
    device->launchState = 1;
    device->installationState = 0;
    device->conectionState = 0;
    device->connected = true;
    device->setConnectionPermissionState(PermissionState::ConnectionGranted);
    return device;
  }
  device->setConnectionPermissionState(PermissionState::ConnectionNotGranted);
  std::weak_ptr<LGTVWSDevice> weak = device;
  const std::string uuid = field("UUID");
  device->openSocket([weak, uuid](bool success) {
    auto self = weak.lock();
    if (!self) return;
    if (success) {
      self->socketOpened = true;
      self->reconnectDelay_ = Duration(0);
      if (auto key = self->pairingKeyForUUID(uuid)) self->connectAppWithKey(key, nullptr);
      return;
    }
    CRVNLog(self.get(), "Connect!!: socket opening failed trying again.");
    mainQueue().after(self->nextReconnectDelay(), [weak] {
      if (auto device = weak.lock(); device && !device->socketOpened && !device->socketOpening)
        device->openSocket(nullptr);
    });
  });
  return device;
}

std::shared_ptr<LGTVWSDevice> LGTVWSDevice::initWithRAZDevice(const std::shared_ptr<RAZDevice>& player,
                                                              std::shared_ptr<LGTVWSDeviceDelegate> delegate) {
  if (!player) return nullptr;
  CRVNLog(nullptr, format("initWithRAZDevice remoteid %s address %s", player->remoteID().c_str(),
                          text(player->host()).c_str()));
  // The receiver application connects to the websocket server: it must run.
  WSServer::sharedInstance();
  auto device = initWithDictionary(Dict{{"serviceId", Value(kServiceId)},
                                        {"address", Value(player->host().value_or(""))},
                                        {"friendlyName", Value(player->friendlyName().value_or("") + "local")},
                                        {"modelName", Value(player->modelName().value_or(""))},
                                        {"modelNumber", Value(player->modelNumber().value_or(""))},
                                        {"manufacturer", Value(player->manufacturer().value_or(""))},
                                        {"modelDescription", Value(player->modelDescription().value_or(""))},
                                        {"UUID", Value(player->uuid().value_or(""))},
                                        {"RAZ", Value("true")}},
                                   std::move(delegate));
  if (device) device->sendRAZDeviceConnectRequest(player);
  return device;
}

void LGTVWSDevice::sendRAZDeviceConnectRequest(const std::shared_ptr<RAZDevice>& player) {
  if (!player) return;
  sendConnectRequest(player->remoteID(), player->delegate(), 0);
}

void LGTVWSDevice::sendConnectRequest(std::string remoteID, std::weak_ptr<RAZDeviceDelegate> relay, int retries) {
  auto server = WSServer::sharedInstance();
  if (!server->started()) {
    if (retries >= kMaxConnectRequestRetries) {
      CRVNLog(this, "the websocket server did not start; the relay player is not told to connect");
      return;
    }
    CRVNLog(this, "WSserver not started Retry after half second to see whether wsserver has started");
    connectRequestWaits_ = retries + 1;
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    mainQueue().after(kConnectRequestRetryDelay, [weak, remoteID, relay, retries] {
      if (auto self = weak.lock()) self->sendConnectRequest(remoteID, relay, retries + 1);
    });
    return;
  }
  auto content = toJSon(Dict{{"ip", Value(server->ipadress().value_or(""))},
                             {"port", Value(std::to_string(server->port()))},
                             {"extension", Value(false)}});
  auto delegate = relay.lock();
  if (!content || !delegate) return;
  CRVNLog(this, "sending LG RAZ connect req");
  delegate->sendMesageDict(RelayMessage::send(remoteID, *content, RelayContentType::CONNECTSOCKET, 0));
}

LGTVWSDevice::~LGTVWSDevice() {
  AppInstallationCheckTimer.cancel();
  if (observesServerStarted_) NotificationCenter::defaultCenter().removeObserver(this);
  if (socket_) socket_->close();
}

Duration LGTVWSDevice::nextReconnectDelay() {
  reconnectDelay_ = reconnectDelay_ == Duration(0) ? Duration(std::chrono::seconds(1))
                                                   : std::min<Duration>(reconnectDelay_ * 2, kMaxReconnectDelay);
  return reconnectDelay_;
}

// Control socket.

void LGTVWSDevice::openSocket(BoolBlock callback) {
  CRVNLog(this, format("LGTVWSDevice openSocket with address %s", text(host()).c_str()));
  socketOpening = true;
  if (socket_) socket_->close();
  const uint64_t generation = ++socketGeneration_;
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  auto current = [weak, generation]() -> std::shared_ptr<LGTVWSDevice> {
    auto self = weak.lock();
    return self && self->socketGeneration_ == generation ? self : nullptr;
  };
  // The client reports on its own queue; the device lives on the main queue.
  auto onMain = [current](std::function<void(LGTVWSDevice&)> call) {
    mainQueue().async([current, call = std::move(call)] {
      if (auto self = current()) call(*self);
    });
  };
  WebSocketClient::Callbacks callbacks{
      .onOpen = [onMain] { onMain([](LGTVWSDevice& self) { self.webSocketDidOpen(); }); },
      .onText = [onMain](std::string text) {
        onMain([text = std::move(text)](LGTVWSDevice& self) { self.webSocketDidReceiveMessage(text); });
      },
      .onClose = [onMain](uint16_t code, const std::string& reason, bool clean) {
        onMain([code, reason, clean](LGTVWSDevice& self) {
          if (self.socketOpened)
            self.webSocketDidClose(code, reason, clean);
          else
            self.webSocketDidFail(reason);
        });
      },
      .onCertificate = [onMain](const std::string& fingerprint) {
        onMain([fingerprint](LGTVWSDevice& self) { self.webSocketDidGetCertificate(fingerprint); });
      }};
  WebSocketClient::Options options;
  // Televisions present self-signed certificates: the one seen at the first
  // pairing is the one accepted later.
  options.verifyPeer = false;
  options.pinnedCertificate = pinnedCertificate().value_or("");
  certificate_.clear();
  socket_ = WebSocketClient::create(socketQueue(), std::move(callbacks), std::move(options));
  if (callback) socketOpenCB = std::move(callback);
  socket_->open(format("wss://%s:%lu", host().value_or("").c_str(), (unsigned long)kControlPort));
}

void LGTVWSDevice::webSocketDidOpen() {
  CRVNLog(this, "LGSRWebSocketDelegate webSocketDidOpen");
  socketOpened = true;
  if (socketOpenCB) {
    socketOpening = false;
    auto callback = std::move(socketOpenCB);
    socketOpenCB = nullptr;
    callback(true);
  }
}

void LGTVWSDevice::webSocketDidFail(const std::string& error) {
  const bool wasOpen = socketOpened;
  if (socketOpening) {
    socketOpening = false;
    socketOpened = false;
    if (auto callback = socketOpenCB) callback(false);
  }
  CRVNLog(this, format("LGSRWebSocketDelegate didFailWithError %s", error.c_str()));
  if (wasOpen) webSocketDidClose(1006, error, false);
}

void LGTVWSDevice::webSocketDidClose(int code, const std::string& reason, bool /*clean*/) {
  CRVNLog(this, format("LGSRWebSocketDelegate didCloseWithCode code =  %ld, reason = %s", (long)code, reason.c_str()));
  socketOpened = false;
  // Registration lives on the socket: a television that closed the channel
  // must register again before the next request.
  if (!isRAZ && (connected || connecting)) {
    connected = false;
    connecting = false;
    runRegistrationWaiters(false);
  }
}

void LGTVWSDevice::webSocketDidGetCertificate(const std::string& fingerprint) {
  certificate_ = fingerprint;
  CRVNLog(this, format("LGSRWebSocketDelegate didGetCertificates %s", fingerprint.c_str()));
}

void LGTVWSDevice::closeSocket() {
  if (!socketOpened) return;
  socketOpened = false;
  if (socket_) socket_->close();
  ++socketGeneration_;
  connected = false;
  connecting = false;
  CRVNLog(this, format("connecting = false close socket %s", text(host()).c_str()));
}

void LGTVWSDevice::send(const std::string& frame) {
  if (!socket_ || !socket_->sendText(frame)) CRVNLog(this, "the control socket is not open; a frame was dropped");
}

// Stored key and certificate.

std::optional<std::string> LGTVWSDevice::pairingKeyForUUID(const std::optional<std::string>& uuid) const {
  if (!uuid) return std::nullopt;
  return SecretStore::lookup(kKeyPrefix + *uuid);
}

void LGTVWSDevice::setPairingForUUID(const std::optional<std::string>& uuid, const std::optional<std::string>& key) {
  if (!uuid) return;
  if (key) {
    if (!SecretStore::store(kKeyPrefix + *uuid, *key)) CRVNLog(this, "the pairing key could not be stored");
    return;
  }
  SecretStore::remove(kKeyPrefix + *uuid);
  // A refusal by the television itself ends the pairing: the next one may meet a new certificate.
  UserDefaults::standard().remove(kCertificatePrefix + *uuid);
}

std::optional<std::string> LGTVWSDevice::pinnedCertificate() const {
  if (!serviceUuid_) return std::nullopt;
  return UserDefaults::standard().stringValue(kCertificatePrefix + *serviceUuid_);
}

// Registration.

void LGTVWSDevice::connectApp(BoolBlock block) {
  if (connected || connecting) return;
  connectAppWithKey(pairingKeyForUUID(serviceUuid_), std::move(block));
}

void LGTVWSDevice::connectAppWithKey(std::optional<std::string> key, BoolBlock action) {
  registeredKey = key;
  registeredCompletion = action;
  connecting = true;
  CRVNLog(this, format("connecting true %s", text(host()).c_str()));
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  if (socketOpened) {
    registeredCB = [weak, action](bool outcome) {
      auto self = weak.lock();
      if (!self) return;
      self->connecting = false;
      CRVNLog(self.get(), format("connecting false registeredCB %s", text(self->host()).c_str()));
      self->defaultActionsAfterConnectingResponse(outcome);
      if (action) action(outcome);
    };
    Dict payload{{"manifest", Value(LGPairingManifest())}, {"pairingType", Value("PIN")}};
    if (key)
      payload.set("client-key", Value(*key));
    else
      CRVNLog(this, "Pairing without a key");
    if (auto frame = toJSon(Dict{{"id", Value("2")}, {"payload", Value(std::move(payload))}, {"type", Value("register")}}))
      send(*frame);
    return;
  }
  if (socketOpening) {
    socketOpenCB = [weak](bool success) {
      auto self = weak.lock();
      if (!self) return;
      self->socketOpenCB = nullptr;
      if (success) {
        self->socketOpened = true;
      } else {
        self->socketOpened = false;
        self->socketOpening = false;
      }
      self->connectAppWithKey(self->registeredKey, self->registeredCompletion);
    };
    return;
  }
  openSocket([weak](bool success) {
    auto self = weak.lock();
    if (!self) return;
    if (success) {
      self->socketOpened = true;
      self->reconnectDelay_ = Duration(0);
      return self->connectAppWithKey(self->registeredKey, self->registeredCompletion);
    }
    CRVNLog(self.get(), "No success on socket (2).. Retrying");
    mainQueue().after(self->nextReconnectDelay(), [weak] {
      if (auto device = weak.lock(); device && device->connecting)
        device->connectAppWithKey(device->registeredKey, device->registeredCompletion);
    });
  });
}

void LGTVWSDevice::sendPin(const std::string& pin, BoolCompletion completion) {
  // Written as JSON, so that whatever was typed stays one string value.
  auto frame = toJSon(Dict{{"id", Value("2")},
                           {"payload", Value(Dict{{"pin", Value(pin)}})},
                           {"type", Value("request")},
                           {"uri", Value("ssap://pairing/setPin")}});
  if (!frame) {
    if (completion) completion(false);
    return;
  }
  CRVNLog(this, "pinDataString string is {\"id\":\"2\",\"payload\":{\"pin\":\"<hidden>\"},\"type\":\"request\","
                "\"uri\":\"ssap://pairing/setPin\"}");
  send(*frame);
  if (completion) registrationWaiters_.push_back(std::move(completion));
}

void LGTVWSDevice::runRegistrationWaiters(bool success) {
  auto waiters = std::move(registrationWaiters_);
  registrationWaiters_.clear();
  for (auto& waiter : waiters) waiter(success);
}

std::optional<std::string> LGTVWSDevice::toJSon(const Dict& dictionary) {
  auto text = writeJson(Value(dictionary));
  if (!text) CRVNLog(nullptr, "Got an error: the dictionary cannot be written as JSON");
  return text;
}

void LGTVWSDevice::setPermission(PermissionState state) { setConnectionPermissionState(state); }

void LGTVWSDevice::webSocketDidReceiveMessage(const std::string& frame) {
  auto parsed = parseJson(frame);
  if (!parsed || !parsed->asDict()) return;
  const Value& message = *parsed;
  const std::string id = message["id"].asString() ? *message["id"].asString()
                         : message["id"].asInt()  ? std::to_string(*message["id"].asInt())
                                                  : std::string();
  const std::string type = message["type"].stringOr("");
  const Value& payload = message["payload"];
  std::optional<std::string> clientKey;
  if (payload.asDict() && payload["client-key"].asString()) clientKey = *payload["client-key"].asString();

  if (type == "error") {
    if (payload.asDict() && payload["errorText"].stringOr("") == "Invalid pin code") {
      CRVNLog(this, "Invalid pin code!!: error", true);
      didReceiveInvalidPinError = true;
    }
    CRVNLog(this, "Connect!!: error", true);
    if (id == "2") {
      CRVNLog(this, format("registration denied with error message %s", message["error"].stringOr("").c_str()));
      setPairingForUUID(serviceUuid_, std::nullopt);
      if (!connected) {
        connecting = false;
        CRVNLog(this, format("connecting = false error %s", text(host()).c_str()));
        connected = false;
      }
      if (auto callback = registeredCB) callback(false);
      runRegistrationWaiters(false);
    }
    if (id == "6") closeReply(false, frame);
    return;
  }
  if (type == "hello") {
    if (!payload.isNull()) deviceOSReleaseVersion = payload["deviceOSReleaseVersion"].doubleOr(0);
    if (deviceOSReleaseVersion != 0 && deviceOSReleaseVersion < 3.49) {
      acceptableDelay = 4'000'000'000;
      minAcceptableDelay = 500'000'000;
    }
    if (deviceOSReleaseVersion != 0 && !LGTVWSFinder::onlyInstance()->isVersionAvailableForNativeApp(deviceOSReleaseVersion))
      supportNativePlayer = false;
    CRVNLog(this, format("deviceOSReleaseVersion is %f", deviceOSReleaseVersion));
    return;
  }
  if (type == "registered") {
    CRVNLog(this, "device has been registered with tv");
    connected = true;
    connecting = false;
    if (clientKey) {
      setPairingForUUID(serviceUuid_, clientKey);
      // The certificate seen at the first pairing is the one this television must show from now on.
      if (serviceUuid_ && !certificate_.empty() && !pinnedCertificate())
        UserDefaults::standard().set(kCertificatePrefix + *serviceUuid_, Value(certificate_));
    }
    if (auto callback = std::move(registeredCB)) {
      registeredCB = nullptr;
      callback(true);
    }
    runRegistrationWaiters(true);
    if (isCurrentDevice()) CRVNNotifications::Post(CRVNDeviceStateNotification);
    return;
  }
  if (id == "3") listReply(frame);
  if (id == "4") return launchReply(payload);
  if (id == "6") closeReply(true, frame);
  CRVNLog(this, format("the type is %s the comID is %s", type.c_str(), id.c_str()));
}

void LGTVWSDevice::defaultActionsAfterConnectingResponse(bool success) {
  CRVNLog(this, format("defaultActionsAfterConnectingResponse success = %d", success ? 1 : 0));
  connected = success;
  if (success) {
    setPermission(PermissionState::ConnectionGranted);
    conectionState = 0;
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    fetchAPPListWithCompletion([weak](std::optional<std::string> reply) {
      auto self = weak.lock();
      if (!self) return;
      if (reply && containsIgnoringCase(*reply, LGNativeID())) {
        self->installationState = 0;
        LGTVWSFinder::onlyInstance()->LGTVWSDeviceDidBecomeActive(self);
      } else {
        self->installationState = 1;
      }
    });
    return;
  }
  if (didReceiveInvalidPinError) {
    setPermission(PermissionState::WrongPin);
    didReceiveInvalidPinError = false;
    conectionState = 1;
    return;
  }
  setPermission(PermissionState::ConnectionDenied);
  conectionState = 2;
}

// Application list.

void LGTVWSDevice::fetchAPPListWithCompletion(TextBlock completion) {
  CRVNLog(this, "LGTVWSDevice fetchAPPListWithCompletion");
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  if (connected) {
    if (!isRAZ || socketOpened)
      send("{\"id\":\"3\",\"payload\":{},\"type\":\"request\",\"uri\":\"ssap://com.webos.applicationManager/listApps\"}");
    {
      std::lock_guard lock(gotAppListMutex_);
      gotAppListCBs.push_back(std::move(completion));
    }
    // One time-out covers every waiting completion, counted from the newest
    // request: an earlier request's timer never cuts a newer one short.
    AppInstallationCheckTimer.cancel();
    AppInstallationCheckTimer = mainQueue().after(kAppListTimeout, [weak] {
      if (auto self = weak.lock()) self->appInstallationCheckTimerTimedOut();
    });
    return;
  }
  whenRegistered([weak, completion](bool success) {
    auto self = weak.lock();
    if (!self) return;
    if (success)
      self->fetchAPPListWithCompletion(completion);
    else if (completion)
      completion(std::nullopt);
  });
}

void LGTVWSDevice::whenRegistered(BoolBlock block) {
  if (connected) return block(true);
  if (connecting) {
    // Waits for the registration in progress, whichever block it ends with.
    registrationWaiters_.push_back(std::move(block));
    return;
  }
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  connectApp([weak, block](bool success) {
    auto self = weak.lock();
    if (!self) return;
    if (success) self->connected = true;
    block(success);
  });
}

void LGTVWSDevice::listReply(const std::string& frame) {
  std::vector<TextBlock> waiting;
  {
    std::lock_guard lock(gotAppListMutex_);
    waiting.swap(gotAppListCBs);
  }
  installCheckHandled = true;
  AppInstallationCheckTimer.cancel();
  for (auto& completion : waiting)
    if (completion) completion(frame);
}

void LGTVWSDevice::appInstallationCheckTimerTimedOut() {
  CRVNLog(this, "appInstallationCheckTimerTimedOut");
  std::vector<TextBlock> waiting;
  {
    std::lock_guard lock(gotAppListMutex_);
    waiting.swap(gotAppListCBs);
  }
  installCheckHandled = true;
  AppInstallationCheckTimer.cancel();
  AppInstallationCheckTimer = Cancelable();
  for (auto& completion : waiting)
    if (completion) completion(std::string("App Check Timed Out"));
}

bool LGTVWSDevice::isAppInstalledInDevice(BoolBlock block) {
  if (installationState == 0 || installationState == 1) {
    CRVNLog(this, "executing completion for isAppInstalledInDevice");
    if (block) block(installationState == 0);
    return installationState == 0;
  }
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  fetchAPPListWithCompletion([weak, block](std::optional<std::string> reply) {
    auto self = weak.lock();
    if (!self) return;
    if (!reply) {
      CRVNLog(self.get(), "connection failed");
      if (block) block(false);
      return;
    }
    const std::string id = LGNativeID();
    if (!id.empty() && reply->find(id) != std::string::npos) {
      self->installationState = 0;
      CRVNLog(self.get(), "found the app");
      LGTVWSFinder::onlyInstance()->LGTVWSDeviceDidBecomeActive(self);
      if (block) block(true);
      return;
    }
    CRVNLog(self.get(), "did not find the app");
    self->installationState = 1;
    if (block) block(false);
  });
  return false;
}

void LGTVWSDevice::setTVConnectionState(bool state) {
  conectionState = state ? 0 : 1;
  connected = state;
}

void LGTVWSDevice::setTVInstallationState(bool state) {
  installationState = state ? 0 : 1;
  isActiveLGTVWSDevice = state;
}

// Receiver application: store page, installation, launch and close.

void LGTVWSDevice::launchAppStoreIfNotInstalled() {
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  whenRegistered([weak](bool success) {
    auto self = weak.lock();
    if (!self || !success) return;
    self->fetchAPPListWithCompletion([weak](std::optional<std::string> reply) {
      auto self = weak.lock();
      if (!self) return;
      if (reply && containsIgnoringCase(*reply, LGNativeID())) {
        self->installationState = 0;
        LGTVWSFinder::onlyInstance()->LGTVWSDeviceDidBecomeActive(self);
        return;
      }
      self->installationState = 1;
      self->launchAppStore();
    });
  });
}

void LGTVWSDevice::launchAppStore() {
  if (!connected) {
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    connectApp([weak](bool success) {
      if (auto self = weak.lock(); self && success) {
        self->connected = true;
        self->launchAppStore();
      }
    });
    return;
  }
  auto frame = toJSon(Dict{{"id", Value("5")},
                           {"payload", Value(Dict{{"id", Value(kAppStoreId)},
                                                  {"params", Value(Dict{{"query", Value("category/GAME_APPS/" +
                                                                                        LGNativeID())}})}})},
                           {"type", Value("request")},
                           {"uri", Value("ssap://system.launcher/launch")}});
  if (!frame) return;
  CRVNLog(this, format("launchAppStore string is %s", frame->c_str()));
  send(*frame);
  pollToCheckAppInstallationStatus();
}

void LGTVWSDevice::pollToCheckAppInstallationStatus() {
  // One poll at a time: a new store page restarts the count.
  pollInstallation(++pollGeneration_, 0);
}

void LGTVWSDevice::pollInstallation(uint64_t generation, int polls) {
  if (generation != pollGeneration_) return;
  CRVNLog(this, "pollToCheckAppInstallationStatus");
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  fetchAPPListWithCompletion([weak, generation, polls](std::optional<std::string> reply) {
    auto self = weak.lock();
    if (!self || generation != self->pollGeneration_) return;
    if (reply && containsIgnoringCase(*reply, LGNativeID())) {
      self->installationState = 0;
      LGTVWSFinder::onlyInstance()->LGTVWSDeviceDidBecomeActive(self);
      return;
    }
    self->installationState = 1;
    if (polls + 1 >= kMaxInstallationPolls) {
      CRVNLog(self.get(), "the receiver application was not installed; no longer asking");
      return;
    }
    mainQueue().after(kInstallationPollInterval, [weak, generation, polls] {
      if (auto self = weak.lock()) self->pollInstallation(generation, polls + 1);
    });
  });
}

void LGTVWSDevice::launchAppWithCompletion(BoolBlock completion, const Dict& params) {
  if (installationState == 1) {
    CRVNLog(this, "app not installed. Can not launch");
    if (completion) completion(false);
    return;
  }
  if (installationState == 2) {
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    fetchAPPListWithCompletion([weak, completion, params](std::optional<std::string> reply) {
      auto self = weak.lock();
      if (!self) return;
      self->installationState = reply && containsIgnoringCase(*reply, LGNativeID()) ? 0 : 1;
      self->launchAppWithCompletion(completion, params);
    });
    return;
  }
  auto frame = toJSon(Dict{{"id", Value("4")},
                           {"payload", Value(Dict{{"id", Value(LGNativeID())}, {"params", Value(params)}})},
                           {"type", Value("request")},
                           {"uri", Value("ssap://system.launcher/launch")}});
  if (!frame) return;
  CRVNLog(this, format("launchApp string is %s", frame->c_str()));
  connectedWithReceiverApp = false;
  send(*frame);
  openedAppCB = std::move(completion);
}

void LGTVWSDevice::launchAppWithCompletion(BoolBlock completion) {
  auto server = WSServer::sharedInstance();
  launchAppWithCompletion(std::move(completion), Dict{{"ip", Value(server->ipadress().value_or(""))},
                                                      {"port", Value(std::to_string(server->port()))},
                                                      {"tvIp", Value(host().value_or(""))}});
}

void LGTVWSDevice::launchReply(const Value& payload) {
  CRVNLog(this, "got app launch response");
  if (payload.isNull()) {
    launchState = 0;
    CRVNLog(this, "empty payload for app launch");
    return;
  }
  if (payload.asDict() && payload.asDict()->contains("returnValue") && payload.asDict()->contains("sessionId")) {
    curLaunchSessionId = payload["sessionId"].asString() ? std::optional(*payload["sessionId"].asString())
                                                         : std::nullopt;
    launchState = 1;
    if (auto callback = std::move(openedAppCB)) {
      openedAppCB = nullptr;
      callback(true);
    }
    return;
  }
  CRVNLog(this, "launch Fail");
  launchState = 0;
}

void LGTVWSDevice::closeAppWithCompletion(BoolBlock completion) { closeApp(std::move(completion), 0); }

void LGTVWSDevice::closeApp(BoolBlock completion, int attempt) {
  CRVNLog(this, "closeAppWithCompletion");
  if (socketOpened) {
    if (auto frame = toJSon(Dict{{"id", Value("6")},
                                 {"payload", Value(Dict{{"id", Value(LGNativeID())}})},
                                 {"type", Value("request")},
                                 {"uri", Value("ssap://system.launcher/close")}}))
      send(*frame);
    closedAppCB = std::move(completion);
    launchState = 0;
    connectedWithReceiverApp = false;
    return;
  }
  CRVNLog(this, "socket is not opened");
  if (attempt >= kMaxCloseAttempts) {
    if (completion) completion(false);
    return;
  }
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  openSocket([weak, completion, attempt](bool success) {
    auto self = weak.lock();
    if (!self) return;
    if (success) {
      self->socketOpened = true;
      return self->closeApp(completion, attempt + 1);
    }
    // An unreachable television is asked again after a pause, a few times.
    mainQueue().after(self->nextReconnectDelay(), [weak, completion, attempt] {
      if (auto self = weak.lock()) self->closeApp(completion, attempt + 1);
    });
  });
}

void LGTVWSDevice::closeReply(bool success, const std::string& frame) {
  if (success) CRVNLog(this, format("decode message for closeAPPCommand %s", frame.c_str()));
  if (auto callback = std::move(closedAppCB)) {
    closedAppCB = nullptr;
    callback(success);
  }
}

// Playback through the receiver application.

namespace {

std::mutex& channelMutex() {
  static std::mutex mutex;
  return mutex;
}
LGTVWSDevice::ReceiverChannel& channel() {
  static LGTVWSDevice::ReceiverChannel value;
  return value;
}
std::function<std::optional<std::string>()>& serverURLSource() {
  static std::function<std::optional<std::string>()> source;
  return source;
}

// The device's own receiver channel, for use within the call that asks for it.
LGTVWSDevice::ReceiverChannel currentChannel(const LGTVWSDevice& device) {
  std::lock_guard lock(channelMutex());
  if (channel().sendText) return channel();
  return {
      .connectionEstablished = [] { return WSServer::sharedInstance()->connectionEstablished(); },
      .sendText =
          [&device](const std::string& text) { return WSServer::sharedInstance()->sendText(text, device); },
      .ipadress = [] { return WSServer::sharedInstance()->ipadress(); },
      .port = [] { return WSServer::sharedInstance()->port(); }};
}

// A TV's figure beyond any stream's length saturates; none or a negative is 0.
uint64_t secondsToNanos(double seconds) {
  if (!(seconds > 0)) return 0;
  const double nanos = seconds * 1e9;
  return nanos < 0x1p64 ? static_cast<uint64_t>(nanos) : std::numeric_limits<uint64_t>::max();
}

double numberOrText(const Value& value) {
  if (auto number = value.asDouble()) return *number;
  if (auto text = value.asString()) {
    char* end = nullptr;
    const double parsed = std::strtod(text->c_str(), &end);
    if (end != text->c_str()) return parsed;
  }
  return 0;
}

}  // namespace

void LGTVWSDevice::setReceiverChannel(ReceiverChannel value) {
  std::lock_guard lock(channelMutex());
  channel() = std::move(value);
}

void LGTVWSDevice::setServerURLSource(std::function<std::optional<std::string>()> source) {
  std::lock_guard lock(channelMutex());
  serverURLSource() = std::move(source);
}

uint64_t LGTVWSDevice::now() { return static_cast<uint64_t>(currentClock()->now().count()); }

bool LGTVWSDevice::sendInstruction(const Dict& instruction) {
  auto text = toJSon(instruction);
  if (!text) return false;
  auto receiver = currentChannel(*this);
  return receiver.connectionEstablished() && receiver.sendText(*text);
}

void LGTVWSDevice::sendUpdate(Dict appInformation) {
  if (!currentChannel(*this).connectionEstablished()) return;
  appInformation.set("instruction", Value("UPDATE"));
  sendInstruction(appInformation);
}

void LGTVWSDevice::playMedia(const std::string& url, const std::string& contentType) {
  if (conectionState != 0 || installationState != 0) return;
  pStringUrl = url;
  pType = contentType;
  CRVNLog(this, format("playMedia %s", url.c_str()));
  if (isRAZ) {
    sendHeartBeat();
    return loadOnReceiverApp(url, contentType, 0);
  }
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  closeAppWithCompletion([weak](bool success) {
    auto self = weak.lock();
    if (!self) return;
    CRVNLog(self.get(), format("closeAppWithCompletion to play media result = %s", success ? "success" : "fail"));
    self->sessionId.reset();
    self->launchAppWithCompletion(nullptr);
  });
}

void LGTVWSDevice::playMediaOnReceiverApp(std::optional<std::string> url, const std::string& contentType) {
  loadOnReceiverApp(std::move(url), contentType, 0);
}

void LGTVWSDevice::loadOnReceiverApp(std::optional<std::string> url, const std::string& contentType, int repeats) {
  const bool connection = currentChannel(*this).connectionEstablished();
  if (launchState == 0 || !connection) {
    // A relay player's application connects by itself: it is waited for
    // (a bounded number of times) instead of being launched again.
    if (isRAZ) {
      const uint64_t generation = ++loadGeneration_;
      shouldPlayOnReady = true;
      return repeatLoad(generation, repeats, url, contentType);
    }
    return playMedia(url.value_or(""), contentType);
  }
  CRVNLog(this, format("playMediaOnReceiverApp mediaURL %s", url.value_or("(null)").c_str()));
  auto& defaults = UserDefaults::standard();
  sendUpdate(Dict{{"deviceType", defaults.object("deviceType")},
                  {"orientation", defaults.object("orientation")},
                  {"ABTestScenario", Value(defaults.integerForKey("ABTestScenario"))}});
  CRVNLog(this, "Sending LOAD commands");
  std::optional<std::string> loadURL;
  std::string type;
  std::optional<std::string> server;
  if (std::lock_guard lock(channelMutex()); serverURLSource()) server = serverURLSource()();
  const bool mirror = !url || CRVNScreenStreamURL::isScreenStream(*url, server);
  if (mirror && doesSupportCMAF()) {
    if (server)
      loadURL = CRVNStreamToken::appendedTo(
          *server + (!server->empty() && server->back() == '/' ? "" : "/") + "spiegel",
          CRVNStreamToken::screenToken());
    type = "video/mp4";
  } else if (url && mirror) {
    loadURL = url;
    type = "TS";
  } else if (url) {
    loadURL = url;
    type = "file";
  }
  if (!loadURL) {
    CRVNLog(this, "ERROR: Unable to play! Either MediaURL or contentType was nil!!!");
    return;
  }
  sendInstruction(Dict{{"instruction", Value("LOAD")}, {"url", Value(*loadURL)}, {"type", Value(type)}});
  shouldPlayOnReady = true;
  repeatLoad(++loadGeneration_, repeats, url, contentType);
}

void LGTVWSDevice::repeatLoad(uint64_t generation, int repeats, std::optional<std::string> url, std::string contentType) {
  if (repeats >= kMaxLoadRepeats) {
    CRVNLog(this, "the receiver application did not get ready; LOAD is not sent again");
    return;
  }
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  mainQueue().after(kLoadRepeatDelay, [weak, generation, repeats, url, contentType] {
    auto self = weak.lock();
    // Only the newest LOAD repeats, and only until "ready".
    if (!self || generation != self->loadGeneration_ || !self->shouldPlayOnReady) return;
    self->loadOnReceiverApp(url, contentType, repeats + 1);
  });
}

void LGTVWSDevice::processMessage(const Dict& dict) {
  const Value message(dict);
  const uint64_t received = now();
  lastHearingTime = received;
  const std::string status = message["status"].stringOr("");
  const std::string msg = message["msg"].stringOr("");
  if (msg == "sendHeartBeat") {
    connectedWithReceiverApp = true;
    currentChannel(*this).sendText("heartbeat");
  }
  if (auto reported = message["sessionId"].asString(); reported && !sessionId) {
    CRVNLog(this, format("got new sessionId %s", reported->c_str()));
    sessionId = *reported;
  }
  const int32_t old = playbackState;
  if (status == "ready") {
    playbackState = 1;
    if (shouldPlayOnReady) {
      play();
      shouldPlayOnReady = false;
    }
  } else if (status == "playing") {
    playbackState = 2;
  } else if (status == "paused") {
    playbackState = 4;
  } else if (status == "stopped") {
    playbackState = 6;
  } else if (status == "buffering") {
    buffering();
  } else if (status == "finished") {
    playbackState = 5;
  } else if (status == "error") {
    playbackState = 7;
  } else if (status == "none" && connectedWithReceiverApp) {
    playbackState = 0;
  }
  if (status == "none" && msg == "init" && !isRAZ) {
    CRVNLog(this, "launchAppWithCompletion wsServer.connectionEstablished");
    sendHeartBeat();
    playMediaOnReceiverApp(pStringUrl, pType.value_or(""));
  }
  NotificationCenter::defaultCenter().post(
      Notification(kLGTVWSProgressNotification, shared_from_this(), dict));
  if (old != playbackState && playbackState == 6) {
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    closeAppWithCompletion([weak](bool success) {
      auto self = weak.lock();
      if (!self) return;
      CRVNLog(self.get(), format("closeAppWithCompletion due to changed self.playbackState result = %s",
                                 success ? "success" : "fail"));
      if (success) {
        self->sessionId.reset();
        self->curLaunchSessionId.reset();
      }
    });
  }
  if (old != playbackState) CRVNLog(this, format("changed to state %s", status.c_str()));
  if (msg == "Got initial segment") gotFirstSegment = true;
  const uint64_t bufferAhead = secondsToNanos(numberOrText(message["buffer"]));
  const uint64_t position = secondsToNanos(numberOrText(message["position"]));
  if (position != 0) {
    lastKnownPosition = position;
    lastPositionUpdateTime = received;
  }
  // A report whose buffer end lies before its position buffers nothing.
  if (bufferAhead != 0 && position != 0) buffer = bufferAhead > position ? bufferAhead - position : 0;
}

void LGTVWSDevice::buffering() {
  if (playbackState == 3) return;
  playbackState = 3;
  CRVNLog(this, format("buffering: acceptable delay %.2f s, minimum %.2f s", double(acceptableDelay) / 1e9,
                       double(minAcceptableDelay) / 1e9));
  const uint64_t current = now();
  if (current <= lastStalledTime + 2'000'000'000) return;
  const uint64_t n = totalBufferCount;
  const uint64_t a = acceptableDelay;
  minAcceptableDelay = std::min<uint64_t>((minAcceptableDelay + 2 * n * a) / (2 * n + 1) + 166'666'666, 6'000'000'000);
  totalBufferCount = n + 1;
  acceptableDelay = a + 500'000'000;
  lastStalledTime = current;
}

void LGTVWSDevice::play() {
  totalBufferCount = 0;
  gotFirstSegment = false;
  if (!currentChannel(*this).connectionEstablished()) return;
  lastStalledTime = now();
  if (!sendInstruction(Dict{{"instruction", Value("PLAY")}})) return;
  if (doesSupportCMAF()) {
    CRVNLog(this, "waiting for first segment for nodata");
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    mainQueue().after(kNoDataDelay, [weak] {
      auto self = weak.lock();
      if (self && !self->gotFirstSegment)
        NotificationCenter::defaultCenter().post(Notification(kLGTVNoDataRestartMirroring, self));
    });
  }
  // The server's restart is followed once, however often PLAY is sent.
  if (observesServerStarted_) return;
  observesServerStarted_ = true;
  std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
  NotificationCenter::defaultCenter().addObserver(this, WSServerStarted, nullptr, [weak](const Notification&) {
    mainQueue().async([weak] {
      if (auto self = weak.lock()) self->sendWebSocketDetailViaAppLaunch();
    });
  });
}

void LGTVWSDevice::pauseMedia() {
  sendInstruction(Dict{{"instruction", Value(playbackState == 4 ? "PLAY" : "PAUSE")}});
}

void LGTVWSDevice::seekMedia(uint64_t position) {
  sendInstruction(Dict{{"instruction", Value("SEEK")}, {"position", Value(position)}});
}

void LGTVWSDevice::stopMedia() {
  CRVNLog(this, "stopMedia");
  sendInstruction(Dict{{"instruction", Value("STOP")}});
}

bool LGTVWSDevice::isAlive() const {
  if (lastHearingTime == 0) return false;
  const uint64_t current = now();
  const uint64_t silent = current > lastHearingTime ? (current - lastHearingTime) / 1'000'000'000 : 0;
  const uint64_t limit = deviceOSReleaseVersion != 0 && deviceOSReleaseVersion < 3.49 ? 22 : 8;
  return silent / uint64_t(std::max(secondsBetweenHeartBeat, 1)) < limit;
}

void LGTVWSDevice::sendHeartBeat() {
  // One heartbeat loop per device: a start while one runs changes nothing.
  if (heartbeatRunning_) return;
  heartbeatRunning_ = true;
  heartBeat(++heartbeatGeneration_);
}

void LGTVWSDevice::heartBeat(uint64_t generation) {
  if (generation != heartbeatGeneration_) return;
  const bool alive = isAlive();
  const bool connection = currentChannel(*this).connectionEstablished();
  connectedWithReceiverApp = alive && connection && launchState == 1;
  if (connectedWithReceiverApp) {
    currentChannel(*this).sendText("heartbeat");
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    mainQueue().after(std::chrono::seconds(std::max(secondsBetweenHeartBeat, 1)), [weak, generation] {
      if (auto self = weak.lock()) self->heartBeat(generation);
    });
    return;
  }
  heartbeatRunning_ = false;
  CRVNLog(this, format("Can't send heart beat because receiverApp status is %s and wsserrver status is %s",
                       alive ? "alive" : "dead", connection ? "connected" : "disconnected"));
  if (playbackState == 2 || playbackState == 3 || playbackState == 4) {
    playbackState = 6;
    NotificationCenter::defaultCenter().post(
        Notification(kLGTVWSProgressNotification, shared_from_this(), Dict{{"status", Value("stopped")}}));
    std::weak_ptr<LGTVWSDevice> weak = weak_from_this();
    closeAppWithCompletion([weak](bool success) {
      auto self = weak.lock();
      if (!self) return;
      CRVNLog(self.get(), format("closeAppWithCompletion because of missing heartbeat result = %s",
                                 success ? "success" : "fail"));
      self->sessionId.reset();
    });
  }
}

void LGTVWSDevice::sendWebSocketDetailViaAppLaunch() {
  CRVNLog(this, "LGTVWSDevice sendWebSocketDetailViaAppLaunch");
  auto receiver = currentChannel(*this);
  launchAppWithCompletion(nullptr, Dict{{"newIp", Value(receiver.ipadress().value_or(""))},
                                        {"newPort", Value(std::to_string(receiver.port()))}});
}

void LGTVWSDevice::setPlaybackAccelerationMarginSec(double seconds) {
  acceptableDelay = secondsToNanos(seconds);
  minAcceptableDelay = acceptableDelay / 2;
  CRVNLog(this, format("Set LG Native acceleration margin to %.2f", seconds));
}

uint64_t LGTVWSDevice::durationToSkipFrameInNanoSec(uint64_t start, uint64_t skipped, int32_t fps,
                                                     int32_t keyFrameInterval) {
  if (deviceOSReleaseVersion <= 3.49) return 0;
  return durationToSkipFrameInNanoSecForCMAFStream(start, skipped, fps, keyFrameInterval);
}

uint64_t LGTVWSDevice::durationToSkipFrameInNanoSecForCMAFStream(uint64_t start, uint64_t skipped, int32_t fps,
                                                                  int32_t keyFrameInterval) const {
  if (fps <= 0 || keyFrameInterval <= 0) return 0;
  // How far the television trails the stream; a position ahead of the
  // reckoning (or a report before the stream started) is no lag, not a
  // huge one.
  const uint64_t behind = start + skipped + lastKnownPosition;
  const uint64_t lag = lastPositionUpdateTime > behind ? lastPositionUpdateTime - behind : 0;
  const uint64_t keyframes = uint64_t(keyFrameInterval) * (1'000'000'000 / uint64_t(fps));
  if (buffer < keyframes + 1'000'000'000 || lag < acceptableDelay) return 0;
  return std::min<uint64_t>({buffer - (keyframes + 1'000'000'000), lag - acceptableDelay, keyframes, 250'000'000});
}

// Identity and faces.

bool LGTVWSDevice::shouldForceDLNAwithURL(const std::optional<std::string>& url) {
  if (!url) return false;
  if (url->rfind("file:", 0) == 0) return true;
  return CRVNScreenStreamURL::isWithoutHWEncoder(*url);
}

CRVNRendererType LGTVWSDevice::mrType() const {
  if (shouldForceDLNAwithURL(pURL)) return CRVNRendererType::DLNA;
  return isActiveLGTVWSDevice ? CRVNRendererType::NativeApp : CRVNRendererType::DLNA;
}

std::optional<std::string> LGTVWSDevice::uuid() const {
  if (!shouldForceDLNAwithURL(pURL) && isActiveLGTVWSDevice) return serviceUuid_;
  return DLNAuuid;
}

std::optional<std::string> LGTVWSDevice::alias() const {
  if (shouldForceDLNAwithURL(pURL)) return std::string("LGDLNATV");
  if (isActiveLGTVWSDevice || isRAZ) return std::string("LGTVNative");
  return std::string("LGDLNATV");
}

bool LGTVWSDevice::matchesUUID(const std::string& candidate) const {
  if (DLNAuuid && *DLNAuuid == candidate) return true;
  if (serviceUuid_ && *serviceUuid_ == candidate) return true;
  auto own = uuid();
  return own && *own == candidate;
}

std::optional<std::string> LGTVWSDevice::getDLNAUUID() { return DLNAuuid; }
void LGTVWSDevice::setDLNAuuid(std::optional<std::string> uuid) { DLNAuuid = std::move(uuid); }

void LGTVWSDevice::setPlaybackURL(std::optional<std::string> url) {
  const bool wasForced = shouldForceDLNAwithURL(pURL);
  const bool forced = shouldForceDLNAwithURL(url);
  auto finder = LGTVWSFinder::onlyInstance();
  if (wasForced != forced) finder->unsetCurrentDeviceOfHost(host().value_or(""));
  pURL = std::move(url);
  if (wasForced != forced) {
    CRVNLog(this, " add the media renderer to mediacontroller. from triggerNotification LGTVWSDevice ");
    finder->addToRegistry(shared_from_this());
  }
}

void LGTVWSDevice::setIsActiveLGTVWSDevice(bool value) {
  if (value != isActiveLGTVWSDevice) LGTVWSFinder::onlyInstance()->unsetCurrentDeviceOfHost(host().value_or(""));
  isActiveLGTVWSDevice = value;
}

bool LGTVWSDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  using M = CRVNPlayerPresentationMember;
  switch (member) {
    case M::isConnecting:
    case M::isConnected:
    case M::isConnectionRequired:
    case M::getDeviceOSVersion:
    case M::sendPin:
    case M::doesSupportNativePlayerForDevice:
    case M::isNativePlayerRequiredForDevice:
    case M::getDLNAUUID:
    case M::matchesUUID:
    case M::setPlaybackURL:
    case M::iconURL:
    case M::isIOSDevice:
    case M::isNativePlayerInstalled:
    case M::requestNativePlayerInstallation:
    case M::doesNativePlayerSupportAds:
    case M::getIsNativeAppInstallOnDeviceCheckedFlag:
    case M::setTVConnectionState:
    case M::setTVInstallationState:
    case M::setTVLaunchState:
      return true;
    default:
      return CRVNRendererDevice::respondsTo(member);
  }
}

Dict LGTVWSDevice::descriptionDict() const {
  return Dict{{"url", Value(host().value_or("nil"))},
              {"isActiveLGTVWSDevice", Value(isActiveLGTVWSDevice ? "yes" : "no")},
              {"super", Value(CRVNRendererDevice::descriptionDict())}};
}

}  // namespace crvn
