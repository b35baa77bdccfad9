#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbeTurns.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<std::string> elementText(const Dict& device, const char* name) {
  const Value* element = device.find(name);
  if (!element) return std::nullopt;
  const std::string* text = (*element)["text"].asString();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The uuid of a "UDN" text: every "uuid:" removed, then trimmed.
std::string uuidOfUDN(std::string udn) {
  for (size_t at; (at = udn.find("uuid:")) != std::string::npos;) udn.erase(at, 5);
  return trimmed(udn);
}

// Heartbeats have workers of their own, apart from the description fetches
// and from the shared ones of SOAP actions and other requests.
HttpWorkers& heartbeatWorkers() {
  static HttpWorkers& workers = HttpWorkers::create(4);
  return workers;
}

// The TV's heartbeat (the receiver played to, or the one chosen) has workers
// of its own: its silence is noticed after two missed probes whatever the
// other receivers' probes wait for. The TV played to and the one chosen may
// differ, and the last probe of a TV left for another may still be under way.
HttpWorkers& theTVHeartbeatWorkers() {
  static HttpWorkers& workers = HttpWorkers::create(3);
  return workers;
}

// Probes of lost receivers have workers of their own too, as many as their
// turns let run at once (LostReceiverProbeTurns).
HttpWorkers& lostReceiverProbeWorkers() {
  static HttpWorkers& workers = HttpWorkers::create(LostReceiverProbeTurns::kProbesAtOnce);
  return workers;
}

}  // namespace

std::shared_ptr<ChromecastDevice> ChromecastDevice::initWithDevice(
    std::shared_ptr<OCDevice> device, std::shared_ptr<ChromecastController> controller) {
  return std::make_shared<ChromecastDevice>(std::move(device), std::move(controller));
}

ChromecastDevice::ChromecastDevice(std::shared_ptr<OCDevice> device,
                                   std::shared_ptr<ChromecastController> controller)
    : gckDevice_(std::move(device)), controller_(std::move(controller)) {
  setAlias(std::string("CAST"));
}

ChromecastDevice::~ChromecastDevice() = default;

Dict ChromecastDevice::dlnaDictionary() const {
  std::lock_guard lock(mutex_);
  return dlnaDictionary_;
}

std::optional<std::string> ChromecastDevice::host() const {
  if (!gckDevice_) return std::nullopt;
  return gckDevice_->ipAddress();
}

std::string ChromecastDevice::descriptionURL() const {
  return descriptionURLAt(gckDevice_ ? gckDevice_->ipAddress() : std::string());
}

std::string ChromecastDevice::descriptionURLAt(const std::string& address) {
  return format("http://%s:8008/ssdp/device-desc.xml", address.c_str());
}

std::optional<std::string> ChromecastDevice::uuidIn(const Dict& device) {
  auto udn = elementText(device, "UDN");
  if (!udn) return std::nullopt;
  return uuidOfUDN(*udn);
}

bool ChromecastDevice::describes(const Dict& device, const std::string& uuid, const std::string& name) {
  // One entry or none describes nothing (applyDescription).
  if (device.size() <= 1) return false;
  if (!uuid.empty()) return uuidIn(device) == uuid;
  const auto named = elementText(device, "friendlyName");
  return !name.empty() && (named ? trimmed(*named) : std::string("ChromeCast")) == name;
}

bool ChromecastDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  switch (member) {
    case CRVNPlayerPresentationMember::sendAppInformationUpdate:
    case CRVNPlayerPresentationMember::doesNativePlayerSupportAds:
    case CRVNPlayerPresentationMember::doesNativePlayerHandleStreamOrientation:
      return true;
    default:
      return CRVNRendererDevice::respondsTo(member);
  }
}

