#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"

#include <execinfo.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/net/Interfaces.h"
#include "platform/net/NetlinkMonitor.h"
#include "platform/net/WifiInfo.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
const char* phyModeName(int mode) {
  switch (mode) {
    case kWifiPhyMode11a: return "802.11a";
    case kWifiPhyMode11b: return "802.11b";
    case kWifiPhyMode11g: return "802.11g";
    case kWifiPhyMode11n: return "802.11n";
    case kWifiPhyMode11ac: return "802.11ac";
    default: return "?unknown mode?";
  }
}
}  // namespace

CRVNNetworking& CRVNNetworking::instance() {
  static auto* networking = new CRVNNetworking();
  return *networking;
}

CRVNNetworking::CRVNNetworking() : _wifiReachability(std::make_unique<NetlinkMonitor>()) {
  CRVNLog(this, "Starting the network thread");
  _networkThread = SerialQueue::create("CorvaneTV Network Thread");
  _networkThread->async([this] { CRVNLog(this, "Network Thread started"); });
  addressPoll.start(_networkThread, seconds(1.0), [this] { _updateWifiIPAddress(); });
  infoPoll.start(_networkThread, seconds(30.0), [this] { _getNetWorkInfo(); });
}

void CRVNNetworking::start() {
  if (_started.exchange(true)) return;
  _updateWifiIPAddress();
  // The details may wait for a reverse name lookup: never on the starting thread.
  _networkThread->async([this] { _getNetWorkInfo(); });
  // Address and link changes reach the main queue, as reachability changes do.
  _wifiReachability->start([this] { mainQueue().async([this] { reachabilityChanged(); }); });
}

void CRVNNetworking::stop() {
  if (!_started.exchange(false)) return;
  NotificationCenter::defaultCenter().removeObserver(this);
  _wifiReachability->stop();
}

void CRVNNetworking::resetForTesting() {
  stop();
  addressPoll.stop();
  infoPoll.stop();
  // A poll already under way finishes before the state is cleared. A thread
  // keeps the network namespace it was started in: the test's namespace gets
  // a network thread of its own.
  _networkThread->sync([] {});
  _networkThread = SerialQueue::create("CorvaneTV Network Thread");
  {
    std::lock_guard serial(updateMutex);
    std::lock_guard lock(stateMutex);
    _wifiIPAddress.reset();
    _wifiInterface.clear();
    _loggedEthernetInterface.clear();
    _cellIPAdress.clear();
    _decidedWifiAvailable = false;
    _wifiAvailable = false;
  }
  addressPoll.start(_networkThread, seconds(1.0), [this] { _updateWifiIPAddress(); });
  infoPoll.start(_networkThread, seconds(30.0), [this] { _getNetWorkInfo(); });
}

void CRVNNetworking::reachabilityChanged() {
  _updateWifiIPAddress();
  _networkThread->async([this] { _getNetWorkInfo(); });
}

std::optional<std::string> CRVNNetworking::wifiIPAddress() {
  bool known;
  {
    std::lock_guard lock(stateMutex);
    known = _wifiIPAddress.has_value();
  }
  if (!known) {
    _updateWifiIPAddress();
    _networkThread->async([this] { _getNetWorkInfo(); });
  }
  std::lock_guard lock(stateMutex);
  return _wifiIPAddress;
}

std::optional<std::string> CRVNNetworking::_findWifiIPAddress() {
  std::vector<InterfaceAddress> skipped;
  auto choice = findLocalNetworkAddress(&skipped);
  std::optional<std::string> stored;
  {
    std::lock_guard lock(stateMutex);
    stored = _wifiIPAddress;
  }
  for (const auto& linkLocal : skipped) {
    CRVNLog(this, format("Found WiFi network interface %s with self assigned ip %s. Skipping....",
                         linkLocal.name.c_str(), linkLocal.ipv4.c_str()));
  }
  if (!choice) return std::nullopt;
  if (choice->ipv4 != stored) {
    auto ssid = choice->wireless ? readWifiDetails(choice->interface) : std::nullopt;
    if (ssid && !ssid->ssid.empty())
      CRVNLog(this, format("Found WiFi network interface %s with ip %s network SSID \"%s\"", choice->interface.c_str(),
                           choice->ipv4.c_str(), ssid->ssid.c_str()));
    else
      CRVNLog(this, format("Found Wired ethernet network interface \"%s\" with ip \"%s\"", choice->interface.c_str(),
                           choice->ipv4.c_str()));
  }
  std::lock_guard lock(stateMutex);
  _wifiInterface = choice->interface;
  return choice->ipv4;
}

