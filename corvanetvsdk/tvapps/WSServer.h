#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/WSReceiverDevice.h"
#include "corvanetvsdk/tvapps/WSReceiverRegistry.h"
#include "platform/dispatch/Clock.h"
#include "platform/notifications/Notification.h"
#include "platform/values/Value.h"
#include "platform/websocket/WebSocketServer.h"

namespace crvn {

// Posted on the default notification centre, object the server, each time a
// listener of the server reports that it listens.
inline constexpr char WSServerStarted[] = "WSServerStarted";

// The one listener for the receiver applications on televisions (LG,
// Samsung, Fire TV, and the LG and Fire TV players reached through the
// relay), which open a plain websocket back to us and report their status;
// the drivers write their instructions to the connection of their own
// television.
//
// It listens on the local network address the network service reports
// (CRVNNetworking wifiIPAddress), never on every interface, on the first
// free port from 9001 to 9010, and follows that address when it changes.
// Only peers on the local network are admitted, at most kMaxConnections at
// once (the current television always gets one), kMaxConnectionsPerAddress
// and kMaxPendingPerAddress opening handshakes from one address;
// messages above kMaxMessageBytes end their connection, a receiver that
// connects again from the same address has its older connection closed,
// and a connection that has not identified itself within kIdentifyTimeout
// (by a status message that reached the device at its address) is closed.
//
// A status message {"uuid", "host", "message"} is handed to the
// processMessage of the device it names (the registry's current device, or
// a device of the LG or Fire TV registry), but only when the connection
// comes from that device's own address: a receiver's claimed "uuid" or
// "host" never reaches a device at another address.
//
// Use it on the main queue, except sharedInstance() and the address
// notification, which may come on any thread and hand their work to the
// main queue. The state accessors may be read from any thread.
class WSServer : public WebSocketServerDelegate, public std::enable_shared_from_this<WSServer> {
 public:
  static constexpr const char* kClassName = "WSServer";
  static constexpr int32_t minPort = 9001;
  static constexpr int32_t maxPort = 9010;
  static constexpr size_t kMaxConnections = 8;
  // A receiver's connection, one it replaces that is closing, and one opening.
  static constexpr size_t kMaxConnectionsPerAddress = 3;
  static constexpr size_t kMaxPendingPerAddress = 2;
  static constexpr size_t kMaxMessageBytes = 64 * 1024;
  // A message is logged up to this many bytes (a receiver's status is a few hundred).
  static constexpr size_t kMaxLoggedMessageBytes = 512;
  static constexpr Duration kIdentifyTimeout = std::chrono::seconds(10);

  // The process's server. Made on first use: it follows
  // CRVNNetworkingWiFiIPAddressChangedNotification and adopts the current
  // address, which starts the first listener when an address is known.
  static std::shared_ptr<WSServer> sharedInstance();
  // A server of its own that adopts no address by itself (tests).
  static std::shared_ptr<WSServer> create();
  ~WSServer() override;

  bool started() const;
  // A receiver connection opened since the listener last stopped or failed.
  // It stays true after that connection closes.
  bool connectionEstablished() const;
  // The open connection that opened last, or none.
  std::shared_ptr<WebSocketConnection> socket() const;
  std::optional<std::string> ipadress() const;
  int32_t port() const;
  // "ws://address:port", none until an address is known.
  std::optional<std::string> serverURL() const;

  // A new listener at ipadress():port() (nothing without an address).
  void start();
  void stop();
  // Stops, and starts again on the same port once the listener has stopped.
  void restartServer();
  // Adopts the address: a new one stops the listener and starts one on
  // port 9001 for it; none or the same URL changes nothing.
  void _updateServerURLWithIPAddress(const std::optional<std::string>& address);

  // Writes one text frame to the newest open connection from the device's
  // address (its host, or the alternate host of an LG or Fire TV receiver);
  // false (and nothing sent) while there is none.
  bool sendText(const std::string& text, const CRVNRendererDevice& device);
  // Writes the instruction as compact JSON the same way; false when there is
  // no connection of the device, or when it cannot be written as JSON ("Got
  // an error: %@" is logged).
  bool sendInstruction(const Dict& instruction, const CRVNRendererDevice& device);

  // The LG and Fire TV registries install themselves here.
  void setReceiverRegistry(WSReceiverFamily family, std::shared_ptr<WSReceiverRegistry> registry);

  // WebSocketServerDelegate, on the main queue.
  void webSocketServerDidStart(const std::shared_ptr<WebSocketServer>& server) override;
  void webSocketServerDidFail(const std::shared_ptr<WebSocketServer>& server,
                              const std::string& error) override;
  void webSocketServerDidStop(const std::shared_ptr<WebSocketServer>& server) override;
  void webSocketServerDidRefuse(const std::shared_ptr<WebSocketServer>& server,
                                const std::string& peerAddress, const std::string& why) override;
  void webSocketDidOpen(const std::shared_ptr<WebSocketServer>& server,
                        const std::shared_ptr<WebSocketConnection>& connection,
                        const std::string& request) override;
  void webSocketDidReceiveText(const std::shared_ptr<WebSocketServer>& server,
                               const std::shared_ptr<WebSocketConnection>& connection,
                               const std::string& text) override;
  void webSocketDidFail(const std::shared_ptr<WebSocketServer>& server,
                        const std::shared_ptr<WebSocketConnection>& connection,
                        const std::string& error) override;
  void webSocketDidClose(const std::shared_ptr<WebSocketServer>& server,
                         const std::shared_ptr<WebSocketConnection>& connection, int code,
                         const std::string& reason, bool wasClean) override;

 private:
  WSServer() = default;
  void didReceiveNotification(const Notification& notification);
  void adoptAddress(const std::optional<std::string>& address);
  void handleFail(const WebSocketConnection& connection);
  void route(const std::shared_ptr<WebSocketConnection>& connection, const std::string& text);
  std::shared_ptr<WSReceiverRegistry> registry(WSReceiverFamily family) const;
  bool isCurrent(const std::shared_ptr<WebSocketServer>& server) const;
  // A status message of the connection reached the device at its address.
  void identified(const std::shared_ptr<WebSocketConnection>& connection);
  void closeIfUnidentified(uint64_t connectionIdentifier);
  void forget(const std::shared_ptr<WebSocketConnection>& connection);
  void forgetAll();

  struct Receiver {
    std::shared_ptr<WebSocketConnection> connection;
    bool identified = false;
    Cancelable identifyTimeout;
  };

  mutable std::mutex lock_;
  int32_t port_ = minPort;
  std::optional<std::string> ipadress_;
  std::shared_ptr<WebSocketServer> server_;
  std::vector<Receiver> receivers_;  // the open connections, oldest first
  bool connectionEstablished_ = false;
  bool started_ = false;
  bool restartOnFail_ = false;
  bool startAfterStop_ = false;
  std::map<WSReceiverFamily, std::shared_ptr<WSReceiverRegistry>> registries_;
};

}  // namespace crvn