std::optional<Dict> ChromecastDevice::parseDescription(const std::string& xml) {
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size())) return std::nullopt;
  // A later entry of a name replaces an earlier one in its place; the index
  // keeps that linear in the number of entries.
  std::vector<Dict::Entry> entries;
  std::unordered_map<std::string, size_t> index;
  const auto keep = [&](const char* name, Value value) {
    auto [at, added] = index.try_emplace(name, entries.size());
    if (added)
      entries.emplace_back(name, std::move(value));
    else
      entries[at->second].second = std::move(value);
  };
  pugi::xml_node node = document.child("root").child("device");
  for (pugi::xml_attribute attribute : node.attributes()) keep(attribute.name(), attribute.value());
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    keep(child.name(), Dict{{"text", child.text().get()}});
  }
  Dict device;
  for (auto& [name, value] : entries) device.append(std::move(name), std::move(value));
  return device;
}

bool ChromecastDevice::applyDescription(const Dict& device) {
  if (device.size() <= 1) return false;
  {
    std::lock_guard lock(mutex_);
    dlnaDictionary_ = device;
  }
  auto name = elementText(device, "friendlyName");
  setFriendlyName(name ? trimmed(*name) : std::string("ChromeCast"));
  auto model = elementText(device, "modelName");
  setModelName(model ? trimmed(*model) : std::string("ChromeCast"));
  auto maker = elementText(device, "manufacturer");
  std::string manufacturer = maker ? trimmed(*maker) : std::string();
  const std::string lower = lowercase(manufacturer);
  if (lower.find("google") == std::string::npos && lower.find("chromecast") == std::string::npos)
    manufacturer = "AndroidTV";
  setManufacturer(manufacturer);
  if (auto uuid = uuidIn(device)) setUuid(*uuid);
  setHost(gckDevice_->ipAddress());
  described_.store(true);
  return true;
}

bool ChromecastDevice::fetchPlayerDetails(DetailsCompletion completion) {
  if (!gckDevice_ || gckDevice_->ipAddress().empty()) return false;
  auto controller = controller_.lock();
  if (!controller || fetchInFlight_.exchange(true)) return false;
  std::weak_ptr<ChromecastDevice> weak = weak_from_this();
  controller->fetchDescription({.host = gckDevice_->ipAddress(),
                                .request = HttpRequest{.url = descriptionURL(),
                                                       .connectTimeout = kDescriptionConnectTimeout,
                                                       .timeout = kDescriptionTimeout,
                                                       .maxResponseBytes = kMaxDescriptionBytes},
                                .newDevice = true,
                                .stillWanted = [weak] { return !weak.expired(); },
                                .done =
                                    [weak, completion](HttpResponse response) {
                                      auto self = weak.lock();
                                      return self ? self->takeDescription(response, completion)
                                                  : response.ok();
                                    }});
  return true;
}

bool ChromecastDevice::takeDescription(const HttpResponse& response, const DetailsCompletion& completion) {
  fetchInFlight_.store(false);
  if (!response.transportOk()) {
    if (completion) completion(shared_from_this(), DetailsOutcome::unanswered);
    return false;
  }
  // A device element with one entry or none describes nothing, as a document
  // that is not XML does.
  auto device = response.ok() ? parseDescription(response.body) : std::nullopt;
  if (!device || !applyDescription(*device)) {
    if (completion) completion(shared_from_this(), DetailsOutcome::noDescription);
    return false;
  }
  // It has just answered: its first probe takes its turn.
  scheduleHeartBeat();
  if (completion)
    mainQueue().async(
        [self = shared_from_this(), completion] { completion(self, DetailsOutcome::described); });
  return true;
}

