#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceScanner.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/net/LocalSubnets.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

std::shared_ptr<OCDeviceScanner> OCDeviceScanner::init(std::shared_ptr<DispatchQueue> callbackQueue) {
  return std::shared_ptr<OCDeviceScanner>(new OCDeviceScanner(std::move(callbackQueue)));
}

OCDeviceScanner::OCDeviceScanner(std::shared_ptr<DispatchQueue> callbackQueue)
    : callbackQueue_(std::move(callbackQueue)) {}

void OCDeviceScanner::startScan() {
  std::weak_ptr<OCDeviceScanner> weak = weak_from_this();
  uint64_t search = 0;
  {
    std::lock_guard lock(mutex_);
    search = ++search_;
    allForNow_ = false;
    unresolved_.clear();
    toldAllForNow_ = false;
    resolving_.clear();
    toResolve_.clear();
  }
  MdnsBrowser::Listener listener;
  listener.found = [weak](const MdnsService& service) {
    if (auto self = weak.lock()) self->serviceFound(service);
  };
  listener.resolved = [weak](const MdnsService& service, const MdnsAddress& address) {
    if (auto self = weak.lock()) self->serviceResolved(service, address);
  };
  listener.removed = [weak](const MdnsService& service) {
    if (auto self = weak.lock()) self->serviceRemoved(service);
  };
  listener.allForNow = [weak, search] {
    if (auto self = weak.lock()) self->allForNow(search);
  };
  auto browser = MdnsBrowser::create(callbackQueue_, std::move(listener));
  std::shared_ptr<MdnsBrowser> previous;
  {
    // A previous search is replaced; its browser stops with it. The new one
    // is in place before it can find anything.
    std::lock_guard lock(mutex_);
    previous = std::exchange(browser_, browser);
    instances_.clear();
  }
  previous.reset();
  const bool started = browser->browse(kServiceType, "");
  if (!started)
    CRVNLog(this, "WARNING: the search for Cast receivers did not start: " + browser->failureReason());
}

void OCDeviceScanner::stopScan() {
  std::shared_ptr<MdnsBrowser> browser;
  {
    std::lock_guard lock(mutex_);
    browser = std::move(browser_);
  }
  if (browser) browser->stop();
}

void OCDeviceScanner::setIsLocalAddress(std::function<bool(const std::string&)> isLocalAddress) {
  std::lock_guard lock(mutex_);
  isLocalAddress_ = std::move(isLocalAddress);
}

bool OCDeviceScanner::isAnnounced(const std::string& serviceName) const {
  std::lock_guard lock(mutex_);
  return instances_.contains(serviceName);
}

void OCDeviceScanner::addListener(const std::shared_ptr<OCDeviceScannerListener>& listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(listener);
}

void OCDeviceScanner::removeListener(const std::shared_ptr<OCDeviceScannerListener>& listener) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.lock() == listener; });
}

std::vector<std::shared_ptr<OCDeviceScannerListener>> OCDeviceScanner::currentListeners() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<OCDeviceScannerListener>> result;
  for (const auto& entry : listeners_)
    if (auto listener = entry.lock()) result.push_back(listener);
  return result;
}

// Announcements reach the scanner through the mDNS daemon, which does not
// say who sent them: what they make the program do and log, it does for a
// stranger, whatever address they name.
void OCDeviceScanner::serviceFound(const MdnsService& service) {
  const PeerLogScope peer(PeerLogScope::UnknownSender{});
  uint64_t found = 0;
  {
    std::lock_guard lock(mutex_);
    found = instances_[service.name][{service.interfaceIndex, service.protocol}] = ++lastFound_;
    if (browser_) unresolved_.try_emplace(service.name, 0);
  }
  resolve(found, service);
}

Duration OCDeviceScanner::resolveRetryDelay(int timedOut) {
  return std::min<Duration>(kResolveRetryDelay * (int64_t(1) << std::clamp(timedOut - 1, 0, 6)),
                            kMaxResolveRetryDelay);
}

bool OCDeviceScanner::stillUnresolved(uint64_t found, const MdnsService& service) const {
  auto instances = instances_.find(service.name);
  if (instances == instances_.end() || !unresolved_.contains(service.name)) return false;
  auto instance = instances->second.find({service.interfaceIndex, service.protocol});
  return instance != instances->second.end() && instance->second == found;
}

void OCDeviceScanner::resolve(uint64_t found, const MdnsService& service) {
  std::shared_ptr<MdnsBrowser> browser;
  {
    std::lock_guard lock(mutex_);
    if (!browser_ || !stillUnresolved(found, service) || resolving_.contains(found)) return;
    if (resolving_.size() >= kResolutionsAtOnce) {
      toResolve_.emplace_back(found, service);
      return;
    }
    resolving_.insert(found);
    browser = browser_;
  }
  browser->resolve(service, kResolveTimeout);
  std::weak_ptr<OCDeviceScanner> weak = weak_from_this();
  callbackQueue_->after(kResolveTimeout, [weak, found, service] {
    if (auto self = weak.lock()) self->resolutionTimedOut(found, service);
  });
}

