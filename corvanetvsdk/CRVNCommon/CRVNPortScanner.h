#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNPortScannerDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HttpClient.h"

namespace crvn {

// Looks for media renderers by probing: on every address of our /24 subnet,
// one address at a time, tries the ports on which televisions serve their
// device description, fetches the description from each port that accepts
// a connection and tells the delegate its UDN and URL. Without a local
// network address nothing is probed.
class CRVNPortScanner : public std::enable_shared_from_this<CRVNPortScanner> {
 public:
  static constexpr const char* kClassName = "CRVNPortScanner";
  static constexpr Duration kConnectTimeout = std::chrono::milliseconds(100);
  static constexpr size_t kMaxDescriptionBytes = 64 * 1024;
  static constexpr size_t kMaxUDNChars = 256;

  struct Environment {
    std::shared_ptr<DispatchQueue> queue{};  // the response queue; none: its own
    // Our address; none: the network service's Wi-Fi address.
    std::function<std::optional<std::string>()> myIP{};
    // Tries a TCP connection and answers once, within the time-out, whether
    // it was accepted; none: a real socket.
    std::function<void(const std::string& host, uint16_t port, Duration timeout, std::function<void(bool)>)>
        connect{};
    // Runs a request and answers once, on any thread; none: the HTTP client.
    std::function<void(HttpRequest, std::function<void(HttpResponse)>)> fetch{};
  };

  static std::shared_ptr<CRVNPortScanner> create();
  static std::shared_ptr<CRVNPortScanner> create(Environment environment);

  void setDelegate(std::weak_ptr<CRVNPortScannerDelegate> delegate);
  void scanNetwork();
  // Stops the probe after the address under way.
  void finish();
  bool isFinished() const;

  // The UDN of a description without "uuid:", or none when it has no
  // usable one.
  static std::optional<std::string> udnOfDescription(std::string_view description);

 private:
  explicit CRVNPortScanner(Environment environment);
  void checkAddress();
  void portDone();
  void fetchDescription(const std::string& url);

  struct Port {
    const char* port;
    const char* path;
  };
  // A constant array, never destroyed: probes still running at exit may read it.
  static constexpr std::array<Port, 6> kPorts = {{{"56634", ""},
                                                  {"55000", "dmr/ddd.xml"},
                                                  {"52323", "dmr.xml"},
                                                  {"52235", "dmr/SamsungMRDesc.xml"},
                                                  {"10184", ""},
                                                  {"37904", "MediaRenderer1.xml"}}};

  Environment env_;
  mutable std::mutex mutex_;
  std::weak_ptr<CRVNPortScannerDelegate> _delegate;
  int32_t _requestCounter = 0;
  int32_t _ip = 1;
  std::string _myIP;
  std::string _ipAddressBase;
  bool finished_ = false;
};

}  // namespace crvn
