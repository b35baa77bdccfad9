#include "corvanetvsdk/tvapps/RAZDevice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/tvapps/OONTSStreamer.h"
#include "corvanetvsdk/tvapps/RelayMessage.h"
#include "platform/net/LocalSubnets.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

std::mutex hostCheckMutex;
RAZDevice::HostCheck& hostCheck() {
  static RAZDevice::HostCheck check;
  return check;
}

bool isDiscoveredLocalHost(const std::string& host) {
  if (!isOnLocalNetwork(host)) return false;
  std::lock_guard lock(hostCheckMutex);
  return hostCheck() && hostCheck()(host);
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// The text of a string entry, or the decimal text of a number entry.
std::optional<std::string> textOf(const Value& value) {
  if (const auto* text = value.asString()) return *text;
  if (value.type() == Value::Type::Integer) return std::to_string(*value.asInt());
  return std::nullopt;
}

// The integer value of an entry as a number or as the text of one.
std::optional<int64_t> integerOf(const Value& value) {
  if (value.isNumber()) return value.asInt();
  if (const auto* text = value.asString()) {
    // Leading blanks and a sign, then as many digits as there are.
    const char* begin = text->c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '+') ++begin;
    int64_t number = 0;
    std::from_chars(begin, text->c_str() + text->size(), number);
    return number;
  }
  return std::nullopt;
}

}  // namespace

void RAZDevice::setDiscoveredHostCheck(HostCheck check) {
  std::lock_guard lock(hostCheckMutex);
  hostCheck() = std::move(check);
}

std::shared_ptr<RAZDevice> RAZDevice::initWithRemoteID(std::string remoteID, std::string sessionID,
                                                       std::weak_ptr<RAZDeviceDelegate> delegate) {
  std::shared_ptr<RAZDevice> device(new RAZDevice(std::move(remoteID), std::move(sessionID), std::move(delegate)));
  device->requestPlayerProperties();
  return device;
}

RAZDevice::RAZDevice(std::string remoteID, std::string sessionID, std::weak_ptr<RAZDeviceDelegate> delegate)
    : remoteID_(std::move(remoteID)), sessionID_(std::move(sessionID)), delegate_(std::move(delegate)) {
  CRVNLog(this, format("initWithRemoteID %s andSessionID %s", remoteID_.c_str(), sessionID_.c_str()));
  CRVNRendererDevice::setAlias(std::string("OONTS"));
  setHost(std::string("0.0.0.0"));
  streamer_ = OONTSStreamer::initWithDelegate(delegate_, remoteID_);
}

RAZDevice::~RAZDevice() {
  if (streamer_) streamer_->setIsStopped(true);
}

bool RAZDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  return member == CRVNPlayerPresentationMember::sendAppInformationUpdate ||
         member == CRVNPlayerPresentationMember::doesNativePlayerHandleStreamOrientation ||
         CRVNRendererDevice::respondsTo(member);
}

std::optional<std::string> RAZDevice::alias() const {
  const auto maker = manufacturer();
  if (maker == "SAMSUNG") return std::string("RAZSamsung");
  if (maker == "ROKU") return std::string("RAZRoku");
  if (maker == "LG") return std::string(cMAF() ? "OONCMAFLG" : "OONTSLG");
  return std::string("OONTS");
}

void RAZDevice::setProperties(const Dict& properties) {
  auto text = [&](const char* key) { return textOf(properties.find(key) ? *properties.find(key) : Value()); };
  if (auto value = text("friendlyName")) setFriendlyName(value);
  if (auto value = text("manufacturer")) setManufacturer(value);
  if (auto value = text("modelName")) setModelName(value);
  if (auto value = text("modelNumber")) setModelNumber(value);
  if (auto value = text("uuid")) setUuid(value);
  if (const auto* entry = properties.find("rotateOnDevice"))
    rotateOnDevice_ = integerOf(*entry).value_or(0) == 1;
  if (auto value = text("proxyrequired")) proxyrequired_ = upper(*value) == "YES";
  if (auto value = text("CMAF")) cMAF_ = upper(*value) == "YES";
  if (auto value = text("host")) {
    // A host the relay names is kept only when it is a device found on the
    // local network; nothing is ever sent to another address on its word.
    if (isDiscoveredLocalHost(*value))
      setHost(value);
    else
      CRVNLog(this, format("Ignoring the relay player's host %s: no device on the local network has it",
                           value->substr(0, 64).c_str()));
  }
  if (auto value = text("localnetwork")) localnetwork_ = *value == "yes";
  if (auto value = text("modelDescription")) setModelDescription(value);
  reloadStreamer();
}

