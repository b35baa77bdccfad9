#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/tvapps/WebOSFoundService.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/upnp/SsdpTransport.h"

namespace crvn {

class DiscoveryProviderDelegate;

// Finds LG webOS televisions by SSDP: searches for the webOS second-screen
// service every 10 s, hears answers and announcements, fetches the
// description of each newly seen television and reports found and lost
// televisions to its delegate. A television that answers none of six
// search cycles in a row is reported lost, as after its byebye.
class SSDPDiscoveryProvider : public std::enable_shared_from_this<SSDPDiscoveryProvider> {
 public:
  static constexpr const char* kClassName = "SSDPDiscoveryProvider";
  static constexpr const char* serviceFilter = "urn:lge-com:service:webos-second-screen:1";
  static constexpr const char* serviceId = "webOS TV";
  static constexpr Duration kSearchInterval = std::chrono::seconds(10);
  static constexpr double kInactiveAfterSeconds = 10.0 * 6.0;
  static constexpr size_t kMaxDescriptionBytes = 256 * 1024;
  static constexpr size_t kMaxTelevisions = 64;

  struct Environment {
    std::shared_ptr<DispatchQueue> queue{};  // none: a serial queue of its own with UDP sockets
    std::function<std::shared_ptr<SsdpTransport>(const std::string& lanAddress)> openTransport{};
    std::function<void(HttpRequest, std::function<void(HttpResponse)>)> fetch{};  // none: the HTTP client
    std::function<std::optional<std::string>()> lanAddress{};  // none: the Wi-Fi address
    std::function<bool(const std::string&)> isLocalAddress{};  // none: the interfaces' subnets
  };

  static std::shared_ptr<SSDPDiscoveryProvider> create();
  static std::shared_ptr<SSDPDiscoveryProvider> create(Environment environment);
  ~SSDPDiscoveryProvider();

  void setDelegate(std::weak_ptr<DiscoveryProviderDelegate> delegate);
  void startDiscovery();
  void stopDiscovery();
  bool isRunning() const { return isRunning_; }
  void sendSearchRequests(bool killInactiveDevices);
  static bool isSearchingForFilter(const std::string& filter) { return filter == serviceFilter; }
  static std::vector<std::string> serviceIdsForFilter(const std::string& filter);
  // The uuid in a USN ("uuid:<uuid>::<type>" or "uuid:<uuid>"); empty when none.
  static std::string uuidFromUSN(const std::string& usn);
  // The service list of a description's root device, root services first.
  static Array serviceListForDevice(const std::string& descriptionXml);

  // Handles one datagram (on the provider's queue).
  void handleDatagram(const std::string& datagram, const std::string& fromAddress);

 private:
  explicit SSDPDiscoveryProvider(Environment environment);
  void start();
  void getLocationData(const std::string& location, const std::string& uuid, const std::string& type);
  void onDescription(const std::string& uuid, HttpResponse response, const std::string& url);
  void notifyDelegateOfLostService(const WebOSFoundService& service);
  double nowSeconds() const;

  Environment env_;
  std::shared_ptr<SsdpTransport> transport_;
  std::weak_ptr<DiscoveryProviderDelegate> delegate_;
  bool isRunning_ = false;
  RepeatingTimer refreshTimer;
  std::vector<Cancelable> delayedSends_;
  // foundServices and helloDevices under one lock: a television is looked up
  // and marked as being fetched in one step, so concurrent answers fetch once.
  std::mutex servicesMutex_;
  std::map<std::string, WebOSFoundService> foundServices;
  std::map<std::string, WebOSFoundService> helloDevices;
  uint64_t generation_ = 0;
};

}  // namespace crvn
