#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/RokuDeviceDelegate.h"
#include "corvanetvsdk/CRVNDLNA/RokuStatusLineReader.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HttpClient.h"
#include "platform/net/TcpClientConnection.h"

namespace crvn {

class SerialQueue;

// One Roku player (renderer type 4) and its driver: the External Control
// Protocol on HTTP port 8060 (installed channel, heartbeat, channel store,
// launch with a stream) and the receiver channel's command channel on TCP
// port 54321 (commands out, JSON status lines in). All of its work runs on
// the Roku queue: HTTP requests go out without blocking it and every wait is
// bounded. The fields other threads read are atomic or under the lock.
class RokuDevice final : public CRVNRendererDevice, public std::enable_shared_from_this<RokuDevice> {
 public:
  static constexpr const char* kClassName = "RokuDevice";
  static constexpr uint16_t kECPPort = 8060;
  static constexpr uint16_t kCommandChannelPort = 54321;
  static constexpr Duration kQueryTimeout = std::chrono::milliseconds(1500);
  static constexpr Duration kRequestTimeout = std::chrono::seconds(30);
  static constexpr Duration kHeartbeatPeriod = std::chrono::seconds(2);
  static constexpr Duration kShockDelay = std::chrono::milliseconds(100);
  static constexpr int32_t kMaxFlatlines = 5;
  static constexpr Duration kFirstInstallCheckDelay = std::chrono::seconds(10);
  static constexpr Duration kInstallCheckDelay = std::chrono::seconds(5);
  // About five minutes of waiting for the user to install the channel.
  static constexpr int32_t kMaxInstallChecks = 60;
  static constexpr Duration kConnectTimeout = std::chrono::seconds(30);
  static constexpr Duration kWriteTimeout = std::chrono::milliseconds(200);
  static constexpr Duration kReconnectDelay = std::chrono::seconds(1);
  static constexpr int32_t kMaxConnectionAttempts = 40;
  static constexpr Duration kPositionRequestDelay = std::chrono::seconds(1);
  // Commands waiting for the channel or for their write; more are refused.
  static constexpr size_t kMaxPendingCommands = 32;

  // initWithDevice:delegate: from a discovered record; the store id names
  // the receiver channel in the "query/apps" answer.
  static std::shared_ptr<RokuDevice> create(const CRVNRendererDevice& record,
                                            std::weak_ptr<RokuDeviceDelegate> delegate,
                                            const std::string& channelStoreID);
  ~RokuDevice() override;

  // The queue every Roku player works on.
  static std::shared_ptr<SerialQueue> rokuQueue();
  // Later work runs on a queue started from then on; the current one ends
  // after the tasks in hand. Its thread keeps the network namespace it was
  // started in: tests that move into another call this.
  static void renewQueueForTesting();

  const char* className() const override { return kClassName; }

  // External Control Protocol.
  void fetchCorvaneAppID();
  // The installation check; the completion gets isActiveRokuDevice, on the Roku queue.
  void checkWhetherDeviceIsActive(std::function<void(bool)> completion);
  // Whether the channel's store id is in a "query/apps" answer, and its id there.
  static bool appIDFoundInData(std::string_view body, const std::string& channelStoreID, std::string& appID);
  void heartBeat();
  void addChannel(const std::string& channelStoreID);
  void checkDeviceStateAfterInstallCommand();
  void playMedia(const std::string& url, const std::string& contentType);
  // The launch request playMedia sends for that stream (none without an app id).
  std::optional<std::string> launchURLForMedia(const std::string& url, const std::string& contentType) const;

  // Command channel.
  void sendMessage(const std::string& message);
  void pauseMedia();
  void resumeMedia();
  void seekMedia(uint64_t seconds);
  void stopMedia();
  void getPosition();
  bool isCommunicationChannelActive() const { return channelOpen_; }
  void initiateCommunicationChannel();

  // Fields.
  std::string url() const;
  bool isActiveRokuDevice() const { return isActiveRokuDevice_; }
  bool isReachable() const { return isReachable_; }
  std::string appID() const;
  int32_t flatlineCounter() const { return flatlineCounter_; }
  int32_t socketConnectionAttempts() const { return socketConnectionAttempts_; }
  bool isHeartbeatRunning() const { return heartbeatRunning_; }

  // CRVNPlayerPresentation
  CRVNRendererType mrType() const override { return CRVNRendererType::Roku; }
  bool isActive() const override { return isActiveRokuDevice_; }
  bool supportsNativeHLS() const override { return true; }
  bool canControlVolume() const override { return false; }
  bool canMute() const override { return false; }
  bool isIOSDevice() const override { return false; }
  std::optional<std::string> iconURL() const override { return std::nullopt; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  bool isConnected() override { return true; }
  void doesNativePlayerSupportAds(BoolCompletion completion) override;
  void isNativePlayerInstalled(BoolCompletion completion) override;
  void sendAppInformationUpdate(Dict appInformation) override;
  Dict descriptionDict() const override;

 private:
  RokuDevice() = default;
  std::string queryAppsURL() const;
  void handleInstallationAnswer(const HttpResponse& response);
  void startHeartbeat();
  void beat(uint64_t generation);
  void waitForInstallation(int32_t checksDone);
  void launch(const std::string& url, const std::string& contentType);
  void flushCommands();
  void openConnection();
  void connectionOpened();
  void connectionClosed(const std::string& why);
  void dataArrived(const uint8_t* bytes, size_t count);
  void postProgress(Dict userInfo);
  template <class F>
  void onQueue(F work);

  std::weak_ptr<RokuDeviceDelegate> delegate_;
  std::string channelStoreID_;
  mutable std::mutex fieldsMutex_;  // url_, appID_
  std::string url_;
  std::string appID_;
  std::atomic<bool> isActiveRokuDevice_{false};
  std::atomic<bool> isReachable_{false};
  std::atomic<int32_t> flatlineCounter_{0};
  std::atomic<int32_t> socketConnectionAttempts_{0};
  std::atomic<bool> heartbeatRunning_{false};
  std::atomic<bool> channelOpen_{false};

  // Roku queue only.
  uint64_t heartbeatGeneration_ = 0;
  bool didConnect_ = false;
  std::shared_ptr<TcpClientConnection> asyncSocket_;
  std::deque<std::string> pendingCommands_;
  RokuStatusLineReader lineReader_;
  Cancelable reconnect_;
};

}  // namespace crvn
