#include "corvanetvsdk/tvapps/SSDPDiscoveryProvider.h"

#include <pugixml.hpp>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/net/LocalSubnets.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"
#include "platform/upnp/AsioSsdpTransport.h"
#include "platform/upnp/PLT_HttpUrl.h"
#include "platform/upnp/SsdpPacket.h"

namespace crvn {

namespace {

Dict elementDict(const pugi::xml_node& node) {
  Dict dict;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) dict.set(child.name(), Value(Dict{{"text", Value(child.text().get())}}));
  return dict;
}

void appendServices(const pugi::xml_node& device, Array& list) {
  for (pugi::xml_node service : device.child("serviceList").children("service")) list.push_back(Value(elementDict(service)));
}

}  // namespace

std::shared_ptr<SSDPDiscoveryProvider> SSDPDiscoveryProvider::create() { return create(Environment()); }

std::shared_ptr<SSDPDiscoveryProvider> SSDPDiscoveryProvider::create(Environment environment) {
  if (!environment.queue) environment.queue = SerialQueue::create("SSDPDiscoveryProvider");
  auto serial = std::dynamic_pointer_cast<SerialQueue>(environment.queue);
  if (!environment.openTransport && serial)
    environment.openTransport = [serial](const std::string& lanAddress) -> std::shared_ptr<SsdpTransport> {
      return AsioSsdpTransport::open(serial, lanAddress, nullptr);
    };
  if (!environment.fetch) environment.fetch = &HttpClient::performAsync;
  if (!environment.lanAddress) environment.lanAddress = [] { return CRVNNetworking::instance().wifiIPAddress(); };
  if (!environment.isLocalAddress)
    environment.isLocalAddress = [](const std::string& address) { return isOnLocalNetwork(address); };
  return std::shared_ptr<SSDPDiscoveryProvider>(new SSDPDiscoveryProvider(std::move(environment)));
}

SSDPDiscoveryProvider::SSDPDiscoveryProvider(Environment environment) : env_(std::move(environment)) {}

SSDPDiscoveryProvider::~SSDPDiscoveryProvider() {
  refreshTimer.stop();
  for (auto& send : delayedSends_) send.cancel();
  if (transport_) transport_->close();
}

void SSDPDiscoveryProvider::setDelegate(std::weak_ptr<DiscoveryProviderDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void SSDPDiscoveryProvider::startDiscovery() {
  if (isRunning_) return;
  isRunning_ = true;
  start();
}

void SSDPDiscoveryProvider::start() {
  if (refreshTimer.isRunning()) return;
  std::weak_ptr<SSDPDiscoveryProvider> weak = weak_from_this();
  refreshTimer.start(env_.queue, kSearchInterval, [weak] {
    if (auto self = weak.lock()) self->sendSearchRequests(true);
  });
  env_.queue->async([weak] {
    if (auto self = weak.lock()) self->sendSearchRequests(false);
  });
}

void SSDPDiscoveryProvider::stopDiscovery() {
  std::weak_ptr<SSDPDiscoveryProvider> weak = weak_from_this();
  isRunning_ = false;
  refreshTimer.stop();
  env_.queue->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    for (auto& send : self->delayedSends_) send.cancel();
    self->delayedSends_.clear();
    if (self->transport_) self->transport_->close();
    self->transport_ = nullptr;
    ++self->generation_;
    std::lock_guard lock(self->servicesMutex_);
    self->foundServices.clear();
    self->helloDevices.clear();
  });
}

std::vector<std::string> SSDPDiscoveryProvider::serviceIdsForFilter(const std::string& filter) {
  if (filter == serviceFilter) return {serviceId};
  return {};
}

double SSDPDiscoveryProvider::nowSeconds() const {
  return std::chrono::duration<double>(currentClock()->now()).count();
}

