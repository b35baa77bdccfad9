#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceScannerListener.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/mdns/MdnsBrowser.h"
#include "platform/text/RefusalLog.h"

namespace crvn {

// Finds Cast receivers by DNS service discovery ("_googlecast._tcp." in the
// default domain), resolves each service it finds and reports it online as
// an OCDevice; a service is reported offline once it is gone from every
// interface it was found on. A service whose resolution times out is
// resolved again, later each time, until it resolves or is gone. At most
// kResolutionsAtOnce resolutions run at once, well within what the mDNS
// daemon serves one client; the others wait in the order found. Once the
// mDNS daemon has given its first answers and those are resolved (or gone),
// the listeners hear that the search has found all for now. Listeners are
// called on the scanner's callback queue, in the order they were added.
class OCDeviceScanner : public std::enable_shared_from_this<OCDeviceScanner> {
 public:
  static constexpr const char* kClassName = "OCDeviceScanner";
  static constexpr const char* kServiceType = "_googlecast._tcp.";
  static constexpr Duration kResolveTimeout = std::chrono::seconds(5);
  // The wait before a service is resolved again after a resolution that
  // timed out: 1, 2, 4 ... s, at most a minute.
  static constexpr Duration kResolveRetryDelay = std::chrono::seconds(1);
  static constexpr Duration kMaxResolveRetryDelay = std::chrono::seconds(60);
  static Duration resolveRetryDelay(int timedOut);
  // Resolutions under way at once; a resolution ends with its answer.
  static constexpr size_t kResolutionsAtOnce = 128;

  static std::shared_ptr<OCDeviceScanner> init(std::shared_ptr<DispatchQueue> callbackQueue);

  void startScan();
  void stopScan();
  // Resolved addresses this refuses are not reported (a loopback, unspecified
  // or multicast address, one of this computer's own or one off the local
  // networks would make this computer fetch from itself or from afar).
  // Empty: addresses of other hosts on a local network of this computer;
  // tests accept loopback.
  void setIsLocalAddress(std::function<bool(const std::string&)> isLocalAddress);
  // Whether the running search has found a service of that name that is still announced.
  bool isAnnounced(const std::string& serviceName) const;
  void addListener(const std::shared_ptr<OCDeviceScannerListener>& listener);
  void removeListener(const std::shared_ptr<OCDeviceScannerListener>& listener);

  // The receiver record of a resolved address: none for another family or port 0.
  static std::shared_ptr<OCDevice> deviceFromAddress(const std::string& serviceName,
                                                     const MdnsAddress& address);

 private:
  explicit OCDeviceScanner(std::shared_ptr<DispatchQueue> callbackQueue);
  void serviceFound(const MdnsService& service);
  void serviceResolved(const MdnsService& service, const MdnsAddress& address);
  void serviceRemoved(const MdnsService& service);
  void allForNow(uint64_t search);
  // Resolves a service found on an interface, while that finding (its
  // number) stands and the service is not resolved; waits for a place.
  void resolve(uint64_t found, const MdnsService& service);
  // A resolution has ended (answered, timed out, or its service gone): the
  // next waiting one begins.
  void resolutionDone(uint64_t found);
  // A resolution has had its time: a service still unresolved is resolved again later.
  void resolutionTimedOut(uint64_t found, const MdnsService& service);
  bool stillUnresolved(uint64_t found, const MdnsService& service) const;
  // The service was resolved, or is gone.
  void resolutionEnded(uint64_t search, const std::string& serviceName);
  // Tells the listeners once a search when its first answers are all in and resolved.
  void tellWhenAllFoundForNow(uint64_t search);
  std::vector<std::shared_ptr<OCDeviceScannerListener>> currentListeners() const;

  const std::shared_ptr<DispatchQueue> callbackQueue_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<OCDeviceScannerListener>> listeners_;
  std::shared_ptr<MdnsBrowser> browser_;
  std::function<bool(const std::string&)> isLocalAddress_;
  RefusalLog notOtherHosts_{"Cast receiver announcements"};
  RefusalLog notResolved_{"resolutions of Cast receiver services"};
  // Per service name, the interfaces and protocols the running search found
  // it on, each with the number of that finding (counted from 1).
  std::map<std::string, std::map<std::pair<int, int>, uint64_t>> instances_;
  uint64_t lastFound_ = 0;
  // The running search (counted from 1), whether the daemon has given its
  // first answers, the services found and not resolved yet (with how many of
  // their resolutions timed out), and whether the listeners were told.
  uint64_t search_ = 0;
  bool allForNow_ = false;
  std::map<std::string, int> unresolved_;
  bool toldAllForNow_ = false;
  // The findings whose resolution is under way, and those waiting for a place.
  std::set<uint64_t> resolving_;
  std::deque<std::pair<uint64_t, MdnsService>> toResolve_;
};

}  // namespace crvn
