#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "platform/http/HTTPServer.h"

namespace crvn {

class CRVNHTTPConnection;

// The streaming server: listens on the first free port of its range (8080 to
// 8090), serves the routes of CRVNHTTPRouteTable on CRVNHTTPConnection, and
// keeps the base URL ("http://<Wi-Fi address>:<port>") current. Only one file
// is served: the one registered by URLForLocalPath(), to requests that carry
// the token of its URL, until it is withdrawn (its playback has ended) or
// another is registered.
class CRVNHTTPServer : public HTTPServer, public CRVNNotificationObserver {
 public:
  static constexpr const char* kClassName = "CRVNHTTPServer";
  static constexpr uint16_t kFirstPort = 8080;
  static constexpr uint16_t kLastPort = 8090;
  // Posted on the default notification centre when the television played to
  // changes: the servers let it in at once, though it was kept out before.
  static constexpr const char* kCurrentDeviceChangedNotification = "CRVNCurrentDeviceChangedNotification";

  static std::shared_ptr<CRVNHTTPServer> create();
  ~CRVNHTTPServer() override;

  // Set before start(): the ports tried, in order, and the address listened on.
  void setPortRange(uint16_t first, uint16_t last);

  // `start:`: true once a port of the range is bound; otherwise the error of the last attempt.
  bool start(std::error_code& error);
  void stop();
  uint16_t port() const { return port_.load(); }

  std::optional<std::string> serverURL() const;
  void _updateServerURLWithIPAddress(const std::optional<std::string>& address);
  void didReceiveNotification(const Notification& notification) override;

  // The URL under which the server serves that absolute path, or none; the
  // file becomes the one registered file, and the URL carries a new token.
  std::optional<std::string> URLForLocalPath(const std::string& path);
  // Whether the connection may answer its request with the file (canonical
  // path): the registered file, asked for with its token. When it may, the
  // file counts as served by it. Any thread.
  bool admitFileRequest(CRVNHTTPConnection& connection, const std::filesystem::path& canonicalPath);
  // Whether the request target names the registered file under the document
  // root, by its URL's path and token: its request, whatever the file's name
  // (one may begin as a stream route does, "mirror-holiday.mp4"). Any thread.
  bool requestsRegisteredFile(std::string_view target) const;
  // The file at that absolute path is served no longer: further requests
  // are refused and the connections answering from it are closed. Any thread.
  void withdrawFile(const std::string& path);

  void connectionDidDie(HTTPConnection* connection) override;

 private:
  CRVNHTTPServer() = default;

  std::atomic<uint16_t> port_{kFirstPort};
  uint16_t firstPort_ = kFirstPort;
  uint16_t lastPort_ = kLastPort;
  std::atomic<bool> observing_{false};  // registered with the bus for the Wi-Fi address
  mutable std::mutex stateMutex_;
  std::optional<std::string> serverURL_;
  std::optional<std::string> lastAddress_;
  std::filesystem::path registeredFile_;
  std::string registeredToken_;  // the token of the registered file's URL
  // The path a request for it names, decoded ("/mirror-holiday.mp4"); empty
  // for a file of the program's resources, which "/_bundle" serves.
  std::string registeredRequestPath_;
};

}  // namespace crvn
