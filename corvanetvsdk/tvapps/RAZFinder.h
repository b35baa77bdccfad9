#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/RAZDeviceDelegate.h"
#include "corvanetvsdk/tvapps/RelayMessage.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

class SerialQueue;
class WebSocketClient;

// The one client of the relay service: keeps the secure websocket to it,
// joins sessions, turns every player the relay announces into a RAZDevice,
// lists those not on the local network in the renderer registry, hands LG
// and Fire TV receivers to their registries, routes each player's reports
// to its device and carries every message addressed to a player.
// Sends never wait: until the connection opens a few messages are held (for
// a bounded time), and a lost connection is made again with back-off.
class RAZFinder : public RAZDeviceDelegate, public std::enable_shared_from_this<RAZFinder> {
 public:
  static constexpr const char* kClassName = "RAZFinder";
  static constexpr const char* kSessionsKey = "RUD.sessions";
  static constexpr size_t kMaxHeldMessages = 64;
  static constexpr Duration kMaxSendWait = std::chrono::seconds(10);
  static constexpr Duration kFirstReconnectDelay = std::chrono::seconds(1);
  static constexpr Duration kMaxReconnectDelay = std::chrono::seconds(60);
  // Stream pieces wait in their streamer while the connection holds more.
  static constexpr size_t kMaxStreamBacklog = size_t(512) << 10;
  static constexpr size_t kMaxDevices = 256;
  static constexpr size_t kMaxLoggedChars = 256;

  // Registry and family hand-overs, called on the relay queue.
  struct Routing {
    std::function<void(std::shared_ptr<RAZDevice>)> addMediaRenderer;
    std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID;
    std::function<void(std::shared_ptr<RAZDevice>)> lgAddDeviceFromRAZ;
    std::function<void(std::shared_ptr<RAZDevice>)> fireTVAddDeviceFromRAZ;
  };
  struct Options {
    std::string serviceHost;  // "host[:port]"; empty: the relay is off
    std::string caFile;       // trusted besides the system's store
    bool isExtension = false;
  };

  // The process's client, configured from the settings; made on first use.
  static std::shared_ptr<RAZFinder> onlyInstance();
  // Tests only: the process's client disconnects, and the next one is made
  // anew from the settings, its thread in the network namespace of that moment.
  static void resetForTesting();
  // A client of its own (tests); opens the connection.
  static std::shared_ptr<RAZFinder> create(Options options);
  ~RAZFinder() override;

  void setRouting(Routing routing);

  void connectToDeviceWithSessionID(const std::string& sessionID);
  void sendMesageDict(const Dict& message) override;
  bool canSendStreamData() override;
  void requestNearbySessionsIDs();

  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device);
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void seekMedia(uint64_t position, const std::shared_ptr<CRVNRendererDevice>& device);
  void getPositionFromDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void reloadDevices();

  std::shared_ptr<RAZDevice> deviceForRemoteID(const std::string& remoteID) const;
  std::shared_ptr<RAZDevice> deviceWithUUID(const std::string& uuid) const;
  std::shared_ptr<RAZDevice> deviceWithProxyID(const std::string& proxyID) const;
  std::shared_ptr<RAZDevice> deviceWithSessionID(const std::string& sessionID) const;
  void foundNewDevice(const std::shared_ptr<RAZDevice>& device);
  void lostDevice(const std::shared_ptr<RAZDevice>& device);
  void addMediaRenderer(const std::shared_ptr<RAZDevice>& device);
  void removeMediaRenderer(const std::shared_ptr<RAZDevice>& device);

  void disconnectWS();
  void stopAll();
  void onStop() {}

  // One received text frame, as the connection delivers it.
  void handleReceivedText(const std::string& text);
  void parseReceivedData(const RelayReport& report);

  bool isConnected() const { return connected_.load(); }
  // How many times the connection has opened.
  uint64_t openCount() const { return openCount_.load(); }
  const std::shared_ptr<SerialQueue>& queue() const { return queue_; }

 private:
  explicit RAZFinder(Options options);
  void setUpConnection();
  void opened();
  void closed(uint16_t code, const std::string& reason, bool wasClean);
  void sendText(std::string text);
  std::shared_ptr<RAZDevice> find(const std::function<bool(const RAZDevice&)>& match) const;
  std::shared_ptr<RAZDevice> lookUp(const std::shared_ptr<CRVNRendererDevice>& device) const;
  void createPlayer(const std::string& connection, const std::string& sessionID);
  void rememberSession(const std::string& sessionID);

  const Options options_;
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> openCount_{0};

  // On the relay queue.
  std::shared_ptr<WebSocketClient> socket_;
  bool disconnected_ = false;
  Duration reconnectDelay_ = kFirstReconnectDelay;
  Cancelable reconnect_;
  struct Held {
    std::string text;
    TimePoint since;
  };
  std::deque<Held> held_;
  bool droppingHeld_ = false;
  bool droppingSends_ = false;
  std::vector<std::string> sessions_;  // joined by this process, joined again on every reconnection
  Routing routing_;

  mutable std::mutex socketMutex_;  // guards socketForSends_
  std::shared_ptr<WebSocketClient> socketForSends_;

  mutable std::mutex mutex_;  // guards RAZDevices
  std::map<std::string, std::shared_ptr<RAZDevice>> RAZDevices;
};

}  // namespace crvn