void ChromecastDevice::heartBeat(ListedReceiverHeartbeats::Turn turn) {
  if (!gckDevice_ || gckDevice_->ipAddress().empty()) {
    if (auto controller = controller_.lock())
      controller->chromecastDeviceDidStopAnswering(shared_from_this(), true);
    return;
  }
  auto controller = controller_.lock();
  HttpWorkers& workers =
      controller && controller->isTheTV(*this) ? theTVHeartbeatWorkers() : heartbeatWorkers();
  std::weak_ptr<ChromecastDevice> weak = weak_from_this();
  workers.performAsync(
      HttpRequest{.url = descriptionURL(),
                  .connectTimeout = kProbeTimeout,
                  .timeout = kProbeTimeout,
                  .maxResponseBytes = kMaxDescriptionBytes},
      // The turn ends once the answer has been taken in.
      [weak, turn = std::move(turn)](HttpResponse response) {
        auto self = weak.lock();
        if (!self) return;  // a released device probes no more
        const auto description = response.ok() ? parseDescription(response.body) : std::nullopt;
        const bool answered = description && describes(*description, self->uuid().value_or(""),
                                                       self->friendlyName().value_or(""));
        const int64_t failures = answered ? 0 : self->heartBeatFailureCount_.fetch_add(1) + 1;
        // Probed on while its play is brought back: a receiver reported silent answers again.
        if (answered && self->heartBeatFailureCount_.exchange(0) > 1)
          if (auto controller = self->controller()) controller->chromecastDeviceAnswersAgain(self);
        if (!answered && failures > 1) {
          // What its leaving sets off is done for its host.
          const PeerLogScope peer(self->host().value_or(""));
          auto controller = self->controller();
          // Kept listed while a play there is brought back: probed on.
          if (!controller || !controller->chromecastDeviceDidStopAnswering(self, failures == 2)) return;
        }
        self->scheduleHeartBeat();
      });
}

void ChromecastDevice::scheduleHeartBeat() {
  std::weak_ptr<ChromecastDevice> weak = weak_from_this();
  mainQueue().async([weak] {
    auto self = weak.lock();
    auto controller = self ? self->controller() : nullptr;
    if (!controller) return;
    using Pace = ListedReceiverHeartbeats::Pace;
    const Pace pace = controller->isTheTV(*self)                ? Pace::theTV
                      : self->heartBeatFailureCount_.load() > 0 ? Pace::missedLast
                                                                : Pace::inTurn;
    controller->receivers()->heartbeats()->next(self.get(), pace,
                                                [weak](ListedReceiverHeartbeats::Turn turn) {
                                                  auto device = weak.lock();
                                                  if (device) device->heartBeat(std::move(turn));
                                                  return device != nullptr;
                                                });
  });
}

void ChromecastDevice::probe(const std::string& address, const std::string& uuid, const std::string& name,
                             std::function<void(bool answered)> done) {
  lostReceiverProbeWorkers().performAsync(
      HttpRequest{.url = descriptionURLAt(address),
                  .connectTimeout = kProbeTimeout,
                  .timeout = kProbeTimeout,
                  .maxResponseBytes = kMaxDescriptionBytes},
      [uuid, name, done = std::move(done)](HttpResponse response) {
        const auto device = response.ok() ? parseDescription(response.body) : std::nullopt;
        done(device && describes(*device, uuid, name));
      });
}

void ChromecastDevice::readReceiverAt(const std::string& address, const std::string& uuid,
                                      const std::string& name, std::function<void(ReceiverAt found)> done) {
  HttpClient::performAsync(HttpRequest{.url = descriptionURLAt(address),
                                       .connectTimeout = kDescriptionConnectTimeout,
                                       .timeout = kDescriptionTimeout,
                                       .maxResponseBytes = kMaxDescriptionBytes},
                           [uuid, name, done = std::move(done)](HttpResponse response) {
                             if (!response.transportOk()) return done(ReceiverAt::unanswered);
                             const auto device =
                                 response.ok() ? parseDescription(response.body) : std::nullopt;
                             // One entry or none describes no receiver (applyDescription).
                             if (!device || device->size() <= 1) return done(ReceiverAt::noDescription);
                             done(describes(*device, uuid, name) ? ReceiverAt::itIs : ReceiverAt::another);
                           });
}

std::optional<std::string> ChromecastDevice::toJSon(const Value& object) const {
  auto text = writeJson(object);
  if (!text) CRVNLog(this, "Got an error: the object cannot be written as JSON");
  return text;
}

void ChromecastDevice::sendAppInformationUpdate(Dict appInformation) {
  appInformation.set("action", "appupdate");
  auto text = toJSon(Value(std::move(appInformation)));
  if (!text) return;
  CRVNLog(this, format("Chromecast :: sendAppInformationUpdate : %s", text->c_str()));
  if (auto controller = controller_.lock()) controller->sendAppDetails(*text);
}

void ChromecastDevice::doesNativePlayerSupportAds(BoolCompletion completion) {
  if (completion) completion(true);
}

}  // namespace crvn