// A service that was found and does not resolve (its host's address record
// lost, or late) is not found again unless it is announced anew: it is
// resolved again, ever later, for as long as it is announced.
void OCDeviceScanner::resolutionDone(uint64_t found) {
  for (;;) {
    std::pair<uint64_t, MdnsService> next;
    {
      std::lock_guard lock(mutex_);
      resolving_.erase(found);
      found = 0;
      if (toResolve_.empty() || resolving_.size() >= kResolutionsAtOnce) return;
      next = std::move(toResolve_.front());
      toResolve_.pop_front();
    }
    resolve(next.first, next.second);
  }
}

void OCDeviceScanner::resolutionTimedOut(uint64_t found, const MdnsService& service) {
  resolutionDone(found);
  Duration delay{};
  {
    std::lock_guard lock(mutex_);
    if (!browser_ || !stillUnresolved(found, service)) return;
    delay = resolveRetryDelay(++unresolved_[service.name]);
  }
  const PeerLogScope peer(PeerLogScope::UnknownSender{});
  if (auto line = notResolved_.refused(format(
          "The Cast receiver service \"%s\" was not resolved within %lld s; it is resolved again",
          service.name.c_str(),
          static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kResolveTimeout).count()))))
    CRVNLog(this, *line);
  std::weak_ptr<OCDeviceScanner> weak = weak_from_this();
  callbackQueue_->after(delay, [weak, found, service] {
    if (auto self = weak.lock()) self->resolve(found, service);
  });
}

void OCDeviceScanner::serviceResolved(const MdnsService& service, const MdnsAddress& address) {
  uint64_t search = 0;
  uint64_t found = 0;
  {
    std::lock_guard lock(mutex_);
    search = search_;
    if (auto instances = instances_.find(service.name); instances != instances_.end())
      if (auto instance = instances->second.find({service.interfaceIndex, service.protocol});
          instance != instances->second.end())
        found = instance->second;
  }
  resolutionDone(found);
  auto device = deviceFromAddress(service.name, address);
  if (!device) {
    resolutionEnded(search, service.name);
    return;
  }
  const PeerLogScope peer(PeerLogScope::UnknownSender{});
  std::function<bool(const std::string&)> isLocalAddress;
  {
    std::lock_guard lock(mutex_);
    isLocalAddress = isLocalAddress_;
  }
  const bool local =
      isLocalAddress ? isLocalAddress(device->ipAddress()) : isOtherHostOnLocalNetwork(device->ipAddress());
  if (!local) {
    if (auto line = notOtherHosts_.refused(
            format("WARNING: ignored a Cast receiver announced at %s, not another host of a local network",
                   device->ipAddress().c_str())))
      CRVNLog(this, *line);
  } else {
    for (const auto& listener : currentListeners()) listener->deviceDidComeOnline(device);
  }
  resolutionEnded(search, service.name);
}

void OCDeviceScanner::serviceRemoved(const MdnsService& service) {
  const PeerLogScope peer(PeerLogScope::UnknownSender{});
  uint64_t search = 0;
  uint64_t gone = 0;
  bool stillFound = false;
  {
    // Still found on another interface: the receiver is still there.
    std::lock_guard lock(mutex_);
    auto found = instances_.find(service.name);
    if (found != instances_.end()) {
      if (auto instance = found->second.find({service.interfaceIndex, service.protocol});
          instance != found->second.end()) {
        gone = instance->second;
        found->second.erase(instance);
      }
      stillFound = !found->second.empty();
      if (!stillFound) instances_.erase(found);
    }
    search = search_;
  }
  // Its resolution, if any, no longer holds a place.
  resolutionDone(gone);
  if (stillFound) return;
  resolutionEnded(search, service.name);
  auto device = std::make_shared<OCDevice>("", 0);
  device->friendlyName = service.name;
  for (const auto& listener : currentListeners()) listener->deviceDidGoOffline(device);
}

void OCDeviceScanner::allForNow(uint64_t search) {
  {
    std::lock_guard lock(mutex_);
    if (search != search_) return;
    allForNow_ = true;
  }
  tellWhenAllFoundForNow(search);
}

void OCDeviceScanner::resolutionEnded(uint64_t search, const std::string& serviceName) {
  {
    std::lock_guard lock(mutex_);
    if (search != search_) return;
    unresolved_.erase(serviceName);
  }
  tellWhenAllFoundForNow(search);
}

void OCDeviceScanner::tellWhenAllFoundForNow(uint64_t search) {
  {
    std::lock_guard lock(mutex_);
    if (search != search_ || !allForNow_ || !unresolved_.empty() || toldAllForNow_) return;
    toldAllForNow_ = true;
  }
  for (const auto& listener : currentListeners()) listener->searchDidFindAllForNow();
}

std::shared_ptr<OCDevice> OCDeviceScanner::deviceFromAddress(const std::string& serviceName,
                                                             const MdnsAddress& address) {
  if (address.family != AF_INET && address.family != AF_INET6) return nullptr;
  char text[46] = {};
  if (!inet_ntop(address.family, address.bytes.data(), text, sizeof text) || address.port == 0)
    return nullptr;
  auto device = std::make_shared<OCDevice>(text, address.port);
  device->friendlyName = serviceName;
  return device;
}

}  // namespace crvn