void CRVNNetworking::_updateWifiIPAddress() {
  bool addressChanged = false;
  bool availabilityChanged = false;
  {
    std::lock_guard serial(updateMutex);
    const auto address = _findWifiIPAddress();
    if (address) {
      std::lock_guard lock(stateMutex);
      addressChanged = _wifiIPAddress != address;
      if (addressChanged) _wifiIPAddress = address;
    }
    if (_decidedWifiAvailable != address.has_value()) {
      _decidedWifiAvailable = address.has_value();
      availabilityChanged = true;
    }
  }
  // Observers may wait for the main queue while the main queue waits for this
  // lock (a poll and a link change at once): notify without holding it.
  if (addressChanged) postNotification(CRVNNetworkingWiFiIPAddressChangedNotification);
  if (availabilityChanged) _updateWifiAvailability();
}

void CRVNNetworking::_updateWifiAvailability() {
  // Observers of the address notification still read the old availability.
  postNotification(CRVNNetworkingWiFiIPAddressChangedNotification);
  {
    // The latest decision wins when two updates notify at once.
    std::lock_guard serial(updateMutex);
    _wifiAvailable.store(_decidedWifiAvailable);
  }
  postNotification(CRVNNetworkingWiFiAvailabilityChangedNotification);
}

void CRVNNetworking::postNotification(const char* name) {
  NotificationCenter::defaultCenter().post(Notification(name, this));
}

bool CRVNNetworking::isReachableThroughLocalNetwork() {
  std::lock_guard lock(stateMutex);
  return _wifiAvailable.load() && _wifiIPAddress.has_value();
}

std::string CRVNNetworking::_getNetWorkInfo() {
  if (!isReachableThroughLocalNetwork()) {
    {
      std::lock_guard lock(stateMutex);
      _loggedEthernetInterface.clear();
    }
    CRVNLog(this, "Connection not found");
    return "not found";
  }
  return _getWifiPhysicalMode();
}

std::optional<std::string> CRVNNetworking::fetchSSIDInfo() {
  if (!isReachableThroughLocalNetwork()) return std::nullopt;
  std::string interface;
  {
    std::lock_guard lock(stateMutex);
    interface = _wifiInterface;
  }
  auto details = readWifiDetails(interface);
  if (!details || details->ssid.empty()) return std::nullopt;
  return details->ssid;
}

std::string CRVNNetworking::_getWifiPhysicalMode() {
  std::string interface;
  {
    std::lock_guard lock(stateMutex);
    interface = _wifiInterface;
  }
  auto details = readWifiDetails(interface);
  if (!details || details->txBitrateMbps == 0) {
    // Told when the wired interface changes, not on every 30-second poll.
    bool changed;
    {
      std::lock_guard lock(stateMutex);
      changed = !interface.empty() && interface != _loggedEthernetInterface;
      if (changed) _loggedEthernetInterface = interface;
    }
    if (changed) {
      CRVNLog(this, format("Found ethernet network interface \"%s\"", interface.c_str()));
      printActiveEthernetConnectionDetails();
    }
    return "";
  }
  {
    std::lock_guard lock(stateMutex);
    _loggedEthernetInterface.clear();
  }
  const char* mode = phyModeName(details->phyMode);
  CRVNLog(this, format("Found WiFi network interface with transmission rate %d Mbps, physical mode \"%s\" SSID \"%s\"",
                       details->txBitrateMbps, mode, details->ssid.c_str()));
  return mode;
}

void CRVNNetworking::printActiveEthernetConnectionDetails() {
  std::vector<InterfaceAddress> skipped;
  auto choice = findLocalNetworkAddress(&skipped);
  for (const auto& linkLocal : skipped) {
    CRVNLog(this, format("Found Wired network interface %s with self assigned ipAddress %s. Skipping....",
                         linkLocal.name.c_str(), linkLocal.ipv4.c_str()));
  }
  if (!choice) return;
  // The machine's own name: a reverse lookup of the address would wait on
  // the name service and stall the network thread's address poll with it.
  char host[HOST_NAME_MAX + 1] = "";
  if (gethostname(host, sizeof host) != 0) {
    CRVNLog(this, format("error in getnameinfo: %d\n", errno));
    host[0] = '\0';
  }
  CRVNLog(this, format("Found Wired ethernet network interface \"%s\" with ipAddress \"%s\" network hostname \"%s\"",
                       choice->interface.c_str(), choice->ipv4.c_str(), host));
}

void CRVNNetworking::getNetworkThreadCallstack(std::function<void(std::string)> completion) {
  // The stack is taken by a task on the network thread itself, never from a
  // signal handler: what it shows is that thread's run loop, when it gets free.
  auto text = std::make_shared<std::string>();
  instance().networkThread()->async([text] {
    void* frames[128];
    int count = backtrace(frames, 128);
    char** symbols = backtrace_symbols(frames, count);
    for (int i = 0; symbols && i < count; ++i) *text += std::string(symbols[i]) + "\n";
    free(symbols);
  });
  mainQueue().after(seconds(5.0), [text, completion = std::move(completion)] {
    instance().networkThread()->sync([] {});  // the capture has finished
    completion(*text);
  });
}

}  // namespace crvn
