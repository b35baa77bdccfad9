#include "platform/upnp/PLT_CtrlPoint.h"

#include <strings.h>

#include <algorithm>

#include "platform/dispatch/SerialQueue.h"
#include "platform/net/LocalSubnets.h"
#include "platform/text/PeerLogScope.h"
#include "platform/upnp/AsioSsdpTransport.h"

namespace crvn {

namespace {

constexpr const char* kRendererPrefix = "urn:schemas-upnp-org:device:MediaRenderer:";
constexpr const char* kRokuPrefix = "urn:roku-com:device:player";
constexpr const char* kRoku10Prefix = "urn:roku-com:device:player:1-0";
constexpr const char* kDialPrefix = "urn:dial-multiscreen-org:device:dial";
constexpr const char* kDialTarget = "urn:dial-multiscreen-org:device:dial:1";

bool equalsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The "%199[^:]::%199s" split of a USN tail: the uuid part and the search
// target part, or none.
std::optional<std::pair<std::string, std::string>> splitUsn(const std::string& tail) {
  size_t colon = 0;
  while (colon < tail.size() && tail[colon] != ':') ++colon;
  if (colon == 0 || colon > 199) return std::nullopt;
  if (tail.compare(colon, 2, "::") != 0) return std::nullopt;
  size_t start = colon + 2;
  while (start < tail.size() && std::isspace(static_cast<unsigned char>(tail[start]))) ++start;
  size_t end = start;
  while (end < tail.size() && end - start < 199 && !std::isspace(static_cast<unsigned char>(tail[end])))
    ++end;
  if (end == start) return std::nullopt;
  return std::make_pair(tail.substr(0, colon), tail.substr(start, end - start));
}

Duration leaseFrom(const SsdpPacket& packet) {
  auto cacheControl = packet.header("CACHE-CONTROL");
  auto seconds = cacheControl ? ssdpMaxAge(*cacheControl) : std::nullopt;
  if (!seconds) return PLT_Constants::kDefaultDeviceLease;
  return std::clamp<Duration>(std::chrono::seconds(*seconds), PLT_Constants::kMinDeviceLease,
                              PLT_Constants::kLongestAnnouncedLease);
}

// The uuid of an announcement's USN: after "uuid:" up to "::".
std::string uuidOfUsn(const std::string& usn) {
  if (usn.size() < 5 || strncasecmp(usn.data(), "uuid:", 5) != 0) return {};
  std::string uuid = usn.substr(5);
  const size_t separator = uuid.find("::");
  if (separator != std::string::npos) uuid.erase(separator);
  return uuid;
}

bool isRendererRoot(const std::string& type) {
  return type.compare(0, 42, kRendererPrefix) == 0 || type.compare(0, 26, kRokuPrefix) == 0 ||
         type.compare(0, 36, kDialPrefix) == 0;
}

// Whether an announcement of that NT may introduce a new device: one of the
// kinds the program uses (every device also announces itself as a root).
bool announcesAUsedKind(const std::string& nt) {
  return equalsNoCase(nt, "upnp:rootdevice") || equalsNoCase(nt, "roku:ecp") ||
         startsWith(nt, kRendererPrefix) || startsWith(nt, kDialPrefix) ||
         startsWith(nt, "urn:dial-multiscreen-org:service:dial:");
}

// The services whose descriptions the program reads: the AVTransport,
// ConnectionManager and RenderingControl of a media renderer (the first of
// each, as the media controller takes them), and those of a Roku player or
// DIAL device, whose answers tell that it is there.
std::vector<std::pair<PLT_DeviceDataReference, std::shared_ptr<PLT_Service>>> usedServices(
    const PLT_DeviceDataReference& root) {
  std::vector<std::pair<PLT_DeviceDataReference, std::shared_ptr<PLT_Service>>> used;
  for (const auto& device : root->AllDevices()) {
    const std::string& type = device->GetType();
    if (startsWith(type, kRokuPrefix) || startsWith(type, kDialPrefix)) {
      for (const auto& service : device->GetServices()) used.emplace_back(device, service);
    } else if (startsWith(type, "urn:schemas-upnp-org:device:MediaRenderer")) {
      for (const char* pattern :
           {"urn:schemas-upnp-org:service:AVTransport:*", "urn:schemas-upnp-org:service:ConnectionManager:*",
            "urn:schemas-upnp-org:service:RenderingControl:*"})
        if (auto service = device->FindServiceByType(pattern)) used.emplace_back(device, service);
    }
  }
  return used;
}

// Whether a device of the root is one the media controller takes: a Roku
// player, a DIAL device, or a media renderer with its ConnectionManager and
// RenderingControl.
bool offersAUsedService(const PLT_DeviceDataReference& root) {
  for (const auto& device : root->AllDevices()) {
    const std::string& type = device->GetType();
    if (startsWith(type, kRokuPrefix) || startsWith(type, kDialPrefix)) return true;
    if (startsWith(type, "urn:schemas-upnp-org:device:MediaRenderer") &&
        device->FindServiceByType("urn:schemas-upnp-org:service:ConnectionManager:*") &&
        device->FindServiceByType("urn:schemas-upnp-org:service:RenderingControl:*"))
      return true;
  }
  return false;
}

// A description on a thread of its own, which cancelling ends at once: a
// host that never answers holds none of the shared HTTP workers that
// actions use.
HttpStreamHandle fetchOnOwnThread(HttpRequest request, std::function<void(HttpResponse)> done) {
  struct Transfer {
    std::string body;
    bool tooLarge = false;
  };
  auto transfer = std::make_shared<Transfer>();
  const size_t maxBytes = request.maxResponseBytes;
  HttpStreamRequest streamed;
  streamed.request = std::move(request);
  streamed.onBody = [transfer, maxBytes](std::string_view bytes) {
    if (transfer->body.size() + bytes.size() > maxBytes) {
      transfer->tooLarge = true;
      return false;
    }
    transfer->body.append(bytes);
    return true;
  };
  streamed.onComplete = [transfer, done = std::move(done)](HttpStreamResult result) {
    HttpResponse response;
    if (transfer->tooLarge) {
      response.error = "response too large";
      response.errorKind = HttpErrorKind::TooLarge;
    } else if (result.cancelled || !result.error.empty() || result.status == 0) {
      response.error = result.cancelled ? "cancelled" : result.error.empty() ? "no answer" : result.error;
      response.errorKind = result.errorKind == HttpErrorKind::None ? HttpErrorKind::Other : result.errorKind;
    } else {
      response.status = result.status;
      response.headers = std::move(result.headers);
      response.body = std::move(transfer->body);
    }
    done(std::move(response));
  };
  return HttpClient::stream(std::move(streamed));
}

}  // namespace

std::shared_ptr<PLT_CtrlPoint> PLT_CtrlPoint::Create(Environment environment) {
  if (!environment.queue) environment.queue = SerialQueue::create("PLT_CtrlPoint");
  auto serial = std::dynamic_pointer_cast<SerialQueue>(environment.queue);
  if (!environment.openTransport && serial) {
    environment.openTransport = [serial](const std::string& lanAddress) -> std::shared_ptr<SsdpTransport> {
      return AsioSsdpTransport::open(serial, lanAddress, nullptr);
    };
  }
  if (!environment.describe && environment.fetch) {
    environment.describe = [fetch = environment.fetch](HttpRequest request,
                                                       std::function<void(HttpResponse)> done) {
      fetch(std::move(request), std::move(done));
      return HttpStreamHandle();
    };
  }
  if (!environment.describe) environment.describe = &fetchOnOwnThread;
  if (!environment.fetch) environment.fetch = &HttpClient::performAsync;
  if (!environment.isLocalAddress)
    environment.isLocalAddress = [](const std::string& address) { return isOnLocalNetwork(address); };
  std::shared_ptr<PLT_CtrlPoint> point(new PLT_CtrlPoint(std::move(environment)));
  std::weak_ptr<PLT_CtrlPoint> weak = point;
  point->fetchQueue_ = DescriptionFetchQueue::create(
      point->env_.queue,
      {.fetches = PLT_Constants::kMaxDescriptionFetches,
       .fetchesPerHost = PLT_Constants::kMaxDescriptionFetchesPerHost,
       .fetchesToFailedHosts = PLT_Constants::kMaxDescriptionFetchesToFailedHosts,
       .newDevices = PLT_Constants::kMaxPendingDescriptions,
       .burst = PLT_Constants::kDescriptionBurst,
       .interval = PLT_Constants::kDescriptionInterval,
       .hosts = PLT_Constants::kMaxDescriptionHosts,
       .firstTryTimeout = Duration::zero()},
      point->env_.describe, [weak] {
        DescriptionFetchQueue::Roots known;
        if (auto self = weak.lock())
          for (const auto& root : self->roots_) ++known[root->GetDescriptionUrl().host];
        return known;
      });
  return point;
}

PLT_CtrlPoint::PLT_CtrlPoint(Environment environment) : env_(std::move(environment)) {}

PLT_CtrlPoint::~PLT_CtrlPoint() {
  if (transport_) transport_->close();
  for (auto& [uuid, lease] : leases_) lease.cancel();
}

NPT_Result PLT_CtrlPoint::SetUserAgent(std::string userAgent) {
  PLT_Constants::SetDefaultUserAgent(std::move(userAgent));
  return NPT_SUCCESS;
}

std::string PLT_CtrlPoint::GetUserAgent() { return PLT_Constants::GetDefaultUserAgent(); }

void PLT_CtrlPoint::SetLogger(Logger logger) {
  std::lock_guard lock(configMutex_);
  logger_ = std::move(logger);
}

void PLT_CtrlPoint::log(const std::string& message) const {
  Logger logger;
  {
    std::lock_guard lock(configMutex_);
    logger = logger_;
  }
  if (logger) logger(message);
}

void PLT_CtrlPoint::AddListener(std::weak_ptr<PLT_CtrlPointListener> listener) {
  std::lock_guard lock(configMutex_);
  listeners_.push_back(std::move(listener));
}

std::vector<std::shared_ptr<PLT_CtrlPointListener>> PLT_CtrlPoint::listeners() const {
  std::vector<std::shared_ptr<PLT_CtrlPointListener>> alive;
  std::lock_guard lock(configMutex_);
  for (const auto& weak : listeners_)
    if (auto listener = weak.lock()) alive.push_back(std::move(listener));
  return alive;
}

void PLT_CtrlPoint::onQueue(std::function<void()> work) {
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  env_.queue->async([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work();
  });
}

void PLT_CtrlPoint::syncOnQueue(const std::function<void()>& work) {
  if (env_.queue->isCurrent())
    work();
  else
    env_.queue->sync(work);
}

NPT_Result PLT_CtrlPoint::Start() {
  // The announcement listener opens with the start; a later search reopens
  // it when the LAN address has changed.
  syncOnQueue([this] {
    started_ = true;
    ensureTransport();
  });
  return NPT_SUCCESS;
}

NPT_Result PLT_CtrlPoint::Stop() {
  syncOnQueue([this] {
    started_ = false;
    if (transport_) transport_->close();
    transport_.reset();
    for (auto& [uuid, lease] : leases_) lease.cancel();
    leases_.clear();
  });
  return NPT_SUCCESS;
}

bool PLT_CtrlPoint::ensureTransport() {
  const auto lanAddress = env_.lanAddress ? env_.lanAddress() : std::nullopt;
  if (!lanAddress || lanAddress->empty()) {
    if (transport_) transport_->close();
    transport_.reset();
    log("No local network address: no SSDP search");
    return false;
  }
  if (transport_ && transport_->localAddress() == *lanAddress) return true;
  if (transport_) transport_->close();
  transport_ = env_.openTransport ? env_.openTransport(*lanAddress) : nullptr;
  if (!transport_) {
    log("Cannot open SSDP sockets on " + *lanAddress);
    return false;
  }
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  transport_->setReceiver([weak](const std::string& datagram, const std::string& from, bool multicast) {
    if (auto self = weak.lock()) self->OnDatagram(datagram, from, multicast);
  });
  return true;
}

NPT_Result PLT_CtrlPoint::Search(std::string target, int mx, Duration initialDelay) {
  auto send = [this, target = std::move(target), mx] {
    if (!started_ || !ensureTransport()) return;
    if (!transport_->sendMulticast(SsdpPacket::mSearch(target, mx, GetUserAgent())))
      log("M-SEARCH for " + target + " could not be sent");
  };
  if (initialDelay > Duration::zero()) {
    std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
    env_.queue->after(initialDelay, [weak, send] {
      if (auto self = weak.lock()) send();
    });
  } else {
    onQueue(send);
  }
  return NPT_SUCCESS;
}

void PLT_CtrlPoint::OnDatagram(const std::string& datagram, const std::string& fromAddress, bool multicast) {
  if (env_.queue->isCurrent())
    handleDatagram(datagram, fromAddress, multicast);
  else
    onQueue([this, datagram, fromAddress, multicast] { handleDatagram(datagram, fromAddress, multicast); });
}

std::optional<std::string> PLT_CtrlPoint::CheckSearchResponse(const SsdpPacket& response) {
  if (!response.isResponse || response.status < 200 || response.status > 299) return std::nullopt;
  const auto st = response.header("st");
  const auto usn = response.header("usn");
  if (!st || !usn || !response.header("ext")) return std::nullopt;
  if (usn->size() < 5) return std::nullopt;
  std::string uuid;
  if (equalsNoCase(*st, "roku:ecp") || equalsNoCase(*st, kDialTarget) || equalsNoCase(*usn, *st)) {
    uuid = usn->substr(5);
  } else {
    auto parts = splitUsn(usn->substr(5));
    if (!parts && usn->size() > 10) parts = splitUsn(usn->substr(10));
    if (!parts || !equalsNoCase(parts->second, *st)) return std::nullopt;
    uuid = parts->first;
  }
  if (uuid.empty()) return std::nullopt;
  return uuid;
}

void PLT_CtrlPoint::handleDatagram(const std::string& datagram, const std::string& fromAddress,
                                   bool multicast) {
  if (!started_) return;
  // A datagram's source address is whatever its sender wrote (the
  // television's, this computer's): what an announcement or a search answer
  // makes the program do and log, it does for a stranger.
  const PeerLogScope peer(PeerLogScope::UnknownSender{});
  auto packet = SsdpPacket::parse(datagram);
  if (!packet) return;
  if (packet->isResponse) {
    if (multicast) return;
    auto uuid = CheckSearchResponse(*packet);
    if (!uuid || ignored_.count(*uuid)) return;
    processAnnouncement(*uuid, packet->header("LOCATION").value_or(""), fromAddress, leaseFrom(*packet));
    return;
  }
  if (packet->method != "NOTIFY") return;
  const std::string nts = packet->header("NTS").value_or("");
  const std::string uuid = uuidOfUsn(packet->header("USN").value_or(""));
  if (uuid.empty() || ignored_.count(uuid)) return;
  if (equalsNoCase(nts, "ssdp:byebye")) {
    if (auto root = findRootHolding(uuid)) {
      // Anyone on the LAN can name a device in a goodbye; only its own host
      // is heard (a device on several interfaces says goodbye on each).
      if (root->GetDescriptionUrl().host != fromAddress) {
        if (auto line = goodbyeRefusals_.refused("Ignoring a goodbye for " + root->GetFriendlyName() + " (" +
                                                 root->GetUUID() + ") from " + fromAddress +
                                                 ": it was described from " + root->GetDescriptionUrl().host))
          log(*line);
        return;
      }
      log("Device " + root->GetFriendlyName() + " (" + root->GetUUID() + ") said goodbye");
      removeRoot(root, true);
    }
  } else if (equalsNoCase(nts, "ssdp:alive")) {
    processAnnouncement(uuid, packet->header("LOCATION").value_or(""), fromAddress, leaseFrom(*packet),
                        announcesAUsedKind(packet->header("NT").value_or("")));
  }
}

bool PLT_CtrlPoint::holdsRoot(const PLT_DeviceDataReference& root) const {
  return std::find(roots_.begin(), roots_.end(), root) != roots_.end();
}

std::function<bool()> PLT_CtrlPoint::whileHeld(const PLT_DeviceDataReference& root) {
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  return [weak, root] {
    auto self = weak.lock();
    return self && self->holdsRoot(root);
  };
}

PLT_DeviceDataReference PLT_CtrlPoint::findRootHolding(const std::string& uuid) const {
  for (const auto& root : roots_)
    if (root->FindDeviceByUUID(uuid)) return root;
  return nullptr;
}

void PLT_CtrlPoint::processAnnouncement(const std::string& uuid, const std::string& location,
                                        const std::string& fromAddress, Duration lease, bool mayDescribe) {
  if (auto root = findRootHolding(uuid)) {
    armLease(root->GetUUID(), lease);
    return;
  }
  if (!mayDescribe || describing_.count(uuid)) return;
  auto url = PLT_HttpUrl::parse(location);
  if (!url) {
    log("Refusing device " + uuid + ": LOCATION \"" + location.substr(0, 200) +
        "\" is not an http URL on an address");
    return;
  }
  if (url->host != fromAddress) {
    log("Refusing device " + uuid + ": LOCATION " + url->host + " is not the sender's address " +
        fromAddress);
    return;
  }
  if (!env_.isLocalAddress(url->host)) {
    log("Refusing device " + uuid + ": " + url->host + " is not on the local network");
    return;
  }
  fetchDescription(*url, uuid, lease);
}

NPT_Result PLT_CtrlPoint::InspectDevice(const std::string& location, const std::string& uuid,
                                        Duration leaseTime) {
  if (uuid.empty()) return NPT_FAILURE;
  auto url = PLT_HttpUrl::parse(location);
  if (!url) return NPT_ERROR_INVALID_SYNTAX;
  onQueue([this, url = *url, uuid, leaseTime] {
    if (findRootHolding(uuid) || describing_.count(uuid)) return;
    if (!env_.isLocalAddress(url.host)) {
      log("Not inspecting " + uuid + ": " + url.host + " is not on the local network");
      return;
    }
    fetchDescription(url, uuid, leaseTime);
  });
  return NPT_SUCCESS;
}

HttpRequest PLT_CtrlPoint::request(std::string method, std::string url, size_t maxBytes,
                                   Duration timeout) const {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = {{"User-Agent", GetUserAgent()}};
  request.connectTimeout = PLT_Constants::kConnectTimeout;
  request.timeout = timeout;
  request.maxResponseBytes = maxBytes;
  return request;
}

HttpRequest PLT_CtrlPoint::descriptionRequest(std::string url, size_t maxBytes) const {
  HttpRequest get = request("GET", std::move(url), maxBytes, PLT_Constants::kDescriptionTimeout);
  get.connectTimeout = PLT_Constants::kDescriptionConnectTimeout;
  return get;
}

void PLT_CtrlPoint::fetchDescription(const PLT_HttpUrl& location, const std::string& uuid, Duration lease) {
  if (rootsOfHost(location.host) >= PLT_Constants::kMaxRootDevicesPerHost) {
    log("Too many UPnP devices on " + location.host + ": not describing " + uuid);
    return;
  }
  if (roots_.size() >= PLT_Constants::kMaxRootDevices && !rootGivingWayTo(location.host, true)) {
    log("Too many UPnP devices: not describing " + uuid);
    return;
  }
  if (!mayDescribeNewDeviceOf(location.host)) return;
  if (!fetchQueue_->makeRoomForNewDevice(location.host)) {
    log("Too many UPnP devices waiting for their descriptions: not describing " + uuid);
    return;
  }
  describing_[uuid] = location.host;
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  // The answer is judged for whom the fetch was asked: a device that an
  // announcement named is refused for a stranger, whatever host answers.
  fetchQueue_->add(
      {.host = location.host,
       .request = descriptionRequest(location.text, PLT_Constants::kMaxDescriptionBytes),
       .newDevice = true,
       .stillWanted = {},
       .done = [weak, location, uuid, lease, asked = PeerLogScope::carried()](HttpResponse response) {
         const PeerLogScope work(asked);
         auto self = weak.lock();
         return self && self->onDescription(location, uuid, lease, std::move(response));
       }});
}

size_t PLT_CtrlPoint::knownRootsOf(const std::string& host) const {
  size_t count = 0;
  for (const auto& root : roots_) count += root->GetDescriptionUrl().host == host;
  return count;
}

size_t PLT_CtrlPoint::rootsOfHost(const std::string& host) const {
  size_t count = knownRootsOf(host);
  for (const auto& [uuid, describedHost] : describing_) count += describedHost == host;
  return count;
}

bool PLT_CtrlPoint::mayDescribeNewDeviceOf(const std::string& host) {
  const TimePoint now = currentClock()->now();
  auto expire = [now](std::deque<TimePoint>& begun) {
    while (!begun.empty() && now - begun.front() >= PLT_Constants::kNewDeviceWindow) begun.pop_front();
  };
  if (newDevicesByHost_.size() > 4 * PLT_Constants::kMaxRootDevices) {
    for (auto entry = newDevicesByHost_.begin(); entry != newDevicesByHost_.end();) {
      expire(entry->second);
      entry = entry->second.empty() ? newDevicesByHost_.erase(entry) : std::next(entry);
    }
  }
  auto& begun = newDevicesByHost_[host];
  expire(begun);
  if (begun.size() >= PLT_Constants::kMaxNewDevicesPerHost) {
    log("Too many new UPnP devices from " + host + ": not describing more for now");
    return false;
  }
  begun.push_back(now);
  return true;
}

PLT_DeviceDataReference PLT_CtrlPoint::rootGivingWayTo(const std::string& host, bool newcomerUsed) const {
  if (newcomerUsed) {
    for (const auto& root : roots_)
      if (!offersAUsedService(root)) return root;
  }
  // Otherwise the newest root of the host holding the most, when that is
  // more than one over the newcomer's host.
  std::map<std::string, size_t> held;
  for (const auto& root : roots_) ++held[root->GetDescriptionUrl().host];
  size_t most = 0;
  for (const auto& [holder, count] : held) most = std::max(most, count);
  const size_t own = held.count(host) ? held.at(host) : 0;
  if (most <= own + 1) return nullptr;
  for (auto root = roots_.rbegin(); root != roots_.rend(); ++root)
    if (held.at((*root)->GetDescriptionUrl().host) == most) return *root;
  return nullptr;
}

// Makes a place among the roots for the new root: there is one, or another
// root gives way.
bool PLT_CtrlPoint::takePlaceFor(const PLT_DeviceDataReference& root) {
  if (roots_.size() < PLT_Constants::kMaxRootDevices) return true;
  auto leaving = rootGivingWayTo(root->GetDescriptionUrl().host, offersAUsedService(root));
  if (!leaving) {
    log("Too many UPnP devices: not adding " + root->GetUUID());
    return false;
  }
  log("The UPnP device table is full: " + leaving->GetFriendlyName() + " (" + leaving->GetUUID() + ") on " +
      leaving->GetDescriptionUrl().host + " gives way to " + root->GetUUID());
  removeRoot(leaving, true);
  return true;
}

bool PLT_CtrlPoint::onDescription(const PLT_HttpUrl& location, const std::string& uuid, Duration lease,
                                  HttpResponse response) {
  describing_.erase(uuid);
  if (!response.transportOk() || response.status != 200) {
    log("No description of " + uuid + " at " + location.text + ": " +
        (response.transportOk() ? "status " + std::to_string(response.status) : response.error));
    return false;
  }
  std::string error;
  PLT_DeviceDataReference root = PLT_DeviceData::SetDescription(location, response.body, &error);
  if (!root) {
    log("Refusing the description of " + uuid + " at " + location.text + ": " + error);
    return false;
  }
  if (auto applicationUrl = response.header("Application-URL")) root->SetApplicationUrl(*applicationUrl);
  if (findRootHolding(root->GetUUID())) {
    armLease(root->GetUUID(), lease);
    return true;
  }
  if (!takePlaceFor(root)) return true;
  roots_.push_back(root);
  armLease(root->GetUUID(), lease);
  const Duration delay = root->GetEmbeddedDevices().empty() ? seconds(0.1) : seconds(1.0);
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  const std::string rootUUID = root->GetUUID();
  env_.queue->after(delay, [weak, rootUUID] {
    if (auto self = weak.lock()) self->fetchNextServiceDescription(rootUUID);
  });
  return true;
}

// Fetches the next service description the program reads, or reports the
// root once it has them all.
void PLT_CtrlPoint::fetchNextServiceDescription(const std::string& rootUUID) {
  auto root = findRootHolding(rootUUID);
  if (!root || root->GetUUID() != rootUUID) return;
  PLT_DeviceDataReference device;
  std::shared_ptr<PLT_Service> service;
  for (const auto& [owner, used] : usedServices(root)) {
    if (used->IsDescriptionFetched()) continue;
    device = owner;
    service = used;
    break;
  }
  if (!service) {
    if (isReady(root)) notifyAdded(root);
    return;
  }
  const size_t read = serviceBytes_[rootUUID];
  if (read >= PLT_Constants::kMaxServiceDescriptionBytesPerRoot) {
    log("The service descriptions of " + root->GetFriendlyName() + " (" + rootUUID + ") are too large");
    removeRoot(root, true);
    return;
  }
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  fetchQueue_->add(
      {.host = root->GetDescriptionUrl().host,
       .request = descriptionRequest(service->GetSCPDURL(),
                                     std::min(PLT_Constants::kMaxServiceDescriptionBytes,
                                              PLT_Constants::kMaxServiceDescriptionBytesPerRoot - read)),
       .newDevice = false,
       .stillWanted = whileHeld(root),
       .done = [weak, rootUUID, service, device](HttpResponse response) {
         auto self = weak.lock();
         return self && self->onServiceDescription(rootUUID, service, device, std::move(response));
       }});
}

std::shared_ptr<PLT_Service> PLT_CtrlPoint::nextUsedService(const PLT_DeviceDataReference& root) const {
  for (const auto& [device, service] : usedServices(root))
    if (!service->IsDescriptionFetched()) return service;
  return nullptr;
}

bool PLT_CtrlPoint::onServiceDescription(const std::string& rootUUID, std::shared_ptr<PLT_Service> service,
                                         PLT_DeviceDataReference device, HttpResponse response) {
  auto root = findRootHolding(rootUUID);
  if (!root || root->GetUUID() != rootUUID) return true;
  // A device that does not answer for its services is dropped, so that it
  // holds no place among the roots until its lease ends.
  if (!response.transportOk()) {
    log("No service description " + service->GetSCPDURL() + " of " + root->GetFriendlyName() + ": " +
        response.error);
    removeRoot(root, true);
    return false;
  }
  serviceBytes_[rootUUID] += response.body.size();
  if (response.status != 200) {
    log("No service description " + service->GetSCPDURL() + ": status " + std::to_string(response.status));
    removeRoot(root, true);
    return false;
  }
  const NPT_Result parsed = service->SetSCPDXML(response.body);
  const bool dial = startsWith(device->GetType(), kDialPrefix);
  if (!dial && NPT_FAILED(parsed)) {
    log("Unreadable service description " + service->GetSCPDURL() + " of " + root->GetFriendlyName());
    removeRoot(root, true);
    return false;
  }
  if (dial && NPT_FAILED(parsed)) {
    // A DIAL device counts as described even by a description that does not parse.
    service->SetSCPDXML("<scpd/>");
  }
  // A DIAL device or Roku player is reported after each answer; the last
  // answer of any root reports it once it is complete.
  if ((dial || startsWith(device->GetType(), kRoku10Prefix)) && nextUsedService(root)) notifyAdded(root);
  fetchNextServiceDescription(rootUUID);
  return true;
}

bool PLT_CtrlPoint::isReady(const PLT_DeviceDataReference& root) const {
  if (root->GetServices().empty() && root->GetEmbeddedDevices().empty()) return false;
  return !nextUsedService(root);
}

void PLT_CtrlPoint::notifyAdded(const PLT_DeviceDataReference& root) {
  for (const auto& device : root->AllDevices())
    for (const auto& listener : listeners()) listener->OnDeviceAdded(device);
}

void PLT_CtrlPoint::removeRoot(PLT_DeviceDataReference root, bool tellListeners) {
  auto at = std::find(roots_.begin(), roots_.end(), root);
  if (at != roots_.end()) roots_.erase(at);
  serviceBytes_.erase(root->GetUUID());
  if (auto lease = leases_.find(root->GetUUID()); lease != leases_.end()) {
    lease->second.cancel();
    leases_.erase(lease);
  }
  if (!tellListeners) return;
  auto devices = root->AllDevices();
  // Embedded devices leave before their root.
  for (auto device = devices.rbegin(); device != devices.rend(); ++device)
    for (const auto& listener : listeners()) listener->OnDeviceRemoved(*device);
}

void PLT_CtrlPoint::armLease(const std::string& rootUUID, Duration lease) {
  if (auto old = leases_.find(rootUUID); old != leases_.end()) old->second.cancel();
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  const Duration held = std::min(lease, PLT_Constants::kMaxDeviceLease);
  // A little slack over the announced age, as the device re-announces just in time.
  leases_[rootUUID] = env_.queue->after(held + held / 10, [weak, rootUUID, lease] {
    auto self = weak.lock();
    if (!self) return;
    auto root = self->findRootHolding(rootUUID);
    if (!root || root->GetUUID() != rootUUID) return;
    if (lease > PLT_Constants::kMaxDeviceLease) {
      self->confirmRoot(root, lease);
      return;
    }
    self->log("Device " + root->GetFriendlyName() + " (" + rootUUID + ") stopped announcing itself");
    self->removeRoot(root, true);
  });
}

// Asks a device whose announced age outlasts the lease for its description
// again: it stays while it answers with itself.
void PLT_CtrlPoint::confirmRoot(const PLT_DeviceDataReference& root, Duration lease) {
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  const PLT_HttpUrl location = root->GetDescriptionUrl();
  fetchQueue_->add({.host = location.host,
                    .request = descriptionRequest(location.text, PLT_Constants::kMaxDescriptionBytes),
                    .newDevice = false,
                    .stillWanted = whileHeld(root),
                    .done = [weak, root, lease](HttpResponse response) {
                      auto self = weak.lock();
                      if (!self || !self->holdsRoot(root)) return true;
                      PLT_DeviceDataReference answer;
                      if (response.transportOk() && response.status == 200)
                        answer =
                            PLT_DeviceData::SetDescription(root->GetDescriptionUrl(), response.body, nullptr);
                      if (answer && answer->GetUUID() == root->GetUUID()) {
                        self->armLease(root->GetUUID(), lease);
                        return true;
                      }
                      self->log("Device " + root->GetFriendlyName() + " (" + root->GetUUID() +
                                ") no longer answers at " + root->GetDescriptionUrl().text);
                      self->removeRoot(root, true);
                      return false;
                    }});
}

NPT_Result PLT_CtrlPoint::RemoveDeviceByReference(PLT_DeviceDataReference device) {
  if (!device) return NPT_FAILURE;
  NPT_Result result = NPT_FAILURE;
  syncOnQueue([&] {
    auto root = device->GetRoot();
    if (root && holdsRoot(root)) {
      removeRoot(root, true);
      result = NPT_SUCCESS;
    }
  });
  return result;
}

NPT_Result PLT_CtrlPoint::RemoveDeviceByUUID(const std::string& uuid, bool returnRoot) {
  NPT_Result result = NPT_FAILURE;
  syncOnQueue([&] {
    for (const auto& root : roots_) {
      PLT_DeviceDataReference taken;
      if (root->GetUUID() == uuid) {
        taken = root;
      } else if (auto found = root->FindDeviceByUUID(uuid)) {
        taken = returnRoot ? root : found;
      }
      if (!taken) continue;
      if (taken == root) {
        removeRoot(root, true);
      } else {
        // An embedded device alone leaves the listeners' lists; its root stays known.
        auto devices = taken->AllDevices();
        for (auto device = devices.rbegin(); device != devices.rend(); ++device)
          for (const auto& listener : listeners()) listener->OnDeviceRemoved(*device);
      }
      result = NPT_SUCCESS;
      return;
    }
  });
  return result;
}

NPT_Result PLT_CtrlPoint::RemoveRendererRootDevices() {
  syncOnQueue([&] {
    std::vector<PLT_DeviceDataReference> all;
    all.swap(roots_);
    serviceBytes_.clear();
    for (const auto& root : all) {
      if (auto lease = leases_.find(root->GetUUID()); lease != leases_.end()) {
        lease->second.cancel();
        leases_.erase(lease);
      }
    }
    for (const auto& root : all)
      if (isRendererRoot(root->GetType())) removeRoot(root, true);
  });
  return NPT_SUCCESS;
}

void PLT_CtrlPoint::IgnoreUUID(std::string uuid) {
  syncOnQueue([&] { ignored_.insert(std::move(uuid)); });
}

std::vector<PLT_DeviceDataReference> PLT_CtrlPoint::GetRootDevices() {
  std::vector<PLT_DeviceDataReference> roots;
  syncOnQueue([&] { roots = roots_; });
  return roots;
}

NPT_Result PLT_CtrlPoint::InvokeAction(std::shared_ptr<PLT_Action> action, PLT_UserData userData) {
  if (!action) return NPT_FAILURE;
  std::weak_ptr<PLT_CtrlPoint> weak = weak_from_this();
  auto queue = env_.queue;
  auto deliver = [weak, queue, action, userData = std::move(userData)](NPT_Result result) {
    queue->async([weak, action, userData, result] {
      auto self = weak.lock();
      if (!self) return;
      for (const auto& listener : self->listeners()) listener->OnActionResponse(result, action, userData);
    });
  };
  const std::string controlURL = action->GetService() ? action->GetService()->GetControlURL() : std::string();
  if (controlURL.empty()) {
    deliver(NPT_FAILURE);
    return NPT_FAILURE;
  }
  HttpRequest post =
      request("POST", controlURL, PLT_Constants::kMaxSoapAnswerBytes, PLT_Constants::kActionTimeout);
  post.headers.emplace_back("Content-Type", "text/xml; charset=\"utf-8\"");
  post.headers.emplace_back("SOAPACTION", action->SoapActionHeader());
  post.body = action->SoapRequestBody();
  env_.fetch(std::move(post), [action, deliver](HttpResponse response) {
    NPT_Result result;
    if (!response.transportOk())
      result = response.error.find("timed out") != std::string::npos ? NPT_ERROR_TIMEOUT : NPT_FAILURE;
    else
      result = action->SetSoapAnswer(response.status, response.body);
    deliver(result);
  });
  return NPT_SUCCESS;
}

}  // namespace crvn