void SSDPDiscoveryProvider::sendSearchRequests(bool killInactiveDevices) {
  if (!isRunning_) return;
  if (!transport_) {
    const auto lanAddress = env_.lanAddress ? env_.lanAddress() : std::nullopt;
    if (!lanAddress || lanAddress->empty() || !env_.openTransport) return;
    transport_ = env_.openTransport(*lanAddress);
    if (!transport_) return;
    std::weak_ptr<SSDPDiscoveryProvider> weak = weak_from_this();
    transport_->setReceiver([weak](const std::string& datagram, const std::string& from, bool) {
      if (auto self = weak.lock()) self->handleDatagram(datagram, from);
    });
  }
  // HOST, MAN, MX and ST in this order; the user agent lookup answers nothing.
  const std::string datagram = std::string("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n") +
                               "MAN: \"ssdp:discover\"\r\nMX: 5\r\nST: " + serviceFilter + "\r\n\r\n";
  transport_->sendMulticast(datagram);
  transport_->sendMulticast(datagram);
  std::erase_if(delayedSends_, [](const Cancelable& send) { return send.isCancelled(); });
  std::weak_ptr<SSDPDiscoveryProvider> weak = weak_from_this();
  for (double delay : {1.0, 1.0, 2.0, 2.0}) {
    delayedSends_.push_back(env_.queue->after(seconds(delay), [weak, datagram] {
      if (auto self = weak.lock(); self && self->transport_) self->transport_->sendMulticast(datagram);
    }));
  }
  if (delayedSends_.size() > 16) delayedSends_.erase(delayedSends_.begin(), delayedSends_.end() - 8);
  if (!killInactiveDevices) return;
  // A television that answered none of the last six search cycles is gone,
  // even when it never said byebye.
  const double cutoff = nowSeconds() - kInactiveAfterSeconds;
  std::vector<WebOSFoundService> lost;
  {
    std::lock_guard lock(servicesMutex_);
    for (auto it = foundServices.begin(); it != foundServices.end();) {
      if (it->second.lastSighting < cutoff) {
        lost.push_back(it->second);
        it = foundServices.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& service : lost) notifyDelegateOfLostService(service);
}

std::string SSDPDiscoveryProvider::uuidFromUSN(const std::string& usn) {
  if (usn.size() <= 5) return {};
  const size_t start = usn.find("uuid:");
  const size_t end = usn.rfind("::");
  if (start != std::string::npos && end != std::string::npos && end >= start + 5)
    return usn.substr(start + 5, end - start - 5);
  return usn.substr(5);
}

void SSDPDiscoveryProvider::handleDatagram(const std::string& datagram, const std::string& fromAddress) {
  // Any host can write any source address (the television's too): what a
  // datagram makes the program do and log, it does for a stranger.
  const PeerLogScope peer(PeerLogScope::UnknownSender{});
  auto packet = SsdpPacket::parse(datagram);
  if (!packet) return;
  const bool notify = !packet->isResponse && packet->method == "NOTIFY";
  if (!packet->isResponse && !notify) return;  // other control points' searches
  if (packet->isResponse && packet->status != 200) return;
  const std::string type = packet->header(notify ? "NT" : "ST").value_or("");
  if (type != serviceFilter) return;
  const std::string uuid = uuidFromUSN(packet->header("USN").value_or(""));
  if (uuid.empty()) return;
  if (notify && packet->header("NTS").value_or("") == "ssdp:byebye") {
    std::optional<WebOSFoundService> lost;
    {
      std::lock_guard lock(servicesMutex_);
      if (auto it = foundServices.find(uuid); it != foundServices.end()) {
        lost = it->second;
        foundServices.erase(it);
      }
    }
    if (lost) notifyDelegateOfLostService(*lost);
    return;
  }
  const std::string location = packet->header("LOCATION").value_or("");
  if (location.empty()) return;
  {
    std::lock_guard lock(servicesMutex_);
    if (auto it = foundServices.find(uuid); it != foundServices.end()) {
      it->second.lastSighting = nowSeconds();
      return;
    }
    if (helloDevices.count(uuid)) return;
    if (foundServices.size() + helloDevices.size() >= kMaxTelevisions) return;
    // The same rules as the UPnP search: an http URL on the sender's own, local address.
    auto url = PLT_HttpUrl::parse(location);
    if (!url || url->host != fromAddress || !env_.isLocalAddress(url->host)) {
      CRVNLog(this, format("Refusing webOS television %s: LOCATION is not an http URL on the sender's local address",
                           uuid.c_str()));
      return;
    }
    WebOSFoundService service;
    service.uuid = uuid;
    service.type = type;
    service.address = fromAddress;
    service.port = 3001;
    service.serviceId = serviceId;
    service.lastSighting = nowSeconds();
    helloDevices[uuid] = service;
  }
  getLocationData(location, uuid, type);
}

void SSDPDiscoveryProvider::getLocationData(const std::string& location, const std::string& uuid,
                                            const std::string& /*type*/) {
  HttpRequest request;
  request.url = location;
  request.connectTimeout = std::chrono::seconds(5);
  request.timeout = std::chrono::seconds(10);
  request.maxResponseBytes = kMaxDescriptionBytes;
  std::weak_ptr<SSDPDiscoveryProvider> weak = weak_from_this();
  auto queue = env_.queue;
  const uint64_t generation = generation_;
  // The answer is taken for whom the fetch was asked: the television an
  // announcement named is found for a stranger.
  env_.fetch(std::move(request), [weak, queue, uuid, location, generation,
                                  asked = PeerLogScope::carried()](HttpResponse response) {
    queue->async([weak, uuid, location, generation, asked, response = std::move(response)]() mutable {
      const PeerLogScope work(asked);
      auto self = weak.lock();
      if (self && self->generation_ == generation) self->onDescription(uuid, std::move(response), location);
    });
  });
}

Array SSDPDiscoveryProvider::serviceListForDevice(const std::string& descriptionXml) {
  Array list;
  pugi::xml_document document;
  if (!document.load_buffer(descriptionXml.data(), descriptionXml.size())) return list;
  pugi::xml_node root = document.child("root").child("device");
  appendServices(root, list);
  for (pugi::xml_node embedded : root.child("deviceList").children("device")) appendServices(embedded, list);
  return list;
}

void SSDPDiscoveryProvider::onDescription(const std::string& uuid, HttpResponse response, const std::string& url) {
  std::optional<WebOSFoundService> found;
  pugi::xml_document document;
  const bool parsed = response.ok() && !response.body.empty() &&
                      document.load_buffer(response.body.data(), response.body.size());
  pugi::xml_node device = parsed ? document.child("root").child("device") : pugi::xml_node();
  {
    std::lock_guard lock(servicesMutex_);
    auto it = helloDevices.find(uuid);
    if (device && it != helloDevices.end()) {
      WebOSFoundService service = it->second;
      service.friendlyName = device.child("friendlyName").text().get();
      service.modelName = device.child("modelName").text().get();
      service.modelNumber = device.child("modelNumber").text().get();
      service.modelDescription = device.child("modelDescription").text().get();
      service.manufacturer = device.child("manufacturer").text().get();
      service.descriptionText = response.body;
      service.serviceList = serviceListForDevice(response.body);
      service.commandURL = url;
      for (const auto& [name, value] : response.headers) service.responseHeaders.set(name, Value(value));
      foundServices[uuid] = service;
      found = service;
    }
    helloDevices.erase(uuid);
  }
  if (!found) return;
  if (auto delegate = delegate_.lock()) delegate->didFindWebOSService(*found);
}

void SSDPDiscoveryProvider::notifyDelegateOfLostService(const WebOSFoundService& service) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  for (const auto& id : serviceIdsForFilter(service.type)) {
    WebOSFoundService copy = service;
    copy.serviceId = id;
    delegate->didLoseWebOSService(copy);
  }
}

}  // namespace crvn