void RAZDevice::send(std::string content, const char* contentType) {
  if (auto delegate = delegate_.lock())
    delegate->sendMesageDict(RelayMessage::send(remoteID_, std::move(content), contentType, 0));
}

void RAZDevice::requestPlayerProperties() {
  CRVNLog(this, format("requesting player properties to %s", remoteID_.c_str()));
  send(writeJson(Dict{{"pingurl", kPingURL}}).value_or("{}"), RelayContentType::INFOREQUEST);
}

void RAZDevice::sendPlaybackCommand(const std::string& command, int32_t /*sequence*/) {
  send(command, RelayContentType::PLAYBACKCONTROL);
}

void RAZDevice::playMedia(const std::string& /*url*/, const std::string& /*contentType*/) {
  sendPlaybackCommand("PLAY", 0);
  if (!proxyrequired()) streamer()->readDataFromMirrorEngine();
}

void RAZDevice::pauseMedia() {
  sendPlaybackCommand("PAUSE", 0);
  streamer()->setPaused(true);
}

void RAZDevice::resumeMedia() {
  sendPlaybackCommand("RESUME", 0);
  streamer()->setPaused(false);
}

void RAZDevice::getPosition() { sendPlaybackCommand("POSITION", 0); }

void RAZDevice::seekMedia(uint64_t position) {
  sendPlaybackCommand(format("SEEK_%llu", static_cast<unsigned long long>(position)), 0);
}

void RAZDevice::stopMedia() {
  sendPlaybackCommand("STOP", 0);
  reloadStreamer();
}

void RAZDevice::sendVideoToProxy(const std::optional<std::string>& proxyID) {
  if (!proxyID) return reloadStreamer();
  std::shared_ptr<OONCMAFStreamer> streamer;
  {
    std::lock_guard lock(mutex_);
    proxyID_ = proxyID;
    streamer = streamer_;
  }
  streamer->setPeer(*proxyID);
  streamer->readDataFromMirrorEngine();
}

std::shared_ptr<OONCMAFStreamer> RAZDevice::makeStreamer() const {
  // The engine makes CMAF for a relay player only under the alias
  // "OONCMAFLG"; any other player gets the transport stream, so no pull
  // waits for fragments that never come.
  if (cMAF() && alias() == "OONCMAFLG") return OONCMAFStreamer::initWithDelegate(delegate_, remoteID_);
  return OONTSStreamer::initWithDelegate(delegate_, remoteID_);
}

std::shared_ptr<OONCMAFStreamer> RAZDevice::replaceStreamer() {
  auto fresh = makeStreamer();
  std::lock_guard lock(mutex_);
  streamer_->setIsStopped(true);
  streamer_ = fresh;
  return fresh;
}

void RAZDevice::reloadStreamer() { replaceStreamer(); }

void RAZDevice::sendAppInformationUpdate(Dict information) {
  send(writeJson(information).value_or("{}"), RelayContentType::SENDERINFO);
}

void RAZDevice::parsePlaybackState(const Value& content) {
  const std::string status = content["status"].stringOr("");
  {
    std::lock_guard lock(mutex_);
    if (status != lastStatus_) {
      CRVNLog(this, format("RAZ: received playerstate: %s", writeJson(content).value_or("").substr(0, 256).c_str()));
      lastStatus_ = status;
    }
  }
  // "ready" and "none" leave the state as it was.
  const auto state = receiverPlaybackStateFromStatus(status);
  if (state && *state != ReceiverPlaybackState::ready && *state != ReceiverPlaybackState::none)
    playbackState_ = *state;
  Dict userInfo;
  if (const auto* object = content.asDict()) userInfo = *object;
  NotificationCenter::defaultCenter().post(Notification(
      kPlaybackProgressNotification, std::static_pointer_cast<CRVNRendererDevice>(shared_from_this()), userInfo));
}

std::optional<std::string> RAZDevice::proxyID() const {
  std::lock_guard lock(mutex_);
  return proxyID_;
}

std::shared_ptr<OONCMAFStreamer> RAZDevice::streamer() const {
  std::lock_guard lock(mutex_);
  return streamer_;
}

}  // namespace crvn
