#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

class SerialQueue;
class NetlinkMonitor;

inline constexpr char CRVNNetworkingWiFiIPAddressChangedNotification[] = "CRVNNetworkingWiFiIPAddressChangedNotification";
inline constexpr char CRVNNetworkingWiFiAvailabilityChangedNotification[] =
    "CRVNNetworkingWiFiAvailabilityChangedNotification";

// The device layer's network service: the SDK network thread, and the local
// network address a television can reach us at ("Wi-Fi address": the IPv4
// address of the default route's interface, wired or wireless). Polls every
// second and posts the two notifications above on the default centre, on the
// thread that ran the update.
class CRVNNetworking {
 public:
  static constexpr const char* kClassName = "CRVNNetworking";

  static CRVNNetworking& instance();

  void start();
  void stop();
  void reachabilityChanged();
  // Tests only: stopped, with no address known, and a new network thread
  // (in the caller's network namespace) polling on the current clock.
  void resetForTesting();

  std::optional<std::string> wifiIPAddress();
  bool wifiAvailable() const { return _wifiAvailable.load(); }

  // The network thread: a serial queue whose io_context carries the sockets
  // of the proxy, the HLS client and the web-method calls.
  std::shared_ptr<SerialQueue> networkThread() const { return _networkThread; }
  static std::shared_ptr<SerialQueue> networkRunLoop() { return instance().networkThread(); }

  std::optional<std::string> fetchSSIDInfo();
  // The network thread's call stack, handed to the completion on the main
  // queue 5 s after the request.
  static void getNetworkThreadCallstack(std::function<void(std::string)> completion);

  // Runs one address update now (what the 1-second poll does).
  void _updateWifiIPAddress();
  std::string _getNetWorkInfo();

 private:
  CRVNNetworking();
  std::optional<std::string> _findWifiIPAddress();
  // Announces the availability last decided under updateMutex.
  void _updateWifiAvailability();
  bool isReachableThroughLocalNetwork();
  std::string _getWifiPhysicalMode();
  void printActiveEthernetConnectionDetails();
  void postNotification(const char* name);

  std::atomic<bool> _started{false};
  std::shared_ptr<SerialQueue> _networkThread;
  RepeatingTimer addressPoll, infoPoll;
  std::unique_ptr<NetlinkMonitor> _wifiReachability;

  // Updates may run on the network thread, the main queue and getters'
  // threads: one at a time, re-entrantly (an observer may read the address).
  std::recursive_mutex updateMutex;
  mutable std::mutex stateMutex;
  std::optional<std::string> _wifiIPAddress;
  std::string _wifiInterface;  // the interface of _wifiIPAddress
  std::string _loggedEthernetInterface;  // the wired interface the log last named
  std::string _cellIPAdress;
  std::atomic<bool> _wifiAvailable{false};
  bool _decidedWifiAvailable = false;  // under updateMutex
};

}  // namespace crvn
